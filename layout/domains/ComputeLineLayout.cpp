// Line layout. A line is cut into segments that the writers set independently:
//
//   "Chapter 3" | " . . . . . . . ." | "47"
//    word         dot leader           number
//
// and each segment is fitted to its span on the page, by the gaps between its words when
// they can take the difference (factor 0.5 to 2.5) and by a horizontal scale otherwise.

#include "layout/domains/ComputeLineLayout.h"

#include "layout/domains/ColumnPasses.h"
#include "layout/domains/FlowingLines.h"
#include "layout/domains/LineLayoutMemo.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/PDFTable.h"
#include "layout/domains/RunGeometry.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace layout {
namespace {

// Indents up to this are noise; larger ones lose it (twips).
constexpr std::int32_t kIndentNoise = 4;
constexpr std::int32_t kIndentTrim = 5;
// A blank whose extra spacing reaches this many space widths is a tab stop.
constexpr std::int32_t kTabGapFactor = 2;
// Gaps may stretch up to this factor (less when a run already has negative spacing).
constexpr double kMaxGapFactor = 2.5;
constexpr double kMinGapFactor = 0.5;
// A difference up to this many twips (line too wide) goes into the last run's spacing.
constexpr std::int32_t kTailAbsorb = 5;
// A difference below this share of the span (percent) is spread over the gaps.
constexpr std::int32_t kSpreadPercent = 3;
constexpr char16_t kArabicComma = 0x060C;

// The text compared in place: the segment walks ask this of nearly every run.
bool IsDot(const PDFTextRun& r) { return r.text.size() == 1 && r.text[0] == u'.'; }

bool IsTabGap(const PDFTextRun& r) { return r.IsBlank() && r.extraSpacing >= kTabGapFactor * r.spaceWidth; }

// Only the space between words stretches or shrinks to fit a segment: a blank, or a gap of
// half a space or more that the producer left without one. The small gaps inside a word
// (kerning, glyph-by-glyph placement) keep their size; widened, they read as word breaks
// ("descri pti ve"), and a font drawn smaller than the original is made up by scaling.
bool IsWordGap(const PDFTextRun& r)
{
    return r.IsBlank(true) || (r.spaceWidth > 0 && 2 * r.extraSpacing >= r.spaceWidth);
}

bool StartsLeader(const PDFTextRun& r)
{
    const PDFTextRun* n = r.NextRun();
    return IsDot(r) && n != nullptr && (IsDot(*n) || n->IsBlank());
}

// A letter placed on its own whose gap to the next letter of its word is tracking: a
// single-character run, not blank, with a gap of zero or more below half its space (a
// run of unknown space width could hide a word break in its gap), before another letter.
// A hyphen or dash keeps its gap: it is where the word processor may break the line, and
// a long link broken at its hyphens on the page (a reference list's URL) breaks there
// again only while the hyphens stand apart.
bool IsTrackedLetter(const PDFTextRun& r)
{
    // The field tests first: most runs fail one of them, before any character is read.
    const PDFTextRun* n = r.NextRun();
    return r.text.size() == 1 && r.spaceWidth > 0 && r.extraSpacing >= 0 && n != nullptr && !r.IsBlank(true) &&
           !r.HasBreakChar() && !IsWordGap(r) && !n->IsBlank(true);
}

// Two letters a word processor would set alike but for their spacing: letters of another
// face, size or style are a portion apart whatever their spacing, and a gap shared across
// that boundary only moves it (the kern after a large capital of a small-capitals word
// widened into a word break, "B ASICS").
bool SameLook(const PDFTextRun& a, const PDFTextRun& b)
{
    return a.font == b.font && a.size == b.size && a.textColor == b.textColor && a.underline == b.underline &&
           a.subscript == b.subscript && a.superscript == b.superscript && a.bold == b.bold && a.italic == b.italic &&
           a.smallCaps == b.smallCaps && a.linkTarget == b.linkTarget;
}

// A word set glyph by glyph (letter-spaced text of a drawing, an office program's
// device-rounded placement) has gaps that differ by a twip or two from letter to letter.
// Written as they are, every letter is a portion of its own, and a word processor places
// each portion anew (LibreOffice rounds its start and its glyphs' advances), which widens
// a gap by up to a quarter of a point: on small type, and with the font written a
// half-point size below the page's, that reads as a word break ("bool ean"). The word's
// letters share its tracking evenly instead, the odd twips after its last letters: the
// word keeps its width, no gap grows beyond the word's widest, and each stretch of
// letters alike is at most two portions.
void EvenTracking(PDFTextRun* s)
{
    // Whether the run the walk stands on is a tracked letter, when the stretch before it
    // has already asked: the sharing below edits only the runs before it, and the answer
    // reads only the run and the one after it.
    std::optional<bool> asked;
    for (PDFTextRun* first = s; first != nullptr;) {
        const bool tracked = asked ? *asked : IsTrackedLetter(*first);
        asked.reset();
        if (!tracked) {
            first = first->NextRun();
            continue;
        }
        // The first letter is known tracked, and alike itself.
        std::int64_t total = first->extraSpacing;
        std::int64_t count = 1;
        PDFTextRun* end = first->NextRun();
        for (; end != nullptr; end = end->NextRun()) {
            const bool letter = IsTrackedLetter(*end);
            if (!letter || !SameLook(*first, *end)) {
                asked = letter;
                break;
            }
            total += end->extraSpacing;
            ++count;
        }
        // Each gap is below half a space, so the share fits the spacing's type.
        const auto even = static_cast<std::int32_t>(total / count);
        const std::int64_t plain = count - total % count;
        std::int64_t index = 0;
        for (PDFTextRun* u = first; u != end; u = u->NextRun(), ++index) {
            u->extraSpacing = index < plain ? even : even + 1;
        }
        first = end;
    }
}

// The run that starts the segment after the one starting at s; null: the rest of the line.
PDFTextRun* SegmentEnd(PDFTextRun* s, bool rtl)
{
    if (IsDot(*s)) {
        for (PDFTextRun* h = s->NextRun(); h != nullptr; h = h->NextRun()) {
            if (!IsDot(*h) && !h->IsBlank()) {
                return h;
            }
        }
        return nullptr;
    }
    for (PDFTextRun* h = s; h != nullptr; h = h->NextRun()) {
        const bool cut = IsTabGap(*h) || StartsLeader(*h) ||
                         (rtl && (h->IsBlank() || (h->text.size() == 1 && h->text[0] == kArabicComma)));
        if (cut) {
            return h == s ? s->NextRun() : h;
        }
        if (h != s && h->font != s->font) {
            return h;
        }
    }
    return nullptr;
}

// The gaps of a chain as MeasureChain sums them (all of them, and the negative ones), for
// a chain that measured: spreading a gap changes only the runs' spacing, so the chain's
// measured width stays what it was and only the gaps need summing again.
void SumGaps(const PDFTextRun* s, std::int32_t* total, std::int32_t* negative)
{
    constexpr int kMaxChainLength = 1000000;  // as far as MeasureChain follows a chain
    *total = 0;
    *negative = 0;
    int count = 0;
    for (const PDFTextRun* u = s; u != nullptr && count < kMaxChainLength; u = u->NextRun(), ++count) {
        *total += u->extraSpacing;
        if (u->extraSpacing < 0) {
            *negative += u->extraSpacing;
        }
    }
}

// The left side of the glyph box GetChainBounds gives for the chain from s to its tail t,
// without the walk for the top and bottom it works out as well: a horizontal chain starts
// at its head's origin, unless it is no wider than nothing, where the runs' metrics boxes
// decide.
std::int32_t ChainLeft(const PDFTextRun& s, const PDFTextRun& t)
{
    if (s.direction != kTextHorizontal) {
        TwipsRect glyphs{};
        s.GetChainBounds(&glyphs.left, &glyphs.top, &glyphs.right, &glyphs.bottom, false);
        return glyphs.left;
    }
    std::int32_t left = s.originX;
    if (left == t.originX + std::abs(t.quad[1].x - t.quad[0].x)) {
        for (const PDFTextRun* r = &s; r != nullptr; r = r->NextRun()) {
            if (r->hasMetricsBox != 0) {
                for (const TwipsPoint& p : r->metricsBox.ToQuad()) {
                    left = std::min(left, p.x);
                }
            }
        }
    }
    return left;
}

// Lays out the segment from s to the end of its chain (e: the run after it on the line, if
// any) and returns the segment's last run: fitting edits only the runs' spacing, scale and
// baseline shift, never a link, so the tail found first is the tail after.
PDFTextRun* LayOutSegment(PDFTextRun* s, PDFTextRun* e, const FLOWING_LINE_DESC& d, std::int32_t alignment, bool rtl,
                          RunWidths* kept)
{
    PDFTextRun* t = s->GetChainTail();
    const std::int32_t start = std::max(ChainLeft(*s, *t), d.left);
    const std::int32_t end = std::min(e != nullptr ? e->originX : t->originX + Len(*t), d.textRight);
    const std::int32_t avail = end - start - 1;
    double limit = kMaxGapFactor;

    for (PDFTextRun* u = s; u != nullptr; u = u->NextRun()) {
        const PDFTextRun* after = u->NextRun() != nullptr ? u->NextRun() : e;
        const std::int32_t spanEnd = std::min(after != nullptr ? after->originX : u->originX + Len(*u), d.textRight);
        const std::int32_t span = spanEnd - std::max(u->originX, d.left);
        const std::int32_t gap = u->extraSpacing;
        if (gap < 0) {
            double width = 0;
            if (u->MeasureText(&width, nullptr, kept)) {
                limit = std::min(limit, (width / 2) / std::abs(gap));
            }
        }
        if (!u->IsBlank(true)) {
            if (rtl) {
                u->extraSpacing = 0;
            }
        } else if (alignment == 3 && gap > 0) {
            s->extraSpacing = 0;
        } else {
            // The space width of the run's character format, without building the rest of it.
            const std::int32_t spaceWidth = u->font != nullptr ? u->font->GetFontFileSpaceWidth() * u->size / 1000 : 0;
            if (spaceWidth >= 1) {
                u->extraSpacing = span - spaceWidth;
            }
        }
    }

    std::int32_t scale = 100;
    double factor = 1.0;
    std::int32_t gapSum = 0, negative = 0;
    // A character the installed face lacks is drawn by the reader from another font, of
    // a width not known here (the face's missing-glyph box is no measure of it): such a
    // segment keeps its natural width rather than being scaled to its span.
    const std::int32_t w = s->MeasureChain(&gapSum, &negative, nullptr, nullptr, kept, true);
    if (w >= 1) {
        const std::int32_t diff = avail - w - gapSum;
        // MeasureChain summed the gaps as they stand: only a change to one needs them again.
        bool changed = false;
        if (diff >= -kTailAbsorb && diff <= 0 && t->extraSpacing + diff >= 1 && (!rtl || s->IsBlank())) {
            t->extraSpacing += diff;
            changed = true;
        } else if (avail != 0 && std::abs(std::int64_t{diff} * 100 / avail) < kSpreadPercent) {
            std::int32_t amount = diff;
            s->DistributeGap(&amount);
            changed = true;
        }
        if (changed) {
            SumGaps(s, &gapSum, &negative);
        }
        if (negative < 0) {
            std::int32_t amount = negative;
            s->DistributeGap(&amount);
            std::int32_t rest = amount - negative;
            s->DistributeGap(&rest);
            // Only the spreading changes the gaps: without it the sums stand.
            SumGaps(s, &gapSum, &negative);
        }
        const std::int32_t g2 = w;
        if (g2 > 0) {
            scale = static_cast<std::int32_t>(std::int64_t{avail - gapSum} * 100 / g2);
        }
        std::int32_t wordGaps = 0;
        for (const PDFTextRun* u = s; u != nullptr; u = u->NextRun()) {
            if (IsWordGap(*u)) {
                wordGaps += u->extraSpacing;
            }
        }
        const std::int32_t letterGaps = gapSum - wordGaps;
        const double k = wordGaps != 0 ? static_cast<double>(avail - g2 - letterGaps) / wordGaps : 0.0;
        if (wordGaps != 0 && k >= kMinGapFactor && k <= limit) {
            scale = 100;
            factor = k;
        } else {
            std::int32_t residual = avail - static_cast<std::int32_t>((std::int64_t{g2} * scale + 99) / 100) - gapSum;
            s->DistributeGap(&residual);
            if (!rtl || t->IsBlank()) {
                t->extraSpacing += residual;
            }
        }
    }
    double carry = 0;
    for (PDFTextRun* u = s; u != nullptr; u = u->NextRun()) {
        u->horizontalScale = scale;
        u->baselineShift = (d.layoutBaseline + d.referenceY - d.baseline - u->originY) / 10;
        u->hasBaselineShift = 1;
        const double exact = u->extraSpacing * (IsWordGap(*u) ? factor : 1.0) + carry;
        u->extraSpacing = static_cast<std::int32_t>(exact);
        carry = exact - u->extraSpacing;
    }
    if (!rtl) {
        EvenTracking(s);
    }
    return t;
}

void LayOutLine(PDFTextRun* head, const FLOWING_LINE_DESC& d, std::int32_t alignment, RunWidths* kept)
{
    const bool rtl = head->CountRtlChars() > 0;
    // The spacing after the line's last run led to whatever followed it in the page's
    // stream (most often back to the start of the next line): within the line it is no
    // gap, and fitted as one it would scale the whole line by its width.
    head->GetChainTail()->extraSpacing = 0;
    for (PDFTextRun* s = head; s != nullptr;) {
        PDFTextRun* e = SegmentEnd(s, rtl);
        if (e != nullptr) {
            e->UnlinkPrev();
        }
        PDFTextRun* tail = LayOutSegment(s, e, d, alignment, rtl, kept);
        if (e != nullptr) {
            tail->LinkNext(e);
        }
        s = e;
    }
}

}  // namespace

