// What Close lays out: the stories' text, the property pages and section records in
// the document stream, the plex tables and other structures in the table stream, and
// the summary properties.

#include "writers/word/DocWriter.h"

#include "platform/olestorage/CompoundFile.h"
#include "platform/olestorage/OleGuid.h"
#include "platform/olestorage/OleStream.h"
#include "foundation/TextConversions.h"
#include "writers/word/StyleSheet.h"

namespace {

// Writes out what the stories have gathered once the caller is done. FinishText closes open boxes,
// links and pages and puts the stories' text end to end into the document stream;
// WritePropertyPages adds the property pages and section records behind it;
// WriteTableStreamStructures then appends the tables that point back into that stream. The order
// matters: the character counts must be settled before a plex is closed with the total, and the
// section table takes its offsets from the returned PageTables. PutTable ties a table to the file
// header by noting its offset and size in m_fib.
constexpr std::size_t kSectorSize = 512;
// Indexed by story number in FinishText, so the order here has to follow the story order. The
// closing story has no entry, and its mark is counted in none of these.
constexpr Fib::Count kStoryCounts[] = {Fib::kCcpText, Fib::kCcpFtn, Fib::kCcpHdd, Fib::kCcpAtn,
                                       Fib::kCcpEdn,  Fib::kCcpTxbx, Fib::kCcpHdrTxbx};
// A page for documents that never began one: Letter with one-inch margins.
constexpr int kDefaultPage[6] = {12240, 15840, 1440, 1440, 1440, 1440};
constexpr std::size_t kMaxSummaryText = 1023;  // bytes

// Summary information property ids.
enum : std::uint32_t {
    kPidTitle = 2, kPidSubject = 3, kPidAuthor = 4, kPidKeywords = 5, kPidComments = 6, kPidTemplate = 7,
    kPidLastAuthor = 8, kPidRevision = 9, kPidEditTime = 10, kPidCreated = 12, kPidSaved = 13, kPidPages = 14,
    kPidWords = 15, kPidChars = 16, kPidApplication = 18, kPidSecurity = 19,
};
// These ids belong to the second property set, which has its own numbering: 5 is the comments in
// the set above and the line count here.
enum : std::uint32_t { kPidLines = 5, kPidParagraphs = 6, kPidCompany = 15 };

// The CP half of a plex: each item's CP (as cpOf gives it), then the closing CP.
template <typename Item, typename CpOf>
void AppendCps(ByteBuffer& out, const std::vector<Item>& items, CpOf cpOf, std::int32_t last)
{
    // n items yield n + 1 positions: fields at 10 and 25 in a text of 40 give 10, 25, 40. Nothing
    // is sorted here, so the items must already stand in ascending order.
    for (const Item& item : items)
        AppendU32(out, static_cast<std::uint32_t>(cpOf(item)));
    AppendU32(out, static_cast<std::uint32_t>(last));
}

}  // namespace

std::int32_t DocWriter::TotalCharacters() const
{
    std::int32_t total = 0;
    for (const auto& story : m_stories)
        total += story.Count();
    return total;
}

// The offset is taken before the write moves the position. Every table goes to the end of the
// stream, so the order of calls sets the layout but none overwrites another.
void DocWriter::PutTable(Fib::Pair pair, const std::vector<std::uint8_t>& bytes)
{
    m_table->SeekToEnd();
    m_fib.SetPair(pair, static_cast<std::uint32_t>(m_table->Tell()), static_cast<std::uint32_t>(bytes.size()));
    m_table->Write(bytes);
}

