#pragma once

// A scratch file for bytes that a writer keeps until it closes but need not keep in
// memory: a long document's streams and stories would otherwise hold every page's text
// to the end. The file is made private (mode 0600, mkstemp) in $TMPDIR, else /tmp, and
// unlinked at once: it has no name from then on, so nothing is left behind whichever
// way the writer ends (Close, Abandon, an exception, a crash), and its space goes with
// the descriptor. Used by one thread.

#include <cstdint>
#include <memory>
#include <span>

namespace olestorage {

class SpillFile {
public:
    // Null when no file can be made (the caller then keeps its bytes in memory).
    static std::unique_ptr<SpillFile> Create() noexcept;
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Throws OleStorageError (kWrite) when the bytes cannot all be written.
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Fills bytes from offset; throws OleStorageError (kWrite) when they cannot all be read.
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const;

private:
    explicit SpillFile(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

}  // namespace olestorage
