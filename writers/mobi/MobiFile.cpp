/*
 * Lays out a MOBI book as a Palm database and streams it to an OutputFile. WriteBook works out
 * each record's length first, because the table of offsets stands ahead of the records, then
 * writes the header, record 0, text, images and closing records in that same order. Fields builds
 * the big-endian blocks in memory, while text and images are copied piece by piece. Lengths and
 * bytes come from separate places and must agree, or later offsets point wrongly. WriteBook does
 * not commit the file; that is left to the caller.
 */
#include "writers/mobi/MobiFile.h"

#include "foundation/TextConversions.h"
#include "writers/mobi/PalmDocCompression.h"

#include <algorithm>
#include <filesystem>

namespace mobifile {
namespace {

constexpr std::size_t kPalmHeaderSize = 78;
constexpr std::size_t kRecordEntrySize = 8;
constexpr std::size_t kGapAfterEntries = 2;
// Must equal what Record0 writes before the EXTH block, since the offset of the full name is
// computed from it.
constexpr std::size_t kRecord0HeadersSize = 244;  // PalmDOC (16) + MOBI (228) headers
constexpr std::size_t kMobiHeaderLength = 228;
constexpr std::size_t kDatabaseNameWidth = 32;
// This and the two sizes below enter the offset table before the records are built, so a field
// added to Flis, Fcis or the end record must be counted here too.
constexpr std::size_t kFlisSize = 36;
constexpr std::size_t kFcisSize = 44;
constexpr std::size_t kEndRecordSize = 4;
constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Big-endian fields appended to a byte buffer.
class Fields {
public:
    // Writes the low `width` bytes, highest first: 0x1234 in 2 bytes gives 12 34. Higher bytes of
    // a value too large for its width are dropped.
    void Number(std::uint32_t value, int width)
    {
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
            m_bytes.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
    // Width 0 takes the text whole. Otherwise the field is exactly that wide: longer text is cut
    // and shorter text filled with zeros.
    void Text(std::string_view text, std::size_t width = 0)
    {
        const std::size_t count = width ? std::min(text.size(), width) : text.size();
        m_bytes.insert(m_bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count));
        if (width > count)
            Zeros(width - count);
    }
    void Zeros(std::size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }
    void Bytes(std::span<const std::uint8_t> bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    [[nodiscard]] const std::vector<std::uint8_t>& Data() const { return m_bytes; }
    [[nodiscard]] std::size_t Size() const { return m_bytes.size(); }

private:
    std::vector<std::uint8_t> m_bytes;
};

std::size_t ExthLength(std::span<const ExthRecord> records)
{
    // 12 bytes for the tag, length and count, then 8 for each record's type and length ahead of
    // its data. One record of 5 bytes gives 25. Record0 writes this figure as given, so both must
    // follow the same layout.
    std::size_t length = 12;
    for (const auto& record : records)
        length += 8 + record.data.size();
    return length;
}

std::vector<std::uint8_t> Record0(const BookContents& book, std::size_t textRecords, std::size_t exthLength)
{
    const auto n = static_cast<std::uint32_t>(textRecords);
    const std::string_view title = book.title.substr(0, std::min(book.title.size(), kMaxTitleLength));
    Fields f;
    // PalmDOC header.
    f.Number(2, 2);  // PalmDOC compression
    f.Number(0, 2);
    f.Number(book.textLength, 4);
    f.Number(n, 2);
    f.Number(static_cast<std::uint32_t>(palmdoc::kRecordSize), 2);
    f.Number(0, 4);
    // MOBI header.
    f.Text("MOBI");
    f.Number(static_cast<std::uint32_t>(kMobiHeaderLength), 4);
    f.Number(2, 4);      // book
    f.Number(65001, 4);  // UTF-8 (the text is 7-bit anyway)
    f.Number(book.uniqueId, 4);
    f.Number(5, 4);  // file version
    for (int i = 0; i < 10; ++i)
        f.Number(kNone, 4);  // no indexes
    // Record 0 is this one and text records are 1 to n, so with 3 text records the next is 4. The
    // same number serves below as the first image record.
    f.Number(n + 1, 4);      // first non-book record
    // Where the title starts within record 0; the 1 is the zero byte written ahead of it. With an
    // EXTH block of 25 bytes this is 244 + 25 + 1 = 270.
    f.Number(static_cast<std::uint32_t>(kRecord0HeadersSize + exthLength + 1), 4);
    f.Number(static_cast<std::uint32_t>(title.size()), 4);
    f.Number(9, 4);  // locale: English
    f.Number(0, 4);
    f.Number(0, 4);
    f.Number(5, 4);      // minimum reader version
    f.Number(n + 1, 4);  // first image record
    f.Zeros(16);         // no Huffman records
    f.Number(0x40, 4);   // EXTH present
    f.Zeros(32);
    f.Number(kNone, 4);
    f.Number(kNone, 4);  // no DRM
    f.Number(0, 4);
    f.Number(0, 4);
    f.Zeros(62);
    f.Number(1, 2);  // extra data: each text record ends in a multi-byte trailing entry
    // EXTH block.
    f.Text("EXTH");
    f.Number(static_cast<std::uint32_t>(exthLength), 4);
    f.Number(static_cast<std::uint32_t>(book.exth.size()), 4);
    for (const auto& record : book.exth) {
        f.Number(record.type, 4);
        f.Number(static_cast<std::uint32_t>(8 + record.data.size()), 4);
        f.Text(record.data);
    }
    // Full name area.
    const std::size_t areaStart = f.Size();
    f.Zeros(1);
    f.Text(title);
    f.Zeros(2);
    // Adds one to four zeros, never none, so that the title, its two zeros and this filling make a
    // multiple of four: 5 + 2 + 1 = 8, and 6 + 2 + 4 = 12.
    f.Zeros(4 - ((title.size() + 2) % 4));  // title - 2 and title + 2 agree modulo 4
    // A short title is filled up to the fixed area, while a longer one lets record 0 grow; hence
    // WriteBook takes its real size for the offsets.
    if (f.Size() - areaStart < kFullNameArea)
        f.Zeros(kFullNameArea - (f.Size() - areaStart));
    return f.Data();
}

std::vector<std::uint8_t> Flis()
{
    Fields f;
    f.Text("FLIS");
    f.Number(8, 4);
    f.Number(65, 2);
    f.Number(0, 2);
    f.Number(0, 4);
    f.Number(kNone, 4);
    f.Number(1, 2);
    f.Number(3, 2);
    f.Number(3, 4);
    f.Number(1, 4);
    f.Number(kNone, 4);
    return f.Data();
}

std::vector<std::uint8_t> Fcis(std::uint32_t textLength)
{
    Fields f;
    f.Text("FCIS");
    f.Number(20, 4);
    f.Number(16, 4);
    f.Number(1, 4);
    f.Number(0, 4);
    f.Number(textLength, 4);
    f.Number(0, 4);
    f.Number(32, 4);
    f.Number(8, 4);
    f.Number(1, 2);
    f.Number(1, 2);
    f.Number(0, 4);
    return f.Data();
}

}  // namespace

// Keeps one record per type when all additions go through here: a known type gets new data in its
// old place, a new one goes to the end. The order of the vector is the order in the file.
void SetExthRecord(std::vector<ExthRecord>& records, std::uint32_t type, std::string data)
{
    const auto found = std::find_if(records.begin(), records.end(), [type](const auto& r) { return r.type == type; });
    if (found != records.end())
        found->data = std::move(data);
    else
        records.push_back({type, std::move(data)});
}

std::string DatabaseName(std::u16string_view path)
{
    const std::u16string stem = std::filesystem::path(path).stem().u16string();
    std::string name = Utf16ToCp1252(stem);
    // Leaves room for a closing zero: a stem of 40 bytes becomes 31. Each character is one byte by
    // now, so the cut splits none.
    if (name.size() >= kDatabaseNameWidth)
        name.resize(kDatabaseNameWidth - 1);
    return name;
}

void WriteBook(OutputFile& out, const BookContents& book)
{
    // Record lengths after record 0, in file order.
    std::vector<std::size_t> lengths;
    // The stored lengths leave that byte out, but the copy below adds nothing, so the text pieces
    // must already contain it.
    for (const std::uint32_t length : book.textRecordLengths)
        lengths.push_back(std::size_t{length} + 1);  // + the trailing-entry byte
    // The last image's record also takes in the single zero byte written after all images; both
    // places must treat an empty list alike.
    for (std::size_t i = 0; i < book.imageLengths.size(); ++i)
        lengths.push_back(book.imageLengths[i] + (i + 1 == book.imageLengths.size() ? 1 : 0));
    lengths.push_back(kFlisSize);
    lengths.push_back(kFcisSize);
    lengths.push_back(kEndRecordSize);

    const std::size_t exthLength = ExthLength(book.exth);
    const auto recordCount = static_cast<std::uint32_t>(lengths.size() + 1);
    // One text record and no images make five records with record 0 and the three closing ones, so
    // record 0 starts at 78 + 8 * 5 + 2 = 120.
    const std::size_t record0Offset = kPalmHeaderSize + kRecordEntrySize * recordCount + kGapAfterEntries;
    const auto record0 = Record0(book, book.textRecordLengths.size(), exthLength);

    Fields header;
    header.Text(book.databaseName.substr(0, kDatabaseNameWidth - 1), kDatabaseNameWidth);
    header.Number(0, 2);  // attributes
    header.Number(0, 2);  // version
    header.Number(book.time, 4);
    header.Number(book.time, 4);
    header.Number(0, 4);  // backup time
    header.Number(0, 4);  // modification number
    header.Number(0, 4);  // application info
    header.Number(0, 4);  // sort info
    header.Text("BOOK");
    header.Text("MOBI");
    header.Number(recordCount, 4);  // unique id seed
    header.Number(0, 4);            // next record list
    header.Number(recordCount, 2);
    std::size_t offset = record0Offset;
    for (std::uint32_t index = 0; index < recordCount; ++index) {
        header.Number(static_cast<std::uint32_t>(offset), 4);
        header.Number(0, 1);
        header.Number(index, 3);
        // Moves on after the entry is written, so each entry holds its own record's start.
        // `lengths` leaves out record 0, hence the index less one.
        offset += index == 0 ? record0.size() : lengths[index - 1];
    }
    header.Zeros(kGapAfterEntries);
    out.Write(header.Data());
    out.Write(record0);

    // Piece borders need not match records; what counts is that the pieces add up to the lengths
    // in the table.
    const auto copy = [&out](std::span<const std::uint8_t> piece) { out.Write(piece); };
    if (book.textRecords)
        book.textRecords->ForEachPiece(copy);
    if (book.images)
        book.images->ForEachPiece(copy);
    constexpr std::uint8_t kZero[1] = {0};
    if (!book.imageLengths.empty())
        out.Write(kZero);
    out.Write(Flis());
    out.Write(Fcis(book.textLength));
    constexpr std::uint8_t kEnd[4] = {0xE9, 0x8E, 0x0D, 0x0A};
    out.Write(kEnd);
}

}  // namespace mobifile