void DocWriter::FinishText()
{
    // Whatever the caller left open is closed as the engine would have.
    EndTextBox();
    EndHyperlink();
    // The page mark below goes to the current story, so the main story has to be current whatever
    // the caller was last writing.
    m_story = kMainStory;
    // A page size above zero doubles as the sign of an open page: BeginPage sets it and EndPage
    // clears it.
    if (m_pageWidth > 0 || m_pageHeight > 0)
        EndPage(true);
    EndTextArea();
    WriteLateTextBoxStories();
    if (m_stories[kTextBoxStory].Count() > 0)
        WriteClosingTextBoxEntry();

    DocWriterText& main = m_stories[kMainStory];
    if (TotalCharacters() == 0)
        EndPage(true);
    // Word needs a section; a document that never began a page gets a default one.
    if (main.Sections().empty()) {
        main.NewSection(kDefaultPage[0], kDefaultPage[1], kDefaultPage[2], kDefaultPage[3], kDefaultPage[4],
                        kDefaultPage[5], 0);
        main.FinishSection();
    }

    m_document->PadTo(kSectorSize);
    // Taken after the padding, so the text starts on a sector boundary. The property pages and the
    // piece table use the constant Fib::kFcMin for the same place, so the two must agree.
    const auto fcMin = static_cast<std::uint32_t>(m_document->Length());
    m_fib.SetFcMin(fcMin);

    std::int32_t others = 0;
    // Starts past the main story and stops before the closing one: the extra mark is written when
    // some story besides the main one holds text.
    for (int i = 1; i < kClosingStory; ++i)
        others += m_stories[static_cast<std::size_t>(i)].Count();
    if (others > 0)
        WriteClosingMark();

    std::int32_t base = 0;
    // The base is the number of characters in the stories before this one. A main story of 100 and
    // a later one of 20 get bases 0 and 100, and the closing mark then stands at 120.
    for (int i = 0; i < kStoryCount; ++i) {
        DocWriterText& story = m_stories[static_cast<std::size_t>(i)];
        if (i < kClosingStory)
            m_fib.SetCount(kStoryCounts[i], static_cast<std::uint32_t>(story.Count()));
        story.Rebase(base);
        story.WriteText(*m_document);
        // The text can go once it is in the stream, but the count has to outlive it: the next base
        // and TotalCharacters still read it.
        story.DropText();
        base += story.Count();
    }
    // Noted before the padding, so the end of the text does not take in the filler bytes.
    m_fib.SetFcMac(static_cast<std::uint32_t>(m_document->Length()));
    m_document->PadTo(kSectorSize);
}

DocWriter::PageTables DocWriter::WritePropertyPages()
{
    PageTables pages;
    const std::uint32_t fcMin = Fib::kFcMin;
    pages.chars = WriteCharPages(*m_document, m_stories, fcMin);
    pages.paragraphs = WriteParagraphPages(*m_document, *m_data, m_stories, fcMin);

    m_document->PadTo(kSectorSize);
    for (const auto& story : m_stories) {
        for (const auto& section : story.Sections()) {
            // The offset is noted just before the record is written; it becomes fcSepx in the
            // section table. The record itself is a 16-bit length followed by that many sprm
            // bytes.
            pages.sections.push_back({section.start, section.end, static_cast<std::uint32_t>(m_document->Tell())});
            m_document->WriteU16(static_cast<std::uint16_t>(section.sprms.Size()));
            m_document->Write(section.sprms.Bytes());
        }
    }
    return pages;
}

