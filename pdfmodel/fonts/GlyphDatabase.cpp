/*
 * Holds a set of reference glyph bitmaps and finds which of them a given bitmap resembles.
 * LoadFile maps a file and Load takes bytes in memory; both hand a record part and a pixel pool to
 * LoadParts, which checks them, parses the records and counts each bitmap's pixels.
 * MatchGlyphBitmap then uses the records' ascending sort keys and those counts to pass over most
 * candidates before CompareGlyphBitmaps looks at pixels. The pool is held only as a view, so the
 * mapping or vector behind it must live as long as the records do.
 */
#include "pdfmodel/fonts/GlyphDatabase.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>

namespace {

// Low byte first, built from single bytes, so neither the host's byte order nor the alignment of p
// matters. Signed fields are cast by the caller: bytes FF FF give 65535 here and -1 as a sort key.
std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t ReadU32(const std::uint8_t* p)
{
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 128 or more
    // would be shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A position outside the box reads as blank, which lets CompareGlyphBitmaps walk a frame larger
// than either bitmap.
bool PixelAt(const GlyphBitmapView& b, int col, int row)
{
    if (col < 0 || row < 0 || col >= b.width || row >= b.height) {
        return false;
    }
    // Rows follow one another from the top, and the leftmost pixel is a byte's highest bit: column
    // 10 is in the row's byte 1 under the mask 0x80 >> 2, which is 0x20.
    const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(GlyphRowBytes(b.width)) +
                              static_cast<std::size_t>(col / 8);
    return index < b.bits.size() && (b.bits[index] & (0x80 >> (col % 8))) != 0;
}

// Counts every set bit it is given, including any past the width in a row's last byte.
int CountPixels(std::span<const std::uint8_t> bits)
{
    // Eight bytes at a time: without a population-count instruction to compile to, each
    // count is a library call, and the database is read whole at every start.
    int count = 0;
    std::size_t i = 0;
    for (; i + 8 <= bits.size(); i += 8) {
        std::uint64_t word = 0;
        // Copying avoids an unaligned read, and the byte order of the word does not change its
        // count. A span of 19 bytes takes two words here and three single bytes below.
        std::memcpy(&word, bits.data() + i, 8);
        count += std::popcount(word);
    }
    for (; i < bits.size(); ++i) {
        count += std::popcount(bits[i]);
    }
    return count;
}

}  // namespace

// Gives the CRC-32 register without the usual final inversion, so the format's stored values must
// be made the same way: the text 123456789 gives 340BC6D9, not CBF43926. Empty input gives the
// register's starting value.
std::uint32_t ComputeCrc32(std::span<const std::uint8_t> data)
{
    // libdeflate's CRC-32 is the same check, inverted at the end; it folds 64 bytes a
    // step with the processor's carry-less multiply where there is one (zlib's table
    // steps took 3.2 million instructions at every start to check the database file).
    if (data.empty()) {
        return 0xFFFFFFFFu;
    }
    return ~static_cast<std::uint32_t>(::libdeflate_crc32(0, data.data(), data.size()));
}

// Tells whether two bitmaps differ in at most maxDifference pixels. With equal boxes the full
// count is reported either way; otherwise counting stops at the first pixel over the limit, so a
// failure reports maxDifference + 1. When the boxes are too far apart or the bits too short,
// difference is left untouched.
bool CompareGlyphBitmaps(const GlyphBitmapView& a, const GlyphBitmapView& b, int maxDifference, int* difference)
{
    int diff = 0;
    if (a.xOffset == b.xOffset && a.yOffset == b.yOffset && a.width == b.width && a.height == b.height) {
        const std::size_t size = static_cast<std::size_t>(a.height) * static_cast<std::size_t>(GlyphRowBytes(a.width));
        if (a.bits.size() < size || b.bits.size() < size) {
            return false;
        }
        for (std::size_t i = 0; i < size; ++i) {
            diff += std::popcount(static_cast<std::uint8_t>(a.bits[i] ^ b.bits[i]));
        }
        if (difference != nullptr) {
            *difference = diff;
        }
        return diff <= maxDifference;
    }
    // One pixel of slack in position and size absorbs rounding differences; anything further apart
    // is refused without looking at pixels.
    if (std::abs(a.xOffset - b.xOffset) > 1 || std::abs(a.yOffset - b.yOffset) > 1 ||
        std::abs(a.width - b.width) > 1 || std::abs(a.height - b.height) > 1) {
        return false;
    }
    // One frame in glyph space: x grows right from the pen, y grows up from the baseline.
    const int left = std::min(a.xOffset, b.xOffset);
    // The frame is the union of both boxes. With a at offset 2 and b at offset 3, both 10 wide, x
    // runs from 2 to 12, and at x = 12 bitmap a is asked for its column 10 and answers blank.
    const int right = std::max(a.xOffset + a.width, b.xOffset + b.width);
    const int top = std::max(a.yOffset, b.yOffset);
    const int bottom = std::min(a.yOffset - a.height, b.yOffset - b.height);
    for (int y = top; y > bottom; --y) {
        for (int x = left; x < right; ++x) {
            const bool inA = PixelAt(a, x - a.xOffset, a.yOffset - y);
            const bool inB = PixelAt(b, x - b.xOffset, b.yOffset - y);
            if (inA != inB && ++diff > maxDifference) {
                if (difference != nullptr) {
                    *difference = diff;
                }
                return false;
            }
        }
    }
    if (difference != nullptr) {
        *difference = diff;
    }
    return true;
}

// Any failure leaves the database empty, since the old contents are dropped before the new file is
// looked at.
bool GlyphDatabase::LoadFile(const std::filesystem::path& path, const GlyphDatabaseFormat& format)
{
    Free();
    // Computed in 64 bits, then checked against size_t, so that a 32-bit build cannot map a
    // wrapped length.
    const std::uint64_t needed = static_cast<std::uint64_t>(format.recordCount) * kRecordSize + format.poolSize;
    if (format.recordCount == 0 || needed > std::numeric_limits<std::size_t>::max()) {
        return false;
    }
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    struct stat status {};
    // A file that is too short must be refused before mapping, because touching a mapped page past
    // its end raises a signal instead of returning an error. Extra bytes at the end are ignored.
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) < needed) {
        ::close(file);
        return false;
    }
    // The file is mapped rather than read: a document's lookups touch the bitmaps of a few
    // glyph sizes only, and a read copy would keep all of them resident for the rest of
    // the process.
    const std::size_t length = static_cast<std::size_t>(needed);
    void* base = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file, 0);
    ::close(file);
    if (base == MAP_FAILED) {
        return false;
    }
    std::shared_ptr<const std::uint8_t> mapping;
    try {
        mapping = std::shared_ptr<const std::uint8_t>(static_cast<const std::uint8_t*>(base),
                                                      [length](const std::uint8_t* p) {
                                                          ::munmap(const_cast<std::uint8_t*>(p), length);
                                                      });
    } catch (const std::bad_alloc&) {
        ::munmap(base, length);
        return false;
    }
    const std::size_t recordBytes = static_cast<std::size_t>(format.recordCount) * kRecordSize;
    const std::span<const std::uint8_t> whole(mapping.get(), length);
    // The mapping stays in a local variable until this succeeds: LoadParts begins with Free, which
    // would drop it had it been stored in m_mapping already.
    if (!LoadParts(whole.first(recordBytes), whole.subspan(recordBytes), format)) {
        return false;
    }
    m_mapping = std::move(mapping);
    m_mappedLength = length;
    // The check values and the pixel counts read every page once.
    ReleaseResidentPages();
    return true;
}

