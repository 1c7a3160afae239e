// Flowing lines of a text column grouped into paragraphs. A paragraph stays open while
// its lines keep one line spacing, one baseline step and one body size, and while the
// next line could not have started on the line before; then each paragraph is fitted to
// a pair of left and right edges found on the page, its format values go into its first
// line's descriptor, and its lines are joined into one chain.

#include "layout/domains/Paragraphs.h"

#include "foundation/LetterCase.h"
#include "layout/domains/ColumnPasses.h"
#include "layout/domains/FlowingLines.h"
#include "layout/domains/LineLayoutMemo.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/PDFTable.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace layout {
namespace {

// A line within this distance (twips) of an edge is aligned to it.
constexpr std::int32_t kEdgeTolerance = 50;
// A centred line's two margins differ by at most this share of the box width (percent).
constexpr std::int32_t kCentreTolerancePercent = 5;
// Two lines whose spacings differ by more than this (percent of the larger) part.
constexpr std::int32_t kSpacingRatioPercent = 90;
// Two lines whose box is taller than this share of twice their spacing part (percent).
constexpr std::int32_t kTwoLineHeightPercent = 119;
// A baseline step repeated over three lines joins them up to this share (percent) of
// their line spacing, however tall the two-line box test finds them.
constexpr std::int64_t kMaxLeadingPercent = 175;
// ... and only lines of running text, at least this many words each.
constexpr int kMinLeadingWords = 3;
// A line that no other line's right edge matches spans at least this share (percent) of
// the column's width to count as filling it.
constexpr std::int32_t kColumnSpanPercent = 80;
// ... and the gap after its paragraph is at least this share (percent) of its line step.
constexpr std::int64_t kWiderGapPercent = 125;
// A main column's first or last line wider than this share (percent) of its median line
// spans more than the column; only columns of at least this many lines with text are
// measured so.
constexpr std::int64_t kSpanningPercent = 175;
constexpr std::size_t kColumnLines = 4;
// ... and when at least this many of its other lines end at its measure.
constexpr std::ptrdiff_t kLinesAtTheEdge = 2;
// A blank widened to this many times its own width stands for a tab.
constexpr std::int32_t kTabGapFactor = 2;
// ... and, in a line that wraps into the next, for a table's cells: a loose justified
// line may widen a blank after a full stop that far.
constexpr std::int32_t kCellGapFactor = 4;
// Cells of two rows whose starts lie this close (twips) stand in one column of a table.
constexpr std::int32_t kCellAlignTolerance = 10;
// A baseline step this far (percent) from the mean step starts a new paragraph.
constexpr std::int32_t kStepTolerancePercent = 4;
// Baseline steps this close (twips) are one step: each baseline is rounded to whole twips.
constexpr std::int32_t kStepNoise = 2;
// Between lines of a table's rows (cells a tab-like gap apart), a first word that would
// have fitted within this many twips ends the paragraph.
constexpr std::int32_t kFitSlack = 5;
// Edges of neighbouring left-aligned paragraphs this close (twips) vote for a right edge.
constexpr std::int32_t kNeighbourEdge = 20;
constexpr std::int32_t kLeftScoreBase = 1000;
// Indents up to this are noise; larger ones lose it (twips).
constexpr std::int32_t kIndentNoise = 4;
constexpr std::int32_t kIndentTrim = 5;


// An indent as written: noise drops to nothing, a real indent loses the noise.
std::int32_t TrimIndent(std::int32_t indent)
{
    return indent > kIndentNoise ? indent - kIndentTrim : 0;
}

// Lines whose runs are scaled within this range (percent) may be fitted by their gaps.
constexpr std::int32_t kMinFitScale = 97;
// A line starting this close (twips) to where the text after the line above's label
// starts hangs from that label.
constexpr std::int32_t kHangTolerance = 40;
// The longest reference in parentheses that running text may go on through at a line's
// start, "(viii)" and the like.
constexpr std::size_t kReferenceLength = 8;

LineMeasure MeasureLine(PDFTextRun& head, LineMeasureCache* cache, RunWidths* kept = nullptr);
bool GoesOnMidSentence(const PDFTextRun& above, const PDFTextRun& below);
std::int32_t RunEnd(const PDFTextRun& r);

bool HasTabGap(const PDFTextRun& head, std::int32_t factor = kTabGapFactor)
{
    for (const PDFTextRun* r = &head; r != nullptr; r = r->NextRun()) {
        if (r->spaceWidth > 0 && r->IsBlank() && r->extraSpacing >= factor * r->spaceWidth) {
            return true;
        }
    }
    return false;
}

// Where the cells of a line start: the first run with text after each blank widened like
// a table's gap (kCellGapFactor, as for the wrap test).
std::vector<std::int32_t> CellStarts(const PDFTextRun& head)
{
    std::vector<std::int32_t> starts;
    bool afterGap = false;
    for (const PDFTextRun* r = &head; r != nullptr; r = r->NextRun()) {
        if (r->spaceWidth > 0 && r->IsBlank() && r->extraSpacing >= kCellGapFactor * r->spaceWidth) {
            afterGap = true;
        } else if (afterGap && !r->IsBlank() && !r->text.empty()) {
            starts.push_back(r->originX);
            afterGap = false;
        }
    }
    return starts;
}

// A cell of a table's row: its first run with text and, for every cell but the row's
// first, the blank widened like a table's gap that parts it from the cell before (the
// blanks from there up to the first run are the gap).
struct RowCell {
    PDFTextRun* gap = nullptr;
    PDFTextRun* first = nullptr;
};

// The cells of a line, parted as CellStarts parts them.
std::vector<RowCell> CellsOf(PDFTextRun& head)
{
    std::vector<RowCell> cells{{nullptr, &head}};
    PDFTextRun* gap = nullptr;
    for (PDFTextRun* r = &head; r != nullptr; r = r->NextRun()) {
        if (r->spaceWidth > 0 && r->IsBlank() && r->extraSpacing >= kCellGapFactor * r->spaceWidth) {
            gap = gap != nullptr ? gap : r;
        } else if (gap != nullptr && !r->IsBlank() && !r->text.empty()) {
            cells.push_back({gap, r});
            gap = nullptr;
        }
    }
    return cells;
}

// The right end of the text of the chain from FIRST on.
std::int32_t TextEnd(const PDFTextRun& first)
{
    std::int32_t right = first.originX;
    for (const PDFTextRun* r = &first; r != nullptr; r = r->NextRun()) {
        if (!r->IsBlank(false) && !r->text.empty()) {
            right = std::max(right, RunEnd(*r));
        }
    }
    return right;
}

// Whether the first word of line BELOW, `width` twips wide, would have fitted in the `free`
// twips left on line ABOVE. Between lines of running text it must fit whole: the widths we
// measure run a few twips wider than the typesetter's, so a word that misses the space by a
// hair was still too wide for the line as it was set. Rows of a table end wherever their
// cells do, so there a near fit still parts them.
bool WordFits(const PDFTextRun& above, const PDFTextRun& below, std::int64_t free, std::int64_t width)
{
    if (free >= width) return true;
    if (free + kFitSlack < width) return false;
    // Only a near fit depends on the lines being rows: walk their runs only then.
    return HasTabGap(above) || HasTabGap(below);
}

int CountWords(const PDFTextRun& head)
{
    int words = 0;
    bool inWord = false;
    for (const PDFTextRun* r = &head; r != nullptr; r = r->NextRun()) {
        for (const char16_t c : r->text) {
            const bool blank = c == u' ' || c == u'\u00A0' || c == u'\t';
            words += !blank && !inWord ? 1 : 0;
            inWord = !blank;
        }
    }
    return words;
}

// True when the line ends in a number after a leader dot (". . 92"): a contents entry,
// whatever its length, ends there.
bool EndsInPageNumber(const PDFTextRun& head)
{
    std::u16string text;
    for (const PDFTextRun* r = &head; r != nullptr; r = r->NextRun()) {
        text += r->text;
    }
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\u00A0' || c == u'\t'; };
    std::size_t end = text.size();
    while (end > 0 && blank(text[end - 1])) {
        --end;
    }
    std::size_t digits = end;
    while (digits > 0 && text[digits - 1] >= u'0' && text[digits - 1] <= u'9') {
        --digits;
    }
    if (digits == end) {
        return false;
    }
    std::size_t before = digits;
    while (before > 0 && blank(text[before - 1])) {
        --before;
    }
    return before < digits && before > 0 && text[before - 1] == u'.';
}

struct Line {
    PDFTextRun* head;
    FLOWING_LINE_DESC* d;
};

bool IsBlankChar(char16_t c) noexcept { return c == u' ' || c == u'\u00A0' || c == u'\t'; }

// The word a line ends with before its last run (HYPHEN), or the one the next line starts
// with from its head (NEXT): its runs' text up to a blank.
std::u16string WordBefore(const PDFTextRun& hyphen)
{
    std::u16string word;  // backwards until the end
    for (const PDFTextRun* r = hyphen.PrevRun(); r != nullptr; r = r->PrevRun()) {
        const auto blank = std::find_if(r->text.rbegin(), r->text.rend(), IsBlankChar);
        word.append(r->text.rbegin(), blank);
        if (blank != r->text.rend()) {
            break;
        }
    }
    std::ranges::reverse(word);
    return word;
}

std::u16string WordFrom(const PDFTextRun& next)
{
    std::u16string word;
    for (const PDFTextRun* r = &next; r != nullptr; r = r->NextRun()) {
        for (const char16_t c : r->text) {
            if (IsBlankChar(c)) {
                return word;
            }
            word.push_back(c);
        }
    }
    return word;
}

// The first COUNT characters of a line's text at most, its runs' texts one after another.
std::u16string LineStart(const PDFTextRun& head, std::size_t count)
{
    std::u16string text;
    for (const PDFTextRun* r = &head; r != nullptr && text.size() < count; r = r->NextRun()) {
        text.append(r->text, 0, count - text.size());
    }
    return text;
}

// The last COUNT characters a line shows at most, the blanks after them aside.
std::u16string LineEnd(const PDFTextRun& head, std::size_t count)
{
    std::u16string text;
    for (const PDFTextRun* r = &head; r != nullptr; r = r->NextRun()) {
        text += r->text;
    }
    while (!text.empty() && IsBlankChar(text.back())) {
        text.pop_back();
    }
    return text.substr(text.size() - std::min(text.size(), count));
}

// A hyphen or en dash ending a line: joined lines are linked there without a blank.
bool IsLineEndDash(char16_t c) noexcept { return c == u'-' || c == u'\u2013'; }

// Marks that do not stand in a word the line break split: a compound already broken at
// its own hyphen, a mail address. Typesetters that hyphenate (TeX among them) break a word
// holding a hyphen only there.
bool MarksCompound(char16_t c) noexcept { return c == u'-' || c == u'\u2010' || c == u'@'; }

// Whether the hyphen run HYPHEN, ending a line that goes on with the run NEXT, is one
// the line break put into a word, which reflowed text drops, rather than a hyphen of the
// text. A word is broken after a letter (or the slash of a path) and before a small letter;
// a hyphen before a capital or a digit ("Michigan-" "Claremont", "0-201-" "13448"), after
// a word in capitals ("FAA-" "approved"), or in a word holding a hyphen or an at-sign
// ("lua-" "widow-control"), before the break a dot ("webfont-" "example.html") or after it
// a digit ("kfreebsd-" "amd64") is the text's own.
bool BreaksWord(const PDFTextRun& hyphen, const PDFTextRun& next)
{
    const std::u16string before = WordBefore(hyphen);
    const std::u16string after = WordFrom(next);
    if (before.empty() || after.empty() || !(lettercase::IsLetter(before.back()) || before.back() == u'/') ||
        !lettercase::IsLowerCaseLetter(after.front())) {
        return false;
    }
    const bool compound =
        std::ranges::any_of(before, [](char16_t c) { return MarksCompound(c) || c == u'.'; }) ||
        std::ranges::any_of(after, [](char16_t c) { return MarksCompound(c) || (c >= u'0' && c <= u'9'); });
    return !compound && std::ranges::any_of(before, [](char16_t c) { return lettercase::IsLowerCaseLetter(c); });
}

bool IsEmptyOrBlank(const PDFTextRun& head) { return head.text.empty() || head.IsBlank(true); }

bool HasListPrefix(const FLOWING_LINE_DESC& d) { return d.left != d.bodyLeft; }

// The words of a line as runs between blanks, each with the free space before it.
struct Word {
    std::int32_t left = 0;
    std::int32_t gapBefore = 0;
};

std::int32_t RunEnd(const PDFTextRun& r) { return r.originX + std::abs(r.quad[1].x - r.quad[0].x); }

std::vector<Word> WordsOf(const PDFTextRun& head)
{
    std::vector<Word> words;
    bool blank = true;
    std::int32_t end = 0;
    for (const PDFTextRun* r = &head; r != nullptr; r = r->NextRun()) {
        if (r->IsBlank(false) || r->text.empty()) {
            blank = blank || r->IsBlank(false);
            continue;
        }
        if (blank) {
            words.push_back({r->originX, words.empty() ? 0 : r->originX - end});
        }
        blank = false;
        end = RunEnd(*r);
    }
    return words;
}

// The runs of a paragraph's lines, one list for all its lines: line k's runs stand from
// starts[k] up to starts[k + 1].
struct LineRuns {
    std::vector<PDFTextRun*> runs;
    std::vector<std::size_t> starts;

