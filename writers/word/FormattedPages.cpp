/*
 * Turns runs and paragraphs into 512-byte pages of property lists, and builds the table that finds
 * those pages by byte position. The two Write functions walk the stories in order and hand each
 * range to AddEntry, which fills one PageBuilder and flushes it when an entry no longer fits. Each
 * flush writes a page and records a BinTableEntry for SerializeBinTable. Ranges must arrive in
 * ascending order, since a page stores the starts and only one final end.
 */
#include "writers/word/FormattedPages.h"

#include "platform/olestorage/OleStream.h"

#include <algorithm>
#include <span>

namespace {

constexpr std::size_t kPageSize = 512;
constexpr std::size_t kCountByte = 511;
constexpr std::size_t kMaxPapxInPage = 488;  // larger lists go to the data stream
constexpr std::uint16_t kSprmHugePapx = 0x6646;

// One page being filled. entrySize: bytes per entry after the FCs (1 for CHPX pages,
// 13 for PAPX pages: offset and a zero paragraph-height record).
class PageBuilder {
public:
    explicit PageBuilder(std::size_t entrySize) : m_entrySize(entrySize) { Clear(); }

    [[nodiscard]] bool Empty() const noexcept { return m_starts.empty(); }

    // Adds an entry [startFc, endFc) with props (empty: no properties); false when it
    // does not fit this page.
    bool Add(std::uint32_t startFc, std::uint32_t endFc, const ByteBuffer& props, bool mergeWithPrevious)
    {
        // Extends the last entry when the range touches it and has the same list; no start is
        // added, so the page gains nothing but a later end.
        if (mergeWithPrevious && !m_starts.empty() && m_lastProps == props && m_endFc == startFc) {
            m_endFc = endFc;
            return true;
        }
        const std::size_t entries = m_starts.size() + 1;
        // n entries need n + 1 positions, so the first one takes 4 * 2 + 1 = 9 bytes in a
        // character page and 4 * 2 + 13 = 21 in a paragraph page.
        const std::size_t tableSize = 4 * (entries + 1) + m_entrySize * entries;
        std::size_t offset = 0;
        bool isNew = false;
        if (!props.empty()) {
            auto shared = std::find_if(m_placed.begin(), m_placed.end(), [&](const auto& p) { return p.second == props; });
            if (shared != m_placed.end()) {
                offset = shared->first;
            } else {
                if (props.size() > m_lowest)
                    return false;
                // The entry keeps offset / 2 in one byte, so an odd offset could not be stored. A
                // 6-byte list in an empty page goes to 511 - 6 = 505, rounded down to 504 and
                // stored as 252.
                offset = (m_lowest - props.size()) & ~std::size_t{1};  // lists start at even offsets
                isNew = true;
            }
        }
        // The table grows up towards the lists, so it must end at or below the lowest one. Both
        // refusals come before any member changes, which lets AddEntry flush and retry the same
        // entry.
        if (tableSize > (isNew ? offset : m_lowest))
            return false;
        if (isNew) {
            std::copy(props.begin(), props.end(), m_page.begin() + static_cast<std::ptrdiff_t>(offset));
            m_placed.emplace_back(offset, props);
            m_lowest = offset;
        }
        m_starts.push_back(startFc);
        // Offset 0 means no properties; no list can start there, as the positions occupy the front
        // of the page.
        m_offsets.push_back(static_cast<std::uint8_t>(offset / 2));
        m_endFc = endFc;
        m_lastProps = props;
        return true;
    }

    // Writes the page and records it; the builder is empty afterwards.
    void Flush(olestorage::OleStream& stream, std::vector<BinTableEntry>& bins)
    {
        if (m_starts.empty())
            return;
        const std::size_t n = m_starts.size();
        std::size_t at = 0;
        for (std::size_t i = 0; i <= n; ++i, at += 4)
            PatchU32(m_page, at, i < n ? m_starts[i] : m_endFc);
        for (std::size_t i = 0; i < n; ++i, at += m_entrySize)
            m_page[at] = m_offsets[i];  // the rest of a PAPX entry stays zero
        // At most 101 character entries (5 * 101 + 4 = 509) or 29 paragraph entries (17 * 29 + 4 =
        // 497) fit below byte 511, so the count fits its byte.
        m_page[kCountByte] = static_cast<std::uint8_t>(n);
        stream.PadTo(kPageSize);
        bins.push_back({m_starts.front(), m_endFc, static_cast<std::uint32_t>(stream.Length() / kPageSize)});
        stream.Write(m_page);
        Clear();
    }

private:
    void Clear()
    {
        m_page.assign(kPageSize, 0);
        m_starts.clear();
        m_offsets.clear();
        m_placed.clear();
        m_lowest = kCountByte;
        m_endFc = 0;
        m_lastProps.clear();
    }

