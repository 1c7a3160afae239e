// A searchable scan: pictures of the paper under an invisible layer of the words a
// recogniser read from them. Converted to an editable document, the page should be those
// words, not a picture of them that nobody can edit (and no reason to recognise the page
// again), unless the layer is evidently noise: then the page stays the picture it is and
// counts as a scan. Invisible text anywhere else is hidden on purpose and stays out.

#include "engine/PDFDocument.h"

#include "engine/EngineStatistics.h"
#include "engine/TextLayerWords.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFImage.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "pdfmodel/objects/QuadGeometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Share of the page the pictures together must cover to be a scan of it: the share a
// single full-page picture needs in the scanned-document test.
constexpr double kScanCoverShare = 0.8;
// A picture this large is a layer of the scanned page itself (the whole page, or one
// layer of a mixed-raster page), whatever lies on it.
constexpr double kPageLayerShare = 0.8;
// A smaller picture under the text layer is part of the scan (a band or a tile) when the
// words cover this share of it; less, and it is a photograph or drawing that keeps its
// place.
constexpr double kWordCoveredShare = 0.15;
// The narrowest a text layer's blank is taken to be, as a share of the font's own.
constexpr double kLeastBlankScaling = 0.3;
// Cells per side of the grid that measures how much of the page the pictures cover.
constexpr int kCoverGrid = 64;
// Two characters of a layer are shown one after the other, with nothing but the advance
// between them, when the second starts this close to where the first ends: a twentieth of
// the size, at least a few twips of rounding.
constexpr std::int32_t kAdjacentDivisor = 20;
constexpr std::int32_t kLeastAdjacentTolerance = 4;
// The widest character spacing (share of the size) a recogniser is taken to fit a word
// with; EPSON Scan's layers reach about a quarter.
constexpr double kWidestLetterSpacing = 0.5;
// A layer writes the blanks between its words when it has at least one blank run for this
// many other runs (words of up to this many letters, on average).
constexpr std::size_t kLettersPerBlank = 20;

bool IsLiveOfType(const PDFObject* object, PDFObjectType type)
{
    return object != nullptr && !object->IsDeleted() && object->GetType() == type;
}

bool Contains(const TwipsRect& box, std::int64_t x, std::int64_t y)
{
    return x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
}

// Share of the page's grid cells whose centre lies on some picture.
double CoveredShare(const std::vector<TwipsRect>& pictures, std::int32_t width, std::int32_t height)
{
    if (width <= 0 || height <= 0 || pictures.empty())
        return 0.0;
    int covered = 0;
    for (int row = 0; row < kCoverGrid; ++row) {
        const std::int64_t y = (2 * row + 1) * static_cast<std::int64_t>(height) / (2 * kCoverGrid);
        for (int column = 0; column < kCoverGrid; ++column) {
            const std::int64_t x = (2 * column + 1) * static_cast<std::int64_t>(width) / (2 * kCoverGrid);
            if (std::any_of(pictures.begin(), pictures.end(), [&](const TwipsRect& box) { return Contains(box, x, y); }))
                ++covered;
        }
    }
    return static_cast<double>(covered) / (kCoverGrid * kCoverGrid);
}

double Area(const TwipsRect& box)
{
    return box.right > box.left && box.bottom > box.top
               ? static_cast<double>(box.right - box.left) * static_cast<double>(box.bottom - box.top)
               : 0.0;
}

TwipsRect Intersection(const TwipsRect& a, const TwipsRect& b)
{
    return TwipsRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
}

std::int32_t Advance(const PDFTextRun& run)
{
    return GetDistance(run.quad[0].x, run.quad[0].y, run.quad[1].x, run.quad[1].y);
}

