#include "pdfmodel/objects/PDFTextRun.h"

#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/objects/RunPageMapping.h"
#include "pdfmodel/objects/TextRunPool.h"
#include "pdfmodel/objects/UnitConversions.h"
#include "platform/pdfl/ASFixedUpright.h"
#include "writers/MSWordRecords.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <new>

namespace {

// The corners lie on two rows and two columns in QuadFromRect's order: (x0, y0), (x1, y0),
// (x1, y1), (x0, y1).
bool IsAxisQuad(const Quad& q)
{
    return q[0].y == q[1].y && q[2].y == q[3].y && q[0].x == q[3].x && q[1].x == q[2].x;
}

// Maps a quad from PDF space to twips; true when it took the two-corner road. An upright
// mapping takes x and y each through a function of its own, so a quad whose corners lie
// on two rows and two columns (the reader's boxes of upright text) lands on two rows and
// two columns again, and its two opposite corners give all four. Forced inline: out of
// line, GCC's call costs a page's runs more than the corners spared.
[[gnu::always_inline]] inline bool MapQuad(Quad& q, const RunPageMapping& mapToTwips, bool upright)
{
    if (upright && IsAxisQuad(q)) {
        const TwipsPoint first = mapToTwips(pdfl::ASFixedPoint{q[0].x, q[0].y});
        const TwipsPoint third = mapToTwips(pdfl::ASFixedPoint{q[2].x, q[2].y});
        q = {first, TwipsPoint{third.x, first.y}, third, TwipsPoint{first.x, third.y}};
        return true;
    }
    const Quad pdf = q;
    for (std::size_t i = 0; i < 4; ++i) {
        q[i] = mapToTwips(pdfl::ASFixedPoint{pdf[i].x, pdf[i].y});
    }
    return false;
}

// PDFTextRun::PlaceMetricsBoxAt. Forced inline: the page transform places the box of
// nearly every run, and the call cost a good share of the work.
[[gnu::always_inline]] inline void SetMetricsBoxAt(PDFTextRun& run, std::int32_t descentOffset,
                                                   std::int32_t ascentOffset)
{
    const Quad& quad = run.quad;
    // Along a row (the top edge of upright text) the distance is the difference, which
    // GetDistance gives too: the call is spared for nearly every run of a page.
    const std::int32_t w = quad[0].y == quad[1].y
                               ? units::TruncateToInt(std::abs(static_cast<double>(quad[1].x) - quad[0].x))
                               : GetDistance(quad[0].x, quad[0].y, quad[1].x, quad[1].y);
    run.metricsBox = {run.originX, run.originY - descentOffset, run.originX + w, run.originY - ascentOffset};
    run.hasMetricsBox = 1;
}

// FixedToHalfPoints, forced in line: the page transform sizes nearly every run through it.
[[gnu::always_inline]] inline std::int32_t HalfPointsOf(pdfl::ASFixed v, double scale)
{
    // Exact at scale 1, as FixedToTwips: v / 65536 x 2 needs at most 32 significant bits.
    if (scale == 1.0) {
        return static_cast<std::int32_t>(std::int64_t{v} * 2 / 65536);
    }
    return units::TruncateToInt(static_cast<double>(v) / units::kFixedOne * scale * 2.0);
}

}  // namespace

std::int32_t FixedToHalfPoints(pdfl::ASFixed v, double scale)
{
    return HalfPointsOf(v, scale);
}

PDFTextRun::PDFTextRun() : PDFObject(kPDFTextRun) {}

// The pool hands out blocks in steps of 16 bytes, and a page's runs are its largest
// share of memory: past 352 bytes every run takes the next step.
static_assert(sizeof(PDFTextRun) <= 352, "a text run outgrows its block of the run pool");

void* PDFTextRun::operator new(std::size_t size)
{
    return size == sizeof(PDFTextRun) ? TextRunPool::Allocate(size) : ::operator new(size);
}

void PDFTextRun::operator delete(void* block, std::size_t size) noexcept
{
    if (size == sizeof(PDFTextRun)) {
        TextRunPool::Release(block, size);
    } else {
        ::operator delete(block, size);
    }
}

PDFTextRun::~PDFTextRun()
{
    SetDeleted();
}

