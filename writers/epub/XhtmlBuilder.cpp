#include "writers/epub/XhtmlBuilder.h"

#include "writers/epub/BookGeometry.h"
#include "writers/epub/XmlText.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

namespace {

constexpr double kTwipsPerEm = 240.0;  // 20 twips a point, 12 points an em
constexpr double kBaseFontPoints = 12.0;  // font sizes are written as percent of it
// Leader characters ('.' or '-') that make a contents line or are dropped inside a text.
constexpr int kMinLeaders = 5;
// A one-letter text box is a drop cap of a paragraph when its letter reaches down into
// that paragraph by this many of the paragraph's lines.
constexpr double kDropCapLetterTop = 0.8;  // of the box's line spacing
constexpr double kDropCapMinLines = 1.6;
constexpr double kDropCapMaxLines = 4.0;

constexpr std::string_view kParagraphStartPrefix = "\n<p ";
constexpr std::string_view kPageAnchorPrefix = "\n<div id=\"bkmpage";
constexpr std::string_view kSpacerParagraph =
    "<p style=\"line-height: 1em; margin-top: 0em; margin-bottom: 0em;\">&nbsp;</p>";
constexpr std::string_view kContentsRowStart =
    "<table border=\"0\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\">\n<tr><td>";
constexpr std::string_view kContentsRowMiddle = "</td>\n<td  align=\"right\">";
constexpr std::string_view kContentsRowEnd = "</td></tr></table>";

bool IsLeader(char16_t c) { return c == u'.' || c == u'-'; }

// Markup that cannot stand inside a paragraph: ends of paragraphs, tables, pictures.
bool IsBlockMarkup(std::string_view chunk)
{
    for (const std::string_view tag : {"</p>", "<p ", "<table", "</table>", "<tr", "</tr>", "<td", "</td>", "<div"}) {
        if (chunk.find(tag) != std::string_view::npos)
            return true;
    }
    return false;
}

}  // namespace

XhtmlBuilder::XhtmlBuilder()
    : m_styleRules{
          "/*Brenvik CSS File*/",
          ".sgc-1 {text-align: center}",
          ".sgc-2 {text-align: right}",
          ".uline {text-decoration: underline}",
          ".strike {text-decoration: line-through}",
          ".italic {font-style: italic}",
          ".bold {font-weight: bold}",
          ".dropcap {float: left}",
      }
{
}

void XhtmlBuilder::Reset(const XhtmlOptions& options)
{
    *this = XhtmlBuilder();
    m_options = options;
    m_inline.Reset(options.plainText);
}

// ---- chunks ----

void XhtmlBuilder::AppendChunk(std::string chunk)
{
    if (chunk.empty())
        return;
    m_runningSize += chunk.size();
    m_chunks.push_back(std::move(chunk));
}

void XhtmlBuilder::InsertChunk(std::size_t index, std::string chunk)
{
    m_runningSize += chunk.size();
    m_chunks.insert(m_chunks.begin() + static_cast<std::ptrdiff_t>(index), std::move(chunk));
    ShiftPositions(index, true);
}

void XhtmlBuilder::RemoveChunk(std::size_t index)
{
    m_runningSize -= m_chunks[index].size();
    m_chunks.erase(m_chunks.begin() + static_cast<std::ptrdiff_t>(index));
    ShiftPositions(index, false);
}

// Keeps the remembered chunk positions on the chunks they name.
void XhtmlBuilder::ShiftPositions(std::size_t index, bool inserted)
{
    const auto shift = [index, inserted](std::size_t& position) {
        if (inserted && position >= index)
            ++position;
        else if (!inserted && position > index)
            --position;
    };
    for (auto& start : m_paragraphStarts)
        shift(start.chunkIndex);
    shift(m_current.start);
    for (auto& closed : m_closed) {
        shift(closed.start);
        // An end lies just past its paragraph: a chunk put there comes after it.
        if (closed.end > index)
            closed.end = inserted ? closed.end + 1 : closed.end - 1;
    }
    shift(m_leaderChunk);
    if (m_textBoxTextChunk)
        shift(*m_textBoxTextChunk);
    if (m_textBoxCloseChunk)
        shift(*m_textBoxCloseChunk);
}

