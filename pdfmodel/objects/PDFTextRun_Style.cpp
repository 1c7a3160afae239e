// PDFTextRun: style, character tests, the writers' character format, the metrics box and
// the chain edits that add or merge blanks.

#include "pdfmodel/objects/PDFTextRun.h"

#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/objects/UnitConversions.h"
#include "writers/MSWordRecords.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

// The font's own flag or the run's makes it bold, but a font that does not allow bold overrules
// both. Without a font the run's flag does not count either.
bool PDFTextRun::IsBold() const
{
    if (font == nullptr) {
        return false;
    }
    return (font->IsBold() || bold != 0) && font->AllowsBold();
}

// Unlike IsBold, the font has no veto here: either flag is enough once there is a font.
bool PDFTextRun::IsItalic() const
{
    return font != nullptr && (font->IsItalic() || italic != 0);
}

// A positive horizontalScale wins. Otherwise the 16.16 horizontalScaling is rounded to the nearest
// whole number: adding 0x8000 adds one half, so 99.5 (0x638000) becomes 0x640000 and gives 100.
std::int32_t PDFTextRun::GetHorizontalScale() const
{
    return horizontalScale > 0 ? horizontalScale : (horizontalScaling + 0x8000) >> 16;
}

// The record at out must already be constructed, since it is destroyed first. Nothing it held
// survives, and for a run without a font the font's fields keep their defaults.
void PDFTextRun::GetCharFormat(MSWordCharFormat* out, std::int32_t baselineY) const
{
    // Made in place: an assignment from a fresh value builds the whole record on the
    // stack and copies it over (the writers ask this of every run they write).
    std::destroy_at(out);
    std::construct_at(out);
    out->size = size / 10;
    if (font != nullptr) {
        // SetFaceName's bytes: the name, cut to the capacity, in a field the reset above
        // has already cleared (the writers ask this of every run they write).
        const std::string& face = font->GetFaceName();
        // Copying at most one character less than the capacity leaves the last one zero, so a cut
        // name still ends properly.
        std::copy_n(face.begin(), std::min(face.size(), MSWordCharFormat::kFaceNameCapacity - 1), out->faceName.begin());
        out->panose = font->GetPanose();
        out->family = font->GetFamilyClass();
        FontSignatureBits signature;
        font->GetFontSignature(signature);
        out->fontSignature.unicodeSubset = signature.unicodeRanges;
        out->fontSignature.codePages = signature.codePageRanges;
        out->allCaps = font->IsAllCaps();
        out->fixedPitch = font->IsFixedPitch();
        // The font gives the width in thousandths of the size: 250 at size 240 is 60. This uses
        // the full size, not the tenth stored above.
        out->spaceWidth = font->GetFontFileSpaceWidth() * size / 1000;
    }
    out->bold = IsBold();
    out->italic = IsItalic();
    out->underline = underline;
    out->strike = strikeOut != 0;
    out->smallCaps = smallCaps != 0 || (font != nullptr && font->IsSmallCaps());
    out->shadow = shadow != 0;
    out->subscript = subscript != 0;
    out->superscript = superscript != 0;
    out->shadowColor = shadowColor;
    out->shadowOffsetX = shadowOffsetX;
    out->shadowOffsetY = shadowOffsetY;
    out->color = textColor;
    // An explicit shift wins. Otherwise a horizontal run gets its distance from the given
    // baseline, in tenths like the size: baselineY 1000 and originY 940 give 6. Other directions
    // keep the default.
    if (hasBaselineShift != 0) {
        out->baselineShift = baselineShift;
    } else if (direction == kTextHorizontal) {
        out->baselineShift = (baselineY - originY) / 10;
    }
    out->spacing = extraSpacing;
    out->horizontalScale = GetHorizontalScale();
    out->hyperlink = linkTarget;
}

