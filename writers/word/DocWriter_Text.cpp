// Pages, paragraphs, character runs, hyperlink fields and page bookmarks.

#include "writers/word/DocWriter.h"

#include "writers/officeart/EightBitText.h"
#include "writers/officeart/Saturate.h"
#include "writers/word/WordColors.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <stdexcept>

namespace {

// Turns the caller's pages, paragraphs and text into characters and properties of the current
// story. The writing methods share one pattern: note the story's count, append the characters,
// then lay a run over them from the noted position. Paragraph sprms gather in the story's pending
// paragraph until FinishParagraph takes them. SetCharFormat just stores a format, and WriteText
// applies it and opens or closes the hyperlink field it asks for; the ends of paragraphs and pages
// close the field too. Field marks and bookmarks are kept as positions in member lists, from which
// the tables are built at the end.
constexpr std::uint32_t kToggleOn = 0x81;  // toggle sprms: the opposite of the style, i.e. on
constexpr std::uint32_t kMarkSize = 24;    // half-points (12 pt) of page, cell and row marks
constexpr char16_t kSoftHyphen = 0x00AD;
// What WriteText puts in the story for a soft hyphen that arrives alone.
constexpr char16_t kOptionalHyphen = 0x001F;
constexpr char16_t kParagraphMark = 13;
constexpr char16_t kSectionMark = 12;
constexpr char16_t kFieldBegin = 0x13;
constexpr char16_t kFieldSeparator = 0x14;
constexpr char16_t kFieldEnd = 0x15;
constexpr std::uint8_t kFieldHyperlink = 88;
constexpr std::string_view kBookmarkScheme = "bkm://";
// Bytes of CharacterSprms when it gives every sprm it can: one allocation holds them all.
constexpr std::size_t kLongestCharacterSprms = 67;

// A run's character sprms as SprmList::Add writes them, in room for the longest list.
class CharacterSprmBytes {
public:
    void Add(std::uint16_t sprm, std::uint32_t value)
    {
        const std::size_t size = SprmList::OperandSize(sprm);
        // The room of 67 bytes is the sum of the longest list CharacterSprms can build, with one
        // of subscript and superscript counted. A sprm added there needs the constant raised, or
        // this throws.
        if (m_size + 2 + size > m_bytes.size())
            throw std::length_error("character sprms past their room");
        m_bytes[m_size++] = static_cast<std::uint8_t>(sprm);
        m_bytes[m_size++] = static_cast<std::uint8_t>(sprm >> 8);
        // Low byte first, cut to the operand size: sprm 0x4A43 with 24 becomes 43 4A 18 00. A
        // negative value keeps its two's complement this way, so -20 in two bytes is EC FF.
        for (std::size_t i = 0; i < size; ++i)
            m_bytes[m_size++] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return {m_bytes.data(), m_size}; }

private:
    std::array<std::uint8_t, kLongestCharacterSprms> m_bytes{};
    std::size_t m_size = 0;
};
// The properties of a run written before any character format was set.
const SprmList kNoSprms;

bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts are needed because tolower is undefined for a negative char.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// BeginPage passes the count before raising it and EndPage the count less one, so both arrive at
// the same name for a page.
std::u16string PageBookmarkName(int page) { return u"bkmpage" + WidenEightBitText(std::to_string(page)); }

// An indent sprm is left out when its 16-bit operand would be 0.
void AddIndent(SprmList& sprms, std::uint16_t sprm, std::int32_t value)
{
    // The low 16 bits are tested, not the value: 65536 is left out as well, while -720 goes in as
    // 0xFD30.
    if ((value & 0xFFFF) != 0)
        sprms.Add(sprm, static_cast<std::uint32_t>(value));
}

}  // namespace