bool XhtmlBuilder::IsParagraphStartTag(std::size_t index) const
{
    return index < m_chunks.size() && m_chunks[index].starts_with(kParagraphStartPrefix);
}

std::string XhtmlBuilder::Body() const
{
    std::string body;
    body.reserve(m_runningSize);
    for (const auto& chunk : m_chunks)
        body += chunk;
    return body;
}

void XhtmlBuilder::StartNewFile()
{
    // Released, not only cleared: one page of small runs can make tens of thousands of
    // chunks, and the list would keep that capacity for the rest of the book.
    std::deque<std::string>().swap(m_chunks);
    m_runningSize = 0;
    m_paragraphsClosed = 0;
    // Positions into the written file mean nothing in the next one.
    m_paragraphStarts.clear();
    m_closed.clear();
    m_current.plain = false;
    m_textBoxTextChunk.reset();
    m_textBoxCloseChunk.reset();
    m_leaderCount = 0;
}

std::string XhtmlBuilder::TakePageAnchors()
{
    if (m_pendingAnchors.empty())
        return {};
    std::string anchors;
    for (const int page : m_pendingAnchors) {
        anchors += "<span id=\"bkmpage" + std::to_string(page) + "\"></span>";
    }
    m_pendingAnchors.clear();
    return anchors;
}

void XhtmlBuilder::FlushPageAnchors()
{
    for (const int page : m_pendingAnchors) {
        AppendChunk("\n<div id=\"bkmpage" + std::to_string(page) + "\"></div>");
    }
    m_pendingAnchors.clear();
}

bool XhtmlBuilder::IsFileFull() const
{
    return m_runningSize > kFullFileSize && m_tables.empty();
}

void XhtmlBuilder::CloseOpenElements()
{
    EndParagraph();
    while (!m_tables.empty())
        EndTable();
    m_inTextBox = false;
}

// ---- pages and formats ----

void XhtmlBuilder::BeginPage(int width, int height, int marginTop, int marginBottom)
{
    m_pageWidth = width;
    m_pageHeight = height;
    m_paragraphStarts.clear();
    m_pageBegun = true;
    // Anchors serve the links only.
    ++m_pageIndex;
    if (!m_options.noLinks && !m_options.plainText)
        m_pendingAnchors.push_back(m_pageIndex);
    m_emScale = bookgeometry::EmScale(width, height, marginTop, marginBottom);
}

void XhtmlBuilder::SetCharFormat(const MSWordCharFormat& format)
{
    m_inline.SetCharFormat(format);
    m_tracer.FormatChanged();
}

// ---- paragraphs and text ----

void XhtmlBuilder::BeginParagraph(const MSWordParagraphFormat& format)
{
    m_savedParagraph = format;
    if (m_inTextBox) {
        m_textBoxTop = format.top;
        m_textBoxLineSpacing = format.lineSpacing;
    }
    EndParagraph();
    EnsureCellOpen();
    m_paragraphHasNoText = true;

    std::string tag(kParagraphStartPrefix);
    switch (format.alignment) {
    case 0: tag += "style=\"text-align: left; "; break;
    case 1: tag += "style=\"text-align: center; "; break;
    case 2: tag += "style=\"text-align: right; "; break;
    case 3: tag += "style=\"text-align: justify; "; break;
    default: tag += "style=\""; break;
    }
    tag += "margin-top: " + bookgeometry::Fixed(std::max(format.spaceBefore, 0) / kTwipsPerEm, 3) + "em; ";
    tag += "margin-bottom: " + bookgeometry::Fixed(std::max(format.spaceAfter, 0) / kTwipsPerEm, 3) + "em; ";
    // No line height when the layout set none: a height of 0 would stack the lines.
    if (format.lineSpacing > 0)
        tag += "line-height: " + bookgeometry::Fixed(format.lineSpacing / kTwipsPerEm, 3) + "em; ";
    if (format.firstLineIndent > 0)
        tag += "text-indent:6%;";
    tag += "\">";
    AppendChunk(std::move(tag));

    m_paragraphOpen = true;
    m_current = continuedparagraph::Trace{};
    m_current.start = m_chunks.size() - 1;
    m_current.page = m_pageIndex;
    m_current.pageHeight = m_pageHeight;
    m_current.left = format.left;
    m_current.top = format.top;
    m_current.right = format.right;
    m_current.bottom = format.bottom;
    m_current.plain = m_tables.empty();
    m_tracer.Begin();
    if (m_pageBegun) {
        m_firstParagraphOfPage = true;
        m_pageBegun = false;
    }
    m_paragraphStarts.push_back({m_chunks.size(), format.top, format.lineSpacing});
    m_leaderCount = 0;
    m_paragraphEnd.clear();
}

