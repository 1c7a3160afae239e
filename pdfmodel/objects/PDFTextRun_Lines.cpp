// PDFTextRun: list prefixes (bullets and numbers) and the line descriptor of a chain head.

#include "pdfmodel/objects/PDFTextRun.h"

#include "pdfmodel/fonts/PDFFont.h"
#include "writers/MSWordRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {

// A number prefix ("12.", "a)", "(b)") has at most this many characters.
constexpr std::size_t kMaxPrefixChars = 64;

// Skips one blank after a prefix; the body must have characters.
bool FindBody(const PDFTextRun* after, PDFTextRun** body)
{
    // The walk starts at the run just after the prefix and drops at most one blank run.
    // CountChainChars skips blank runs, so a rest of nothing but blanks fails as well, and body is
    // written only on success.
    PDFTextRun* candidate = const_cast<PDFTextRun*>(after);
    if (candidate != nullptr && candidate->IsBlank(false)) {
        candidate = candidate->NextRun();
    }
    if (candidate == nullptr || candidate->CountChainChars() == 0) {
        return false;
    }
    *body = candidate;
    return true;
}

}  // namespace

// Looks at the first character or the font of this one run, then at what follows it. With a null
// body the answer rests on the prefix and the gap after it; otherwise FindBody must also find
// characters further on.
bool PDFTextRun::IsBulletPrefix(PDFTextRun** body) const
{
    const bool bullet = (!text.empty() && (text[0] == u'\u2022' || text[0] == u'\u00B7')) || IsSymbolFont();
    const PDFTextRun* following = NextRun();
    if (!bullet || following == nullptr) {
        return false;
    }
    // Without a blank run next, the bullet must be set off by half its size: at size 240 an
    // extraSpacing of 119 fails and 120 passes.
    if (extraSpacing < size / 2 && !following->IsBlank(false)) {
        return false;
    }
    if (body == nullptr) {
        return true;
    }
    return FindBody(following, body);
}

// Collects the prefix one run at a time, relying on each of its characters being a run of its own,
// and then judges its shape and the gap behind it.
bool PDFTextRun::IsNumberPrefix(PDFTextRun** body) const
{
    if (text.size() != 1 || text[0] == u'.') {
        return false;
    }
    std::u16string prefix;
    const PDFTextRun* lastOfPrefix = nullptr;
    const PDFTextRun* run = this;
    while (run != nullptr) {
        // This also tests the run that ends the prefix: "1", "." followed by a run of several
        // characters is refused, while a single blank or capital reaches the break below.
        if (run->text.size() != 1) {
            return false;
        }
        const char16_t c = run->text[0];
        const bool accepted = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || c == u'.' || c == u')' ||
                              (c == u'(' && prefix.empty());
        if (!accepted || prefix.size() >= kMaxPrefixChars) {
            break;
        }
        prefix.push_back(c);
        lastOfPrefix = run;
        run = run->NextRun();
    }
    const PDFTextRun* ending = run;
    // A null ending means the chain ran out inside the prefix, so there is no body to number.
    if (ending == nullptr || prefix.empty() || prefix[0] == u'.' || prefix[0] == u')') {
        return false;
    }
    // With a letter only the shapes "a." and "(a)" pass, so "iv." and short lower-case words are
    // refused. Prefixes of digits, such as "1.2", skip this test.
    const bool hasLetter = std::any_of(prefix.begin(), prefix.end(), [](char16_t c) { return c >= u'a' && c <= u'z'; });
    if (hasLetter) {
        const bool letterDot = prefix.size() == 2 && prefix[1] == u'.' && prefix[0] >= u'a' && prefix[0] <= u'z';
        const bool parenthesised = prefix.size() == 3 && prefix[0] == u'(' && prefix[2] == u')' && prefix[1] >= u'a' &&
                                   prefix[1] <= u'z';
        if (!letterDot && !parenthesised) {
            return false;
        }
    }
    // The gap is the spacing after the last prefix character plus, when a blank follows, that
    // blank's own spacing and its space width.
    std::int32_t gap = lastOfPrefix->extraSpacing;
    if (ending->IsBlank(false)) {
        MSWordCharFormat format;
        ending->GetCharFormat(&format, 0);
        gap += ending->extraSpacing + format.spaceWidth;
    }
    // A closing period or parenthesis is enough by itself. A bare "12" at size 240 needs a gap of
    // at least 120, which keeps figures that run straight into text from counting as a list
    // number.
    if (gap < size / 2 && prefix.back() != u'.' && prefix.back() != u')') {
        return false;
    }
    if (body == nullptr) {
        return true;
    }
    return FindBody(ending, body);
}

