/*
 * Collects a document's bytes in a temporary file and delivers them to the target in one final
 * step. Create picks the folder and the delivery route, Write appends, and Commit either renames
 * the temporary file or copies it into an existing special file. The open descriptor doubles as
 * the ownership mark: while it is 0 or more, Discard closes it and removes the temporary file. One
 * failed write or sync clears m_good for good, and Commit then refuses.
 */
#include "writers/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

std::optional<OutputFile> OutputFile::Create(const fs::path& target)
{
    if (target.empty() || !target.has_filename())
        return std::nullopt;
    std::error_code error;
    if (fs::is_directory(target, error))
        return std::nullopt;
    const fs::file_status status = fs::status(target, error);
    const bool intoTarget = !error && fs::exists(status) && !fs::is_regular_file(status);
    fs::path folder = target.parent_path();
    if (intoTarget)
        folder = fs::temp_directory_path(error);
    // A bare name such as "a.rtf" has no parent path; its pattern becomes "./.a.rtf.XXXXXX".
    if (folder.empty())
        folder = ".";
    // Hidden, and named after the target so a left-over file after a crash is recognisable.
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp replaces the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return std::nullopt;
    // mkstemp makes the file private; the finished file gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);
    return OutputFile(target, fs::path(name.data()), fd, intoTarget);
}

// The source is left with descriptor -1, so its destructor neither closes the file nor unlinks it.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : m_target(std::move(other.m_target)),
      m_temporary(std::move(other.m_temporary)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_intoTarget(other.m_intoTarget),
      m_good(other.m_good)
{
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept
{
    if (this != &other) {
        Discard();
        m_target = std::move(other.m_target);
        m_temporary = std::move(other.m_temporary);
        m_fd = std::exchange(other.m_fd, -1);
        m_intoTarget = other.m_intoTarget;
        m_good = other.m_good;
    }
    return *this;
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() noexcept
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_temporary.c_str());
}

void OutputFile::Write(std::span<const std::uint8_t> bytes)
{
    // After a failure later bytes are dropped, so nothing is appended behind a gap.
    if (m_fd < 0 || !m_good)
        return;
    std::size_t done = 0;
    // write may take only part: of 10 bytes with 4 taken, the next round offers the 6 from offset
    // 4.
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_good = false;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void OutputFile::Write(std::string_view text)
{
    Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool OutputFile::Flush()
{
    if (m_fd < 0 || !m_good)
        return false;
    if (::fsync(m_fd) != 0)
        m_good = false;
    return m_good;
}

bool OutputFile::Commit()
{
    if (m_fd < 0)
        return false;
    if (!m_good || ::fsync(m_fd) != 0) {
        Discard();
        return false;
    }
    if (m_intoTarget) {
        const bool copied = CopyIntoTarget();
        Discard();
        return copied;
    }
    // Given up before close, so the destructor cannot close the descriptor a second time; the
    // failure branch must therefore unlink by itself.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 || ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        ::unlink(m_temporary.c_str());
        return false;
    }
    return true;
}

bool OutputFile::CopyIntoTarget()
{
    // Writing left the offset at the end; without the rewind the first read would return 0 and
    // nothing would be copied.
    if (::lseek(m_fd, 0, SEEK_SET) != 0)
        return false;
    // Without O_CREAT, a target that has vanished since Create makes the copy fail instead of
    // leaving a plain file there.
    const int target = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC);
    if (target < 0)
        return false;
    std::vector<char> buffer(64 * 1024);
    bool good = true;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            good = n == 0;
            break;
        }
        for (ssize_t done = 0; good && done < n;) {
            const ssize_t written = ::write(target, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (written < 0 && errno == EINTR)
                continue;
            good = written > 0;
            done += written > 0 ? written : 0;
        }
        if (!good)
            break;
    }
    // close stands first so that it runs even when the copy failed.
    return ::close(target) == 0 && good;
}