    void Clear()
    {
        runs.clear();
        starts.clear();
    }

    std::span<PDFTextRun* const> Line(std::size_t k) const
    {
        return std::span<PDFTextRun* const>(runs).subspan(starts[k], starts[k + 1] - starts[k]);
    }
};

struct Para {
    int first = 0;
    int count = 0;
    tParagraph p;
    bool blankLine = false;
};

class ParagraphBuilder {
public:
    ParagraphBuilder(PDFObjectDomain& domain, const TwipsRect& area, bool useAreaEdges, RunWidths* kept)
        : m_domain(domain), m_area(area), m_useAreaEdges(useAreaEdges), m_flowing(domain.IsFlowingOutput()),
          m_kept(kept)
    {
    }

    bool CollectLines()
    {
        for (int i = 0; i < m_domain.GetCount(); ++i) {
            PDFObject* o = m_domain.GetObject(i);
            if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr || o->anchored != 0) {
                continue;
            }
            auto* head = static_cast<PDFTextRun*>(o);
            if (head->lineDesc == nullptr) {
                return false;
            }
            m_lines.push_back({head, head->lineDesc.get()});
            m_descs.push_back(head->lineDesc.get());
        }
        m_columnRight = ColumnRight();
        // Lines are measured once each at most: their entries take no rehashing.
        m_measures.reserve(m_lines.size());
        return !m_lines.empty();
    }

    void Run()
    {
        MarkHangingLabels();
        Group();
        ResolveCandidates();
        CollectEdges();
        for (std::size_t i = 0; i < m_paras.size(); ++i) {
            Place(i);
        }
        for (Para& para : m_paras) {
            Write(para);
        }
        AlignToBaselineGrid();
        for (std::size_t i = 0; i + 1 < m_paras.size(); ++i) {
            SplitRowAtCell(m_paras[i], m_paras[i + 1]);
        }
    }

private:
    tParagraph Make(int first, int count) const
    {
        tParagraph p;
        p.lines = m_descs.data() + first;
        p.lineCount = count;
        return p;
    }

    void Close(int first, int count, bool blankLine = false)
    {
        if (count <= 0) {
            return;
        }
        Para para{first, count, Make(first, count), blankLine};
        DetectAlignment(&para.p, m_area, false, &m_measures, m_kept, m_flowing);
        m_paras.push_back(para);
    }

