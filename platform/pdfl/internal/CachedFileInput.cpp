/*
 * Serves qpdf's reads of an open file from a few cached blocks, keeping its own position. Short
 * reads and the end-of-line search go through BytesAt, which fills the least recently used block
 * by way of ReadFile; reads of a block or more go through ReadLong straight into the caller's
 * buffer. An optional tail in memory stands in for everything from m_tailAt on, so cached blocks
 * stop there. Whenever the file is found to end, blocks are trimmed to that end so that they do
 * not serve bytes beyond it.
 */
#include "platform/pdfl/internal/CachedFileInput.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFSystemError.hh>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace pdfl::detail {

namespace {

bool IsEndOfLine(char c)
{
    return c == '\r' || c == '\n';
}

[[noreturn]] void ThrowSeekFailure(const std::string& name, qpdf_offset_t offset, int whence, int error)
{
    throw QPDFSystemError("seek to " + name + ", offset " + std::to_string(offset) + " (" + std::to_string(whence) + ")",
                          error);
}

}  // namespace

CachedFileInput::CachedFileInput(std::string name, int fd) : m_name(std::move(name)), m_fd(fd) {}

CachedFileInput::~CachedFileInput()
{
    if (m_fd >= 0) ::close(m_fd);
}

std::string const& CachedFileInput::getName() const
{
    return m_name;
}

qpdf_offset_t CachedFileInput::tell()
{
    return m_position;
}

// The position changes only after the checks pass, so a seek that throws leaves it where it was.
void CachedFileInput::seek(qpdf_offset_t offset, int whence)
{
    qpdf_offset_t base = 0;
    if (whence == SEEK_CUR)
        base = m_position;
    else if (whence == SEEK_END)
        base = FileSize(offset, whence);
    else if (whence != SEEK_SET)
        ThrowSeekFailure(m_name, offset, whence, EINVAL);
    // Tested by subtraction because the signed sum itself must not overflow. A negative offset
    // cannot overflow, as base is never negative.
    if (offset > 0 && base > std::numeric_limits<qpdf_offset_t>::max() - offset)
        ThrowSeekFailure(m_name, offset, whence, EOVERFLOW);
    if (base + offset < 0) ThrowSeekFailure(m_name, offset, whence, EINVAL);
    m_position = base + offset;
}

void CachedFileInput::rewind()
{
    m_position = 0;
}

void CachedFileInput::unreadCh(char)
{
    // Only the byte just read is ever unread, so the file still holds it.
    if (m_position > 0) --m_position;
}

size_t CachedFileInput::read(char* buffer, size_t length)
{
    // Set before any reading, because ReadFile puts last_offset into the exception it throws.
    last_offset = m_position;
    std::size_t done = 0;
    if (length >= kBlockSize) {
        // A long read (a stream's data) would only pass through the blocks and push out
        // what the parser comes back to.
        done = ReadLong(m_position, buffer, length);
    } else {
        while (done < length) {
            // Each pass gets at most the rest of one block: 100 bytes at 16380 come as 4 from the
            // first block and 96 from the next. The whole length is passed on so that an error
            // names the caller's read. The span must be copied before the next BytesAt call, which
            // may refill its block.
            const std::span<const char> bytes = BytesAt(m_position + static_cast<qpdf_offset_t>(done), length);
            if (bytes.empty()) break;
            const std::size_t n = std::min(bytes.size(), length - done);
            std::memcpy(buffer + done, bytes.data(), n);
            done += n;
        }
    }
    if (done == 0) {
        // A read of zero bytes also gets here, but must not move the position.
        if (length > 0) MoveToEnd();
        return 0;
    }
    m_position += static_cast<qpdf_offset_t>(done);
    return done;
}

// Returns the offset of the first CR or LF and leaves the position after the whole run of them:
// from the start of "abc\r\n\nxyz" it returns 3 and stops at 6. Without a line end, it returns the
// end of the input.
qpdf_offset_t CachedFileInput::findAndSkipNextEOL()
{
    // The scan and the skip read as qpdf's file input does, a window of 10240 bytes and then
    // byte by byte, which is what a failing read names.
    constexpr std::size_t kScanRead = 10240;
    for (;;) {
        const std::span<const char> bytes = BytesAt(m_position, kScanRead);
        if (bytes.empty()) {
            MoveToEnd();
            return m_position;
        }
        const auto eol = std::find_if(bytes.begin(), bytes.end(), IsEndOfLine);
        if (eol == bytes.end()) {
            m_position += static_cast<qpdf_offset_t>(bytes.size());
            continue;
        }
        const qpdf_offset_t found = m_position + (eol - bytes.begin());
        m_position = found + 1;
        // The run may cross into another block, so it is followed until some other byte or the end
        // turns up.
        for (;;) {
            const std::span<const char> after = BytesAt(m_position, 1);
            if (after.empty()) {
                MoveToEnd();
                return found;
            }
            const auto other = std::find_if_not(after.begin(), after.end(), IsEndOfLine);
            m_position += other - after.begin();
            if (other != after.end()) {
                last_offset = m_position;
                return found;
            }
        }
    }
}