    std::size_t m_entrySize;
    ByteBuffer m_page;
    std::vector<std::uint32_t> m_starts;
    std::vector<std::uint8_t> m_offsets;
    std::vector<std::pair<std::size_t, ByteBuffer>> m_placed;
    std::size_t m_lowest = kCountByte;
    std::uint32_t m_endFc = 0;
    ByteBuffer m_lastProps;
};

void AddEntry(PageBuilder& page, olestorage::OleStream& stream, std::vector<BinTableEntry>& bins, std::uint32_t start,
              std::uint32_t end, const ByteBuffer& props, bool merge)
{
    if (page.Add(start, end, props, merge))
        return;
    page.Flush(stream, bins);
    (void)page.Add(start, end, props, false);  // an empty page takes any list up to 488 bytes
}

ByteBuffer StoredPapx(const SprmList& sprms, olestorage::OleStream& data)
{
    ByteBuffer grpprl = {0, 0};  // istd 0
    AppendBytes(grpprl, sprms.Bytes());
    ByteBuffer out;
    // Both forms keep the item even in length. 3 bytes of sprms make grpprl 5, so count 3 and 6
    // bytes in all; 4 make it 6, so a zero, count 3 and 8 bytes in all.
    if (grpprl.size() % 2 == 1) {
        out.push_back(static_cast<std::uint8_t>((grpprl.size() + 1) / 2));
    } else {
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(grpprl.size() / 2));
    }
    if (out.size() + grpprl.size() <= kMaxPapxInPage) {
        AppendBytes(out, grpprl);
        return out;
    }
    data.SeekToEnd();
    const auto position = static_cast<std::uint32_t>(data.Tell());
    data.WriteU16(static_cast<std::uint16_t>(sprms.Size()));
    data.Write(sprms.Bytes());
    // The reference has the even form: count 4 covers 8 bytes, namely a zero istd, the opcode and
    // its 4-byte operand, the position where the list begins in data.
    out = {0, 4, 0, 0};
    AppendU16(out, kSprmHugePapx);
    AppendU32(out, position);
    return out;
}

}  // namespace

std::vector<BinTableEntry> WriteCharPages(olestorage::OleStream& document, std::span<const DocWriterText> stories,
                                          std::uint32_t fcMin)
{
    std::vector<BinTableEntry> bins;
    PageBuilder page(1);
    // These outlive each story, so a gap between two stories is filled too. first keeps the
    // initial lastEnd of 0 from being taken for a gap before the first run.
    std::uint32_t lastEnd = 0;
    bool first = true;
    ByteBuffer chpx;
    for (const DocWriterText& story : stories) {
        story.ForEachRun([&](const DocWriterText::StoredRun& run) {
            const std::uint32_t start = fcMin + 2 * static_cast<std::uint32_t>(run.start);
            const std::uint32_t end = fcMin + 2 * static_cast<std::uint32_t>(run.end);
            if (end <= start)
                return;
            // Text without a run of its own takes no properties.
            if (!first && start > lastEnd)
                AddEntry(page, document, bins, lastEnd, start, {}, true);
            chpx.clear();
            const SprmList& sprms = story.RunSprms(run);
            if (sprms.Size() > 0) {
                chpx.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(sprms.Size(), 0xFF)));
                chpx.insert(chpx.end(), sprms.Bytes().begin(),
                            sprms.Bytes().begin() + static_cast<std::ptrdiff_t>(chpx[0]));
            }
            AddEntry(page, document, bins, start, end, chpx, true);
            lastEnd = end;
            first = false;
        });
    }
    page.Flush(document, bins);
    return bins;
}

std::vector<BinTableEntry> WriteParagraphPages(olestorage::OleStream& document, olestorage::OleStream& data,
                                               std::span<const DocWriterText> stories, std::uint32_t fcMin)
{
    std::vector<BinTableEntry> bins;
    PageBuilder page(13);
    for (const DocWriterText& story : stories) {
        story.ForEachParagraph([&](const DocWriterText::StoredParagraph& paragraph) {
            const std::uint32_t start = fcMin + 2 * static_cast<std::uint32_t>(paragraph.start);
            const std::uint32_t end = fcMin + 2 * static_cast<std::uint32_t>(paragraph.end);
            // Merging is off, so neighbouring paragraphs with equal lists keep separate entries,
            // though they share the stored bytes within a page.
            if (end > start)
                AddEntry(page, document, bins, start, end, StoredPapx(story.ParagraphSprms(paragraph), data), false);
        });
    }
    page.Flush(document, bins);
    return bins;
}

ByteBuffer SerializeBinTable(const std::vector<BinTableEntry>& bins)
{
    // 3 pages give 3 starts, 1 end and 3 page numbers, 28 bytes; no pages give an empty buffer.
    ByteBuffer out;
    for (const auto& b : bins)
        AppendU32(out, b.firstFc);
    if (!bins.empty())
        AppendU32(out, bins.back().lastFc);
    for (const auto& b : bins)
        AppendU32(out, b.page);
    return out;
}