    void Group()
    {
        int open = -1;  // first line of the open paragraph; -1: none
        const int n = static_cast<int>(m_lines.size());
        for (int h = 0; h < n;) {
            if (IsEmptyOrBlank(*m_lines[static_cast<std::size_t>(h)].head)) {
                if (open >= 0) {
                    Close(open, h - open);
                }
                Close(h, 1, true);
                open = -1;
                ++h;
                continue;
            }
            if (open < 0) {
                open = h;
            }
            const int first = open;
            const int count = h - first + 1;
            tParagraph candidate = Make(first, count);
            DetectAlignment(&candidate, m_area, false, &m_measures, m_kept, m_flowing);
            const FLOWING_LINE_DESC& cur = *m_descs[static_cast<std::size_t>(h)];
            if (count >= 2 && RowsOfATable(h - 1, h)) {
                Close(first, count - 1);
                open = h;
                continue;
            }
            if (count == 2) {
                const FLOWING_LINE_DESC& prev = *m_descs[static_cast<std::size_t>(h - 1)];
                // A line box may also hold white space given to it from around (the gap
                // above a paragraph, a share of a taller neighbour), so neither line
                // counts as spaced wider than the step between their baselines.
                const std::int32_t step = cur.baseline - prev.baseline;
                std::int32_t s1 = std::max(1, step > 0 ? std::min(prev.lineSpacing, step) : prev.lineSpacing);
                const std::int32_t s2 = std::max(1, step > 0 ? std::min(cur.lineSpacing, step) : cur.lineSpacing);
                // The first line of a column, or the first after white space, had no line
                // above to share its leading with, so its box is short by that share. When
                // it is running text and full (the next line's first word would not have
                // fitted before the column's right edge, which other lines reach too) the
                // lines are one wrapped paragraph spaced by their baseline step: the last
                // lines of a paragraph carried over to the top of the next column. A column
                // holding only those lines shows no measure of its own; there the sentence
                // going on from the full first line into the second tells the same.
                if (step > 0 && s1 < s2 && static_cast<std::int64_t>(s1) * 100 / s2 < kSpacingRatioPercent &&
                    OpensText(h - 1) && (WrapsInto(h - 1, h) || ContinuesSentence(h - 1, h))) {
                    s1 = std::min(step, s2);
                }
                const std::int64_t hi = std::max(s1, s2);
                const std::int64_t lo = std::min(s1, s2);
                const bool tall =
                    std::int64_t{candidate.bottom - candidate.top} * 100 / (2 * hi) > kTwoLineHeightPercent;
                // Boxes that do not reach each other hold only their own glyphs: a line
                // with parentheses or accents is taller than its neighbour without any
                // change of leading. When the upper line wraps into the lower, only the
                // two-line height test applies to them.
                const bool apart =
                    prev.bottom <= cur.top && prev.bodyMaxSize == cur.bodyMaxSize && WrapsInto(h - 1, h);
                // Two lines set alike, the first stopping in mid-sentence, are one
                // paragraph at a leading up to kMaxLeadingPercent of their spacing
                // however tall the pair's box.
                const bool runsOn = apart && static_cast<std::int64_t>(step) * 100 <= hi * kMaxLeadingPercent &&
                                    RunsOnInOneStyle(h - 1, h);
                if ((!apart && lo * 100 / hi < kSpacingRatioPercent) ||
                    (tall && !runsOn && !LeadingRepeats(h, hi))) {
                    Close(first, count - 1);
                    open = h;
                    continue;
                }
            }
            if (count >= 3) {
                const std::int32_t avg = (cur.baseline - m_descs[static_cast<std::size_t>(first)]->baseline) / (count - 1);
                const std::int32_t step = cur.baseline - m_descs[static_cast<std::size_t>(h - 1)]->baseline;
                if (avg <= 0 || std::int64_t{std::abs(step - avg)} * 100 / avg > kStepTolerancePercent) {
                    Close(first, count - 1);
                    open = h;
                    continue;
                }
                const std::int32_t step1 = m_descs[static_cast<std::size_t>(first + 1)]->baseline -
                                           m_descs[static_cast<std::size_t>(first)]->baseline;
                // A first line set apart by a wider step is a line of its own (a
                // heading run into its text); a twip or two is the rounding of baselines.
                if (count == 3 && step + kStepNoise < step1) {
                    Close(first, 1);
                    open = -1;
                    h = first + 1;
                    continue;
                }
            }
            if (count >= 2 && cur.bodyMaxSize != m_descs[static_cast<std::size_t>(h - 1)]->bodyMaxSize) {
                Close(first, count - 1);
                open = h;
                continue;
            }
            if (h + 1 < n && !IsEmptyOrBlank(*m_lines[static_cast<std::size_t>(h + 1)].head) &&
                EndsBefore(candidate, first, count, *m_lines[static_cast<std::size_t>(h + 1)].head)) {
                Close(first, count);
                open = -1;
            }
            ++h;
        }
        if (open >= 0) {
            Close(open, n - open);
        }
    }

    // A bibliography's entries, a glossary's terms: the first line starts with a label
    // (a key "[Joh15a]", a term) and the lines after it start where the text after the
    // label starts. That label is the line's prefix, as a list item's number is, so the
    // entry is one paragraph with a hanging indent instead of its first line apart from
    // the rest. Whether the next line continues the paragraph is still decided by the
    // usual tests (its first word must not have fitted on the labelled line). A label of
    // several words ("The Bug Tracking System:") shows no such start; there a word the
    // break split at the first line's end tells that the indented line goes on with it.
    void MarkHangingLabels()
    {
        for (std::size_t i = 0; i + 1 < m_lines.size(); ++i) {
            FLOWING_LINE_DESC& d = *m_descs[i];
            const FLOWING_LINE_DESC& next = *m_descs[i + 1];
            if (HasListPrefix(d) || HasListPrefix(next) || next.left <= d.left || IsEmptyOrBlank(*m_lines[i].head) ||
                IsEmptyOrBlank(*m_lines[i + 1].head)) {
                continue;
            }
            // The labelled line is full: the next line's first word would not have fitted
            // before the column's right edge.
            const int at = static_cast<int>(i);
            if (const auto body = HangingBody(at, at + 1); body && IsFull(at, at + 1)) {
                d.bodyLeft = *body;
            } else if (EndsInBrokenWord(at, at + 1) && IsFull(at, at + 1)) {
                d.bodyLeft = next.left;
            }
        }
    }

    // Where the text after line I's label starts, when line NEXT starts there too. The
    // label is the line's first word and the widest gap of the line follows it: a table's
    // row (a name, its cells a wider gap apart) is not a label and its text.
    std::optional<std::int32_t> HangingBody(int i, int next) const
    {
        const FLOWING_LINE_DESC& d = *m_descs[static_cast<std::size_t>(next)];
        const std::vector<Word> words = WordsOf(*m_lines[static_cast<std::size_t>(i)].head);
        if (words.size() < 3 || std::abs(d.left - words[1].left) > kHangTolerance ||
            std::any_of(words.begin() + 2, words.end(),
                        [&](const Word& w) { return w.gapBefore >= words[1].gapBefore; })) {
            return std::nullopt;
        }
        return words[1].left;
    }

    // True when line I ends inside a word that line NEXT goes on with: a hyphen or dash
    // glued to the letter or digit before it, a letter or digit after the break (a word
    // the break split, "sophisti-" "cated"; a compound or number broken at its own dash,
    // "FAA-" "2020-0686"). Then line NEXT, indented further, is no paragraph of its own
    // but the hanging indent of an entry whose label is longer than a word.
    bool EndsInBrokenWord(int i, int next) const
    {
        const PDFTextRun* tail = m_lines[static_cast<std::size_t>(i)].head->GetChainTail();
        const std::u16string before = WordBefore(*tail) + tail->text;
        const std::u16string after = WordFrom(*m_lines[static_cast<std::size_t>(next)].head);
        return before.size() >= 2 && IsLineEndDash(before.back()) &&
               lettercase::IsLetterOrDigit(before[before.size() - 2]) && !after.empty() &&
               lettercase::IsLetterOrDigit(after.front());
    }

    // True when line NEXT, which starts like a numbered item, only goes on with line I: a
    // number broken at its own dash at line I's end ("call 206-231-" "3195. It is"), or a
    // reference in parentheses that a sentence of full running text goes on through,
    // line I stopping on a letter or digit and a word in small letters after the
    // reference ("specified in figure 10 to paragraph" "(i) of this AD"). A heading's
    // number ("4.2.1 Clubs") or a list's item keeps its line apart.
    bool RunsOnIntoNumber(int i, int next) const
    {
        const PDFTextRun& above = *m_lines[static_cast<std::size_t>(i)].head;
        const PDFTextRun& below = *m_lines[static_cast<std::size_t>(next)].head;
        const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
        const std::u16string end = LineEnd(above, 2);
        const std::u16string start = LineStart(below, kReferenceLength + 2);
        if (start.empty()) {
            return false;
        }
        if (end.size() == 2 && isDigit(end[0]) && IsLineEndDash(end[1]) && isDigit(start.front())) {
            return IsFull(i, next);
        }
        const auto blank = std::ranges::find_if(start, IsBlankChar);
        return start.front() == u'(' && blank != start.end() && blank[-1] == u')' && blank + 1 != start.end() &&
               lettercase::IsLowerCaseLetter(blank[1]) && !end.empty() && lettercase::IsLetterOrDigit(end.back()) &&
               WrapsInto(i, next);
    }

