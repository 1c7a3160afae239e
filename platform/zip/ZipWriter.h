#pragma once

// Writes one ZIP archive (PKWARE format, entries stored or deflated). Entries appear in
// the order they are added. Nothing is final until Commit(), which writes the archive
// under a temporary name beside the target and renames it over the target: the target
// is either left as it was or is the complete new archive. An archive destroyed
// without a successful Commit is discarded and leaves no file behind, so a failed job
// never leaves a half-written archive. One writer belongs to one thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_source;

namespace ziparchive {

// A failure of the archive library, with its error code.
class ZipError : public std::runtime_error {
public:
    ZipError(int code, const std::string& what) : std::runtime_error(what), m_code(code) {}
    int Code() const noexcept { return m_code; }

private:
    int m_code;
};

class ZipWriter {
public:
    // Starts a new archive that will replace any file at path on Commit. Throws
    // ZipError when the archive cannot be started.
    explicit ZipWriter(const std::filesystem::path& path);
    // Starts an archive held in memory; Finish gives its bytes (Commit is not for it).
    ZipWriter();
    ~ZipWriter();

    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds one file entry holding a copy of data; '\' in name is written as '/'.
    // Short entries (20 bytes or less) and names of already-compressed kinds are
    // stored, everything else deflated. Entries carry no extra fields, so a stored
    // first entry (an EPUB "mimetype") sits at a fixed offset as OCF readers expect.
    void AddFile(std::string_view name, std::span<const std::uint8_t> data);
    void AddFile(std::string_view name, std::string_view text);
    // Adds one file entry whose data the archive reads from file when it is written, so
    // the data is never held in memory; the file must stay unchanged until then. Stored
    // or deflated as AddFile decides from its length. Throws ZipError when the file
    // cannot be read.
    void AddFileFrom(std::string_view name, const std::filesystem::path& file);
    // Adds a stored folder entry; a trailing '/' is added when missing.
    void AddFolder(std::string_view name);

    // Writes the central directory and puts the archive in place. Throws ZipError on
    // failure (also for an archive without entries, which the library would not
    // write at all), after which the archive is discarded.
    void Commit();

    // Writes the central directory of an archive held in memory and returns the whole
    // archive. Throws ZipError as Commit does.
    [[nodiscard]] std::string Finish();
    // The same, the archive handed to sink in pieces of at most 64 KB, in order: the
    // archive is then never copied whole (sink may throw; the archive is discarded).
    void Finish(const std::function<void(std::span<const std::uint8_t>)>& sink);

    // Whether a name is stored rather than deflated (see AddFile).
    static bool IsStored(std::string_view name, std::size_t length) noexcept;

private:
    struct Discard {
        void operator()(zip* archive) const noexcept;
    };

    void CheckOpen() const;
    // Writes the central directory (to the file or to the memory buffer).
    void Close();
    [[noreturn]] void Fail(std::string_view step);
    void ClearExtraFields(std::int64_t index);
    // Adds the source (freed on failure) as entry, stored or compressed by its length.
    void AddSource(const std::string& entry, zip_source* source, std::size_t length);

    std::unique_ptr<zip, Discard> m_archive;
    zip_source* m_memory = nullptr;  // the buffer of an archive held in memory
    // libzip reads entry data only at Commit, so the copies live until then.
    std::list<std::vector<std::uint8_t>> m_buffers;
    std::size_t m_entries = 0;
};

}  // namespace ziparchive