// Needs a format set before, as the font number is written in any case; callers test m_formatSet
// first. The reference is to the one kept list, which the next call with other inputs overwrites,
// so a caller has to use it at once.
const SprmList& DocWriter::CharacterSprms() const
{
    const MSWordCharFormat& f = m_format;
    // This is the key of the kept list, so everything read below must be in it. A property used
    // but missing here would bring back a list made for another format.
    const CharacterSprmInputs inputs{f.bold,     f.italic,        f.underline, f.strike,      f.shadow,
                                     f.smallCaps, f.allCaps,      f.spacing,   f.color,       f.size,
                                     f.baselineShift, f.subscript, f.superscript, f.horizontalScale, m_currentFont};
    if (m_lastCharacterSprms && m_lastCharacterSprms->first == inputs)
        return m_lastCharacterSprms->second;
    // Nearly every run misses (justified text gives each run its own letter spacing), so
    // the list is built in fixed room on the stack, where a sprm costs a few stores, and
    // then copied whole into the kept list's own room (no allocation after the first).
    CharacterSprmBytes b;
    if (f.bold)
        b.Add(0x0835, kToggleOn);
    if (f.italic)
        b.Add(0x0836, kToggleOn);
    if (f.underline != 0)
        b.Add(0x2A3E, static_cast<std::uint32_t>(f.underline) & 0xFF);
    if (f.strike)
        b.Add(0x0837, kToggleOn);
    if (f.shadow)
        b.Add(0x0839, kToggleOn);
    if (f.smallCaps)
        b.Add(0x083A, kToggleOn);
    if (f.allCaps)
        b.Add(0x083B, kToggleOn);
    if (f.spacing != 0)
        b.Add(0x8840, static_cast<std::uint32_t>(f.spacing));
    if (const int ico = GetWordColorIndex(f.color); ico > 0)
        b.Add(0x2A42, static_cast<std::uint32_t>(ico));
    const bool sized = f.size != MSWordCharFormat::kSizeNotSet;
    if (sized)
        b.Add(0x4A43, static_cast<std::uint32_t>(f.size));
    if (f.baselineShift != 0)
        b.Add(0x4845, static_cast<std::uint32_t>(f.baselineShift));
    // Both use the same sprm, so subscript wins when both are set.
    if (f.subscript)
        b.Add(0x2A48, 2);
    else if (f.superscript)
        b.Add(0x2A48, 1);
    if (f.bold)
        b.Add(0x085C, kToggleOn);
    if (f.italic)
        b.Add(0x085D, kToggleOn);
    if (sized)
        b.Add(0x4A61, static_cast<std::uint32_t>(f.size));
    b.Add(0x4A4F, static_cast<std::uint32_t>(m_currentFont));
    b.Add(0x4A51, static_cast<std::uint32_t>(m_currentFont));
    if (f.horizontalScale != 100)
        b.Add(0x4852, static_cast<std::uint32_t>(f.horizontalScale));
    // A text without colour is "automatic" (0xFF000000), not white.
    b.Add(0x6870, f.color == -1 ? 0xFF000000U : static_cast<std::uint32_t>(f.color) & 0x00FFFFFF);

    // The new entry already carries the inputs while its list is still empty; the catch below
    // removes it if filling fails, so it cannot match later.
    if (!m_lastCharacterSprms)
        m_lastCharacterSprms.emplace(inputs, SprmList{});
    SprmList& s = m_lastCharacterSprms->second;
    try {
        s.Clear();
        s.Reserve(kLongestCharacterSprms);
        s.Assign(b.Bytes());
    } catch (...) {
        m_lastCharacterSprms.reset();  // a list cut short is no list of any inputs
        throw;
    }
    // The key changes last, after the list is complete, so key and list belong together.
    m_lastCharacterSprms->first = inputs;
    return s;
}

// Sets a fixed size for a mark whatever the current character format is, so a mark does not take
// on the size of the text before it.
void DocWriter::AddFixedSizeRun(std::int32_t start, bool paragraphMark)
{
    SprmList s;
    s.Add(0x4A43, kMarkSize);
    s.Add(0x4A61, kMarkSize);
    Current().AddRunFrom(start, std::move(s), paragraphMark);
}

void DocWriter::AddParagraphMarkRun(std::int32_t start)
{
    Current().AddRunFrom(start, m_formatSet ? CharacterSprms() : kNoSprms, true);
}

void DocWriter::SetCharFormat(const MSWordCharFormat& format)
{
    m_format = format;
    m_format.hyperlink = nullptr;  // the caller's text may not outlive this call
    m_formatLink.reset();
    // The link is copied into a string of the writer's own, and WriteText passes that copy on. No
    // link leaves m_formatLink empty, which ends an open field at the next text.
    if (format.hyperlink != nullptr)
        m_formatLink = std::string(format.hyperlink);
    m_formatSet = true;
    // Runs mostly come in long stretches of one face; the table gives a name the same
    // number every time, so the last face's number is kept.
    const std::string_view face = format.FaceName();
    // The kept name is an optional, so the first call goes to the font table even when the face
    // name is empty.
    if (!m_lastFace || *m_lastFace != face) {
        m_lastFaceFont = m_fonts.Select(FontTable::EntryFor(format));
        m_lastFace = std::string(face);
    }
    m_currentFont = m_lastFaceFont;
}