    // Type set with leading wider than its line boxes (web pages printed at a line
    // height of 1.5 to 2) spaces every line of a paragraph like a paragraph gap. Two
    // such lines still belong together when the line after them repeats their baseline
    // step in the same body size: a gap between paragraphs is not repeated line by line.
    // The step test of three or more lines then watches the rest of the paragraph.
    bool LeadingRepeats(int h, std::int64_t spacing) const
    {
        const int n = static_cast<int>(m_lines.size());
        if (h < 1 || h + 1 >= n || IsEmptyOrBlank(*m_lines[static_cast<std::size_t>(h + 1)].head)) {
            return false;
        }
        const FLOWING_LINE_DESC& prev = *m_descs[static_cast<std::size_t>(h - 1)];
        const FLOWING_LINE_DESC& cur = *m_descs[static_cast<std::size_t>(h)];
        const FLOWING_LINE_DESC& next = *m_descs[static_cast<std::size_t>(h + 1)];
        const std::int64_t step = cur.baseline - prev.baseline;
        const std::int64_t nextStep = next.baseline - cur.baseline;
        if (step <= 0 || step * 100 > spacing * kMaxLeadingPercent || prev.bodyMaxSize != cur.bodyMaxSize ||
            next.bodyMaxSize != cur.bodyMaxSize || std::abs(nextStep - step) * 100 > step * kStepTolerancePercent) {
            return false;
        }
        // Rows of a table and numbered lines repeat their step as well: no line may hold a
        // tab-like gap, the two lines must be running text, and the first line must be
        // full, its next word not fitting before the column's widest right edge. The line
        // after them may be a paragraph's short last line.
        for (const FLOWING_LINE_DESC* d : {&prev, &cur, &next}) {
            if (d->head == nullptr || HasTabGap(*d->head) || (d != &next && CountWords(*d->head) < kMinLeadingWords)) {
                return false;
            }
        }
        return IsFull(h - 1, h);
    }

    // True when line I is running text that wraps into line NEXT: words without tab-like
    // gaps or leaders in both, and line I full before a right edge other lines reach too.
    bool WrapsInto(int i, int next) const
    {
        const PDFTextRun& above = *m_lines[static_cast<std::size_t>(i)].head;
        const PDFTextRun& below = *m_lines[static_cast<std::size_t>(next)].head;
        bool dashes = false;
        return CountWords(above) >= kMinLeadingWords && !HasTabGap(above, kCellGapFactor) &&
               !HasTabGap(below, kCellGapFactor) && !above.HasLeader(&dashes) && !below.HasLeader(&dashes) &&
               !EndsInPageNumber(above) && IsFull(i, next) && (RightEdgeShared(i) || RunsOnInOneStyle(i, next));
    }

    // True when line I, stopping in mid-sentence, goes on in line NEXT set alike: both in
    // one font and size from one left edge, line I spanning most of the page's text column
    // and ending on a letter or digit, line NEXT no wider and starting no numbered or
    // bulleted item, and the text after them standing further below line NEXT than line
    // NEXT below line I. A list of codes wrapped over two lines at a page's top ("U+1ECB
    // ... U+1E93" "U+1E95 U+0493") has no other line reaching its right edge to show the
    // column's measure, and its wide leading spaces the two lines like two paragraphs; the
    // wider gap after them shows that their own step is the leading. A heading or a
    // sentence's end keeps its line apart. Only the page's main column is measured against
    // a width of its own: a box or a form's cell is as wide as its lines.
    bool RunsOnInOneStyle(int i, int next) const
    {
        if (!m_domain.IsMainColumn()) {
            return false;
        }
        const FLOWING_LINE_DESC& d = *m_descs[static_cast<std::size_t>(i)];
        const FLOWING_LINE_DESC& nd = *m_descs[static_cast<std::size_t>(next)];
        std::size_t after = static_cast<std::size_t>(next) + 1;
        while (after < m_lines.size() && IsEmptyOrBlank(*m_lines[after].head)) {
            ++after;
        }
        const std::int64_t step = nd.baseline - d.baseline;
        if (after == m_lines.size() || step <= 0 ||
            std::int64_t{m_descs[after]->baseline - nd.baseline} * 100 <= step * kWiderGapPercent) {
            return false;
        }
        const PDFTextRun& above = *m_lines[static_cast<std::size_t>(i)].head;
        const PDFTextRun& below = *m_lines[static_cast<std::size_t>(next)].head;
        PDFTextRun* body = nullptr;
        if (below.IsBulletPrefix(&body) || below.IsNumberPrefix(&body)) {
            return false;
        }
        if (HasListPrefix(d) || HasListPrefix(nd) || std::abs(d.left - nd.left) > kIndentNoise ||
            nd.textRight > d.textRight ||
            std::int64_t{d.textRight - d.left} * 100 < std::int64_t{m_area.right - m_area.left} * kColumnSpanPercent) {
            return false;
        }
        const std::u16string end = LineEnd(above, 1);
        if (end.empty() || !lettercase::IsLetterOrDigit(end.back())) {
            return false;
        }
        for (const PDFTextRun* head : {&above, &below}) {
            for (const PDFTextRun* r = head; r != nullptr; r = r->NextRun()) {
                if (!r->IsBlank(false) && !r->text.empty() && (r->font != above.font || r->size != above.size)) {
                    return false;
                }
            }
        }
        return true;
    }

    // True when full line I stops in mid-sentence and line NEXT, no item of a list, goes
    // on with it in small letters.
    bool ContinuesSentence(int i, int next) const
    {
        const PDFTextRun& above = *m_lines[static_cast<std::size_t>(i)].head;
        const PDFTextRun& below = *m_lines[static_cast<std::size_t>(next)].head;
        PDFTextRun* body = nullptr;
        return !below.IsBulletPrefix(&body) && !below.IsNumberPrefix(&body) && GoesOnMidSentence(above, below) &&
               IsFull(i, next);
    }

    // Rows of a table set without rulings (a glyph chart's "Standard", "Small caps" rows):
    // each line holds cells a table's gap apart, and a cell of one starts where a cell of
    // the other does. Two rows that end at one right edge look like a paragraph's full
    // lines, but running text does not line up a word after a wide gap from line to line.
    bool RowsOfATable(int i, int next) const
    {
        const std::vector<std::int32_t> above = CellStarts(*m_lines[static_cast<std::size_t>(i)].head);
        if (above.empty()) {
            return false;
        }
        const std::vector<std::int32_t> below = CellStarts(*m_lines[static_cast<std::size_t>(next)].head);
        return std::ranges::any_of(below, [&](std::int32_t x) {
            return std::ranges::any_of(above, [x](std::int32_t a) { return std::abs(a - x) <= kCellAlignTolerance; });
        });
    }

    // True when line I has no text line right above it.
    bool OpensText(int i) const
    {
        return i == 0 || IsEmptyOrBlank(*m_lines[static_cast<std::size_t>(i - 1)].head);
    }

