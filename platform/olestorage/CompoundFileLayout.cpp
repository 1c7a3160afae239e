/*
 * Plans a compound file completely before writing a byte of it. The constructor sorts the streams,
 * gives each part its sector numbers and fills the allocation tables and the directory tree; Write
 * then emits the parts in that same order. The two must stay in step, because the tables hold
 * sector numbers while Write merely appends. While the constructor places parts in regular
 * sectors, its counter next equals the length of m_fat, so that a sector's number is also its
 * index in the table.
 */
#include "platform/olestorage/CompoundFileLayout.h"

#include "platform/olestorage/OleStorageError.h"

#include <algorithm>
#include <array>

namespace olestorage {
namespace {

// Marks that stand in a table in place of a next-sector number: unused, last of a chain, and
// sectors holding the allocation table or its list.
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
// Same value as kFreeSector, but used for directory links: no sibling or child.
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
// Exclusive bound for the sector count, which keeps real numbers apart from the marks above.
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;

constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kMiniSectorSize = 64;
constexpr std::size_t kMiniStreamCutoff = 4096;
constexpr std::size_t kEntrySize = 128;
// A sector number takes 4 bytes, so 128 fit in a sector.
constexpr std::size_t kIdsPerSector = kSectorSize / 4;
constexpr std::size_t kHeaderDifatEntries = 109;

// Rounds up: 513 bytes need 2 sectors of 512, 512 need 1 and 0 need none.
std::uint64_t SectorsFor(std::uint64_t bytes, std::uint64_t sectorSize) { return (bytes + sectorSize - 1) / sectorSize; }

void PutU16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(std::uint8_t* p, std::uint32_t v)
{
    PutU16(p, v & 0xFFFF);
    PutU16(p + 2, v >> 16);
}

// UTF-8 to UTF-16 code units (names are short and checked by the caller).
std::u16string ToUtf16(const std::string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = c;
        std::size_t extra = 0;
        // The lead byte tells how many continuation bytes follow, each adding 6 bits. The loop
        // below also ends with the text, so a sequence cut short reads nothing past it.
        if (c >= 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        }
        ++i;
        for (std::size_t k = 0; k < extra && i < text.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, giving 0xD83D and
        // 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// The directory's order: shorter names first, then code unit by code unit, upper-cased.
bool NameBefore(const std::u16string& a, const std::u16string& b)
{
    // Length decides before any letter, so "Z" comes before "AA".
    if (a.size() != b.size()) return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char16_t x = Upper(a[i]);
        const char16_t y = Upper(b[i]);
        if (x != y) return x < y;
    }
    // Equal names must give false, as std::sort needs a strict order.
    return false;
}

// Appends a chain of count sectors from first to table.
void Chain(std::vector<std::uint32_t>& table, std::uint32_t first, std::uint64_t count)
{
    // From first = 5 and count = 3 come the entries 6, 7 and the end mark. The table must hold
    // exactly first entries beforehand, or the links would sit at the wrong index. A count of 0
    // adds nothing.
    for (std::uint64_t i = 0; i < count; ++i)
        table.push_back(i + 1 < count ? static_cast<std::uint32_t>(first + i + 1) : kEndOfChain);
}

std::vector<std::uint8_t> Ids(std::span<const std::uint32_t> ids, std::size_t sectors)
{
    // The 0xFF fill makes the slots after the last id read as kFreeSector.
    std::vector<std::uint8_t> bytes(sectors * kSectorSize, 0xFF);
    for (std::size_t i = 0; i < ids.size(); ++i) PutU32(bytes.data() + 4 * i, ids[i]);
    return bytes;
}

}  // namespace

CompoundFileLayout::CompoundFileLayout(std::vector<Stream> streams, const OleGuid& rootClassId)
    : m_rootClassId(rootClassId)
{
    std::vector<std::pair<std::u16string, Stream>> named;
    named.reserve(streams.size());
    // std::move only casts here; the name is converted before emplace_back moves the stream.
    for (Stream& s : streams) named.emplace_back(ToUtf16(s.name), std::move(s));
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return NameBefore(a.first, b.first); });

