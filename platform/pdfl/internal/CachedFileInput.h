#pragma once

// qpdf's reading of a document file through a few cached blocks. Only platform/pdfl
// sources include this.

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <qpdf/InputSource.hh>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace pdfl::detail {

// Reads an open file by offset (pread) through a handful of cached blocks, so the parser's
// many small reads and jumps between objects cost neither a system call each nor more
// memory than the blocks. Reads, seeks, the end-of-line search and the errors match qpdf's
// own file input: a seek before the start throws QPDFSystemError, a failing read throws
// QPDFExc (qpdf_e_system), a read at or past the end returns nothing and leaves the
// position at the file's current end, and a seek past the end is allowed.
class CachedFileInput final : public InputSource {
public:
    static constexpr std::size_t kBlockSize = 16 * 1024;
    static constexpr std::size_t kBlockCount = 4;

    // Takes the descriptor, closed with the input; name is what errors and getName show.
    CachedFileInput(std::string name, int fd);
    ~CachedFileInput() override;
    CachedFileInput(const CachedFileInput&) = delete;
    CachedFileInput& operator=(const CachedFileInput&) = delete;

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override;
    qpdf_offset_t tell() override;
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override;
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

    // Reads that reached the file itself (for tests and measurements).
    std::uint64_t FileReads() const noexcept { return m_fileReads; }

    // From now on the input is the file's first fileEnd bytes followed by tail's: nothing
    // of the file past fileEnd is read, and the end is where tail ends.
    void AppendAfter(qpdf_offset_t fileEnd, std::shared_ptr<const std::string> tail);

private:
    struct Block {
        qpdf_offset_t start = -1;  // -1: holds nothing yet
        std::size_t length = 0;    // less than kBlockSize only where the file ended
        std::uint64_t lastUse = 0;
        std::unique_ptr<char[]> bytes;  // allocated on first use
    };

    // The cached bytes from offset to the end of its block; empty at or past the end of the file.
    // A failing read of the file throws naming the caller's read of `asked` bytes.
    std::span<const char> BytesAt(qpdf_offset_t offset, std::size_t asked);
    // Up to length bytes at offset straight from the file, short only at its end (or where
    // it failed after some bytes, as fread would be).
    std::size_t ReadFile(qpdf_offset_t offset, char* to, std::size_t length, std::size_t asked);
    // What a read finding no byte does: the position moves to the file's current end.
    void MoveToEnd();
    // Drops what the blocks hold at or past end, where the file was just found to end: a
    // file cut while it is read then reads as cut (bytes cached before are served until then,
    // as stdio's buffer serves its own).
    void ForgetPast(qpdf_offset_t end);
    // The file's current size (with what is appended); a failure throws as the seek
    // (offset, whence) would.
    qpdf_offset_t FileSize(qpdf_offset_t offset, int whence);
    // Up to length bytes at offset, from the file and then from the tail.
    std::size_t ReadLong(qpdf_offset_t offset, char* to, std::size_t length);

    std::string m_name;
    int m_fd = -1;
    qpdf_offset_t m_position = 0;
    std::array<Block, kBlockCount> m_blocks;
    std::uint64_t m_uses = 0;
    std::uint64_t m_fileReads = 0;
    std::shared_ptr<const std::string> m_tail;  // null: nothing appended
    qpdf_offset_t m_tailAt = 0;
};

}  // namespace pdfl::detail
