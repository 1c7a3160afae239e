/*
 * Collects one story's text together with the runs, paragraphs and sections that describe it by
 * character position. Equal property lists are stored once and referred to by number. The newest
 * run and paragraph stay unpacked while their predecessors go to packed logs, from which the
 * ForEach readers restore them. Callers append text first and then describe it, because runs,
 * paragraphs and sections take their ends from Count(). Rebase, WriteText and DropText belong to
 * the close, in an order that writes the text before dropping it.
 */
#include "writers/word/DocWriterText.h"

#include "platform/olestorage/OleStream.h"
#include "writers/PaperSize.h"

#include <algorithm>
#include <cstring>
#include <new>

void AddDefaultParagraphSprms(SprmList& sprms)
{
    // The operand holds 240 in its low half and 1 in its high half, 0x000100F0.
    sprms.Add(0x6412, 240 | 1u << 16);  // single line spacing
    sprms.Add(0xA414, 0);               // no space after
    sprms.Add(0x2431, 0);
    sprms.Add(0x2448, 0);
    sprms.Add(0x2437, 0);
    sprms.Add(0x2438, 0);
}

bool DocWriterText::AppendText(std::u16string_view text, bool filter)
{
    // Units go in one at a time, so those appended before a failure stay and Count() may have
    // moved although the result is false.
    try {
        // A unit that cannot be kept leaves the text without it; the writer fails then.
        for (const char16_t c : text)
            m_text.Append(filter && c < u' ' ? u' ' : c);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

// Room for a paragraph's property list as the writer builds it (a flowing paragraph's
// alignment, indents, spacing and defaults come to some fifty bytes).
constexpr std::size_t kPendingParagraphSprms = 64;

// Zig-zag: small numbers of either sign take one byte.
void PackNumber(olestorage::SpillLog& out, std::int64_t value)
{
    // For example 150 becomes 300 and is written as 0xAC 0x02, while -1 becomes 1 and takes a
    // single byte.
    auto bits = (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
    while (bits >= 0x80) {
        out.Append(static_cast<std::uint8_t>(bits | 0x80));
        bits >>= 7;
    }
    out.Append(static_cast<std::uint8_t>(bits));
}

}  // namespace

// Needs m_lastRun to be set. With the previous packed end at 10, an unmarked run of list 3 over
// [10, 25) gives the numbers 6, 0 and 15, one byte each.
void DocWriterText::PackLastRun()
{
    const StoredRun& run = *m_lastRun;
    const std::int64_t start = run.start - m_runShift;
    const std::int64_t end = run.end - m_runShift;
    PackNumber(m_packedRuns, static_cast<std::int64_t>(run.props) << 1 | run.paragraphMark);
    PackNumber(m_packedRuns, start - m_packedEnd);
    PackNumber(m_packedRuns, end - start);
    m_packedEnd = end;
    ++m_runCount;
    m_lastRun.reset();
}

// State is kept between calls, so a number or a run may be split across two pieces of the log.
bool DocWriterText::RunDecoder::Take(std::uint8_t byte, StoredRun& run)
{
    m_bits |= static_cast<std::uint64_t>(byte & 0x7F) << m_shift;
    m_shift += 7;
    if ((byte & 0x80) != 0)
        return false;
    // Undoes the zig-zag: 300 gives 150, and 1 gives -1.
    m_fields[m_field++] = static_cast<std::int64_t>(m_bits >> 1) ^ -static_cast<std::int64_t>(m_bits & 1);
    m_bits = 0;
    m_shift = 0;
    if (m_field < 3)
        return false;
    m_field = 0;
    // m_end stays in unshifted positions, as the next start is relative to it; the Rebase shift is
    // added just to the run handed out.
    const std::int64_t start = m_end + m_fields[1];
    m_end = start + m_fields[2];
    run.props = static_cast<std::uint32_t>(m_fields[0] >> 1);
    run.paragraphMark = static_cast<std::uint32_t>(m_fields[0] & 1);
    run.start = static_cast<std::int32_t>(start + m_text.m_runShift);
    run.end = static_cast<std::int32_t>(m_end + m_text.m_runShift);
    return true;
}

std::vector<DocWriterText::StoredRun> DocWriterText::Runs() const
{
    std::vector<StoredRun> runs;
    runs.reserve(RunCount());
    ForEachRun([&](const StoredRun& run) { runs.push_back(run); });
    return runs;
}

void DocWriterText::AddCharRun(const SprmList& sprms, std::int32_t start, std::int32_t end, bool paragraphMark)
{
    // Most runs have the last run's properties: those are found without the index.
    std::uint32_t props = 0;
    const ByteBuffer& bytes = sprms.Bytes();
    // Points into m_runProps, so it must not be used after the push_back below, which can move the
    // lists.
    const ByteBuffer* last = !m_lastRun ? nullptr : &m_runProps[m_lastRun->props].Bytes();
    if (last != nullptr && last->size() == bytes.size() &&
        (bytes.empty() || std::memcmp(last->data(), bytes.data(), bytes.size()) == 0)) {
        props = m_lastRun->props;
    } else {
        const std::uint64_t hash = PropertyListIndex::Hash(bytes);
        // The top six bits of the hash give a slot from 0 to 63. Different lists can share a slot,
        // hence the byte comparison before its number is used.
        std::uint32_t& recent = m_recentRunProps[static_cast<std::size_t>(hash >> 58)];  // 64 slots
        if (recent != 0 && m_runProps[recent - 1].Bytes() == bytes) {
            props = recent - 1;
        } else {
            bool added = false;
            props = m_runPropIndex.FindOrAdd(hash, bytes, m_runProps, added);
            // The index has already handed out the number, so the list must be stored at once for
            // m_runProps[props] to find it.
            if (added) {
                // Made with room for every sprm a run can have; kept to the end of the document.
                m_runProps.push_back(sprms);
                m_runProps.back().ShrinkToFit();
            }
            recent = props + 1;
        }
    }
    if (m_lastRun) {
        StoredRun& last = *m_lastRun;
        if (!last.paragraphMark && last.end == start && last.props == props) {
            last.end = end;
            // An extension may bring the paragraph mark: [0, 5) followed by a marked [5, 6) with
            // equal properties becomes a marked [0, 6), which then accepts no further extension.
            last.paragraphMark = paragraphMark ? 1 : 0;
            return;
        }
        PackLastRun();
    }
    StoredRun stored;
    stored.props = props;
    stored.paragraphMark = paragraphMark ? 1 : 0;
    stored.start = start;
    stored.end = end;
    m_lastRun = stored;
}

void DocWriterText::NewParagraph()
{
    // The pending list keeps its room from paragraph to paragraph (a list kept for the
    // document was moved out and leaves none), so building the next one costs no allocation.
    SprmList sprms = std::move(m_pending.sprms);
    sprms.Clear();
    if (sprms.Capacity() == 0)
        sprms.Reserve(kPendingParagraphSprms);
    // Also resets the inTable and tableRow flags; whatever an unfinished paragraph held is
    // discarded.
    m_pending = Paragraph{std::move(sprms), Count(), Count()};
}

void DocWriterText::FinishParagraph()
{
    // The defaults go in before the lookup, so they are part of the content that is hashed and
    // shared.
    if (m_pending.sprms.Size() <= 1)
        AddDefaultParagraphSprms(m_pending.sprms);
    m_pending.end = Count();
    const ByteBuffer& bytes = m_pending.sprms.Bytes();
    bool added = false;
    const std::uint32_t props =
        m_paragraphPropIndex.FindOrAdd(PropertyListIndex::Hash(bytes), bytes, m_paragraphProps, added);
    // A list already known is left in the pending paragraph, where NewParagraph reuses its room.
    if (added) {
        m_paragraphProps.push_back(std::move(m_pending.sprms));
        m_paragraphProps.back().ShrinkToFit();
    }
    if (m_lastParagraph) {
        StoredParagraph packed = *m_lastParagraph;
        // Stored without the Rebase shift, which ForEachParagraph adds back: with a shift of 100,
        // a start of 130 is packed as 30.
        packed.start = static_cast<std::int32_t>(packed.start - m_paragraphShift);
        packed.end = static_cast<std::int32_t>(packed.end - m_paragraphShift);
        m_packedParagraphs.Append(std::span(reinterpret_cast<const std::uint8_t*>(&packed), sizeof packed));
    }
    m_lastParagraph = StoredParagraph{props, m_pending.start, m_pending.end};
    NewParagraph();
}

// Replaces any pending section without keeping it, so FinishSection must come first for the old
// one to survive.
void DocWriterText::NewSection(int width, int height, int marginLeft, int marginTop, int marginRight,
                               int marginBottom, std::int32_t start)
{
    Section section;
    section.start = start < 0 ? Count() : start;
    SprmList& s = section.sprms;
    s.Add(0x3012, 0);
    bool landscape = false;
    const int code = LookupPaperSize(width, height, landscape);
    // An unlisted size gets no paper code or orientation; the width and height below are written
    // either way.
    if (code != -1) {
        s.Add(0x5026, static_cast<std::uint32_t>(code));
        if (landscape)
            s.Add(0x301D, 2);
    }
    s.Add(0x501C, 1);
    s.Add(0xB01F, static_cast<std::uint32_t>(width));
    s.Add(0xB020, static_cast<std::uint32_t>(height));
    // Margins are added as left, right, top, bottom, which differs from the parameter order.
    s.Add(0xB021, static_cast<std::uint32_t>(marginLeft));
    s.Add(0xB022, static_cast<std::uint32_t>(marginRight));
    s.Add(0x9023, static_cast<std::uint32_t>(marginTop));
    s.Add(0x9024, static_cast<std::uint32_t>(marginBottom));
    s.Add(0xB025, 0);
    m_pendingSection = std::move(section);
}

void DocWriterText::FinishSection()
{
    // Without a pending section this does nothing, so a repeated call adds no second record.
    if (!m_pendingSection)
        return;
    m_pendingSection->end = Count();
    m_sections.push_back(std::move(*m_pendingSection));
    m_pendingSection.reset();
}

void DocWriterText::Rebase(std::int32_t baseCP)
{
    // The move is relative to the present base: Rebase(100) and then Rebase(150) shifts by 100 and
    // then 50. Packed records follow through the shifts alone; the pending paragraph and section
    // are not moved, so they should be finished beforehand.
    const std::int32_t delta = baseCP - m_base;
    m_base = baseCP;
    m_runShift += delta;
    if (m_lastRun) {
        m_lastRun->start += delta;
        m_lastRun->end += delta;
    }
    m_paragraphShift += delta;
    if (m_lastParagraph) {
        m_lastParagraph->start += delta;
        m_lastParagraph->end += delta;
    }
    for (auto& s : m_sections) {
        s.start += delta;
        s.end += delta;
    }
}

void DocWriterText::WriteText(olestorage::OleStream& stream) const
{
    // Written in pieces: a long document's text is not copied whole once more.
    constexpr std::size_t kPieceUnits = 4096;
    ByteBuffer bytes;
    bytes.reserve(2 * std::min(kPieceUnits, m_text.Size()));
    stream.SeekToEnd();
    m_text.ForEach([&](char16_t c) {
        AppendU16(bytes, c);
        // A piece is 8192 bytes: 5000 units go out as one full piece and a tail of 1808 bytes.
        if (bytes.size() >= 2 * kPieceUnits) {
            stream.Write(bytes);
            bytes.clear();
        }
    });
    if (!bytes.empty())
        stream.Write(bytes);
}

void DocWriterText::DropText()
{
    // The size must be added before the text is cleared, or Count() would fall to zero.
    m_droppedUnits += m_text.Size();
    m_text.Clear();
}

void DocWriterText::Clear()
{
    m_text.Clear();
    m_droppedUnits = 0;
    m_base = 0;
    m_packedRuns.Clear();
    m_runCount = 0;
    m_packedEnd = 0;
    m_runShift = 0;
    m_lastRun.reset();
    m_runProps.clear();
    m_runPropIndex.Clear();
    // Must be emptied along with m_runProps, since a leftover number would index a list that is
    // gone.
    m_recentRunProps.fill(0);
    m_packedParagraphs.Clear();
    m_paragraphShift = 0;
    m_lastParagraph.reset();
    m_paragraphProps.clear();
    m_paragraphPropIndex.Clear();
    m_sections.clear();
    m_pendingSection.reset();
    // Comes last because it takes its start from Count(), which is zero only after the resets
    // above.
    NewParagraph();
}