    // Entry 0 is the root, so m_entries[i + 1] describes m_streams[i]; the writing methods rely on
    // that shift.
    m_entries.resize(named.size() + 1);
    m_entries[0].name = u"Root Entry";
    std::uint64_t next = 0;  // the next free regular sector
    for (std::size_t i = 0; i < named.size(); ++i) {
        Entry& e = m_entries[i + 1];
        e.name = std::move(named[i].first);
        m_streams.push_back(std::move(named[i].second));
        e.size = m_streams.back().size;
        // An empty stream keeps this start and takes no sector in either table.
        e.start = kEndOfChain;
        if (e.size >= kMiniStreamCutoff) {
            const std::uint64_t count = SectorsFor(e.size, kSectorSize);
            // Tested before the casts to 32 bits, which would otherwise cut a large number short.
            if (next + count >= kMaxRegularSector) throw OleStorageError(OleStorageErrorCode::kTooLarge, "compound file too large");
            e.start = static_cast<std::uint32_t>(next);
            Chain(m_fat, e.start, count);
            next += count;
        }
    }
    // The small streams, one after another in the mini stream.
    for (std::size_t i = 1; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        if (e.size == 0 || e.size >= kMiniStreamCutoff) continue;
        // Small streams count in mini sectors, relative to the mini stream: after a stream of 100
        // bytes (2 mini sectors) the next one starts 2 further on.
        e.start = static_cast<std::uint32_t>(m_miniFat.size());
        Chain(m_miniFat, e.start, SectorsFor(e.size, kMiniSectorSize));
    }
    const std::uint64_t miniBytes = m_miniFat.size() * kMiniSectorSize;
    // The root entry's start and size describe the mini stream, which lies in regular sectors
    // behind the large streams.
    m_entries[0].start = kEndOfChain;
    m_entries[0].size = miniBytes;
    if (miniBytes > 0) {
        m_entries[0].start = static_cast<std::uint32_t>(next);
        Chain(m_fat, m_entries[0].start, SectorsFor(miniBytes, kSectorSize));
        next += SectorsFor(miniBytes, kSectorSize);
    }
    // 200 mini sectors need 800 bytes of table, so 2 sectors.
    m_miniFatCount = static_cast<std::uint32_t>(SectorsFor(m_miniFat.size() * 4, kSectorSize));
    m_miniFatStart = m_miniFatCount > 0 ? static_cast<std::uint32_t>(next) : kEndOfChain;
    Chain(m_fat, static_cast<std::uint32_t>(next), m_miniFatCount);
    next += m_miniFatCount;
    // Four entries fit in a sector; the root alone already takes one.
    const std::uint64_t directorySectors = SectorsFor(m_entries.size() * kEntrySize, kSectorSize);
    m_directoryStart = static_cast<std::uint32_t>(next);
    Chain(m_fat, m_directoryStart, directorySectors);
    next += directorySectors;

    // The allocation table covers every sector, its own and those that list it.
    std::uint64_t fatCount = 1;
    std::uint64_t difatCount = 0;
    for (;;) {
        // The header lists 109 table sectors and each further list sector 127, its last slot being
        // the link onward. So 110 to 236 table sectors need one list sector, 237 need two.
        difatCount = fatCount > kHeaderDifatEntries ? SectorsFor(fatCount - kHeaderDifatEntries, kIdsPerSector - 1) : 0;
        // Adding a table sector also adds a sector to cover, hence the search. With next = 127 one
        // is enough (128 >= 128); with next = 128 it is not (128 < 129), and two are taken.
        if (fatCount * kIdsPerSector >= next + fatCount + difatCount) break;
        ++fatCount;
    }
    if (next + fatCount + difatCount >= kMaxRegularSector)
        throw OleStorageError(OleStorageErrorCode::kTooLarge, "compound file too large");
    for (std::uint64_t i = 0; i < fatCount; ++i) {
        m_fatSectors.push_back(static_cast<std::uint32_t>(next + i));
        // Table sectors are found through the header and the list sectors, not by a chain, so each
        // gets a mark instead of a link.
        m_fat.push_back(kFatSector);
    }
    next += fatCount;
    for (std::uint64_t i = 0; i < difatCount; ++i) {
        m_difatSectors.push_back(static_cast<std::uint32_t>(next + i));
        m_fat.push_back(kDifatSector);
    }
    // Fills the last table sector; a reader must not take the slots past the file's end for used
    // ones.
    m_fat.resize(fatCount * kIdsPerSector, kFreeSector);