// Both results are measured upward from the baseline, so a caller subtracts them from its y. They
// stay 0 whenever the answer is false: one run without a font or without installed metrics gives
// up the whole chain.
bool PDFTextRun::GetChainFontExtent(std::int32_t* hi, std::int32_t* lo) const
{
    *hi = 0;
    *lo = 0;
    if (direction != kTextHorizontal) {
        return false;
    }
    std::int32_t baseline = 0;
    GetChainBaseline(&baseline, nullptr);
    std::int32_t high = INT32_MIN;
    std::int32_t low = INT32_MAX;
    // The runs of a line mostly share one font: its metrics are asked once per change.
    const PDFFont* asked = nullptr;
    double ascent = 0;
    double descent = 0;
    double lineGap = 0;
    for (const PDFTextRun* run = this; run != nullptr; run = run->NextRun()) {
        if (run->font == nullptr) {
            return false;
        }
        if (run->font != asked) {
            ascent = descent = lineGap = 0;
            if (!run->font->GetInstalledMetrics(&ascent, &descent, &lineGap)) {
                return false;
            }
            asked = run->font;
        }
        // The size and baseline shift GetCharFormat would give, without building the rest
        // of the format for every run of every line.
        const double s = run->size / 10;
        // A shift stored on the run wins; otherwise it is the run's distance from the baseline of
        // the chain's largest run, in tenths. Baseline 2000 and originY 1940 give 6, which becomes
        // 60 again below.
        const std::int32_t baselineShift = run->hasBaselineShift != 0               ? run->baselineShift
                                           : run->direction == kTextHorizontal ? (baseline - run->originY) / 10
                                                                               : 0;
        std::int32_t up = static_cast<std::int32_t>(s * 10 * (ascent + lineGap) + 0.5);
        std::int32_t down = static_cast<std::int32_t>(s * 10 * descent + 0.5);
        const std::int32_t shift = 10 * std::abs(baselineShift);
        up += shift;
        down += shift;
        high = std::max(high, up);
        low = std::min(low, down);
    }
    if (low < high) {
        *hi = high;
        *lo = low;
        return true;
    }
    return false;
}

// Rebuilds the descriptor this run owns. The earlier one is destroyed first, so pointers from a
// previous call go stale, and a null return leaves the run without any.
FLOWING_LINE_DESC* PDFTextRun::MakeLineDesc(bool withFontExtent)
{
    lineDesc.reset();
    if (direction != kTextHorizontal) {
        return nullptr;
    }
    PDFTextRun* body = nullptr;
    // FindBody sets body only when it succeeds, so a line that fails both tests becomes its own
    // body.
    if (!IsBulletPrefix(&body) && !IsNumberPrefix(&body)) {
        body = this;
    }
    std::int32_t baseline = 0;
    std::int32_t maxSize = 0;
    GetChainBaseline(&baseline, &maxSize);
    // A line without a list prefix is its own body: its baseline and box are taken once.
    std::int32_t bodyBaseline = baseline;
    std::int32_t bodyMaxSize = maxSize;
    if (body != this) {
        body->GetChainBaseline(&bodyBaseline, &bodyMaxSize);
    }
    // The body sets the baseline, so a bullet or number of another size or height does not move
    // the line; maxSize still covers the whole line.
    baseline = bodyBaseline;

    TwipsRect glyph;
    TwipsRect metrics;
    TwipsRect bodyBox;
    GetChainBoundsBoth(&glyph, &metrics);
    if (body != this) {
        body->GetChainBounds(&bodyBox.left, &bodyBox.top, &bodyBox.right, &bodyBox.bottom, false);
    } else {
        bodyBox = glyph;
    }
    // An inverted extent holds only its starting limits, which would otherwise reach innerTop and
    // innerBottom.
    if (metrics.top > metrics.bottom) {
        metrics.top = glyph.top;
        metrics.bottom = glyph.bottom;
    }

    std::unique_ptr<FLOWING_LINE_DESC> desc;
    try {
        desc = std::make_unique<FLOWING_LINE_DESC>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    desc->left = glyph.left;
    desc->bodyLeft = bodyBox.left;
    desc->right = glyph.right;
    desc->textRight = glyph.right;
    desc->top = std::min(glyph.top, metrics.top);
    desc->bottom = std::max(glyph.bottom, metrics.bottom);
    const std::int32_t ascent = baseline - desc->top;
    const std::int32_t descent = desc->bottom - baseline;
    // Rounding up means the box never loses height: ascent 201 and descent 40 give d = 51, so 204
    // above and 51 below. A baseline on or outside the box edge leaves the box as it was.
    if (ascent > 0 && descent > 0) {
        // The line box gets an ascent of four times its descent.
        const std::int32_t d = (std::max(ascent, 4 * descent) + 3) / 4;
        desc->bottom = baseline + d;
        desc->top = baseline - 4 * d;
    }
    if (withFontExtent) {
        std::int32_t hi = 0;
        std::int32_t lo = 0;
        // The result can be ignored because a failure leaves hi and lo at 0, and a zero extent
        // does not touch the box. A positive one can only enlarge it.
        GetChainFontExtent(&hi, &lo);
        desc->fontExtent = hi - lo;
        if (desc->fontExtent > 0) {
            desc->top = std::min(desc->top, baseline - hi);
            desc->bottom = std::max(desc->bottom, baseline - lo);
        }
    }
    desc->baseline = baseline;
    desc->layoutBaseline = baseline;
    // The inner box is the overlap of the glyph and metrics extents, where top and bottom above
    // span both.
    desc->innerTop = std::max(glyph.top, metrics.top);
    desc->innerBottom = std::min(glyph.bottom, metrics.bottom);
    desc->maxSize = maxSize;
    desc->bodyMaxSize = bodyMaxSize;
    desc->head = this;

    PDFTextRun* last = GetChainTail();
    // Trailing blanks count in right but not in textRight. If the walk finds no run with text,
    // textRight keeps the glyph edge set earlier.
    while (last != nullptr && last->IsBlank(false)) {
        last = last->PrevRun();
    }
    if (last != nullptr) {
        // Only a run that is exactly "." counts; a last run "etc." gives 0.
        desc->endsWithPeriod = last->text == u"." ? 1 : 0;
        desc->textRight = last->originX + std::abs(last->quad[1].x - last->quad[0].x);
    }
    lineDesc = std::move(desc);
    return lineDesc.get();
}