    // The column's measure: the widest right edge of its lines with text (blank lines end
    // nowhere). A page's main column may come with the running head above it or the foot
    // below it, which span all the page's columns: a first or last line far wider than
    // the column's typical line does not measure it, when the column shows a measure of
    // its own, its lines starting at one left edge and several ending at one right edge.
    // Ragged lines (an index's entries, lines set from the right) keep the widest line as
    // their measure, for none of them is full.
    std::int32_t ColumnRight() const
    {
        std::vector<std::size_t> text;  // the lines with text
        std::int32_t widest = INT32_MIN;
        for (std::size_t k = 0; k < m_lines.size(); ++k) {
            widest = std::max(widest, m_descs[k]->textRight);
            if (!IsEmptyOrBlank(*m_lines[k].head)) {
                text.push_back(k);
            }
        }
        if (text.empty()) {
            return widest;
        }
        const auto width = [&](std::size_t k) { return std::int64_t{m_descs[k]->textRight} - m_descs[k]->left; };
        std::span<const std::size_t> column(text);
        if (m_domain.IsMainColumn() && text.size() >= kColumnLines) {
            std::vector<std::int64_t> widths;
            for (const std::size_t k : text) {
                widths.push_back(width(k));
            }
            const auto middle = widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2);
            std::ranges::nth_element(widths, middle);
            const std::int64_t typical = *middle;
            if (width(column.front()) * 100 > typical * kSpanningPercent) {
                column = column.subspan(1);
            }
            if (width(column.back()) * 100 > typical * kSpanningPercent) {
                column = column.first(column.size() - 1);
            }
        }
        std::int32_t right = INT32_MIN;
        for (const std::size_t k : column) {
            right = std::max(right, m_descs[k]->textRight);
        }
        std::int32_t left = INT32_MAX;
        for (const std::size_t k : column) {
            left = std::min(left, m_descs[k]->left);
        }
        const auto reaching = std::ranges::count_if(
            column, [&](std::size_t k) { return m_descs[k]->textRight + kEdgeTolerance >= right; });
        const auto starting = std::ranges::count_if(
            column, [&](std::size_t k) { return m_descs[k]->left <= left + kEdgeTolerance; });
        if (column.size() < text.size() &&
            (reaching < kLinesAtTheEdge || starting * 2 < static_cast<std::ptrdiff_t>(column.size()))) {
            for (const std::size_t k : text) {
                right = std::max(right, m_descs[k]->textRight);
            }
        }
        return right;
    }

    // True when another line than I also reaches the column's right edge, so that the
    // edge is the column's measure and not only line I's own end.
    bool RightEdgeShared(int i) const
    {
        for (std::size_t k = 0; k < m_lines.size(); ++k) {
            if (static_cast<int>(k) != i && !IsEmptyOrBlank(*m_lines[k].head) &&
                m_descs[k]->textRight + kEdgeTolerance >= m_columnRight) {
                return true;
            }
        }
        return false;
    }

    // True when line I is full: the first word of line NEXT would not have fitted on it
    // before the column's widest right edge.
    bool IsFull(int i, int next) const
    {
        const FLOWING_LINE_DESC& d = *m_descs[static_cast<std::size_t>(i)];
        const LineMeasure above = MeasureLine(*m_lines[static_cast<std::size_t>(i)].head, &m_measures, m_kept);
        const LineMeasure below = MeasureLine(*m_lines[static_cast<std::size_t>(next)].head, &m_measures, m_kept);
        const std::int64_t free = std::int64_t{m_columnRight} - d.left - above.scaled - above.gap - above.tailBlank;
        return above.measured && below.firstWordMeasured && !WordFits(*m_lines[static_cast<std::size_t>(i)].head,
                                                                *m_lines[static_cast<std::size_t>(next)].head, free,
                                                                below.firstWord);
    }

    // Look-ahead: true when the paragraph must end before the next line X.
    bool EndsBefore(const tParagraph& candidate, int first, int count, const PDFTextRun& x) const
    {
        tParagraph withX = Make(first, count + 1);
        DetectAlignment(&withX, m_area, false, &m_measures, m_kept, m_flowing);
        if (count >= 3 && candidate.alignment == kParaJustified && withX.alignment == kParaRight) {
            return true;
        }
        if (candidate.alignment != kParaNone && withX.alignment == kParaNone) {
            return true;
        }
        PDFTextRun* body = nullptr;
        bool dashes = false;
        const int last = first + count - 1;
        if (x.IsBulletPrefix(&body) || (x.IsNumberPrefix(&body) && !RunsOnIntoNumber(last, last + 1))) {
            return true;
        }
        // A contents entry too long for one line goes on under the text after its number,
        // and only its last line has the leaders: that line is the entry's end, not an
        // entry of its own.
        PDFTextRun& above = *m_lines[static_cast<std::size_t>(last)].head;
        return x.HasLeader(&dashes) && (above.HasLeader(&dashes) || !HangingBody(last, last + 1));
    }

    void ResolveCandidates()
    {
        for (std::size_t i = 0; i < m_paras.size(); ++i) {
            tParagraph& p = m_paras[i].p;
            if (p.alignment == kParaJustifiedCandidate) {
                const bool neighbour = (i > 0 && m_paras[i - 1].p.alignment == kParaJustified) ||
                                       (i + 1 < m_paras.size() && m_paras[i + 1].p.alignment == kParaJustified);
                p.alignment = neighbour ? kParaJustified : kParaLeft;
            }
            if (m_useAreaEdges && p.alignment == kParaJustified && p.lineCount <= 2) {
                p.alignment = kParaLeft;
            }
        }
    }

    void CollectEdges()
    {
        const auto addUnique = [](std::vector<std::int32_t>& list, std::int32_t v) {
            if (std::find(list.begin(), list.end(), v) == list.end()) {
                list.push_back(v);
            }
        };
        if (m_useAreaEdges) {
            addUnique(m_lefts, m_area.left);
            addUnique(m_rights, m_area.right);
        }
        for (const Para& para : m_paras) {
            if (para.count >= 2 && para.p.alignment >= kParaLeft && para.p.alignment <= kParaJustifiedCandidate) {
                addUnique(m_lefts, para.p.left);
                addUnique(m_rights, para.p.right);
            }
        }
        std::sort(m_lefts.begin(), m_lefts.end());
        std::sort(m_rights.begin(), m_rights.end());
        for (auto r = m_rights.rbegin(); r != m_rights.rend(); ++r) {
            for (const std::int32_t l : m_lefts) {
                if (l < *r) {
                    m_pairs.push_back({l, *r});
                }
            }
        }
    }

    const Para* Neighbour(std::size_t i, int direction) const
    {
        for (auto k = static_cast<std::ptrdiff_t>(i) + direction;
             k >= 0 && k < static_cast<std::ptrdiff_t>(m_paras.size()); k += direction) {
            if (!m_paras[static_cast<std::size_t>(k)].blankLine) {
                return &m_paras[static_cast<std::size_t>(k)];
            }
        }
        return nullptr;
    }

    std::int32_t LeftScore(const Para& para, std::size_t i, std::int32_t r, std::int32_t slack) const
    {
        std::int64_t score = std::int64_t{slack} - kLeftScoreBase;
        for (const Para& other : m_paras) {
            if (!other.blankLine && other.p.right == r) {
                score += kLeftScoreBase;
            }
        }
        for (const Para* n : {Neighbour(i, -1), Neighbour(i, 1)}) {
            if (n != nullptr && n->p.alignment == kParaLeft && std::abs(n->p.right - r) <= kNeighbourEdge) {
                score += m_domain.GetPageWidth() / 2 - std::abs(n->p.right - r) * 50;
            }
        }
        (void)para;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(score, INT32_MIN, INT32_MAX));
    }

    void Place(std::size_t i)
    {
        Para& para = m_paras[i];
        tParagraph& p = para.p;
        const Para* prev = Neighbour(i, -1);
        const Para* next = Neighbour(i, 1);
        if (para.blankLine) {
            if (prev == nullptr && next == nullptr) {
                return;
            }
            const std::int32_t l = std::min(prev ? prev->p.left : INT32_MAX, next ? next->p.left : INT32_MAX);
            const std::int32_t r = std::max(prev ? prev->p.right : INT32_MIN, next ? next->p.right : INT32_MIN);
            p.left = l;
            p.right = r;
            FLOWING_LINE_DESC& d = *m_descs[static_cast<std::size_t>(para.first)];
            d.left = l;
            d.right = r;
            return;
        }
        const FLOWING_LINE_DESC& firstLine = *p.lines[0];
        std::int32_t best = 0;
        std::optional<std::pair<std::int32_t, std::int32_t>> chosen;
        for (const auto& [l, r] : m_pairs) {
            if (l > p.left || r < p.right) {
                continue;
            }
            tParagraph candidate = p;
            candidate.left = l;
            candidate.right = r;
            DetectAlignment(&candidate, m_area, true, &m_measures, m_kept, m_flowing);
            const std::int32_t a = candidate.alignment;
            const std::int32_t slack = (r - l) - (p.right - p.left);
            std::int32_t score = 0;
            const bool leftOk = (p.lineCount == 1 || l == p.left) &&
                                !(HasListPrefix(firstLine) && firstLine.left < firstLine.bodyLeft && l != p.left);
            switch (p.alignment) {
                case kParaLeft:
                    if (a == kParaLeft && leftOk) {
                        score = LeftScore(para, i, r, slack);
                    } else if (a == kParaRight) {
                        score = slack;
                    } else if (a == kParaCentred && p.lineCount == 1) {
                        score = slack * 4;
                    }
                    break;
                case kParaCentred:
                    score = a == kParaCentred && p.lineCount == 1 ? slack : 0;
                    break;
                case kParaRight:
                    score = a == kParaRight && r == p.right ? slack : 0;
                    break;
                case kParaJustified:
                    if (a == kParaJustified && l == p.left && p.right + kNeighbourEdge >= r) {
                        score = slack;
                    } else if (a == kParaLeft && p.lineCount == 2 && l == p.left) {
                        score = LeftScore(para, i, r, slack);
                    }
                    break;
                default:
                    break;
            }
            if (score > best) {
                best = score;
                chosen = std::make_pair(l, r);
            }
        }
        if (chosen) {
            p.left = chosen->first;
            p.right = chosen->second;
            DetectAlignment(&p, m_area, true, &m_measures, m_kept, m_flowing);
        }
    }

    // Runs of each line of a paragraph, taken before the lines are joined, into m_lineRuns.
    void TakeRunsOf(const Para& para)
    {
        m_lineRuns.Clear();
        for (int k = 0; k < para.count; ++k) {
            m_lineRuns.starts.push_back(m_lineRuns.runs.size());
            for (PDFTextRun* r = m_lines[static_cast<std::size_t>(para.first + k)].head; r != nullptr; r = r->NextRun()) {
                m_lineRuns.runs.push_back(r);
            }
        }
        m_lineRuns.starts.push_back(m_lineRuns.runs.size());
    }

    // Moves each run of the paragraph's lines, as m_lineRuns holds them, to its line's baseline.
    void ShiftBaselines(const Para& para) const
    {
        for (int k = 0; k < para.count; ++k) {
            const FLOWING_LINE_DESC& d = *m_descs[static_cast<std::size_t>(para.first + k)];
            const std::int32_t reference = m_flowing ? d.layoutBaseline : d.referenceY;
            for (PDFTextRun* r : m_lineRuns.Line(static_cast<std::size_t>(k))) {
                r->baselineShift = (reference - r->originY) / 10;
            }
        }
    }

    void Write(Para& para)
    {
        tParagraph& p = para.p;
        if (para.blankLine || p.alignment == kParaNone) {
            return;
        }
        const int n = para.count;
        FLOWING_LINE_DESC& first = *p.lines[0];
        FLOWING_LINE_DESC& last = *p.lines[n - 1];
        first.alignment = p.alignment - 1;
        std::int32_t firstIndent = first.left - p.left;
        std::int32_t leftIndent = p.left - m_area.left;
        std::int32_t rightIndent = m_area.right - p.right - 1;
        const bool right = p.alignment == kParaRight;
        if (p.alignment == kParaCentred || (right && firstIndent > 0)) {
            firstIndent = 0;
        }
        if (m_useAreaEdges && n == 1) {
            if (p.alignment == kParaLeft) {
                rightIndent = 0;
            } else if (p.alignment == kParaCentred) {
                leftIndent = rightIndent = 0;
            } else if (right) {
                leftIndent = 0;
            }
        }
        if (rightIndent < 0) {
            rightIndent = 0;
        } else if (!right) {
            rightIndent = TrimIndent(rightIndent);
        }
        if (leftIndent < 0) {
            leftIndent = 0;
        } else if (right) {
            leftIndent = TrimIndent(leftIndent);
        }
        first.firstLineIndent = firstIndent;
        first.leftIndent = leftIndent;
        first.rightIndent = rightIndent;
        if (m_flowing) {
            FitJustifiedLines(p, m_kept);
        }
        TakeRunsOf(para);
        const std::int32_t pitch = (last.bottom - first.top) / n;
        for (int k = 0; k < n; ++k) {
            p.lines[k]->referenceY = first.top + pitch * 4 / 5 + k * pitch;
        }
        if (n > 1) {
            first.lineSpacing = pitch;
            first.spaceAfter = last.spaceAfter + (last.bottom - first.top) - pitch * n;
            first.bottom = first.top + pitch * n;
            first.join = last.join;
            JoinLines(para);
        } else {
            PDFTextRun* tail = m_lines[static_cast<std::size_t>(para.first)].head->GetChainTail();
            if (tail->text == u"\u00A0") {
                tail->text = u" ";
            }
        }
        ShiftBaselines(para);
        first.left = std::min(p.left, p.left + firstIndent);
        first.top = p.top;
        first.right = p.right;
    }

    void JoinLines(const Para& para)
    {
        // The joined chain's tail is followed line by line, not searched from its head.
        PDFTextRun* joinedTail = m_lines[static_cast<std::size_t>(para.first)].head->GetChainTail();
        for (int k = 1; k < para.count; ++k) {
            joinedTail = JoinLine(joinedTail, m_lines[static_cast<std::size_t>(para.first + k)].head);
        }
    }

    // Links the line from NEXTHEAD after TAIL, a blank between them unless TAIL breaks
    // there already; returns the joined chain's tail.
    PDFTextRun* JoinLine(PDFTextRun* tail, PDFTextRun* nextHead)
    {
        if (tail->HasBreakChar()) {
            if (tail->text == u"-" && m_flowing && BreaksWord(*tail, *nextHead)) {
                tail->text = u"\u00AD";
            }
            tail->LinkNext(nextHead);
        } else if (tail->text == u"\u00A0") {
            tail->text = u" ";
            tail->LinkNext(nextHead);
        } else {
            std::unique_ptr<PDFTextRun> blank = tail->AppendSpace(nextHead);
            if (blank != nullptr) {
                (void)m_domain.AddObject(std::move(blank));
            }
            if (nextHead->prev == nullptr) {
                tail->GetChainTail()->LinkNext(nextHead);
            }
        }
        return nextHead->prev != nullptr ? nextHead->GetChainTail() : tail->GetChainTail();
    }

    // A row of a table without rulings whose cell holds two or more lines (a glyph chart's
    // samples wrapped at the cell's edge, the rows told apart by shading only): the row's
    // line holds the cell's first line, the cells beside it a table's gap apart, and the
    // cell's other lines stand alone below it, where the cell starts, in the cell's size
    // and short of the next cell. Read as lines, the cell's first line went with its
    // neighbours and its other lines apart; the cell is one paragraph of all its lines,
    // and the cells beside it, which hold one line each, are paragraphs of their own.
    void SplitRowAtCell(const Para& row, const Para& below)
    {
        if (row.count != 1 || below.count < 1 || below.first != row.first + 1 || row.blankLine ||
            below.blankLine || row.p.alignment == kParaNone || below.p.alignment == kParaNone) {
            return;
        }
        PDFTextRun* head = m_lines[static_cast<std::size_t>(row.first)].head;
        PDFTextRun* next = m_lines[static_cast<std::size_t>(below.first)].head;
        if (head->prev != nullptr || next->prev != nullptr || head->lineDesc == nullptr ||
            next->lineDesc == nullptr || IsEmptyOrBlank(*next) || HasTabGap(*next, kCellGapFactor)) {
            return;
        }
        const std::vector<RowCell> cells = CellsOf(*head);
        const auto at = std::ranges::find_if(cells.begin() + 1, cells.end(), [&](const RowCell& c) {
            return std::abs(c.first->originX - next->originX) <= kCellAlignTolerance;
        });
        if (at == cells.end()) {
            return;
        }
        // A line under a row's last cell may as well be the first line of the next row,
        // whose name stands lower, centred on its lines ("Color of the axis" over "Whether
        // to draw the axis"). It is the cell's own only when the cell's words go on in it:
        // the cell stops on a letter or digit and the line starts in small letters
        // ("Feature" over "setting"), no wider than the row (tested below).
        const RowCell* after = at + 1 != cells.end() ? &*(at + 1) : nullptr;
        if (after == nullptr) {
            const std::u16string end = LineEnd(*head, 1);
            const std::u16string start = WordFrom(*next);
            if (end.empty() || !lettercase::IsLetterOrDigit(end.back()) || start.empty() ||
                !lettercase::IsLowerCaseLetter(start.front())) {
                return;
            }
        }
        const RowCell cell = *at;
        // Code is set line by line in a typewriter face, its comments a few blanks after
        // the code: each line of a listing stays a line.
        for (const PDFTextRun* r : std::array<const PDFTextRun*, 2>{cell.first, next}) {
            if (r->font != nullptr && r->font->IsFixedPitch()) {
                return;
            }
        }
        FLOWING_LINE_DESC& d = *head->lineDesc;
        const FLOWING_LINE_DESC& nd = *next->lineDesc;
        const std::int32_t step = nd.baseline - d.baseline;
        if (next->size != cell.first->size || step <= 0 || step > 2 * cell.first->size) {
            return;
        }
        // Every line of the cell's rest starts where the cell does and stops short of the
        // next cell (or, under the last cell, of the row's end).
        for (int k = 0; k < below.count; ++k) {
            const FLOWING_LINE_DESC& line = *m_descs[static_cast<std::size_t>(below.first + k)];
            if (std::abs(m_lines[static_cast<std::size_t>(below.first + k)].head->originX - cell.first->originX) >
                    kCellAlignTolerance ||
                (after != nullptr ? line.textRight >= after->first->originX
                                  : line.textRight > d.textRight + kEdgeTolerance)) {
                return;
            }
        }
        // Each cell is written where its first run stands in the list.
        for (std::size_t k = 1; k < cells.size(); ++k) {
            if (IndexOf(cells[k - 1].first) >= IndexOf(cells[k].first)) {
                return;
            }
        }
        const FLOWING_LINE_DESC rowLine = d;
        // The gaps go: each cell ends at its last run with text.
        for (std::size_t k = 1; k < cells.size(); ++k) {
            PDFTextRun* r = cells[k].gap;
            while (r != nullptr && r != cells[k].first) {
                PDFTextRun* following = r->NextRun();
                r->SetDeleted();
                r = following;
            }
        }
        const int lines = below.count + 1;
        const std::int32_t pitch = (nd.bottom - rowLine.top) / lines;
        const std::int32_t rowSpaceAfter = nd.spaceAfter;
        // The row's first cell keeps the row's indents.
        SetCellLine(d, *head, d.left, rowLine.top, rowLine.bottom);
        d.firstLineIndent = rowLine.firstLineIndent;
        d.leftIndent = rowLine.leftIndent;
        d.spaceAfter = 0;
        // Every other cell is a line of its own; the wrapped cell takes its second line.
        for (std::size_t k = 1; k < cells.size(); ++k) {
            PDFTextRun* first = cells[k].first;
            PDFTextRun* tail = first->GetChainTail();
            FLOWING_LINE_DESC& cd = *(first->lineDesc = std::make_unique<FLOWING_LINE_DESC>(rowLine));
            cd.head = first;
            cd.spaceBefore = 0;
            cd.spaceAfter = k + 1 == cells.size() ? rowSpaceAfter : 0;
            if (first != cell.first) {
                SetCellLine(cd, *first, first->originX, rowLine.top, rowLine.bottom);
                continue;
            }
            (void)JoinLine(tail, next);
            SetCellLine(cd, *first, first->originX, rowLine.top, rowLine.top + lines * pitch);
            cd.lineSpacing = pitch;
            cd.referenceY = rowLine.top + pitch * 4 / 5;
        }
    }

    // A cell of a row as a left-aligned line of its own, from LEFT to its text's end.
    void SetCellLine(FLOWING_LINE_DESC& d, const PDFTextRun& first, std::int32_t left, std::int32_t top,
                     std::int32_t bottom) const
    {
        d.left = d.bodyLeft = left;
        d.textRight = d.right = TextEnd(first);
        d.top = top;
        d.bottom = bottom;
        d.alignment = kParaLeft - 1;
        d.firstLineIndent = 0;
        d.leftIndent = std::max(0, left - m_area.left);
        d.rightIndent = RightIndentOf(d.right);
    }

    // The right indent Write gives a left-aligned paragraph ending at RIGHT.
    std::int32_t RightIndentOf(std::int32_t right) const
    {
        return TrimIndent(m_area.right - right - 1);
    }

    int IndexOf(const PDFObject* object) const
    {
        for (int i = 0; i < m_domain.GetCount(); ++i) {
            if (m_domain.GetObject(i) == object) {
                return i;
            }
        }
        return -1;
    }

    void AlignToBaselineGrid()
    {
        for (std::size_t i = 1; i + 1 < m_paras.size(); ++i) {
            Para& para = m_paras[i];
            const int n = para.count;
            // Only paragraphs whose lines were joined: a line box spanning separate lines
            // would overlap them.
            if (n < 2 || para.blankLine || para.p.alignment == kParaNone) {
                continue;
            }
            FLOWING_LINE_DESC& first = *para.p.lines[0];
            FLOWING_LINE_DESC& before = *m_paras[i - 1].p.lines[0];
            FLOWING_LINE_DESC& after = *m_paras[i + 1].p.lines[0];
            const std::int32_t hb = before.bottom;
            const std::int32_t it = after.top;
            const std::int32_t k = (para.p.lines[n - 1]->baseline - first.baseline) / (n - 1);
            const std::int32_t b = k * 4 / 5;
            const std::int32_t top = first.baseline - b;
            const std::int32_t bottom = top + n * k;
            if (top < hb || bottom > it) {
                continue;
            }
            first.top = top;
            first.bottom = bottom;
            first.lineSpacing = k;
            first.spaceBefore = 0;
            first.spaceAfter = it - bottom - 1;
            before.spaceAfter = top - hb;
            after.spaceBefore = 0;
            for (int line = 0; line < n; ++line) {
                para.p.lines[line]->referenceY = top + b + line * k;
            }
            // The runs are one chain now; each still knows its line by its baseline.
            m_lineRuns.Clear();
            PDFTextRun* r = m_lines[static_cast<std::size_t>(para.first)].head;
            for (int line = 0; line < n; ++line) {
                m_lineRuns.starts.push_back(m_lineRuns.runs.size());
                PDFTextRun* stop = line + 1 < n ? m_lines[static_cast<std::size_t>(para.first + line + 1)].head : nullptr;
                for (; r != nullptr && r != stop; r = r->NextRun()) {
                    m_lineRuns.runs.push_back(r);
                }
            }
            m_lineRuns.starts.push_back(m_lineRuns.runs.size());
            ShiftBaselines(para);
        }
    }

    PDFObjectDomain& m_domain;
    TwipsRect m_area;
    bool m_useAreaEdges;
    bool m_flowing;
    std::vector<Line> m_lines;
    std::vector<FLOWING_LINE_DESC*> m_descs;
    std::int32_t m_columnRight = INT32_MIN;  // the column's measure (ColumnRight)
    mutable LineMeasureCache m_measures;  // valid while grouping and placing read the lines unchanged
    RunWidths* m_kept;                    // the line layout's widths, when it ran just before
    std::vector<Para> m_paras;
    std::vector<std::int32_t> m_lefts;
    std::vector<std::int32_t> m_rights;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_pairs;
    LineRuns m_lineRuns;  // one paragraph's at a time; the storage serves them all
};

}  // namespace