void XhtmlBuilder::EndParagraph()
{
    m_surrogates.Reset();  // a pending half can no longer find its partner
    if (!m_paragraphOpen)
        return;
    if (!m_tables.empty())
        m_current.plain = false;
    if (m_paragraphHasNoText && m_brokenByPicture && IsParagraphStartTag(m_chunks.size() - 1)) {
        // Nothing followed the picture: take back the re-opened start tag.
        RemoveChunk(m_chunks.size() - 1);
    } else {
        if (!m_inline.PendingClose().empty()) {
            if (m_inTextBox)
                m_textBoxCloseChunk = m_chunks.size();
            AppendChunk(m_inline.PendingClose());
        }
        std::string end = m_paragraphHasNoText ? "&nbsp;" : "";
        const bool plainEnd = m_paragraphEnd.empty();
        if (plainEnd) {
            end += "</p>";
            ++m_paragraphsClosed;
        } else {
            end += m_paragraphEnd;
        }
        AppendChunk(std::move(end));
        if (plainEnd && m_tracer.HasText())
            NoteParagraphClosed();
    }
    // What stood between the halves of a joined paragraph follows it.
    const std::size_t heldAt = m_chunks.size();
    for (auto& chunk : m_heldChunks)
        AppendChunk(std::move(chunk));
    for (auto trace : m_heldClosed) {
        trace.start += heldAt;
        trace.end += heldAt;
        m_closed.push_back(std::move(trace));
    }
    m_heldChunks.clear();
    m_heldClosed.clear();
    m_inline.EndParagraph();
    m_paragraphEnd.clear();
    m_paragraphOpen = false;
    m_brokenByPicture = false;
}

void XhtmlBuilder::WriteText(std::u16string_view input)
{
    // A character beyond the basic plane may arrive as two texts, one per surrogate.
    std::u16string joined;
    std::u16string_view text = input;
    if (m_surrogates.Joins(input)) {
        joined = m_surrogates.Join(input);
        text = joined;
        if (text.empty() && !input.empty())
            return;
    }

    if (!m_paragraphOpen)
        BeginParagraph(m_savedParagraph);  // text outside a paragraph would not be valid XHTML
    m_paragraphHasNoText = false;
    if (m_firstParagraphOfPage) {
        JoinAcrossPageBreak();
        m_firstParagraphOfPage = false;
        m_pageBegun = false;
        m_inline.PageTextStarted();
    }
    if (!m_tracer.HasText()) {
        const auto first = std::find_if(text.begin(), text.end(), [](char16_t c) { return !IsWhiteSpaceChar(c); });
        if (first != text.end())
            (void)JoinAcrossColumnBreak(*first);
    }
    m_tracer.Note(m_current, text, m_inline.Format());

    bool leadersStart = false;
    // Most texts have no leader and follow none: they stay as they are, and no leaders
    // are pending after them.
    std::string s;
    if (m_leaderCount == 0 && std::none_of(text.begin(), text.end(), IsLeader))
        s = xmltext::EscapeXmlText(text);
    else
        s = xmltext::EscapeXmlText(ProcessLeaders(text, leadersStart));
    const bool hasText = !s.empty();
    if (m_inTextBox)
        m_textBoxChars += s.size();

    // The page's anchor goes before any span or link of the text: an open link from the
    // page before is closed first, as links do not nest.
    const std::string anchors = TakePageAnchors();
    if (!anchors.empty())
        m_inline.CloseBeforeNextText();
    const auto dialect = [this](const MSWordCharFormat& format, const char* link, std::string& closing) {
        return OpeningMarkup(format, link, closing);
    };
    InlineMarkup::Piece piece = m_inline.Text(std::move(s), dialect);
    AppendChunk(std::move(piece.close));
    // Most texts have no anchor before them: their piece is taken as it is.
    std::string o = anchors.empty() ? std::move(piece.text) : anchors + piece.text;
    if (m_inTextBox && hasText)
        m_textBoxTextChunk = m_chunks.size();
    if (leadersStart) {
        m_leaderChunk = m_chunks.size();
        m_leaderClose = m_inline.PendingClose();
    }
    AppendChunk(std::move(o));
}

