// Chains of positioned text shapes are cut where their character format changes or a
// run stands far from the next, so that each piece can be written as one text shape.

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "writers/MSWordRecords.h"

namespace layout {
namespace {

// A run whose extra spacing exceeds this many times its size in half-points (half its
// size in twips) ends its piece.
constexpr std::int32_t kWideSpacingFactor = 5;

// Hands the spacing out separately and clears it in the returned format together with the baseline
// shift, so the copy kept as a reference holds neither. SplitTextShapeChains needs the spacing for
// its width test.
MSWordCharFormat FormatOf(const PDFTextRun& run, std::int32_t* spacing)
{
    MSWordCharFormat f;
    run.GetCharFormat(&f, 0);
    *spacing = f.spacing;
    f.baselineShift = 0;
    f.spacing = 0;
    return f;
}

bool SameFormat(const MSWordCharFormat& a, const MSWordCharFormat& b)
{
    return a.size == b.size && a.FaceName() == b.FaceName() && a.panose == b.panose && a.family == b.family &&
           a.bold == b.bold && a.italic == b.italic && a.underline == b.underline && a.strike == b.strike &&
           a.smallCaps == b.smallCaps && a.allCaps == b.allCaps && a.shadow == b.shadow &&
           a.subscript == b.subscript && a.superscript == b.superscript && a.shadowColor == b.shadowColor &&
           a.shadowOffsetX == b.shadowOffsetX && a.shadowOffsetY == b.shadowOffsetY &&
           a.horizontalScale == b.horizontalScale && a.fixedPitch == b.fixedPitch && a.color == b.color &&
           a.hyperlink == b.hyperlink && a.spaceWidth == b.spaceWidth;
}

// Returns null for a dead object, another type, a run inside a chain or a run that is no text
// shape, so the walks below start at the front of a chain.
PDFTextRun* TextShapeHead(PDFObject* o)
{
    if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
        return nullptr;
    }
    auto* run = static_cast<PDFTextRun*>(o);
    return run->IsTextShape() ? run : nullptr;
}

}  // namespace

void SplitTextShapeChains(PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFObjectDomain) {
            SplitTextShapeChains(*static_cast<PDFObjectDomain*>(o));
        }
    }
    // A piece cut off here has no previous run, so when its first run stands at a later index it
    // is walked again as a head. Its own spacing is then tested too, which the format branch skips
    // with its continue.
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFTextRun* head = TextShapeHead(domain.GetObject(i));
        if (head == nullptr) {
            continue;
        }
        std::int32_t spacing = 0;
        MSWordCharFormat reference = FormatOf(*head, &spacing);
        for (PDFTextRun* r = head; r != nullptr;) {
            // Read before any cut, because UnlinkNext takes away the way to the rest of the chain.
            PDFTextRun* following = r->NextRun();
            if (r != head) {
                const MSWordCharFormat f = FormatOf(*r, &spacing);
                if (!SameFormat(f, reference)) {
                    r->UnlinkPrev();
                    reference = f;
                    r = following;
                    continue;
                }
            }
            // A run of size 240 twips gives 240 / 10 = 24 half-points and a limit of 5 * 24 = 120:
            // spacing 120 stays, 121 cuts.
            if (spacing > kWideSpacingFactor * (r->size / 10)) {
                r->UnlinkNext();
            }
            r = following;
        }
    }
    // Blank runs are trimmed after the cuts, since a cut can turn a blank from the middle of a
    // chain into an end.
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFTextRun* head = TextShapeHead(domain.GetObject(i));
        while (head != nullptr && head->IsBlank()) {
            PDFTextRun* following = head->NextRun();
            head->SetDeleted();
            head = following;
        }
        PDFTextRun* tail = head != nullptr ? head->GetChainTail() : nullptr;
        // The head is known not to be blank here, so the walk back stops there at the latest.
        while (tail != nullptr && tail != head && tail->IsBlank()) {
            PDFTextRun* before = tail->PrevRun();
            tail->SetDeleted();
            tail = before;
        }
    }
    domain.Compact();
}

}  // namespace layout