// Gives the mapped pages back to the system while the views into them stay valid; the next access
// reads them in again. Does nothing for a database filled through Load, which has no mapping.
void GlyphDatabase::ReleaseResidentPages()
{
    if (m_mapping != nullptr) {
        // The mapping is private and never written: its pages come back from the file.
        ::madvise(const_cast<std::uint8_t*>(m_mapping.get()), m_mappedLength, MADV_DONTNEED);
    }
}

bool GlyphDatabase::Load(std::vector<std::uint8_t> bytes, const GlyphDatabaseFormat& format)
{
    Free();
    const std::size_t recordBytes = static_cast<std::size_t>(format.recordCount) * kRecordSize;
    if (format.recordCount == 0 || bytes.size() < recordBytes + format.poolSize) {
        return false;
    }
    // Only the pool is kept; the records are held in their parsed form.
    std::vector<std::uint8_t> pool;
    try {
        pool.assign(bytes.begin() + static_cast<std::ptrdiff_t>(recordBytes),
                    bytes.begin() + static_cast<std::ptrdiff_t>(recordBytes + format.poolSize));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The pool is still a local here for the same reason as the mapping in LoadFile: LoadParts
    // calls Free, which empties m_bytes.
    if (!LoadParts(std::span<const std::uint8_t>(bytes.data(), recordBytes), pool, format)) {
        return false;
    }
    // Moving the vector keeps its storage, which m_pool points at.
    m_bytes = std::move(pool);
    return true;
}

// Checks, parses and only then stores, so a refused input leaves nothing behind. The caller must
// keep the pool's bytes alive afterwards, as only a view of them is stored.
bool GlyphDatabase::LoadParts(std::span<const std::uint8_t> records, std::span<const std::uint8_t> pool,
                              const GlyphDatabaseFormat& format)
{
    Free();
    if (format.recordCount == 0 || records.size() != static_cast<std::size_t>(format.recordCount) * kRecordSize ||
        pool.size() != format.poolSize) {
        return false;
    }
    if (ComputeCrc32(records) != format.recordsCrc || ComputeCrc32(pool) != format.poolCrc) {
        return false;
    }
    try {
        std::vector<Record> parsed(format.recordCount);
        std::vector<int> pixelCounts(format.recordCount);
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            const std::uint8_t* p = records.data() + i * kRecordSize;
            Record& r = parsed[i];
            r.xOffset = static_cast<std::int8_t>(p[0]);
            r.yOffset = static_cast<std::int8_t>(p[1]);
            r.width = p[2];
            r.height = p[3];
            r.sortKey = static_cast<std::int16_t>(ReadU16(p + 4));
            r.code = ReadU16(p + 6);
            r.fontKey = static_cast<std::int16_t>(ReadU16(p + 8));
            r.nameIndex = static_cast<std::int16_t>(ReadU16(p + 10));
            r.poolOffset = ReadU32(p + 12);
            // The check values only tell damage from chance: still refuse any record that
            // would reach outside the pool or the name table.
            const std::uint64_t end = static_cast<std::uint64_t>(r.poolOffset) +
                                      static_cast<std::uint64_t>(r.height) * GlyphRowBytes(r.width);
            // The last test keeps sort keys ascending, with equal keys allowed; the binary search
            // and the early loop end in MatchGlyphBitmap depend on it.
            if (end > pool.size() || r.nameIndex < 0 ||
                static_cast<std::size_t>(r.nameIndex) >= format.glyphNames.size() ||
                (i > 0 && r.sortKey < parsed[i - 1].sortKey)) {
                return false;
            }
            pixelCounts[i] = CountPixels(pool.subspan(r.poolOffset, static_cast<std::size_t>(end - r.poolOffset)));
        }
        m_records = std::move(parsed);
        m_pixelCounts = std::move(pixelCounts);
    } catch (const std::bad_alloc&) {
        Free();
        return false;
    }
    m_pool = pool;
    m_names = format.glyphNames;
    return true;
}

