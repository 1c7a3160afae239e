// Text drawn twice for a bold, outline or shadow effect becomes one run.
//
// Runs are compared in text order, earlier painted first, so the copies of one word sit
// next to each other:
//
//     A (painted first)  "Total"  x=1000      B (painted later)  "Total"  x=1020
//     same quad, same format     -> A goes, B stays
//     stroked A, filled B there  -> A becomes stroked and filled, B goes
//     offset under size/5        -> A goes, B turns bold or carries A as its shadow

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/ReadingOrder.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <cstdlib>
#include <vector>

namespace layout {
namespace {

// Copies whose horizontal origins lie this close (twips) on one baseline are one drawing.
constexpr std::int32_t kSamePlaceTolerance = 10;
// A copy offset by less than this fraction of the size (1/5) is a shadow or a bold effect.
constexpr std::int32_t kShadowSizeDivisor = 5;
// Twips to EMU for the shadow offset.
constexpr std::int32_t kEmuPerTwip = 635;

bool SameFormat(const PDFTextRun& a, const PDFTextRun& b)
{
    return a.underline == b.underline && a.strikeOut == b.strikeOut && a.shadow == b.shadow &&
           a.subscript == b.subscript && a.superscript == b.superscript && a.shadowColor == b.shadowColor &&
           a.shadowOffsetX == b.shadowOffsetX && a.shadowOffsetY == b.shadowOffsetY &&
           a.textColor == b.textColor && a.filled == b.filled && a.stroked == b.stroked &&
           a.textShape == b.textShape && a.bold == b.bold && a.italic == b.italic && a.smallCaps == b.smallCaps;
}

bool SameFontName(const PDFTextRun& a, const PDFTextRun& b)
{
    if (a.font == b.font) {
        return true;
    }
    if (a.font == nullptr || b.font == nullptr) {
        return false;
    }
    return a.font->GetRawName() == b.font->GetRawName();
}

bool SameScaleAndRotation(const PDFTextRun& a, const PDFTextRun& b)
{
    return a.textMatrix.a == b.textMatrix.a && a.textMatrix.b == b.textMatrix.b && a.textMatrix.c == b.textMatrix.c &&
           a.textMatrix.d == b.textMatrix.d;
}

bool IsCandidate(const PDFTextRun& r)
{
    return r.shadow == 0 && r.unmapped == 0 && r.synthetic == 0 && !r.text.empty();
}

}  // namespace

void RemoveDuplicateTextRuns(PDFObjectDomain& domain)
{
    std::vector<PDFTextRun*> candidates;
    for (PDFTextRun* run : GetSortedTextRuns(domain, kOrderText)) {
        if (IsCandidate(*run)) {
            candidates.push_back(run);
        }
    }
    // A run that turned into a shadow run leaves the candidates without leaving the page.
    std::vector<bool> gone(candidates.size(), false);
    const auto isIn = [&](std::size_t i) { return !gone[i] && !candidates[i]->IsDeleted(); };

    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!isIn(i)) {
            continue;
        }
        PDFTextRun& a = *candidates[i];
        const TwipsRect boxA = GetQuadRect(a.quad);
        for (std::size_t j = i + 1; j < candidates.size(); ++j) {
            PDFTextRun& b = *candidates[j];
            if (b.text != a.text) {
                break;
            }
            if (!isIn(j)) {
                continue;
            }
            if (!BoxesOverlap(boxA, GetQuadRect(b.quad)) || !SameFontName(a, b)) {
                continue;
            }
            if (a.HasSameQuad(&b) && SameFormat(a, b)) {
                a.SetDeleted();
                break;
            }
            if (!SameScaleAndRotation(a, b)) {
                continue;
            }
            if (a.direction == kTextHorizontal && b.direction == kTextHorizontal && a.originY == b.originY &&
                std::abs(a.originX - b.originX) <= kSamePlaceTolerance) {
                if (a.stroked != 0 && a.filled == 0) {
                    a.filled = 1;
                    a.textShape = 1;
                    a.fillColor = b.fillColor;
                }
                b.SetDeleted();
                continue;
            }
            if (&b == a.next || &b == a.prev || a.IsBlank()) {
                continue;
            }
            if (a.hasMetricsBox != 0 && b.hasMetricsBox != 0 &&
                !BoxesOverlap(GetQuadRect(a.metricsBox), GetQuadRect(b.metricsBox))) {
                continue;
            }
            const std::int32_t tolerance = a.size / kShadowSizeDivisor;
            const std::int32_t dx = a.originX - b.originX;
            const std::int32_t dy = a.originY - b.originY;
            if (std::abs(dx) >= tolerance || std::abs(dy) >= tolerance) {
                continue;
            }
            b.shadowColor = a.textColor;
            b.shadowOffsetX = dx * kEmuPerTwip;
            b.shadowOffsetY = dy * kEmuPerTwip;
            if (dx != 0 || dy != 0) {
                if (a.textColor == b.textColor && a.GetFillOpacity() == b.GetFillOpacity()) {
                    b.bold = 1;
                } else {
                    b.shadow = 1;
                    gone[j] = true;
                }
            }
            a.SetDeleted();
            break;
        }
    }
    domain.Compact();
}

}  // namespace layout