    // Has to follow the sort, since the tree takes its order from the entry numbers. Without
    // streams the range is empty and child becomes kNoStream.
    m_entries[0].child = BuildTree(1, m_entries.size());
}

// The balanced tree over entries [first, last), all black; its root's number.
std::uint32_t CompoundFileLayout::BuildTree(std::size_t first, std::size_t last)
{
    if (first >= last) return kNoStream;
    // For the range [1, 8) the root is 4, with 2 and 6 below it. Halving keeps the depth
    // logarithmic.
    const std::size_t middle = first + (last - first) / 2;
    m_entries[middle].left = BuildTree(first, middle);
    m_entries[middle].right = BuildTree(middle + 1, last);
    return static_cast<std::uint32_t>(middle);
}

void CompoundFileLayout::WriteSectors(const Sink& sink, std::span<const std::uint8_t> bytes) const
{
    WriteSectors(sink, Stream{{}, bytes.size(), [bytes](const Sink& to) { to(bytes); }});
}

void CompoundFileLayout::WriteSectors(const Sink& sink, const Stream& stream) const
{
    std::uint64_t size = 0;
    stream.bytes([&](std::span<const std::uint8_t> piece) {
        if (!piece.empty()) sink(piece);
        size += piece.size();
    });
    // Sector numbers were fixed from the announced size, so any other length would shift
    // everything behind this stream. The pieces have already reached the sink when this throws.
    if (size != stream.size) throw OleStorageError(OleStorageErrorCode::kLayout, "stream \"" + stream.name + "\" changed its length");
    static constexpr std::array<std::uint8_t, kSectorSize> kZeros{};
    // 700 bytes leave a tail of 188, so 324 zeros follow. A full last sector or an empty stream
    // gets no padding.
    const std::size_t tail = size % kSectorSize;
    if (tail != 0) sink(std::span<const std::uint8_t>(kZeros.data(), kSectorSize - tail));
}

std::vector<std::uint8_t> CompoundFileLayout::MiniStream() const
{
    // Zeroed in advance, so the gap from a stream's end to its next 64-byte boundary needs no
    // padding step.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(m_entries[0].size), 0);
    for (std::size_t i = 1; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        if (e.size == 0 || e.size >= kMiniStreamCutoff) continue;
        // Mini sector 3 begins at byte 192. The iterator then moves on with each piece, which
        // relies on the stream handing over exactly its size.
        auto at = bytes.begin() + static_cast<std::ptrdiff_t>(e.start * kMiniSectorSize);
        m_streams[i - 1].bytes([&](std::span<const std::uint8_t> piece) { at = std::copy(piece.begin(), piece.end(), at); });
    }
    return bytes;
}