LineAlignment ClassifyLineAlignment(const FLOWING_LINE_DESC& line, const TwipsRect& box)
{
    LineAlignment a;
    a.left = line.left - box.left <= kEdgeTolerance;
    a.right = box.right - line.textRight <= kEdgeTolerance;
    const std::int32_t width = box.right - box.left;
    if (!a.left && !a.right && width > 0) {
        const std::int32_t diff = std::abs((line.left - box.left) - (box.right - line.textRight));
        a.centred = diff <= kEdgeTolerance && std::int64_t{diff} * 100 / width <= kCentreTolerancePercent;
    }
    return a;
}

namespace {

// The measures of one line's chain, from the cache when it has them.
LineMeasure MeasureLine(PDFTextRun& head, LineMeasureCache* cache, RunWidths* kept)
{
    if (cache != nullptr) {
        if (const auto it = cache->find(&head); it != cache->end()) {
            return it->second;
        }
    }
    LineMeasure m;
    std::int32_t negative = 0;
    m.measured = head.MeasureChain(&m.gap, &negative, nullptr, &m.scaled, kept) >= 0;
    m.firstWordMeasured = head.MeasureFirstWord(&m.firstWord, kept);
    const PDFTextRun* tail = head.GetChainTail();
    m.tailBlank = !tail->HasBreakChar() && tail->text != u"\u00A0" ? tail->spaceWidth : 0;
    if (cache != nullptr) {
        (*cache)[&head] = m;
    }
    return m;
}

// Ragged lines are not always filled word by word (a typesetter's ragged zone leaves room
// a short word would fit in), so in a book, whose reader wraps the text anew, a word that
// would have fitted does not part two lines of running text when the upper stops on a
// lower-case word or a comma and the lower goes on in lower case: a sentence does not end
// there, nor does a heading, and a list item or a table's row would not start so. Pages
// laid out again (DOC, RTF) keep such lines apart, or the word would move up a line.
bool GoesOnMidSentence(const PDFTextRun& above, const PDFTextRun& below)
{
    if (CountWords(above) < kMinLeadingWords || CountWords(below) < kMinLeadingWords || HasTabGap(above) ||
        HasTabGap(below)) {
        return false;
    }
    bool dashes = false;
    if (above.HasLeader(&dashes) || below.HasLeader(&dashes)) {
        return false;
    }
    // Code and commands are set line by line in a typewriter face.
    for (const PDFTextRun* head : {&above, &below}) {
        for (const PDFTextRun* r = head; r != nullptr; r = r->NextRun()) {
            if (r->font != nullptr && r->font->IsFixedPitch()) {
                return false;
            }
        }
    }
    const PDFTextRun* tail = &above;
    while (tail->NextRun() != nullptr) {
        tail = tail->NextRun();
    }
    while (tail != nullptr && (tail->text.empty() || tail->IsBlank(true))) {
        tail = tail->PrevRun();
    }
    const std::u16string after = WordFrom(below);
    if (tail == nullptr || after.empty()) {
        return false;
    }
    const char16_t last = tail->text.back();
    return (lettercase::IsLowerCaseLetter(last) || last == u',') && lettercase::IsLowerCaseLetter(after.front());
}

}  // namespace

