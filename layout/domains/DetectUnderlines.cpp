#include "layout/domains/LineChaining.h"

#include "layout/domains/CornerBox.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/ReadingOrder.h"
#include "layout/domains/UnderlineRulings.h"
#include "layout/tables/HVLine.h"
#include "layout/tables/RulingPasses.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace layout {

namespace {

// How far (twips) a ruling may lie outside the text it underlines or strikes through.
constexpr std::int32_t kUnderlineSlack = 20;
// How far (twips) a ruling may fall short of the ends of the text.
constexpr std::int32_t kUnderlineShortfall = 40;

TwipsRect Widened(TwipsRect r, std::int32_t by)
{
    return {r.left - by, r.top - by, r.right + by, r.bottom + by};
}

bool Holds(const TwipsRect& r, std::int32_t x, std::int32_t y)
{
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

bool HoldsBox(const TwipsRect& outer, const HVLine& l)
{
    return l.left >= outer.left && l.Right() <= outer.right && l.top >= outer.top && l.Bottom() <= outer.bottom;
}

// Tries one ruling against one line; true when it became an underline or strike-through.
bool ApplyRuling(const std::vector<PDFTextRun*>& chain, const TwipsRect& chainBox, const HVLine& ruling)
{
    const std::int32_t midY = ruling.top + ruling.height / 2;
    const std::int32_t x1 = ruling.left;
    const std::int32_t x2 = ruling.left + ruling.width;
    const TwipsRect box = Widened(chainBox, kUnderlineSlack);
    if (!Holds(box, x1, midY) || !Holds(box, x2, midY)) {
        return false;
    }
    int first = -1;
    int last = -1;
    for (int k = 0; k < static_cast<int>(chain.size()); ++k) {
        const TwipsRect g = Widened(GetQuadRect(chain[static_cast<std::size_t>(k)]->quad), kUnderlineSlack);
        if (Holds(g, x1, midY)) {
            first = k;
        }
        if (last < 0 && Holds(g, x2, midY)) {
            last = k;
        }
    }
    if (first < 0 || last < 0 || first > last) {
        return false;
    }
    const std::int32_t baseline = chain[static_cast<std::size_t>(first)]->originY;
    TwipsRect r = TwipsRect::Empty();
    for (int k = first; k <= last; ++k) {
        const PDFTextRun* run = chain[static_cast<std::size_t>(k)];
        if (run->originY != baseline || run->textColor != ruling.color) {
            return false;
        }
        const TwipsRect g = GetQuadRect(run->quad);
        r.Include(g.left, g.top);
        r.Include(g.right, g.bottom);
    }
    const std::int32_t y0 = (baseline - kUnderlineSlack) + (r.top - (baseline - kUnderlineSlack)) * 3 / 5;
    if (!HoldsBox(Widened(TwipsRect{r.left, y0, r.right, r.bottom}, kUnderlineSlack), ruling)) {
        return false;
    }
    const auto nearLeft = [&r](std::int32_t x) { return x >= r.left - kUnderlineSlack && x <= r.left + kUnderlineShortfall; };
    const auto nearRight = [&r](std::int32_t x) {
        return x >= r.right - kUnderlineShortfall && x <= r.right + kUnderlineSlack;
    };
    if (!((nearLeft(x1) && nearRight(x2)) || (nearLeft(x2) && nearRight(x1)))) {
        return false;
    }
    const bool under =
        HoldsBox(Widened(TwipsRect{r.left, baseline - kUnderlineSlack, r.right, r.bottom}, kUnderlineSlack), ruling);
    for (int k = first; k <= last; ++k) {
        const PDFTextRun* run = chain[static_cast<std::size_t>(k)];
        if ((under ? run->underline : run->strikeOut) != 0) {
            return false;
        }
    }
    for (int k = first; k <= last; ++k) {
        PDFTextRun* run = chain[static_cast<std::size_t>(k)];
        (under ? run->underline : run->strikeOut) = 1;
    }
    return true;
}

// The box of every glyph of the chain from head: every line of a page with rulings is
// boxed, most of them only to find no ruling near.
FOLVANE_CORNER_BOX_CLONES TwipsRect ChainGlyphBox(const PDFTextRun& head)
{
    CornerBox box(TwipsRect::Empty());
    for (const PDFTextRun* r = &head; r != nullptr; r = r->NextRun()) {
        box.Add(r->quad);
    }
    return box.Get();
}

}  // namespace

// Thin rulings of the text's colour under or through a line become its underline or
// strike-through flags and disappear from the drawing.
void DetectUnderlines(PDFObjectDomain& domain, bool joinFirst) { (void)DetectUnderlinesFound(domain, joinFirst); }

bool DetectUnderlinesFound(PDFObjectDomain& domain, bool joinFirst)
{
    UnderlineRulings once;
    return DetectUnderlinesFound(domain, joinFirst, once);
}

bool DetectUnderlinesFound(PDFObjectDomain& domain, bool joinFirst, UnderlineRulings& kept)
{
    const UnderlineRulings::List* list = kept.For(domain, joinFirst);
    if (list == nullptr) {
        return false;
    }
    const HVLineList& rulings = list->lines;
    if (rulings.empty()) {
        return true;
    }
    // Only chain heads start a line here, and a ruling only sets flags on the runs, so
    // every line's box and its window of rulings (those whose top lies near it, by
    // list->byTop) are known before any is tried. Most lines of a page have no ruling near
    // them; only the lines that have one are sorted (baseline, then x), and their relative
    // order is the one the sort of every head gives, list places breaking ties.
    const std::vector<std::size_t>& byTop = list->byTop;
    const std::int32_t lowestTop = rulings[byTop.front()].top;
    const std::int32_t highestTop = rulings[byTop.back()].top;
    const int along = DirectionOfOrder(kOrderBaselineX);
    struct Near {
        TwipsRect box;
        std::size_t first = 0;  // the window: byTop[first, last)
        std::size_t last = 0;
    };
    std::vector<PDFTextRun*> heads;
    std::unordered_map<const PDFTextRun*, Near> near;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
            continue;
        }
        auto* head = static_cast<PDFTextRun*>(o);
        if (head->direction != along || head->IsTextShape()) {
            continue;
        }
        const TwipsRect box = ChainGlyphBox(*head);
        const std::int64_t from = std::int64_t{box.top} - kUnderlineSlack;
        const std::int64_t to = std::int64_t{box.bottom} + kUnderlineSlack;
        if (from > highestTop || to < lowestTop) {
            continue;
        }
        const auto first = std::lower_bound(byTop.begin(), byTop.end(), box.top - kUnderlineSlack,
                                            [&rulings](std::size_t k, std::int32_t y) { return rulings[k].top < y; });
        const auto last = std::upper_bound(first, byTop.end(), box.bottom + kUnderlineSlack,
                                           [&rulings](std::int32_t y, std::size_t k) { return y < rulings[k].top; });
        if (first == last) {
            continue;
        }
        heads.push_back(head);
        near[head] = {box, static_cast<std::size_t>(first - byTop.begin()), static_cast<std::size_t>(last - byTop.begin())};
    }
    // Within a window the rulings are tried in list order.
    std::vector<std::uint8_t> taken(rulings.size(), 0);
    std::vector<std::size_t> window;
    std::vector<PDFTextRun*> chain;
    bool applied = false;
    for (PDFTextRun* head : SortTextRuns(std::move(heads), kOrderBaselineX)) {
        const Near& n = near.at(head);
        chain.clear();
        for (PDFTextRun* r = head; r != nullptr; r = r->NextRun()) {
            chain.push_back(r);
        }
        window.assign(byTop.begin() + static_cast<std::ptrdiff_t>(n.first),
                      byTop.begin() + static_cast<std::ptrdiff_t>(n.last));
        std::sort(window.begin(), window.end());
        for (const std::size_t index : window) {
            if (taken[index] != 0) {
                continue;
            }
            if (ApplyRuling(chain, n.box, rulings[index])) {
                taken[index] = 1;
                applied = true;
            }
        }
    }
    if (!applied) {
        return true;  // no ruling was taken, so no drawing lost a segment
    }
    for (std::size_t i = 0; i < rulings.size(); ++i) {
        if (taken[i] != 0) {
            EraseHVLineSources(rulings[i]);
        }
    }
    kept.Forget();
    if (PDFObjectDomain* root = domain.GetRoot(); root != nullptr) {
        RemoveEmptyShapes(*root);
    }
    return true;
}

}  // namespace layout
