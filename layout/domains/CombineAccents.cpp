// A separately drawn accent glyph over a letter becomes the precomposed letter, so that
// the output holds "é" rather than "e" and a floating "´".

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/AccentTable.h"
#include "layout/domains/BoxGrid.h"
#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <vector>

namespace layout {
namespace {

// Share of the accent's or the letter's box their overlap must cover.
constexpr double kAccentOverlapShare = 0.6;
// Grid cell (twips) for finding the letters near an accent: about a letter of body text.
constexpr std::int32_t kLetterCell = 240;

bool IsAccent(char16_t c)
{
    const auto it = std::lower_bound(kAccentTable.begin(), kAccentTable.end(), c,
                                     [](const AccentRow& r, char16_t accent) { return r.accent < accent; });
    return it != kAccentTable.end() && it->accent == c;
}

}  // namespace

char16_t ComposeAccent(char16_t accent, char16_t letter)
{
    const auto it = std::lower_bound(kAccentTable.begin(), kAccentTable.end(), AccentRow{accent, letter, 0},
                                     [](const AccentRow& a, const AccentRow& b) {
                                         return a.accent != b.accent ? a.accent < b.accent : a.letter < b.letter;
                                     });
    return it != kAccentTable.end() && it->accent == accent && it->letter == letter ? it->composed : u'\0';
}

int CombineAccents(PDFObjectDomain& domain)
{
    const auto isAccentRun = [](const PDFObject* o) {
        if (!IsLive(o) || o->GetType() != kPDFTextRun) {
            return false;
        }
        const auto* run = static_cast<const PDFTextRun*>(o);
        return run->text.size() == 1 && IsAccent(run->text[0]);
    };
    // Most pages have no accent drawn apart: they need no grid of their letters.
    bool anyAccent = false;
    for (int i = 0; i < domain.GetCount() && !anyAccent; ++i) {
        anyAccent = isAccentRun(domain.GetObject(i));
    }
    if (!anyAccent) {
        return domain.Compact();
    }
    // Only one-letter runs can take an accent; they are filed by place once, and each
    // accent tries those near it in list order, as a scan of the whole list would.
    BoxGrid letters(kLetterCell);
    std::vector<TwipsRect> boxes(static_cast<std::size_t>(domain.GetCount()));
    for (int k = 0; k < domain.GetCount(); ++k) {
        PDFObject* c = domain.GetObject(k);
        if (IsLive(c) && c->GetType() == kPDFTextRun && static_cast<PDFTextRun*>(c)->text.size() == 1) {
            boxes[static_cast<std::size_t>(k)] = GetQuadRect(static_cast<PDFTextRun*>(c)->quad);
            letters.Insert(k, boxes[static_cast<std::size_t>(k)]);
        }
    }
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!isAccentRun(o)) {
            continue;
        }
        auto* accent = static_cast<PDFTextRun*>(o);
        const TwipsRect boxA = boxes[static_cast<std::size_t>(i)];
        for (const int k : letters.Query(boxA)) {
            PDFObject* c = domain.GetObject(k);
            if (k == i || !IsLive(c)) {
                continue;
            }
            auto* letter = static_cast<PDFTextRun*>(c);
            const TwipsRect& boxC = boxes[static_cast<std::size_t>(k)];
            const auto common = IntersectBoxes(boxA, boxC);
            if (!common) {
                continue;
            }
            const char16_t composed = ComposeAccent(accent->text[0], letter->text[0]);
            if (composed == u'\0') {
                continue;
            }
            const double area = GetRectArea(*common);
            if (area >= kAccentOverlapShare * WidenedArea(boxA) || area >= kAccentOverlapShare * WidenedArea(boxC)) {
                letter->text[0] = composed;
                accent->SetDeleted();
                break;
            }
        }
    }
    return domain.Compact();
}

}  // namespace layout