void DetectAlignment(tParagraph* p, const TwipsRect& area, bool keepBox, LineMeasureCache* cache, RunWidths* kept,
                     bool reflowed)
{
    const int n = p->lineCount;
    if (n <= 0) {
        return;
    }
    const FLOWING_LINE_DESC& first = *p->lines[0];
    const FLOWING_LINE_DESC& last = *p->lines[n - 1];
    p->alignment = kParaNone;
    if (!keepBox) {
        p->top = first.top;
        p->bottom = last.bottom;
        p->left = first.bodyLeft;
        p->right = first.textRight;
        if (n == 1) {
            if (!HasListPrefix(first)) {
                p->left = std::min(p->left, area.left);
                p->right = std::max(p->right, area.right);
            }
        } else {
            for (int k = 1; k < n; ++k) {
                p->left = std::min(p->left, p->lines[k]->left);
                p->right = std::max(p->right, p->lines[k]->textRight);
            }
        }
    }
    const TwipsRect box{p->left, p->top, p->right, p->bottom};
    int lefts = 0, rights = 0, centred = 0, both = 0;
    LineAlignment firstA, lastA;
    for (int k = 0; k < n; ++k) {
        LineAlignment a = ClassifyLineAlignment(*p->lines[k], box);
        bool dashes = false;
        if (a.centred && p->lines[k]->head != nullptr && p->lines[k]->head->HasLeader(&dashes)) {
            a.centred = false;
        }
        lefts += a.left ? 1 : 0;
        rights += a.right ? 1 : 0;
        centred += a.centred ? 1 : 0;
        both += a.left && a.right ? 1 : 0;
        if (k == 0) {
            firstA = a;
        }
        if (k == n - 1) {
            lastA = a;
        }
    }
    std::int32_t code = kParaNone;
    if (both == n) {
        code = kParaJustified;
    } else if (centred == n) {
        code = kParaCentred;
    } else if (rights == n && lefts == 0) {
        code = kParaRight;
    } else if (lefts == n) {
        code = kParaLeft;
    }
    const bool indentedFirst = firstA.right && !firstA.left;
    const bool shortLast = lastA.left && !lastA.right;
    if (n >= 2 && (code == kParaNone || code == kParaLeft || code == kParaRight)) {
        if (both == n - 1 && (indentedFirst || shortLast)) {
            code = kParaJustified;
        } else if (n >= 3 && both == n - 2 && indentedFirst && shortLast) {
            code = kParaJustified;
        } else if (n == 2 && indentedFirst && lastA.left) {
            code = kParaJustifiedCandidate;
        }
    }
    if (code == kParaNone && (n == 1 || (lefts - (firstA.left ? 1 : 0) == n - 1 && !firstA.left))) {
        code = kParaLeft;
    }
    if (HasListPrefix(first) && code != kParaNone && code != kParaJustified) {
        code = kParaLeft;
    }
    if (n == 1 && code == kParaJustified) {
        code = kParaJustifiedCandidate;
    }
    if (n >= 2 && code != kParaNone) {
        for (int k = 1; k < n && code != kParaNone; ++k) {
            const FLOWING_LINE_DESC& above = *p->lines[k - 1];
            std::int32_t free = p->right - p->left;
            if (k == 1 && (code == kParaLeft || code == kParaJustified || code == kParaJustifiedCandidate)) {
                free = p->right - first.left;
            }
            if (above.head == nullptr) {
                code = kParaNone;
                break;
            }
            const LineMeasure aboveMeasure = MeasureLine(*above.head, cache, kept);
            if (!aboveMeasure.measured) {
                code = kParaNone;
                break;
            }
            free -= aboveMeasure.scaled + aboveMeasure.gap + aboveMeasure.tailBlank;
            PDFTextRun* below = p->lines[k]->head;
            if (below == nullptr) {
                code = kParaNone;
                break;
            }
            const LineMeasure belowMeasure = MeasureLine(*below, cache, kept);
            if (!belowMeasure.firstWordMeasured ||
                (WordFits(*above.head, *below, free, belowMeasure.firstWord) &&
                 !(reflowed && GoesOnMidSentence(*above.head, *below)))) {
                code = kParaNone;
            }
        }
    }
    p->alignment = code;
}