void DocWriter::WriteText(std::u16string_view text)
{
    if (text.empty())
        return;
    UpdateHyperlink(m_formatSet && m_formatLink ? m_formatLink->c_str() : nullptr);
    DocWriterText& story = Current();
    // The position is taken after UpdateHyperlink, which may itself add field characters; taken
    // earlier, the run would cover those as well.
    const std::int32_t start = story.Count();
    const bool appended = text.size() == 1 && text[0] == kSoftHyphen
                              ? story.AppendText(std::u16string_view(&kOptionalHyphen, 1), false)
                              : story.AppendText(text, true);
    // Nothing was appended, so there is no character for a run to cover.
    if (!appended)
        return;
    story.AddRunFrom(start, m_formatSet ? CharacterSprms() : kNoSprms);
    if (m_inTextBox)
        m_textBoxWritten = true;
}

void DocWriter::WriteLetters(std::u16string_view text)
{
    // WriteText changes a soft hyphen only when it is the whole text, so the text is split around
    // them: "co", hyphen, "op" become three calls. The tail after the last hyphen goes out whole.
    while (!text.empty()) {
        const std::size_t hyphen = text.find(kSoftHyphen);
        if (hyphen == std::u16string_view::npos) {
            WriteText(text);
            return;
        }
        WriteText(text.substr(0, hyphen));  // nothing when empty
        WriteText(text.substr(hyphen, 1));
        text.remove_prefix(hyphen + 1);
    }
}

// ---- hyperlink fields ----------------------------------------------------------------

void DocWriter::WriteFieldChar(int storyIndex, char16_t ch, std::uint8_t flt)
{
    // The story comes as an index rather than from Current, because EndHyperlink may close a field
    // after the current story has changed.
    DocWriterText& story = m_stories[static_cast<std::size_t>(storyIndex)];
    const std::int32_t cp = story.Count();
    if (!story.AppendText(std::u16string_view(&ch, 1), false))
        return;
    SprmList s;
    s.Add(0x6A03, 0);
    s.Add(0x0855, 1);
    story.AddRunFrom(cp, std::move(s));
    // Just these two stories have field lists, which is why UpdateHyperlink opens no field in the
    // others.
    if (storyIndex == kMainStory)
        m_mainFields.push_back({cp, static_cast<std::uint8_t>(ch), flt});
    else if (storyIndex == kTextBoxStory)
        m_textBoxFields.push_back({cp, static_cast<std::uint8_t>(ch), flt});
}

// Brings the open field in line with the target of the text about to be written. Runs with the
// same target share one field; null or an empty target ends the open one and starts none.
void DocWriter::UpdateHyperlink(const char* target)
{
    if (m_story != kMainStory && m_story != kTextBoxStory)
        return;
    if (target == nullptr) {
        EndHyperlink();
        return;
    }
    const std::string_view link(target);
    // The story is compared as well: the same link in another story needs a field of its own,
    // since begin and end marks must lie in one story.
    if (m_fieldOpen && m_fieldStory == m_story && EqualIgnoringCase(link, m_openLink))
        return;
    EndHyperlink();
    if (link.empty())
        return;

    m_fieldStory = m_story;
    WriteFieldChar(m_story, kFieldBegin, kFieldHyperlink);
    std::u16string code = u" HYPERLINK ";
    std::string address(link);
    if (link.starts_with(kBookmarkScheme)) {
        code += u"\\l ";
        address = link.substr(kBookmarkScheme.size());
    }
    // A quote would end the field argument early.
    for (std::size_t at = 0; (at = address.find('"', at)) != std::string::npos;)
        address.replace(at, 1, "%22");
    code += u'"' + WidenEightBitText(address) + u"\" ";
    DocWriterText& story = Current();
    const std::int32_t start = story.Count();
    if (story.AppendText(code, true))
        story.AddRunFrom(start, {});
    WriteFieldChar(m_story, kFieldSeparator, 0xFF);
    m_separatorWritten = true;
    m_fieldOpen = true;
    m_openLink = std::string(link);
}

void DocWriter::EndHyperlink()
{
    // Without an open field nothing happens, so the methods that end something can call this
    // freely.
    if (!m_fieldOpen)
        return;
    // The two values differ in the top bit, 0x80, which is set when the field has a separator.
    WriteFieldChar(m_fieldStory, kFieldEnd, m_separatorWritten ? 0x8C : 0x0C);
    m_fieldOpen = false;
    m_separatorWritten = false;
    m_openLink.clear();
}

// ---- bookmarks -----------------------------------------------------------------------