void DocWriter::WriteTableStreamStructures(const PageTables& pages)
{
    const std::int32_t total = TotalCharacters();

    if (!m_textBoxes.empty()) {
        // Each box's text is tied to its shape by the shape's text id: its place here.
        std::int32_t index = 0;
        for (const TextBoxEntry& entry : m_textBoxes) {
            // Entries without a shape are counted too, so that the id stays the entry's place in
            // the table. The place goes into the high word: the third entry gives 3 * 65536 =
            // 196608.
            ++index;
            if (entry.lid != 0)
                m_drawing.SetTextId(static_cast<std::uint32_t>(entry.lid), index * 65536);
        }
        const auto startOf = [](const TextBoxEntry& e) { return e.start; };
        ByteBuffer txbx;
        AppendCps(txbx, m_textBoxes, startOf, total);
        for (const TextBoxEntry& e : m_textBoxes) {
            AppendU32(txbx, static_cast<std::uint32_t>(e.iNextReuse));
            AppendU32(txbx, static_cast<std::uint32_t>(e.cReusable));
            AppendU16(txbx, e.fReusable);
            AppendU32(txbx, static_cast<std::uint32_t>(e.reserved));
            AppendU32(txbx, static_cast<std::uint32_t>(e.lid));
            AppendU32(txbx, static_cast<std::uint32_t>(e.txidUndo));
        }
        PutTable(Fib::kPlcftxbxTxt, txbx);

        ByteBuffer bkd;
        AppendCps(bkd, m_textBoxes, startOf, m_textBoxes.back().end);
        std::int16_t running = 0;
        for (const TextBoxEntry& e : m_textBoxes) {
            // Entries without a shape get -1 and use up no number: lids 5, 0, 7 give 0, -1, 1.
            AppendU16(bkd, static_cast<std::uint16_t>(e.lid == 0 ? -1 : running++));
            AppendU16(bkd, 0);  // dcpDepend
            AppendU16(bkd, 0);
        }
        PutTable(Fib::kPlcfTxbxBkd, bkd);
    }

    const auto putFields = [&](Fib::Pair pair, const std::vector<FieldEntry>& fields) {
        // Without fields the header pair is left unset. The positions written below are relative
        // to their own story, as WriteFieldChar noted them.
        if (fields.empty())
            return;
        ByteBuffer plc;
        AppendCps(plc, fields, [](const FieldEntry& f) { return f.cp; }, total);
        for (const FieldEntry& f : fields) {
            AppendU8(plc, f.ch);
            AppendU8(plc, f.flt);
        }
        PutTable(pair, plc);
    };
    putFields(Fib::kPlcfFldMom, m_mainFields);
    putFields(Fib::kPlcfFldTxbx, m_textBoxFields);

    const bool bookmarksClosed =
        std::all_of(m_bookmarks.begin(), m_bookmarks.end(), [](const Bookmark& b) { return b.end != -1; });
    // A start refers to its end by index, and an open bookmark has no end yet, so a single open
    // one keeps all three tables out.
    if (!m_bookmarks.empty() && bookmarksClosed) {
        ByteBuffer names;
        AppendU16(names, 0xFFFF);
        AppendU16(names, static_cast<std::uint16_t>(m_bookmarks.size()));
        AppendU16(names, 0);
        for (const Bookmark& b : m_bookmarks) {
            AppendU16(names, static_cast<std::uint16_t>(b.name.size()));
            for (char16_t c : b.name)
                AppendU16(names, c);
        }
        PutTable(Fib::kSttbfBkmk, names);
        ByteBuffer starts;
        AppendCps(starts, m_bookmarks, [](const Bookmark& b) { return b.start; }, total);
        for (const Bookmark& b : m_bookmarks) {
            AppendU16(starts, b.ibkl);
            AppendU16(starts, b.bkc);
        }
        PutTable(Fib::kPlcfBkf, starts);
        ByteBuffer ends;
        // Ends stand in the order of closing, and ibkl in the starts is the index here. With A
        // from 0 to 30 and B from 10 to 20, the ends are 20, 30 and the starts carry ibkl 1 and 0.
        AppendCps(ends, m_bookmarkEnds, [](std::int32_t cp) { return cp; }, total);
        PutTable(Fib::kPlcfBkl, ends);
    }

    ByteBuffer sed;
    AppendCps(sed, pages.sections, [](const SectionEntry& s) { return s.start; }, total);
    for (const SectionEntry& s : pages.sections) {
        AppendU16(sed, 5);  // fn
        AppendU32(sed, s.fcSepx);
        AppendU16(sed, 0);  // fnMpr
        AppendU32(sed, 0xFFFFFFFF);
    }
    PutTable(Fib::kPlcfSed, sed);
    PutTable(Fib::kPlcfBteChpx, SerializeBinTable(pages.chars));
    PutTable(Fib::kPlcfBtePapx, SerializeBinTable(pages.paragraphs));

    m_table->SeekToEnd();
    const auto dggStart = static_cast<std::uint32_t>(m_table->Tell());
    // This has to follow the text box step above, which gives the shapes their text ids. The
    // drawing writes straight to the stream, so its size is found from the stream's length
    // afterwards.
    m_drawing.WriteWordDrawing(*m_table);
    m_fib.SetPair(Fib::kDggInfo, dggStart, static_cast<std::uint32_t>(m_table->Length()) - dggStart);

    if (!m_anchors.empty()) {
        ByteBuffer spa;
        AppendCps(spa, m_anchors, [](const AnchorEntry& a) { return a.cp; }, total);
        for (const AnchorEntry& a : m_anchors)
            a.anchor.AppendTo(spa);
        PutTable(Fib::kPlcSpaMom, spa);
    }

    ByteBuffer clx = {0x02};
    // The whole text is one piece: two positions of 4 bytes and one 8-byte descriptor make the 16.
    AppendU32(clx, 16);
    AppendU32(clx, 0);
    AppendU32(clx, static_cast<std::uint32_t>(total));
    AppendU16(clx, 0x0050);
    AppendU32(clx, Fib::kFcMin);  // Unicode piece: compression bit clear
    AppendU16(clx, 0);
    PutTable(Fib::kClx, clx);

    PutTable(Fib::kSttbfFfn, m_fonts.Serialize());
    PutTable(Fib::kDop, DocumentPropertiesBlock());

    ByteBuffer assoc;
    AppendU16(assoc, 0xFFFF);
    AppendU16(assoc, 18);
    AppendU16(assoc, 0);
    for (int i = 0; i < 18; ++i) {
        // The table has 18 fixed places; those without a text here are written as a zero length.
        const std::u16string* text = i == 2 ? &m_title : i == 3 ? &m_subject : i == 4 ? &m_keywords : i == 6 ? &m_author : nullptr;
        AppendU16(assoc, text ? static_cast<std::uint16_t>(text->size()) : 0);
        if (text)
            for (char16_t c : *text)
                AppendU16(assoc, c);
    }
    PutTable(Fib::kSttbfAssoc, assoc);
}

