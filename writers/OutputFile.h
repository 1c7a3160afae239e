#pragma once

// A file that appears under its target name only when it is complete. The bytes go to
// a fresh temporary file in the target's folder (so the final rename stays within one
// file system); Commit flushes it to disk and renames it over the target. Until then
// an earlier file of the target name stays as it was, and a file that is never
// committed (an error, an exception, a writer destroyed half-way) is removed.
//
// A target that exists and is not a regular file (a device such as /dev/null, a named
// pipe) is never renamed over: that would put a plain file in the device's place. The
// bytes then go to a temporary file in the temporary folder and Commit copies them into
// the target as it stands.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

class OutputFile {
public:
    // A temporary file beside target; nothing when the folder does not take new files.
    static std::optional<OutputFile> Create(const std::filesystem::path& target);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Appends bytes. A failed write is remembered: Commit then fails.
    void Write(std::span<const std::uint8_t> bytes);
    void Write(std::string_view text);

    // Writes the bytes so far through to disk now (false, and Commit fails, when that
    // fails), so that a Commit made later, e.g. on another thread, has little left to do.
    bool Flush();

    // Flushes, closes and renames onto the target. True when the complete file stands
    // under the target name; false (and the temporary file removed) otherwise.
    [[nodiscard]] bool Commit();

    [[nodiscard]] const std::filesystem::path& Target() const { return m_target; }

    // True while every write so far succeeded.
    [[nodiscard]] bool IsGood() const { return m_good; }

private:
    OutputFile(std::filesystem::path target, std::filesystem::path temporary, int fd, bool intoTarget)
        : m_target(std::move(target)), m_temporary(std::move(temporary)), m_fd(fd), m_intoTarget(intoTarget)
    {
    }
    void Discard() noexcept;
    // Copies the temporary file's bytes into the target (not a regular file).
    bool CopyIntoTarget();

    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    int m_fd = -1;  // -1 once committed, discarded or moved from
    bool m_intoTarget = false;  // the target is a device or a pipe: copied into, not replaced
    bool m_good = true;
};