// True means that GetCharFormat gives both runs the same record for the same baselineY, so a field
// newly read there must be compared here too. False proves less: originY counts even where an
// explicit shift makes it irrelevant.
bool PDFTextRun::SharesCharFormat(const PDFTextRun& other) const noexcept
{
    // What GetCharFormat reads, field by field; the font answers each run alike.
    return font == other.font && size == other.size && bold == other.bold && italic == other.italic &&
           underline == other.underline && strikeOut == other.strikeOut && smallCaps == other.smallCaps &&
           shadow == other.shadow && subscript == other.subscript && superscript == other.superscript &&
           shadowColor == other.shadowColor && shadowOffsetX == other.shadowOffsetX &&
           shadowOffsetY == other.shadowOffsetY && textColor == other.textColor &&
           hasBaselineShift == other.hasBaselineShift && baselineShift == other.baselineShift &&
           direction == other.direction && originY == other.originY && extraSpacing == other.extraSpacing &&
           horizontalScale == other.horizontalScale && horizontalScaling == other.horizontalScaling &&
           linkTarget == other.linkTarget;
}

bool PDFTextRun::IsPunctuation() const
{
    if (text.size() != 1 || unmapped != 0) {
        return false;
    }
    const char16_t c = text[0];
    // The ranges step around the plus sign (43), the digits and the letters. The first one also
    // takes in the space and the control characters; the single values are the no-break space, the
    // soft hyphen and the curly double quotes.
    return c <= 42 || (c >= 44 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
           (c >= 123 && c <= 126) || c == 160 || c == 173 || c == 8220 || c == 8221;
}

bool PDFTextRun::HasBreakChar() const
{
    if (unmapped != 0) {
        return false;
    }
    // A switch, not a search of a table: the line passes ask this of most runs.
    return std::any_of(text.begin(), text.end(), [](char16_t c) {
        switch (c) {
        case 9: case 10: case 13: case 32: case 45:
        // En, em and four-per-em space, zero-width space and non-joiner, then figure, en and em
        // dash. The no-break space (160) is not among them, so it does not count as a break.
        case 8194: case 8195: case 8197: case 8203: case 8204: case 8210: case 8211: case 8212:
            return true;
        default:
            return false;
        }
    });
}

// Leaves the box as it was when the run is not horizontal or its font has no installed metrics.
// The line gap is fetched only because the call returns it.
void PDFTextRun::UpdateMetricsBox()
{
    double ascent = 0;
    double descent = 0;
    double lineGap = 0;
    if (direction != kTextHorizontal || font == nullptr || !font->GetInstalledMetrics(&ascent, &descent, &lineGap)) {
        return;
    }
    PlaceMetricsBox(ascent, descent);
}

void PDFTextRun::PlaceMetricsBox(double ascent, double descent)
{
    // Ascent and descent are fractions of the size, so 0.75 at size 240 gives 180. The descent
    // goes first here, the reverse of this method's own parameters. RunPageMapping keeps the same
    // truncated products.
    PlaceMetricsBoxAt(units::TruncateToInt(size * descent), units::TruncateToInt(size * ascent));
}

// Sets only what does not depend on place or font; the caller fills in the rest. Null when memory
// runs out.
std::unique_ptr<PDFTextRun> PDFTextRun::MakeSyntheticBlank() const
{
    std::unique_ptr<PDFTextRun> blank;
    try {
        blank = std::make_unique<PDFTextRun>();
        blank->text.assign(1, u' ');
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    blank->synthetic = 1;
    blank->zOrder = zOrder;
    blank->direction = direction;
    blank->rotation = rotation;
    return blank;
}

// The caller must keep the returned run alive, because the chain already points to it. Null means
// only that no blank was made: the next object may still have been linked.
std::unique_ptr<PDFTextRun> PDFTextRun::AppendSpace(PDFObject* nextObject)
{
    if (direction != kTextHorizontal) {
        return nullptr;
    }
    if (IsBlank(false)) {
        if (nextObject != nullptr) {
            LinkNext(nextObject);
        }
        return nullptr;
    }
    auto* nextRun = nextObject != nullptr && nextObject->GetType() == kPDFTextRun ? static_cast<PDFTextRun*>(nextObject)
                                                                                   : nullptr;
    // A run that already has a predecessor is left alone, as linking it here would take it out of
    // its own chain.
    if (nextRun == nullptr || nextRun->prev != nullptr || nextRun->direction != direction) {
        return nullptr;
    }
    std::unique_ptr<PDFTextRun> blank = MakeSyntheticBlank();
    if (blank == nullptr) {
        return nullptr;
    }
    // The blank starts where this run ends: origin 1000 and corners at 1000 and 1600 put it at
    // 1600. With a spaceWidth of 60 its right corners are at 1660.
    blank->originX = originX + std::abs(quad[0].x - quad[1].x);
    blank->originY = originY;
    for (std::size_t i = 0; i < 4; ++i) {
        blank->quad[i].y = quad[i].y;
    }
    blank->quad[0].x = blank->quad[3].x = blank->originX;
    blank->quad[1].x = blank->quad[2].x = blank->originX + spaceWidth;
    blank->spaceWidth = spaceWidth;
    blank->scaleKey = scaleKey;
    blank->fontSize = fontSize;
    blank->size = size;
    blank->horizontalFontSize = horizontalFontSize;
    blank->horizontalScaling = horizontalScaling;
    // Being positive, this makes GetHorizontalScale answer 100 whatever horizontalScaling was
    // copied above.
    blank->horizontalScale = 100;
    blank->SetGraphicState(GetGraphicState(), pdfl::kASFixedOne, pdfl::kASFixedOne);
    blank->shadow = shadow;
    blank->shadowColor = shadowColor;
    blank->shadowOffsetX = shadowOffsetX;
    blank->shadowOffsetY = shadowOffsetY;
    blank->textColor = textColor;
    blank->filled = filled;
    blank->stroked = stroked;
    blank->textShape = textShape;
    blank->bold = bold;
    blank->italic = italic;
    blank->smallCaps = smallCaps;
    blank->fillColor = fillColor;
    blank->strokeColor = strokeColor;
    blank->font = font;
    blank->UpdateBounds();
    // Needs the direction, font and size set above, or it would return without placing the box.
    blank->UpdateMetricsBox();
    LinkNext(blank.get());
    blank->LinkNext(nextRun);
    return blank;
}

// Walks the chain from this run and keeps the first blank of each series, marking the others
// deleted: word, blank, blank, word becomes word, blank, word.
void PDFTextRun::MergeBlankRuns()
{
    PDFTextRun* run = this;
    while (run != nullptr) {
        if (!run->IsBlank(false)) {
            run = run->NextRun();
            continue;
        }
        PDFTextRun* first = run;
        PDFTextRun* after = first->NextRun();
        bool merged = false;
        while (after != nullptr && after->IsBlank(false)) {
            // Fetched before the blank is deleted, so the walk does not depend on its links
            // afterwards.
            PDFTextRun* following = after->NextRun();
            // The kept blank takes over the far corners of each one it absorbs, ending with those
            // of the last.
            if (first->direction != kTextHorizontal) {
                first->quad[1] = after->quad[1];
                first->quad[2] = after->quad[2];
            }
            after->SetDeleted();
            merged = true;
            after = following;
        }
        if (merged) {
            if (after != nullptr) {
                first->UnlinkNext();
                first->LinkNext(after);
                first->synthetic = 1;
                first->FitToNext();
            }
        }
        run = after;
    }
}

// The stable sort keeps objects of equal zOrder in their present order.
void PDFTextRun::SortArrayByOrder()
{
    if (anchoredObjects.size() > 1) {
        std::stable_sort(anchoredObjects.begin(), anchoredObjects.end(),
                         [](const PDFObject* a, const PDFObject* b) { return a->zOrder < b->zOrder; });
    }
}

// Both ranges include their ends, which may come in either order. They must share at least 40
// percent of each length, and p must lie in the second range or q in the first.
bool RangesOverlap(std::int32_t a1, std::int32_t a2, std::int32_t p, std::int32_t b1, std::int32_t b2, std::int32_t q)
{
    if (a1 > a2) {
        std::swap(a1, a2);
    }
    if (b1 > b2) {
        std::swap(b1, b2);
    }
    // Widened to 64 bits so that extreme ends cannot overflow: 0 to 9 and 5 to 14 share 9 - 5 + 1
    // = 5.
    const std::int64_t overlap = static_cast<std::int64_t>(std::min(a2, b2)) - std::max(a1, b1) + 1;
    if (overlap <= 0) {
        return false;
    }
    const std::int64_t lengthA = static_cast<std::int64_t>(a2) - a1 + 1;
    const std::int64_t lengthB = static_cast<std::int64_t>(b2) - b1 + 1;
    // The division truncates, so 39.9 percent still fails. Five shared of ten is 50 and passes,
    // but ten shared of a hundred fails however short the other range is.
    if (overlap * 100 / lengthA <= 39 || overlap * 100 / lengthB <= 39) {
        return false;
    }
    return (p >= b1 && p <= b2) || (q >= a1 && q <= a2);
}