void DocWriter::WriteSummaryProperties()
{
    // The cut follows the conversion, when a character takes one byte, so it cannot split one.
    const auto ansi = [](const std::u16string& text) { return Utf16ToCp1252(text).substr(0, kMaxSummaryText); };
    auto& summary =
        m_file->CreatePropertySet(olestorage::kSummaryInformationStream, olestorage::kFmtidSummaryInformation);
    summary.SetString(kPidTitle, ansi(m_title));
    summary.SetString(kPidSubject, ansi(m_subject));
    summary.SetString(kPidAuthor, ansi(m_author));
    summary.SetString(kPidKeywords, ansi(m_keywords));
    summary.SetString(kPidComments, "");
    summary.SetString(kPidTemplate, "");
    summary.SetString(kPidLastAuthor, "");
    summary.SetString(kPidRevision, "1");
    summary.SetString(kPidApplication, ansi(m_application));
    summary.SetFileTime(kPidEditTime, {0});
    summary.SetFileTime(kPidCreated, {m_created});
    summary.SetFileTime(kPidSaved, {m_created});
    summary.SetInt(kPidPages, m_pageCount);
    summary.SetInt(kPidWords, 0);
    summary.SetInt(kPidChars, 0);
    summary.SetInt(kPidSecurity, 0);
    auto& document =
        m_file->CreatePropertySet(olestorage::kDocSummaryInformationStream, olestorage::kFmtidDocSummaryInformation);
    document.SetString(kPidCompany, "");
    document.SetInt(kPidLines, 0);
    document.SetInt(kPidParagraphs, 0);
}
