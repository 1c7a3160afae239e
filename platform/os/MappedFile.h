#pragma once
// A file mapped read-only into memory.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace os {

// The whole of a regular file, mapped read-only and private. Its pages are read from the
// file as they are first used and count towards the process's memory only from then on;
// a file read once and then looked at here and there (a data file of the program) so
// costs only what the lookups touch. The file must not shrink while it is mapped (as with
// every mapped file, reading past its new end would stop the process): map only files
// the program owns, never a user's document. Move-only; unmapped when destroyed.
class MappedFile {
public:
    // Empty when the file cannot be opened, is not a regular file, is empty or cannot be
    // mapped.
    static std::optional<MappedFile> Open(const std::filesystem::path& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    [[nodiscard]] std::span<const std::uint8_t> Bytes() const noexcept { return {m_data, m_size}; }

    // Gives back the pages read so far and tells the system that later reads come in no
    // order, so a read maps its own page and not its neighbours too. Pages are read from
    // the file again when used: call it after a pass over the whole file (a check) that
    // later lookups do not repeat.
    void ReleaseReadPages() const noexcept;

private:
    MappedFile(const std::uint8_t* data, std::size_t size) noexcept : m_data(data), m_size(size) {}

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace os