void DocWriter::StartBookmark(const std::u16string& name)
{
    // The first bookmark of a name stays, and a later start with that name is ignored.
    if (std::any_of(m_bookmarks.begin(), m_bookmarks.end(), [&](const Bookmark& b) { return b.name == name; }))
        return;
    constexpr std::size_t kMaxBookmarkName = 127;
    // An end of -1 marks the bookmark as open; EndBookmark looks for it, and the tables are left
    // out while one remains.
    m_bookmarks.push_back({Current().Count(), -1, name.substr(0, kMaxBookmarkName), 0xFFFF, 0xFFFF});
}

void DocWriter::EndBookmark(const std::u16string& name)
{
    for (Bookmark& b : m_bookmarks) {
        if (b.name == name && b.end == -1) {
            b.end = Current().Count();
            // The end's index is its place in closing order, taken before the push so that it
            // names the element about to be added.
            b.ibkl = static_cast<std::uint16_t>(m_bookmarkEnds.size());
            m_bookmarkEnds.push_back(b.end);
            return;
        }
    }
}

// ---- pages ---------------------------------------------------------------------------

void DocWriter::BeginPage(int width, int height, int marginLeft, int marginTop, int marginRight, int marginBottom)
{
    // The size serves as the bounds for PassesPageBounds and tells FinishText that a page is open.
    m_pageWidth = width;
    m_pageHeight = height;
    Current().NewParagraph();
    Current().NewSection(width, height, marginLeft, marginTop, marginRight, marginBottom);
    StartBookmark(PageBookmarkName(m_pageCount++));
}

void DocWriter::EndPage(bool lastPage)
{
    // Must come before the position is taken, or the size run for the mark would also cover the
    // field's end mark.
    EndHyperlink();
    DocWriterText& story = Current();
    const std::int32_t start = story.Count();
    const char16_t mark = lastPage ? kParagraphMark : kSectionMark;
    (void)story.AppendText(std::u16string_view(&mark, 1), false);
    // The closing story holds a lone mark and has no sections to finish.
    if (m_story != kClosingStory)
        story.FinishSection();
    AddFixedSizeRun(start, true);
    // The closing mark takes the paragraph properties of the main story's last paragraph, if there
    // is one.
    if (m_story == kClosingStory && m_stories[kMainStory].LastParagraph()) {
        const DocWriterText& main = m_stories[kMainStory];
        SprmList copy = main.ParagraphSprms(*main.LastParagraph());
        story.Pending().sprms = std::move(copy);
    }
    story.FinishParagraph();
    // FinishText can come here without any page begun. A bookmark already closed is left alone, so
    // the call for the closing mark does not move its end.
    if (m_pageCount > 0)
        EndBookmark(PageBookmarkName(m_pageCount - 1));
    m_pageWidth = m_pageHeight = 0;
}

// ---- paragraphs ----------------------------------------------------------------------

bool DocWriter::PassesPageBounds(int left, int top, int right, int bottom, int degrees) const
{
    // Angles other than these are not tested and count as inside.
    if (degrees != 0 && degrees != 90 && degrees != 270)
        return true;
    // Both edges must lie outside: left -50 with right 100 is kept, left -50 with right -10 is
    // not.
    if ((left < 0 && right < 0) || (top < 0 && bottom < 0))
        return false;
    // Outside a page there is no page size to be right of or below.
    if (m_pageWidth > 0 && left >= m_pageWidth && right >= m_pageWidth)
        return false;
    if (m_pageHeight > 0 && top >= m_pageHeight && bottom >= m_pageHeight)
        return false;
    return true;
}