void ComputeLineLayout(PDFObjectDomain& domain, const TwipsRect* area, LineLayoutMemo* memo)
{
    if (area == nullptr) {
        return;
    }
    const bool column = IsTextColumn(domain);
    if (memo != nullptr) {
        memo->columns[&domain] = column;
    }
    RunWidths* kept = memo != nullptr ? &memo->widths : nullptr;
    std::int32_t leftEdge = area->left;
    std::int32_t topEdge = area->top;
    std::int32_t rightIndent = 0;
    if (domain.IsMainColumn()) {
        domain.UpdateBounds(true);
        const std::int32_t r = area->right - GetObjectRect(domain).right;
        rightIndent = r > kIndentNoise ? r - kIndentTrim : 0;
    } else if (column) {
        const TwipsRect inner = GetInnerBox(domain);
        leftEdge = inner.left + (domain.IsFramed() ? domain.paddingLeft : 0);
        topEdge = inner.top + (domain.IsFramed() ? domain.paddingTop : 0);
    }
    bool firstLine = true;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->prev != nullptr) {
            continue;
        }
        if (o->GetType() == kPDFTable) {
            static_cast<PDFTable*>(o)->ComputeCellLineLayout();
            continue;
        }
        if (o->GetType() == kPDFObjectDomain) {
            ComputeLineLayout(*static_cast<PDFObjectDomain*>(o), area, memo);
            continue;
        }
        if (!column || o->GetType() != kPDFTextRun) {
            continue;
        }
        auto* head = static_cast<PDFTextRun*>(o);
        if (head->IsTextShape() || head->lineDesc == nullptr) {
            continue;
        }
        FLOWING_LINE_DESC& d = *head->lineDesc;
        const std::int32_t alignment = domain.alignment != -1 ? domain.alignment : d.alignment;
        d.spaceAfter = std::max(0, d.spaceAfter);
        d.firstLineIndent = d.left - leftEdge;
        d.rightIndent = rightIndent;
        if (firstLine) {
            d.spaceBefore = std::max(0, d.top - topEdge);
            firstLine = false;
        }
        if (head->direction == kTextHorizontal) {
            LayOutLine(head, d, alignment, kept);
        }
    }
}

}  // namespace layout