std::vector<std::uint8_t> CompoundFileLayout::Directory() const
{
    // Rounded up to whole sectors: 5 entries give 8 slots. The 3 spare ones stay zero apart from
    // their links, which must say kNoStream because 0 would name the root.
    std::vector<std::uint8_t> bytes(SectorsFor(m_entries.size() * kEntrySize, kSectorSize) * kSectorSize, 0);
    for (std::size_t i = 0; i < bytes.size() / kEntrySize; ++i) {
        std::uint8_t* p = bytes.data() + i * kEntrySize;
        PutU32(p + 68, kNoStream);
        PutU32(p + 72, kNoStream);
        PutU32(p + 76, kNoStream);
        if (i >= m_entries.size()) continue;
        const Entry& e = m_entries[i];
        for (std::size_t k = 0; k < e.name.size(); ++k) PutU16(p + 2 * k, e.name[k]);
        // The length is in bytes and counts the terminating zero: "Root Entry" has 10 units, so
        // 22.
        PutU16(p + 64, static_cast<std::uint32_t>((e.name.size() + 1) * 2));
        p[66] = i == 0 ? 5 : 2;  // root storage, stream
        p[67] = 1;               // black
        PutU32(p + 68, e.left);
        PutU32(p + 72, e.right);
        PutU32(p + 76, e.child);
        if (i == 0) std::copy(m_rootClassId.begin(), m_rootClassId.end(), p + 80);
        PutU32(p + 116, e.start);
        PutU32(p + 120, static_cast<std::uint32_t>(e.size));
        PutU32(p + 124, static_cast<std::uint32_t>(e.size >> 32));
    }
    return bytes;
}

std::vector<std::uint8_t> CompoundFileLayout::Header() const
{
    std::vector<std::uint8_t> h(kSectorSize, 0);
    static constexpr std::array<std::uint8_t, 8> kSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(kSignature.begin(), kSignature.end(), h.begin());
    PutU16(h.data() + 24, 0x003E);  // minor version
    PutU16(h.data() + 26, 0x0003);  // major version: 512-byte sectors
    PutU16(h.data() + 28, 0xFFFE);  // little-endian
    // Both sizes are stored as powers of two: 1 << 9 is 512 and 1 << 6 is 64.
    PutU16(h.data() + 30, 9);       // sector shift
    PutU16(h.data() + 32, 6);       // mini sector shift
    PutU32(h.data() + 44, static_cast<std::uint32_t>(m_fatSectors.size()));
    PutU32(h.data() + 48, m_directoryStart);
    PutU32(h.data() + 56, kMiniStreamCutoff);
    PutU32(h.data() + 60, m_miniFatStart);
    PutU32(h.data() + 64, m_miniFatCount);
    PutU32(h.data() + 68, m_difatSectors.empty() ? kEndOfChain : m_difatSectors.front());
    PutU32(h.data() + 72, static_cast<std::uint32_t>(m_difatSectors.size()));
    // The 109 slots from byte 76 end exactly at 512, the end of the header.
    for (std::size_t i = 0; i < kHeaderDifatEntries; ++i)
        PutU32(h.data() + 76 + 4 * i, i < m_fatSectors.size() ? m_fatSectors[i] : kFreeSector);
    return h;
}

// The header has no sector number: sector 0 begins at byte 512. Moving any of these steps breaks
// the starts worked out by the constructor.
void CompoundFileLayout::Write(const Sink& sink) const
{
    WriteSectors(sink, Header());
    for (std::size_t i = 1; i < m_entries.size(); ++i)
        if (m_entries[i].size >= kMiniStreamCutoff) WriteSectors(sink, m_streams[i - 1]);
    WriteSectors(sink, MiniStream());
    WriteSectors(sink, Ids(m_miniFat, m_miniFatCount));
    WriteSectors(sink, Directory());
    WriteSectors(sink, Ids(m_fat, m_fatSectors.size()));
    // The table sectors past the header's 109, 127 to a sector, each ending with the next.
    for (std::size_t d = 0; d < m_difatSectors.size(); ++d) {
        std::vector<std::uint32_t> ids;
        for (std::size_t k = 0; k < kIdsPerSector - 1; ++k) {
            // The second list sector (d = 1) goes on at index 109 + 127 = 236.
            const std::size_t index = kHeaderDifatEntries + d * (kIdsPerSector - 1) + k;
            ids.push_back(index < m_fatSectors.size() ? m_fatSectors[index] : kFreeSector);
        }
        ids.push_back(d + 1 < m_difatSectors.size() ? m_difatSectors[d + 1] : kEndOfChain);
        WriteSectors(sink, Ids(ids, 1));
    }
}

}  // namespace olestorage