void FitJustifiedLines(const tParagraph& p, RunWidths* kept)
{
    if (p.alignment != kParaLeft && p.alignment != kParaJustified) {
        return;
    }
    for (int k = 0; k < p.lineCount; ++k) {
        PDFTextRun* head = p.lines[k]->head;
        if (head == nullptr) {
            continue;
        }
        const std::int32_t avail = p.right - p.lines[k]->left;
        std::int32_t gap = 0, negative = 0;
        const std::int32_t width = head->MeasureChain(&gap, &negative, nullptr, nullptr, kept);
        if (width < 0) {
            continue;
        }
        const std::int32_t w = width + gap;
        const std::int32_t over = std::max(0, w - avail);
        if (over > avail / 50 || avail < w - head->GetExtraGap()) {
            continue;
        }
        bool scalesFit = true;
        for (PDFTextRun* r = head; r != nullptr; r = r->NextRun()) {
            const std::int32_t scale = r->GetHorizontalScale();
            scalesFit = scalesFit && scale >= kMinFitScale && scale <= 100;
        }
        if (!scalesFit) {
            continue;
        }
        std::int32_t amount = -over;
        head->DistributeGap(&amount);
        for (PDFTextRun* r = head; r != nullptr; r = r->NextRun()) {
            r->horizontalScale = 100;
        }
    }
}

void BuildParagraphs(PDFObjectDomain& domain, const TwipsRect& area, bool useAreaEdges, LineLayoutMemo* memo)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFTable) {
            static_cast<PDFTable*>(o)->BuildCellParagraphs();
        } else if (IsLive(o) && o->GetType() == kPDFObjectDomain) {
            BuildParagraphs(*static_cast<PDFObjectDomain*>(o), area, false, memo);
        }
    }
    // The line layout asked first; since then only the runs' spacing, scale and baseline
    // shift and the sub-domains' own lines have changed, none of which the test reads.
    std::optional<bool> known;
    if (memo != nullptr) {
        if (const auto found = memo->columns.find(&domain); found != memo->columns.end()) {
            known = found->second;
        }
    }
    if (!(known ? *known : IsTextColumn(domain)) || domain.GetDocumentKind() == kDocumentExcel) {
        return;
    }
    TwipsRect work = area;
    if (!domain.IsMainColumn()) {
        work = GetInnerBox(domain);
        if (domain.IsFramed()) {
            work = {work.left + domain.paddingLeft, work.top + domain.paddingTop, work.right - domain.paddingRight,
                    work.bottom - domain.paddingBottom};
        }
    }
    ParagraphBuilder builder(domain, work, useAreaEdges, memo != nullptr ? &memo->widths : nullptr);
    if (builder.CollectLines()) {
        builder.Run();
    }
}

}  // namespace layout