// B continues A's word: the next character of the layer, on A's baseline in the same font
// and size, starting where A ends (nothing but the advance between them) or, in a layer
// that writes its blanks, after no more than the widest character spacing; the character
// spacing is not always in A's box (the box is the glyph's own where the advance with the
// spacing disagrees with the glyph's width).
bool ContinuesWord(const PDFTextRun& a, const PDFTextRun& b, bool layerWritesBlanks, bool* spaced)
{
    if (a.direction != kTextHorizontal || b.direction != kTextHorizontal || a.IsBlank() || b.IsBlank() ||
        a.unmapped != 0 || b.unmapped != 0 || a.font != b.font || a.size != b.size)
        return false;
    const std::int32_t tolerance = std::max(kLeastAdjacentTolerance, a.size / kAdjacentDivisor);
    if (std::abs(a.originY - b.originY) > tolerance)
        return false;
    const std::int32_t gap = b.originX - (a.originX + Advance(a));
    if (gap < -tolerance)
        return false;
    if (gap <= tolerance) {
        *spaced = a.extraSpacing > tolerance;
        return true;
    }
    *spaced = true;
    return layerWritesBlanks && gap <= kWidestLetterSpacing * a.size;
}

bool WritesBlanks(const std::vector<PDFTextRun*>& runs)
{
    const auto blanks = static_cast<std::size_t>(
        std::count_if(runs.begin(), runs.end(), [](const PDFTextRun* run) { return run->IsBlank(); }));
    return blanks > 0 && blanks * kLettersPerBlank >= runs.size() - blanks;
}

// The layer's words, in the order the layer shows them: a word ends at a blank and where
// the next character is placed anew.
LayerWordCounts CountLayerWords(const std::vector<PDFTextRun*>& runs)
{
    const bool blanks = WritesBlanks(runs);
    LayerWordCounts counts;
    std::u16string word;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (!runs[r]->IsBlank())
            word += runs[r]->unmapped != 0 ? std::u16string(u"\uFFFD") : runs[r]->text;
        bool spaced = false;
        if (r + 1 == runs.size() || !ContinuesWord(*runs[r], *runs[r + 1], blanks, &spaced)) {
            counts.Add(JudgeLayerWord(word));
            word.clear();
        }
    }
    return counts;
}

// Appends B (the next letter of A's word) to A; B is deleted.
void AppendLetter(PDFTextRun& a, PDFTextRun& b)
{
    a.text += b.text;
    a.quad[1] = b.quad[1];
    a.quad[2] = b.quad[2];
    if (a.hasMetricsQuad != 0 && b.hasMetricsQuad != 0) {
        a.metricsQuad[1] = b.metricsQuad[1];
        a.metricsQuad[2] = b.metricsQuad[2];
    } else {
        a.hasMetricsQuad = 0;
    }
    a.extraSpacing = b.extraSpacing;
    a.UpdateBounds();
    a.UpdateMetricsBox();
    b.SetDeleted();
}

// A recogniser fits each word to its width on the scan, often with character spacing; the
// letters of a word set wide apart (spacing wider than the word space, as in "A m e r i c a
// n") would be taken for words of one letter each. The layer says where its words end (a
// blank), so its letters set apart with character spacing and no blank between them become
// one run. Letters set close stay apart: the lines pass joins them as it always does.
void JoinSpacedLetters(const std::vector<PDFTextRun*>& runs)
{
    if (!WritesBlanks(runs))
        return;
    PDFTextRun* word = nullptr;
    bool wordSpaced = false;
    for (PDFTextRun* run : runs) {
        bool spaced = false;
        if (word != nullptr && ContinuesWord(*word, *run, true, &spaced) && (spaced || wordSpaced)) {
            AppendLetter(*word, *run);
            wordSpaced = true;
            continue;
        }
        word = run;
        wordSpaced = false;
    }
}

}  // namespace