void CachedFileInput::AppendAfter(qpdf_offset_t fileEnd, std::shared_ptr<const std::string> tail)
{
    m_tail = std::move(tail);
    m_tailAt = m_tail ? fileEnd : 0;
    // A cached block may hold file bytes past fileEnd, which would be served where the tail
    // belongs. Without a tail m_tailAt is 0, so this drops every block.
    ForgetPast(m_tailAt);
}

std::size_t CachedFileInput::ReadLong(qpdf_offset_t offset, char* to, std::size_t length)
{
    if (!m_tail) return ReadFile(offset, to, length, length);
    std::size_t done = 0;
    if (offset < m_tailAt) {
        // A read across the join is split: with m_tailAt at 100000, 20000 bytes from 90000 are
        // 10000 from the file and 10000 from the tail.
        const std::size_t inFile = std::min(length, static_cast<std::size_t>(m_tailAt - offset));
        done = ReadFile(offset, to, inFile, length);
        if (done < inFile) return done;  // the file ended early: nothing follows it
    }
    const qpdf_offset_t within = offset + static_cast<qpdf_offset_t>(done) - m_tailAt;
    if (within < static_cast<qpdf_offset_t>(m_tail->size())) {
        const std::size_t n = std::min(length - done, m_tail->size() - static_cast<std::size_t>(within));
        std::memcpy(to + done, m_tail->data() + within, n);
        done += n;
    }
    return done;
}

std::span<const char> CachedFileInput::BytesAt(qpdf_offset_t offset, std::size_t asked)
{
    if (m_tail && offset >= m_tailAt) {
        const qpdf_offset_t within = offset - m_tailAt;
        if (within >= static_cast<qpdf_offset_t>(m_tail->size())) return {};
        return {m_tail->data() + within, m_tail->size() - static_cast<std::size_t>(within)};
    }
    constexpr auto kSize = static_cast<qpdf_offset_t>(kBlockSize);
    // Blocks start at multiples of kBlockSize: offset 20000 gives start 16384 and within 3616.
    const qpdf_offset_t start = offset - offset % kSize;
    const auto within = static_cast<std::size_t>(offset - start);
    auto block = std::find_if(m_blocks.begin(), m_blocks.end(), [&](const Block& b) { return b.start == start; });
    if (block == m_blocks.end()) {
        // Blocks not yet used have lastUse 0, so they are taken before one holding data is given
        // up.
        block = std::min_element(m_blocks.begin(), m_blocks.end(),
                                 [](const Block& a, const Block& b) { return a.lastUse < b.lastUse; });
    } else if (within < block->length) {
        block->lastUse = ++m_uses;
        return {block->bytes.get() + within, block->length - within};
    }
    // Not cached, or cached where the file ended then: read it now (a file may grow or
    // shrink while it is read; qpdf's own input meets the same on its next read).
    if (!block->bytes) block->bytes = std::make_unique<char[]>(kBlockSize);
    // ReadFile may throw after the old bytes are given up; until it succeeds the block must not
    // match a lookup.
    block->start = -1;
    const std::size_t want = m_tail ? std::min(kBlockSize, static_cast<std::size_t>(m_tailAt - start)) : kBlockSize;
    block->length = ReadFile(start, block->bytes.get(), want, asked);
    block->start = start;
    block->lastUse = ++m_uses;
    // A short fill shows where the file now ends, so other blocks holding bytes beyond that are
    // stale.
    if (block->length < want) ForgetPast(start + static_cast<qpdf_offset_t>(block->length));
    if (within >= block->length) return {};
    return {block->bytes.get() + within, block->length - within};
}

std::size_t CachedFileInput::ReadFile(qpdf_offset_t offset, char* to, std::size_t length, std::size_t asked)
{
    std::size_t done = 0;
    // pread may return fewer bytes than asked, so this goes on until the length is filled, the
    // file ends or a read fails. An interrupted call is repeated. A failure after some bytes
    // returns those, and only one with nothing read throws.
    while (done < length) {
        ++m_fileReads;
        const ssize_t n = ::pread(m_fd, to + done, length - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            if (done > 0) break;
            throw QPDFExc(qpdf_e_system, m_name, "", last_offset, "read " + std::to_string(asked) + " bytes");
        }
    }
    return done;
}

void CachedFileInput::MoveToEnd()
{
    m_position = FileSize(0, SEEK_END);
    last_offset = m_position;
    ForgetPast(m_position);
}

// With end at 20000, the block at 0 stays whole, the one at 16384 is cut to 3616 bytes and the one
// at 32768 is dropped, though its buffer is kept for reuse.
void CachedFileInput::ForgetPast(qpdf_offset_t end)
{
    for (Block& block : m_blocks) {
        if (block.start < 0) continue;
        if (block.start >= end) {
            block.start = -1;
            block.length = 0;
        } else {
            block.length = std::min(block.length, static_cast<std::size_t>(end - block.start));
        }
    }
}

qpdf_offset_t CachedFileInput::FileSize(qpdf_offset_t offset, int whence)
{
    // With a tail the end is fixed by fileEnd and the tail's size, whatever the file's size is
    // now.
    if (m_tail) return m_tailAt + static_cast<qpdf_offset_t>(m_tail->size());
    // The descriptor's own offset is not used by the reads, so asking it for the end is free
    // of side effects.
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (end < 0) ThrowSeekFailure(m_name, offset, whence, errno);
    return static_cast<qpdf_offset_t>(end);
}

}  // namespace pdfl::detail