bool DocWriter::BeginParagraph(const MSWordParagraphFormat& format)
{
    static constexpr int kDegrees[] = {0, 90, 270};
    // This also guards the index into kDegrees below. Both refusals come before anything is added
    // to the pending paragraph, so it stays as it was.
    if (format.direction < 0 || format.direction > 2)
        return false;
    if (!PassesPageBounds(format.left, format.top, format.right, format.bottom, kDegrees[format.direction]))
        return false;

    DocWriterText::Paragraph& pending = Current().Pending();
    SprmList& s = pending.sprms;
    if (!m_flowMode) {
        // An absolutely placed frame: positions are stored plus one.
        s.Add(0x6412, 240 | 1u << 16);
        s.Add(0xA414, 0);
        s.Add(0x8418, static_cast<std::uint32_t>(format.left < 0 ? 1 : Saturate(std::int64_t{format.left} + 1)));
        std::int32_t y = Saturate(std::int64_t{std::max(format.top, 0)} + 1);
        // With positions stored plus one, 1 means the top edge. A value whose low 16 bits are zero
        // would be stored as 0, so it becomes 1.
        if ((y & 0xFFFF) == 0)
            y = 1;
        s.Add(0x8419, static_cast<std::uint32_t>(y));
        s.Add(0x261B, 0x90);  // horizontal and vertical position relative to the page
        s.Add(0x842F, 144);
        s.Add(0x2431, 0);
        s.Add(0x2448, 0);
        s.Add(0x2437, 0);
        s.Add(0x2438, 0);
        return true;
    }

    // The first paragraph starts at the area's top whatever its own says. A paragraph refused
    // above does not use up this flag.
    m_flowY = m_firstParagraphInArea ? m_areaTop : format.top;
    m_firstParagraphInArea = false;
    const bool aligned = format.alignment >= 0 && format.alignment <= 3;
    if (aligned)
        s.Add(0x2403, static_cast<std::uint32_t>(format.alignment));
    if (format.rightIndent >= 1)
        AddIndent(s, 0x840E, format.rightIndent);
    if (format.leftIndent > 0)
        AddIndent(s, 0x840F, format.leftIndent);
    if (format.firstLineIndent != 0)
        AddIndent(s, 0x8411, format.firstLineIndent);
    if (format.lineSpacing != 0) {
        if (format.lineSpacingBase < 1) {
            // The 16-bit cast leaves the high word 0, which sets an exact height apart from the
            // multiple below: a spacing of 300 gives 0xFED4.
            s.Add(0x6412, static_cast<std::uint16_t>(-std::int64_t{format.lineSpacing}));  // exact; -1 gives normal lines
        } else {
            // 240 stands for one line, so a spacing of 3 over a base of 2 gives 360, one and a
            // half lines. The high word 1 marks it as a multiple.
            const std::int64_t lines = 240LL * format.lineSpacing / format.lineSpacingBase;
            s.Add(0x6412, static_cast<std::uint16_t>(lines) | 1u << 16);
        }
    }
    if (format.spaceBefore > 0)
        s.Add(0xA413, static_cast<std::uint32_t>(format.spaceBefore));
    if (format.spaceAfter > 0)
        s.Add(0xA414, static_cast<std::uint32_t>(format.spaceAfter));
    if (m_inTable && !pending.inTable) {
        s.Add(0x2416, 1);
        // EndCell and WriteRowMark check this flag too, so the table sprm is added once per
        // paragraph.
        pending.inTable = true;
    }
    s.Add(0x2431, 0);
    s.Add(0x2448, 0);
    s.Add(0x2437, 0);
    s.Add(0x2438, 0);
    // Indents and alignment go out a second time under other sprms; both sets have to keep the
    // same values and conditions.
    if (format.rightIndent > 0)
        AddIndent(s, 0x845D, format.rightIndent);
    if (format.leftIndent > 0)
        AddIndent(s, 0x845E, format.leftIndent);
    if (format.firstLineIndent != 0)
        AddIndent(s, 0x8460, format.firstLineIndent);
    if (aligned)
        s.Add(0x2461, static_cast<std::uint32_t>(format.alignment));
    return true;
}

void DocWriter::EndParagraph(bool joinNext)
{
    EndHyperlink();
    // A joined paragraph gets no mark, so the next text goes on in it and its sprms stay pending.
    // In a text box outside a table the mark is written regardless of joinNext.
    if (m_flowMode && (!m_inTextBox || m_inTable) && joinNext)
        return;
    DocWriterText& story = Current();
    const std::int32_t start = story.Count();
    (void)story.AppendText(std::u16string_view(&kParagraphMark, 1), false);
    story.FinishParagraph();
    AddParagraphMarkRun(start);
    if (m_inTextBox)
        m_textBoxWritten = true;
}

void DocWriter::BeginTextArea(int left, int top, int right, int bottom)
{
    m_hasTextArea = true;
    m_areaLeft = left;
    m_areaTop = top;
    m_areaRight = right;
    m_areaBottom = bottom;
    m_flowY = top;
    // Flow mode makes BeginParagraph write indents and spacing instead of a placed frame, until
    // EndTextArea turns it off.
    m_flowMode = true;
    m_firstParagraphInArea = true;
}

void DocWriter::EndTextArea()
{
    m_hasTextArea = false;
    m_areaLeft = m_areaTop = m_areaRight = m_areaBottom = 0;
    m_flowY = 0;
    m_flowMode = false;
    m_firstParagraphInArea = false;
}

void DocWriter::WriteClosingMark()
{
    const int saved = m_story;
    // EndPage writes to the current story, so the closing one is made current for the call and the
    // former is put back. FinishText calls this before it sets the bases, so the mark is counted
    // in the total.
    m_story = kClosingStory;
    EndPage(true);
    m_story = saved;
}