// While the text before is open (ExtendsOpenText), WriteText of one letter that is no
// leader, no surrogate and no blank the format widens joins no paragraph, takes no page
// anchor, starts, ends or continues no leaders, opens and closes no markup and is noted
// by the tracer letter by letter: it appends its escaped (cased) text as one chunk and
// leaves the builder open as before. A stretch of such letters in one WriteText appends
// the same bytes in one chunk. Nothing reads the boundaries inside such a stretch: the
// positions the builder keeps (paragraph starts and ends, leaders, the places where
// joins cut) are never inside one (a box's text chunk is read only when the box holds
// one character), and the rewrites look for tags, which no letter's text holds.
bool XhtmlBuilder::ExtendsOpenText() const
{
    return m_paragraphOpen && !m_firstParagraphOfPage && m_tracer.HasText() && m_leaderCount == 0 &&
           m_pendingAnchors.empty() && !m_surrogates.HoldsHalf() && m_inline.ExtendsOpenText();
}

void XhtmlBuilder::WriteLetters(std::u16string_view text)
{
    const auto joins = [](char16_t c, bool widens) {
        if (IsLeader(c) || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        return !widens || !(c <= 32 || c == 0xFFFE || c == 0xFFFF);  // those escape to a blank
    };
    while (!text.empty()) {
        std::size_t length = 0;
        if (ExtendsOpenText()) {
            const bool widens = m_inline.WidensBlanks();
            while (length < text.size() && joins(text[length], widens))
                ++length;
        }
        if (length == 0) {
            WriteText(text.substr(0, 1));  // any other letter goes on its own
            length = 1;
        } else {
            WriteOpenLetters(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
}

// WriteText of a stretch of letters that extends the open text (see ExtendsOpenText),
// without the steps that such a stretch skips: no surrogate to join, no leaders, no page
// anchor, no markup; every letter escapes to at least one byte.
void XhtmlBuilder::WriteOpenLetters(std::u16string_view text)
{
    m_paragraphHasNoText = false;
    m_tracer.Note(m_current, text, m_inline.Format());
    std::string s = xmltext::EscapeXmlText(text);
    if (m_inTextBox) {
        m_textBoxChars += s.size();
        m_textBoxTextChunk = m_chunks.size();
    }
    m_inline.ExtendOpenText(s);
    AppendChunk(std::move(s));
}

// At the first text of a page's first paragraph: a paragraph that the page break cut
// is joined again (same format, no full stop before the break); a paragraph in a new
// format gets a little air instead.
void XhtmlBuilder::JoinAcrossPageBreak()
{
    const std::size_t count = m_chunks.size();
    if (count < 2 || !IsParagraphStartTag(count - 1))
        return;
    if (m_inline.FormatChanged()) {
        if (!m_options.plainText && count > 2)
            InsertChunk(count - 1, std::string(kSpacerParagraph));
        return;
    }
    // Only when the earlier paragraph's end stands right before this start tag: a
    // picture, table or contents row between them is kept.
    const std::string& previous = m_chunks[count - 2];
    if (!m_inline.ContinuesAcrossPageBreak() || m_paragraphsClosed < 1 || !previous.ends_with("</p>") ||
        previous == kSpacerParagraph)
        return;
    // A page number or running foot in the text's own print is no paragraph the break cut:
    // the join across it is looked for at the first text (JoinAcrossColumnBreak).
    const bool traced = !m_closed.empty() && m_closed.back().end == count - 1;
    if (traced && continuedparagraph::InMargin(m_closed.back()))
        return;
    // The joined paragraph starts where the earlier one did.
    if (traced) {
        m_current.start = m_closed.back().start;
        m_closed.pop_back();
    } else {
        m_current.plain = false;
    }
    RemoveChunk(count - 1);
    RemoveChunk(count - 2);
    AppendChunk(" ");
    --m_paragraphsClosed;
    if (!m_paragraphStarts.empty())
        m_paragraphStarts.back().chunkIndex = m_chunks.size();
}

void XhtmlBuilder::NoteParagraphClosed()
{
    m_current.end = m_chunks.size();
    m_closed.push_back(m_current);
    // A join looks back over a page's foot and the next page's head, no further.
    if (m_closed.size() > continuedparagraph::kTracedParagraphs)
        m_closed.erase(m_closed.begin());
}

// At the first text of a paragraph: when the paragraph before the break (past the lines
// that stand apart from the flow: running heads and feet, turned margin lines,
// footnotes) stops mid-sentence and this text goes on with it, the two become one and
// the lines between follow the joined paragraph.
//
//   ... after takeoff from Soekarno-  | Federal Register / Vol. 85 ...  | Hatta ...
//   becomes   ... after takeoff from Soekarno-Hatta ...   then the running head.
bool XhtmlBuilder::JoinAcrossColumnBreak(char16_t first)
{
    const std::size_t count = m_chunks.size();
    if (!m_current.plain || !m_tables.empty() || !m_heldChunks.empty() || !m_paragraphEnd.empty() ||
        count < 2 || m_current.start != count - 1 || !IsParagraphStartTag(count - 1))
        return false;
    // Between closed paragraphs only a spacer or a page's anchor may stand.
    const auto onlyFiller = [this](std::size_t end, std::size_t start) {
        if (m_chunks[end - 1] != "</p>")
            return false;
        for (std::size_t k = end; k < start; ++k)
            if (m_chunks[k] != kSpacerParagraph && !m_chunks[k].starts_with(kPageAnchorPrefix))
                return false;
        return true;
    };
    const auto cut = continuedparagraph::FindCutParagraph(m_closed, m_current, first, m_inline.Format(), onlyFiller);
    if (!cut)
        return false;
    JoinWith(cut->index, cut->join);
    return true;
}

void XhtmlBuilder::JoinWith(std::size_t closedIndex, continuedparagraph::Join join)
{
    const continuedparagraph::Trace before = m_closed[closedIndex];
    const std::size_t tag = m_chunks.size() - 1;
    continuedparagraph::HoldPassedOver(m_closed, closedIndex, m_heldClosed);
    for (std::size_t k = before.end; k < tag; ++k)
        m_heldChunks.push_back(std::move(m_chunks[k]));
    // The new start tag, the lines between and the earlier end tag go.
    while (m_chunks.size() > before.end - 1)
        RemoveChunk(m_chunks.size() - 1);
    --m_paragraphsClosed;
    m_current.start = before.start;

    if (join == continuedparagraph::Join::kSoftHyphen && before.lastChar == u'-') {
        // The hyphen the line end made goes soft, as inside a paragraph.
        std::size_t text = m_chunks.size();
        while (text > 0 && m_chunks[text - 1].starts_with("</"))
            --text;
        if (text > 0 && m_chunks[text - 1].ends_with('-')) {
            std::string& chunk = m_chunks[text - 1];
            const std::string soft = xmltext::EscapeXmlText(u"\u00AD");
            chunk.pop_back();
            chunk += soft;
            m_runningSize += soft.size() - 1;
        }
    } else if (join == continuedparagraph::Join::kBlank) {
        AppendChunk(" ");
    }
    if (!m_paragraphStarts.empty())
        m_paragraphStarts.back().chunkIndex = m_chunks.size();
}

//   Chapter One ............ 17    becomes a borderless row as wide as the page:
//   | Chapter One          17 |    the title left, the page number right.
std::u16string XhtmlBuilder::ProcessLeaders(std::u16string_view input, bool& leadersStart)
{
    leadersStart = false;
    std::u16string text(input);

    // A contents line: leaders that ended the earlier texts, then a real character.
    if (m_leaderCount >= 1) {
        std::size_t first = 0;
        int count = 0;
        for (; first < text.size() && (IsLeader(text[first]) || IsWhiteSpaceChar(text[first])); ++first)
            count += IsLeader(text[first]) ? 1 : 0;
        if (first < text.size() && m_leaderCount + count >= kMinLeaders) {
            if (MakeContentsRow())
                text.erase(0, first);
            m_leaderCount = 0;
        }
    }

    // Leader runs inside the text go, with the blanks among them; one blank stays. (A
    // text without leaders, most of them, stays as it is.)
    if (std::any_of(text.begin(), text.end(), IsLeader)) {
        std::u16string kept;
        kept.reserve(text.size());
        std::size_t runStart = 0;
        int count = 0;
        for (const char16_t c : text) {
            if (IsLeader(c)) {
                if (count++ == 0)
                    runStart = kept.size();
            } else if (!IsWhiteSpaceChar(c)) {
                if (count >= kMinLeaders) {
                    const bool blankBefore = runStart > 0 && IsWhiteSpaceChar(kept[runStart - 1]);
                    kept.resize(runStart);
                    if (!blankBefore)
                        kept += u' ';
                }
                count = 0;
            }
            kept += c;
        }
        text = std::move(kept);
    }

    // Leaders at the end may continue in the next text.
    int trailing = 0;
    for (std::size_t at = text.size(); at > 0; --at) {
        const char16_t c = text[at - 1];
        if (IsLeader(c))
            ++trailing;
        else if (!IsWhiteSpaceChar(c))
            break;
    }
    if (m_leaderCount == 0 && trailing > 0)
        leadersStart = true;
    if ((!text.empty() && IsWhiteSpaceChar(text.back())) || trailing > 0)
        m_leaderCount += trailing;
    else
        m_leaderCount = 0;
    return text;
}

bool XhtmlBuilder::MakeContentsRow()
{
    if (m_leaderChunk >= m_chunks.size() || !m_paragraphEnd.empty())
        return false;  // one row per paragraph
    // The paragraph's own start tag: only its inline markup may stand between.
    std::size_t start = m_leaderChunk;
    while (start > 0 && !IsParagraphStartTag(start - 1)) {
        if (IsBlockMarkup(m_chunks[start - 1]))
            return false;
        --start;
    }
    if (start == 0)
        return false;
    --start;

    while (m_chunks.size() > m_leaderChunk + 1)
        RemoveChunk(m_chunks.size() - 1);
    std::string& leaders = m_chunks[m_leaderChunk];
    const auto kept = leaders.find_last_not_of(".- ");
    const std::size_t newSize = kept == std::string::npos ? 0 : kept + 1;
    m_runningSize -= leaders.size() - newSize;
    leaders.resize(newSize);
    if (leaders.empty())
        RemoveChunk(m_leaderChunk);

    m_runningSize -= m_chunks[start].size();
    m_chunks[start] = kContentsRowStart;
    m_runningSize += m_chunks[start].size();
    // Close the spans as they stood after the leaders' text, then re-open the current ones.
    AppendChunk(m_leaderClose);
    AppendChunk(std::string(kContentsRowMiddle));
    AppendChunk(m_inline.PendingOpen());
    m_paragraphEnd = kContentsRowEnd;
    return true;
}

std::string XhtmlBuilder::OpeningMarkup(const MSWordCharFormat& f, const char* link, std::string& closing)
{
    std::string open;
    if (f.bold)
        open += "<span class=\"bold\">";
    if (f.italic)
        open += "<span class=\"italic\">";
    if (f.underline == 1)
        open += "<span class=\"uline\">";
    if (f.strike)
        open += "<span class=\"strike\">";
    if (f.subscript)
        open += "<sub>";
    if (f.superscript)
        open += "<sup>";
    const auto linkTag = LinkTag(link);
    if (linkTag)
        open += *linkTag;
    const bool styled = !f.FaceName().empty() || f.size > 0 || f.color != 0;
    if (styled)
        open += "<span class=\"style" + std::to_string(StyleClassOf(f)) + "\">";

    closing.clear();
    if (styled)
        closing += "</span>";
    if (linkTag)
        closing += "</a>";
    if (f.superscript)
        closing += "</sup>";
    if (f.subscript)
        closing += "</sub>";
    for (const bool on : {f.strike, f.underline == 1, f.italic, f.bold}) {
        if (on)
            closing += "</span>";
    }
    return open;
}

int XhtmlBuilder::StyleClassOf(const MSWordCharFormat& format)
{
    const double points = format.size / 2.0;
    const std::string face(format.FaceName());
    for (std::size_t i = 0; i < m_styleClasses.size(); ++i) {
        const auto& entry = m_styleClasses[i];
        if (entry.sizePoints == points && entry.color == format.color && entry.faceName == face)
            return static_cast<int>(i);
    }
    const int number = static_cast<int>(m_styleClasses.size());
    m_styleClasses.push_back({points, format.color, face});

    // Only the parts that are known: no colour for "none", no size when unset, no family
    // without a name.
    std::string rule = ".style" + std::to_string(number) + "\n{";
    if (format.color != -1)
        rule += "\n\tcolor: " + xmltext::HexColor(format.color) + ";";
    if (format.size > 0)
        rule += "\n\tfont-size: " + bookgeometry::Fixed(points / kBaseFontPoints * 100.0, 1) + "%;";
    if (!face.empty())
        rule += "\n\tfont-family: " + xmltext::CssString(face) + ";";
    rule += "\n}";
    m_styleRules.push_back(std::move(rule));
    return number;
}

std::optional<std::string> XhtmlBuilder::LinkTag(const char* link) const
{
    if (!link || m_options.noLinks)
        return std::nullopt;
    // A page of the document: its anchor's file is known only when the book is packed.
    if (std::string_view target(link); target.starts_with("bkm://")) {
        const std::string_view name = target.substr(6);
        if (!name.starts_with("bkmpage") || name.size() == 7 ||
            !std::all_of(name.begin() + 7, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return "<a href=\"#" + std::string(name) + "\">";
    }
    const auto href = xmltext::MakeLinkHref(link);
    if (!href)
        return std::nullopt;
    return "<a href=\"" + *href + "\">";
}

// ---- text boxes ----

void XhtmlBuilder::BeginTextBox()
{
    m_inTextBox = true;
    m_textBoxChars = 0;
    m_textBoxTextChunk.reset();
    m_textBoxCloseChunk.reset();
}

void XhtmlBuilder::EndTextBox()
{
    if (m_inTextBox && m_textBoxChars == 1)
        MakeDropCap();
    m_inTextBox = false;
    m_textBoxChars = 0;
    m_textBoxTextChunk.reset();
    m_textBoxCloseChunk.reset();
}

//   +---+ he paragraph beside a one-letter box, reaching 1.6 to 4 of its lines
//   | T | down from a point at most one line above it, begins with the letter in
//   +---+ a floating drop-cap span; the box's own paragraph stays, empty.
void XhtmlBuilder::MakeDropCap()
{
    if (!m_textBoxTextChunk)
        return;
    const std::size_t textChunk = *m_textBoxTextChunk;
    const bool hasClose = m_textBoxCloseChunk && *m_textBoxCloseChunk == textChunk + 1;
    const std::size_t last = textChunk + (hasClose ? 1 : 0);
    // The letter must be the whole of its paragraph: right after the start tag (so its
    // chunk opens the spans it needs), with the paragraph's end directly after it.
    if (textChunk == 0 || !IsParagraphStartTag(textChunk - 1) || last + 2 != m_chunks.size() ||
        !m_chunks.back().ends_with("</p>"))
        return;

    const double letterBottom = m_textBoxTop + kDropCapLetterTop * m_textBoxLineSpacing;
    for (const auto& start : m_paragraphStarts) {
        const double h = start.top;
        const double l = start.lineSpacing;
        if (!(h + kDropCapMinLines * l < letterBottom && letterBottom < h + kDropCapMaxLines * l &&
              m_textBoxTop < start.top && h - m_textBoxTop < l))
            continue;
        if (start.chunkIndex == 0 || start.chunkIndex > textChunk || !IsParagraphStartTag(start.chunkIndex - 1))
            return;
        std::string dropCap = "<span class=\"dropcap\">" + m_chunks[textChunk];
        if (hasClose) {
            dropCap += m_chunks[textChunk + 1];
            RemoveChunk(textChunk + 1);
        }
        dropCap += "</span>";
        RemoveChunk(textChunk);
        InsertChunk(start.chunkIndex, std::move(dropCap));
        return;
    }
}

// ---- pictures ----

void XhtmlBuilder::AddPicture(const MSWordPicture& picture, const char* link)
{
    if (m_options.noImages || !picture.data || picture.dataSize <= 0)
        return;
    // Only JPEG and PNG are core media types of a book; a bare DIB is no image file.
    std::string extension;
    if (picture.encoding == MSWordPicture::kJpeg)
        extension = "jpeg";
    else if (picture.encoding == MSWordPicture::kPng)
        extension = "png";
    else
        return;
    // The same picture placed again (a logo on every page) is stored once.
    const std::span<const std::uint8_t> bytes(picture.data, static_cast<std::size_t>(picture.dataSize));
    const auto stored = std::find_if(m_images.begin(), m_images.end(), [&](const BookImage& known) {
        return known.extension == extension && std::equal(known.data.begin(), known.data.end(), bytes.begin(), bytes.end());
    });
    BookImage image;
    if (stored != m_images.end()) {
        image.name = stored->name;
    } else {
        image.name = "image" + std::to_string(m_images.size()) + "." + extension;
        image.extension = extension;
        image.data.assign(bytes.begin(), bytes.end());
    }

    std::string markup = "\n<div";
    switch (bookgeometry::PlacePicture(picture, m_pageWidth)) {
    case bookgeometry::PicturePlace::kLeft: markup += ">"; break;
    case bookgeometry::PicturePlace::kCentre: markup += " class=\"sgc-1\">"; break;
    case bookgeometry::PicturePlace::kRight: markup += " class=\"sgc-2\">"; break;
    }
    const auto linkTag = LinkTag(link);
    if (linkTag)
        markup += *linkTag;
    markup += "<img alt=\"\" src=\"../Images/" + image.name + "\" ";
    markup += bookgeometry::PictureSizeAttributes(picture, m_emScale);
    markup += " />";
    if (linkTag)
        markup += "</a>";
    markup += "</div>";
    if (stored == m_images.end())
        m_images.push_back(std::move(image));

    if (!m_paragraphOpen) {
        EnsureCellOpen();
        AppendChunk(std::move(markup));
        return;
    }
    // A picture splits its paragraph; the rest continues in the same format.
    EndParagraph();
    AppendChunk(std::move(markup));
    BeginParagraph(m_savedParagraph);
    m_brokenByPicture = true;
    m_current.plain = false;
}

// ---- tables ----

// Content that arrives inside a table but outside its cells gets a cell of its own:
// a table holds nothing else.
void XhtmlBuilder::EnsureCellOpen()
{
    if (m_tables.empty() || m_tables.back().cellOpen)
        return;
    if (!m_tables.back().rowOpen)
        BeginRow();
    BeginCell();
}

void XhtmlBuilder::BeginTable()
{
    EndParagraph();  // a table cannot stand inside a paragraph
    EnsureCellOpen();
    AppendChunk("<table border=\"1\" cellspacing=\"0\">");
    m_tables.emplace_back().outside = m_savedParagraph;
}

void XhtmlBuilder::EndTable()
{
    if (m_tables.empty())
        return;
    EndRow();
    if (m_tables.back().rows == 0)
        AppendChunk("<tr><td></td></tr>");
    AppendChunk("</table>");
    m_savedParagraph = m_tables.back().outside;
    m_tables.pop_back();
}

void XhtmlBuilder::BeginRow()
{
    if (m_tables.empty())
        return;
    EndRow();
    AppendChunk("<tr>");
    auto& table = m_tables.back();
    table.rowOpen = true;
    table.cellsInRow = 0;
    ++table.rows;
}

void XhtmlBuilder::EndRow()
{
    if (m_tables.empty() || !m_tables.back().rowOpen)
        return;
    EndCell();
    if (m_tables.back().cellsInRow == 0)
        AppendChunk("<td></td>");
    AppendChunk("</tr>");
    m_tables.back().rowOpen = false;
}

void XhtmlBuilder::BeginCell()
{
    if (m_tables.empty() || !m_tables.back().rowOpen)
        return;
    EndCell();
    AppendChunk("<td>");
    m_tables.back().cellOpen = true;
    ++m_tables.back().cellsInRow;
}

void XhtmlBuilder::EndCell()
{
    if (m_tables.empty() || !m_tables.back().cellOpen)
        return;
    EndParagraph();
    AppendChunk("</td>");
    m_tables.back().cellOpen = false;
}
