/*
 * Keeps named streams and property sets in two maps and turns them into compound-file bytes
 * through CompoundFileLayout. LayOut is the one path to those bytes: Layout collects them in a
 * string, Commit writes them to the temporary file the constructor opened. m_tempFd, m_tempPath
 * and m_committed record how far that file has got, and Discard decides from them what is left to
 * close and unlink. Creating an entry in one map erases its name from the other, so a name is
 * never laid out twice.
 */
#include "platform/olestorage/CompoundFile.h"

#include "platform/olestorage/CompoundFileLayout.h"
#include "platform/olestorage/OleStorageError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace olestorage {
namespace {

// Attempts at finding a free temporary name before giving up.
constexpr int kTempNameAttempts = 32;
// With its terminating zero, a name of 31 UTF-16 units fills the 64 bytes a directory entry has
// for it.
constexpr std::size_t kMaxStreamName = 31;
// A compound file with 512-byte sectors addresses at most 2 GiB per stream here.
constexpr std::size_t kMaxStreamSize = 0x7FFFFFFF;

// Reads errno, so it has to run before another call can change it.
std::string ErrnoText(const std::string& what, const std::filesystem::path& path)
{
    return what + " \"" + path.string() + "\": " + std::strerror(errno);
}

}  // namespace

CompoundFile::CompoundFile(std::filesystem::path target) : m_target(std::move(target))
{
    // A bare file name has no parent path. The temporary file must share the target's folder,
    // since rename does not work across file systems.
    const std::filesystem::path folder = m_target.has_parent_path() ? m_target.parent_path() : ".";
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        std::string name = ".";
        name += m_target.filename().string();
        name += ".tmp";
        name += std::to_string(random() % 1000000);
        const std::filesystem::path candidate = folder / name;
        // Mode 0666 so the umask decides, as for any file the user saves.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_tempFd = fd;
            m_tempPath = candidate;
            return;
        }
        // O_EXCL gives EEXIST for a taken name, the one error that another random number can cure.
        if (errno != EEXIST)
            throw OleStorageError(OleStorageErrorCode::kCreate, ErrnoText("cannot create", candidate));
    }
    throw OleStorageError(OleStorageErrorCode::kCreate, "no free temporary name beside \"" + m_target.string() + "\"");
}

CompoundFile::CompoundFile() = default;

CompoundFile::~CompoundFile() { Discard(); }

void CompoundFile::Discard() noexcept
{
    if (m_tempFd >= 0) {
        ::close(m_tempFd);
        m_tempFd = -1;
    }
    // After a successful Commit the file bears the target's name, so there is nothing to unlink.
    if (!m_committed && !m_tempPath.empty()) {
        ::unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

void CompoundFile::CheckName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxStreamName || name.find_first_of("/\\:!") != std::string_view::npos)
        throw OleStorageError(OleStorageErrorCode::kBadName, "bad stream name \"" + std::string(name) + "\"");
}

OleStream& CompoundFile::CreateStream(const std::string& name)
{
    CheckName(name);
    m_propertySets.erase(name);
    // Map nodes keep their address: creating an existing name again empties the same OleStream,
    // and earlier references then see the new content.
    return m_streams.insert_or_assign(name, OleStream{}).first->second;
}

void CompoundFile::RemoveStream(std::string_view name)
{
    if (auto it = m_streams.find(name); it != m_streams.end())
        m_streams.erase(it);
}

OleStream* CompoundFile::FindStream(std::string_view name)
{
    auto it = m_streams.find(name);
    return it == m_streams.end() ? nullptr : &it->second;
}

PropertySet& CompoundFile::CreatePropertySet(const std::string& streamName, OleGuid fmtid)
{
    CheckName(streamName);
    m_streams.erase(streamName);
    return m_propertySets.insert_or_assign(streamName, PropertySet(fmtid)).first->second;
}

void CompoundFile::LayOut(const std::function<void(std::span<const std::uint8_t>)>& write) const
{
    std::vector<CompoundFileLayout::Stream> streams;
    std::vector<std::vector<std::uint8_t>> serialized;  // the property sets' bytes, kept for the layout
    serialized.reserve(m_propertySets.size());
    for (const auto& [name, stream] : m_streams) {
        if (stream.Length() > kMaxStreamSize)
            throw OleStorageError(OleStorageErrorCode::kTooLarge, "stream \"" + name + "\" too large");
        streams.push_back({name, stream.Length(), [&stream](const CompoundFileLayout::Sink& sink) { stream.ForEachPiece(sink); }});
    }
    for (const auto& [name, set] : m_propertySets) {
        serialized.push_back(set.Serialize());
        // The span points into serialized, which lives until Write below has returned.
        const std::span<const std::uint8_t> bytes = serialized.back();
        streams.push_back({name, bytes.size(), [bytes](const CompoundFileLayout::Sink& sink) { sink(bytes); }});
    }
    CompoundFileLayout(std::move(streams), m_rootClassId).Write(write);
}

std::string CompoundFile::Layout() const
{
    std::string bytes;
    LayOut([&](std::span<const std::uint8_t> laidOut) { bytes.append(laidOut.begin(), laidOut.end()); });
    return bytes;
}

void CompoundFile::Commit()
{
    // This also rejects a CompoundFile made without a target, whose m_tempFd was never set.
    if (m_tempFd < 0 || m_committed)
        throw OleStorageError(OleStorageErrorCode::kWrite, "compound file already closed");
    LayOut([&](std::span<const std::uint8_t> laidOut) {
        std::size_t done = 0;
        // write may take fewer bytes than asked, so the loop goes on from done; an interrupted
        // call is repeated.
        while (done < laidOut.size()) {
            const ssize_t n = ::write(m_tempFd, laidOut.data() + done, laidOut.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw OleStorageError(OleStorageErrorCode::kWrite, ErrnoText("cannot write", m_tempPath));
            done += static_cast<std::size_t>(n);
        }
    });
    // Flushed before the rename, so the target's name is not moved to data the disk has yet to
    // receive.
    if (::fsync(m_tempFd) != 0)
        throw OleStorageError(OleStorageErrorCode::kWrite, ErrnoText("cannot flush", m_tempPath));
    // The member is cleared before close, so Discard does not close the same number again when
    // close reports an error.
    const int fd = m_tempFd;
    m_tempFd = -1;
    if (::close(fd) != 0)
        throw OleStorageError(OleStorageErrorCode::kWrite, ErrnoText("cannot close", m_tempPath));
    if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0)
        throw OleStorageError(OleStorageErrorCode::kWrite, ErrnoText("cannot rename onto", m_target));
    m_committed = true;
}

}  // namespace olestorage