void PDFDocument::ResolveInvisibleText()
{
    PDFObjectDomain& page = *m_pageDomain;
    std::vector<PDFTextRun*> invisible;
    std::vector<PDFImage*> pictures;
    for (int i = 0; i < page.GetCount(); ++i) {
        PDFObject* object = page.GetObject(i);
        if (IsLiveOfType(object, kPDFTextRun)) {
            auto* run = static_cast<PDFTextRun*>(object);
            if (run->renderMode == 3)
                invisible.push_back(run);
        } else if (IsLiveOfType(object, kPDFImage)) {
            pictures.push_back(static_cast<PDFImage*>(object));
        }
    }
    if (invisible.empty())
        return;

    const std::int32_t width = page.GetPageWidth();
    const std::int32_t height = page.GetPageHeight();
    const TwipsRect pageBox{0, 0, width, height};
    std::vector<TwipsRect> boxes;
    boxes.reserve(pictures.size());
    for (const PDFImage* picture : pictures)
        boxes.push_back(Intersection(GetQuadRect(picture->quad), pageBox));

    // The runs whose middle lies on a picture.
    std::vector<TwipsRect> runBoxes;
    std::vector<bool> overPicture;
    runBoxes.reserve(invisible.size());
    overPicture.reserve(invisible.size());
    for (const PDFTextRun* run : invisible) {
        const TwipsRect box = GetQuadRect(run->quad);
        const std::int64_t x = (static_cast<std::int64_t>(box.left) + box.right) / 2;
        const std::int64_t y = (static_cast<std::int64_t>(box.top) + box.bottom) / 2;
        runBoxes.push_back(box);
        overPicture.push_back(
            std::any_of(boxes.begin(), boxes.end(), [&](const TwipsRect& b) { return Contains(b, x, y); }));
    }

    const bool scan = CoveredShare(boxes, width, height) >= kScanCoverShare;
    ConversionStatistics& statistics = GetStatistics();
    auto hideAll = [&]() {
        for (PDFTextRun* run : invisible) {
            run->SetDeleted();
            statistics.Increment(kStatCharInvisible);
        }
    };
    if (!scan) {
        hideAll();
        return;
    }
    std::vector<PDFTextRun*> shown;
    for (std::size_t r = 0; r < invisible.size(); ++r) {
        if (overPicture[r])
            shown.push_back(invisible[r]);
    }
    // A layer of noise is no text of the page: the page stays its picture, a scan like any
    // other, which the recogniser may read.
    if (CountLayerWords(shown).IsPoor()) {
        hideAll();
        statistics.Increment(kStatPageTextLayerPoor);
        return;
    }

    // The scan's pictures the words replace go; a picture the words hardly touch is a
    // photograph or drawing of the page and stays.
    const double pageArea = Area(pageBox);
    for (std::size_t p = 0; p < pictures.size(); ++p) {
        const double area = Area(boxes[p]);
        if (area <= 0)
            continue;
        bool replaced = area >= kPageLayerShare * pageArea;
        if (!replaced) {
            double words = 0;
            for (std::size_t r = 0; r < invisible.size(); ++r) {
                if (overPicture[r])
                    words += Area(Intersection(runBoxes[r], boxes[p]));
            }
            replaced = words >= kWordCoveredShare * area;
        }
        if (replaced) {
            pictures[p]->SetDeleted();
            statistics.Increment(kStatImageScanLayer);
        }
    }

    // The words over the scan are shown; any beside it stay hidden.
    for (std::size_t r = 0; r < invisible.size(); ++r) {
        PDFTextRun* run = invisible[r];
        if (!overPicture[r]) {
            run->SetDeleted();
            statistics.Increment(kStatCharInvisible);
            continue;
        }
        run->renderMode = 0;
        run->filled = 1;
        run->stroked = 0;
        run->fillColor = 0;
        run->textColor = 0;
        // A recogniser sets each word squeezed or stretched (horizontal scaling) to the
        // width it has on the scan, and the blanks between the words with it: a blank of
        // the font's unscaled width would glue the squeezed words together.
        const double scaling = pdfl::ASFixedToFloat(run->horizontalScaling) / 100.0;
        if (scaling > 0)
            run->spaceWidth = static_cast<std::int32_t>(
                std::lround(run->spaceWidth * std::clamp(scaling, kLeastBlankScaling, 1.0)));
        statistics.Increment(kStatCharTextLayer);
    }
    JoinSpacedLetters(shown);
}