std::unique_ptr<PDFObject> PDFTextRun::Clone() const
{
    try {
        auto run = std::make_unique<PDFTextRun>();
        CopyTo(run.get());
        run->metricsQuad = metricsQuad;
        run->hasMetricsQuad = hasMetricsQuad;
        run->metricsBox = metricsBox;
        run->hasMetricsBox = hasMetricsBox;
        run->originX = originX;
        run->originY = originY;
        run->text = text;
        run->scaleKey = scaleKey;
        run->fontSize = fontSize;
        run->horizontalFontSize = horizontalFontSize;
        run->horizontalScaling = horizontalScaling;
        run->rotation = rotation;
        run->direction = direction;
        run->underline = underline;
        run->strikeOut = strikeOut;
        run->shadow = shadow;
        run->subscript = subscript;
        run->superscript = superscript;
        run->shadowColor = shadowColor;
        run->shadowOffsetX = shadowOffsetX;
        run->shadowOffsetY = shadowOffsetY;
        run->textColor = textColor;
        run->filled = filled;
        run->stroked = stroked;
        run->textShape = textShape;
        run->bold = bold;
        run->italic = italic;
        run->smallCaps = smallCaps;
        run->fillEqualsStroke = fillEqualsStroke;
        run->sheared = sheared;
        run->normalised = normalised;
        run->font = font;
        run->spaceWidth = spaceWidth;
        run->size = size;
        run->renderMode = renderMode;
        run->sourceCode = sourceCode;
        run->unmapped = unmapped;
        run->extraSpacing = extraSpacing;
        run->horizontalScale = horizontalScale;
        run->baselineShift = baselineShift;
        run->hasBaselineShift = hasBaselineShift;
        return run;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool PDFTextRun::IsFilled() const
{
    return renderMode == 0 || renderMode == 2 || renderMode == 4 || renderMode == 6;
}

bool PDFTextRun::IsStroked() const
{
    return renderMode == 1 || renderMode == 2 || renderMode == 5 || renderMode == 6;
}

bool PDFTextRun::IsOpaque() const
{
    return filled != 0 && opaqueContext != 0 && opaque != 0;
}

void PDFTextRun::Transform(const pdfl::ASFixedMatrix& pageMatrix, double scale)
{
    Transform(RunPageMapping(pageMatrix, scale));
}

void PDFTextRun::Transform(const RunPageMapping& mapToTwips)
{
    const double scale = mapToTwips.Scale();
    const TwipsPoint origin = mapToTwips(pdfl::ASFixedPoint{originX, originY});
    originX = origin.x;
    originY = origin.y;
    size = 10 * HalfPointsOf(fontSize, scale);
    if (size < 10) {
        size = 10;
    }
    // The quads, the space width and the trailing spacing hold PDF-space values until now.
    const bool upright = mapToTwips.Upright();
    const bool boundsKnown = MapQuad(quad, mapToTwips, upright);
    if (boundsKnown) {
        // GetQuadRect of the box: its first and third corners hold both of its x and y values.
        bounds = {std::min(quad[0].x, quad[2].x), std::min(quad[0].y, quad[2].y), std::max(quad[0].x, quad[2].x),
                  std::max(quad[0].y, quad[2].y)};
    }
    if (hasMetricsQuad != 0) {
        MapQuad(metricsQuad, mapToTwips, upright);
    }
    spaceWidth = FixedToTwips(spaceWidth, scale).value;
    if (font != nullptr && font->GetFontFileSpaceWidth() > 0) {
        spaceWidth = font->GetFontFileSpaceWidth() * size / 1000;
    }
    extraSpacing = FixedToTwips(extraSpacing, scale).value;
    if (IsBlank(false)) {
        extraSpacing = GetDistance(quad[0].x, quad[0].y, quad[1].x, quad[1].y) - spaceWidth;
    }
    if (!boundsKnown) {
        UpdateBounds();
    }
    // UpdateMetricsBox, with the font's metrics asked once for a series of its runs and
    // their offsets once for a series of one size.
    std::int32_t descentOffset = 0;
    std::int32_t ascentOffset = 0;
    if (direction == kTextHorizontal && font != nullptr &&
        mapToTwips.InstalledOffsets(*font, size, &descentOffset, &ascentOffset)) {
        SetMetricsBoxAt(*this, descentOffset, ascentOffset);
    }
}

void PDFTextRun::PlaceMetricsBoxAt(std::int32_t descentOffset, std::int32_t ascentOffset)
{
    SetMetricsBoxAt(*this, descentOffset, ascentOffset);
}

bool PDFTextRun::IsBlankText(bool includeUnmapped) const
{
    if (text.empty() || (!includeUnmapped && unmapped != 0)) {
        return false;
    }
    for (const char16_t c : text) {
        if (!IsWhiteSpaceChar(c)) {
            return false;
        }
    }
    return true;
}

bool PDFTextRun::IsSymbolFont() const
{
    if (font == nullptr) {
        return false;
    }
    const std::string& face = font->GetFaceName();
    const auto startsWith = [&face](std::string_view prefix) {
        if (face.size() < prefix.size()) {
            return false;
        }
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(face[i])) != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    return startsWith("wingdings") || startsWith("webdings");
}

PDFTextRun* PDFTextRun::GetChainTail()
{
    PDFTextRun* tail = this;
    // A chain never loops, but a damaged one must not hang a pass.
    for (int guard = 0; guard < 10000000; ++guard) {
        PDFTextRun* n = tail->NextRun();
        if (n == nullptr) {
            break;
        }
        tail = n;
    }
    return tail;
}

std::unique_ptr<PDFTextRun> PDFTextRun::InsertSpaceBetween(PDFTextRun* nextRun)
{
    if (direction > kTextBottomToTop || nextRun == nullptr || nextRun->direction != direction) {
        return nullptr;
    }
    std::unique_ptr<PDFTextRun> blank = MakeSyntheticBlank();
    if (blank == nullptr) {
        return nullptr;
    }

    std::int32_t pos = 0;
    std::int32_t gap = 0;
    if (direction == kTextHorizontal) {
        pos = originX + std::abs(quad[0].x - quad[1].x) - extraSpacing;
        gap = std::abs(pos - nextRun->originX);
    } else if (direction == kTextTopToBottom) {
        pos = originY + std::abs(quad[0].y - quad[1].y) - extraSpacing;
        gap = std::abs(pos - nextRun->originY);
    } else {
        pos = originY - std::abs(quad[0].y - quad[1].y) + extraSpacing;
        gap = std::abs(pos - nextRun->originY);
    }
    extraSpacing = 0;

    // The blank takes the look of the run whose space width fits the gap best; a symbol
    // font never lends its blank to text.
    const PDFTextRun* model = this;
    if (IsSymbolFont()) {
        model = nextRun->IsSymbolFont() ? this : nextRun;
    } else if (!nextRun->IsSymbolFont() &&
               std::abs(gap - nextRun->spaceWidth) < std::abs(gap - spaceWidth)) {
        model = nextRun;
    }
    blank->spaceWidth = model->spaceWidth;
    blank->extraSpacing = gap - model->spaceWidth;
    if (direction == kTextHorizontal) {
        blank->originX = pos;
        blank->originY = model->originY;
    } else {
        blank->originY = pos;
        blank->originX = model->originX;
    }
    const TwipsPoint start{blank->originX, blank->originY};
    const TwipsPoint end{nextRun->originX, nextRun->originY};
    blank->quad = {start, end, end, start};
    for (std::size_t i = 0; i < 4; ++i) {
        if (direction == kTextHorizontal) {
            blank->quad[i].y = quad[i].y;
        } else {
            blank->quad[i].x = quad[i].x;
        }
    }
    blank->scaleKey = model->scaleKey;
    blank->fontSize = model->fontSize;
    blank->size = model->size;
    blank->horizontalFontSize = model->horizontalFontSize;
    blank->horizontalScaling = model->horizontalScaling;
    blank->SetGraphicState(model->GetGraphicState(), pdfl::kASFixedOne, pdfl::kASFixedOne);
    blank->underline = 0;
    blank->strikeOut = 0;
    blank->shadow = model->shadow;
    blank->subscript = model->subscript;
    blank->superscript = model->superscript;
    blank->shadowColor = model->shadowColor;
    blank->shadowOffsetX = model->shadowOffsetX;
    blank->shadowOffsetY = model->shadowOffsetY;
    blank->textColor = model->textColor;
    blank->filled = model->filled;
    blank->stroked = model->stroked;
    blank->textShape = model->textShape;
    blank->bold = model->bold;
    blank->italic = model->italic;
    blank->smallCaps = model->smallCaps;
    blank->font = model->font;
    blank->fillColor = model->fillColor;
    blank->strokeColor = model->strokeColor;

    UnlinkNext();
    nextRun->UnlinkPrev();
    LinkNext(blank.get());
    blank->LinkNext(nextRun);
    blank->FitToNext();
    return blank;
}

void PDFTextRun::FitToNext()
{
    const PDFTextRun* n = NextRun();
    if (n == nullptr) {
        return;
    }
    if (direction == kTextHorizontal) {
        quad[0].x = quad[3].x = originX;
        quad[1].x = quad[2].x = n->originX;
        extraSpacing = std::abs(originX - n->originX) - spaceWidth;
    } else {
        quad[0].y = quad[3].y = originY;
        quad[1].y = quad[2].y = n->originY;
        extraSpacing = std::abs(originY - n->originY) - spaceWidth;
    }
    UpdateBounds();
    UpdateMetricsBox();
}