// Ends the life of every view that GetBitmap has handed out, since the bytes behind them may go
// with it.
void GlyphDatabase::Free()
{
    m_bytes = {};
    m_mapping = {};
    m_mappedLength = 0;
    m_records = {};
    m_pixelCounts = {};
    m_pool = {};
    m_names = {};
}

// The index is not checked and must be below the record count. LoadParts has already established
// that the bytes lie inside the pool.
GlyphBitmapView GlyphDatabase::GetBitmap(std::size_t i) const
{
    const Record& r = m_records[i];
    const std::size_t size = static_cast<std::size_t>(r.height) * static_cast<std::size_t>(GlyphRowBytes(r.width));
    return {m_pool.subspan(r.poolOffset, size), r.xOffset, r.yOffset, r.width, r.height};
}

const char* GlyphDatabase::GetName(std::size_t i) const
{
    return m_names[static_cast<std::size_t>(m_records[i].nameIndex)];
}

// Returns the first acceptable record, not the closest; a caller wanting the best calls again with
// the returned cursor and compares scores. A cursor of 0 starts a search and -1 comes back when
// nothing is left. A fontKey of -1 accepts any font, but a match overwrites it, so later calls
// stay within that font unless the caller resets it.
const char* GlyphDatabase::MatchGlyphBitmap(const GlyphBitmapView& bitmap, int sortKey, int* fontKey, int* code,
                                            int* cursor, int* score, int divisor) const
{
    const int start = *cursor;
    *cursor = -1;
    // The limits are those a record can hold, signed bytes for offsets and unsigned bytes for
    // sizes. A cursor one past the last record, left by a match on that record, also ends here.
    if (bitmap.bits.empty() || !IsLoaded() || start < 0 || static_cast<std::size_t>(start) >= m_records.size() ||
        bitmap.xOffset < -128 || bitmap.xOffset > 127 || bitmap.yOffset < -128 || bitmap.yOffset > 127 ||
        bitmap.width < 0 || bitmap.width > 255 || bitmap.height < 0 || bitmap.height > 255) {
        return nullptr;
    }
    const std::size_t bitmapBytes =
        static_cast<std::size_t>(bitmap.height) * static_cast<std::size_t>(GlyphRowBytes(bitmap.width));
    if (bitmap.bits.size() < bitmapBytes) {
        return nullptr;
    }
    // The window is 5 percent each way in whole numbers: a key of 500 searches 475 to 525, while a
    // key of 19 gets 19 * 5 / 100 = 0 and needs an exact match.
    const int low = sortKey - sortKey * 5 / 100;
    const int high = sortKey + sortKey * 5 / 100;
    std::size_t i = static_cast<std::size_t>(start);
    // Only a fresh search jumps to the window's start; a later call resumes where the last match
    // left off and must therefore use the same sortKey.
    if (start == 0) {
        i = static_cast<std::size_t>(
            std::partition_point(m_records.begin(), m_records.end(), [low](const Record& r) { return r.sortKey < low; }) -
            m_records.begin());
    }
    const int pixels = CountPixels(bitmap.bits.first(bitmapBytes));
    // A blank bitmap carries no shape to recognise and would equal any blank record of a similar
    // size.
    if (pixels == 0) {
        return nullptr;
    }
    // With 120 pixels and a divisor of 10, up to 12 may differ. A divisor of zero or less counts
    // as 1.
    const int allowed = pixels / std::max(divisor, 1);
    const GlyphBitmapView wanted{bitmap.bits.first(bitmapBytes), bitmap.xOffset, bitmap.yOffset, bitmap.width,
                                 bitmap.height};
    for (; i < m_records.size() && m_records[i].sortKey <= high; ++i) {
        // The cheap tests first: another font's record is passed over whatever its bitmap.
        if (std::abs(m_pixelCounts[i] - pixels) > allowed || (*fontKey != -1 && m_records[i].fontKey != *fontKey)) {
            continue;
        }
        int difference = 0;
        if (!CompareGlyphBitmaps(wanted, GetBitmap(i), allowed, &difference)) {
            continue;
        }
        *cursor = static_cast<int>(i + 1);
        *fontKey = m_records[i].fontKey;
        *code = m_records[i].code;
        *score = difference;
        return GetName(i);
    }
    return nullptr;
}

// Scans from the start because records are ordered by sort key, not by font or code; of several
// matches the one with the lowest sort key wins.
const char* GlyphDatabase::GetDatabaseGlyphName(int fontKey, int code) const
{
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i].fontKey == fontKey && m_records[i].code == code) {
            return GetName(i);
        }
    }
    return nullptr;
}

// Codes are unsigned 16-bit values, so -1 cannot be mistaken for one. A name held under several
// codes gives the first in record order.
int GlyphDatabase::FindDatabaseGlyphCode(int fontKey, const char* name) const
{
    if (name == nullptr || fontKey < 0) {
        return -1;
    }
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i].fontKey == fontKey && std::strcmp(GetName(i), name) == 0) {
            return m_records[i].code;
        }
    }
    return -1;
}

int GlyphDatabase::GetDatabaseSpaceWidth(int fontKey) const
{
    if (fontKey < 0) {
        return -1;
    }
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i].fontKey == fontKey && std::strcmp(GetName(i), "space") == 0) {
            // The width is derived from the sort key of the font's space record and rounded down:
            // a key of 768 gives 768 * 125 / 384 = 250.
            return m_records[i].sortKey * 125 / 384;
        }
    }
    return -1;
}
