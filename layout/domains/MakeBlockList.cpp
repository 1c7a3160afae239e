// The blocks of a page: its unframed, non-drop-cap sub-domains with their rectangles and
// character counts, largest first.

#include "layout/domains/ColumnPasses.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"

#include <algorithm>
#include <unordered_map>

namespace layout {

std::vector<Block> MakeBlockList(const PDFObjectDomain& domain) { return MakeBlockList(domain, {}); }

std::vector<Block> MakeBlockList(const PDFObjectDomain& domain, std::span<const Block> known)
{
    std::unordered_map<const PDFObjectDomain*, const Block*> measured;
    for (const Block& b : known) {
        measured.emplace(b.domain, &b);
    }
    std::vector<Block> blocks;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFObjectDomain) {
            continue;
        }
        auto* sub = static_cast<PDFObjectDomain*>(o);
        if (sub->IsDropCap() || sub->IsFramed()) {
            continue;
        }
        if (const auto it = measured.find(sub); it != measured.end()) {
            const Block& b = *it->second;
            blocks.push_back({b.rect, b.characters, sub, b.textColumn, false});
            continue;
        }
        blocks.push_back({GetObjectRect(*sub), static_cast<double>(sub->CountCharacters()), sub, IsTextColumn(*sub),
                          false});
    }
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
        if (a.characters != b.characters) {
            return a.characters > b.characters;
        }
        if (a.rect.top != b.rect.top) {
            return a.rect.top < b.rect.top;
        }
        return a.rect.left < b.rect.left;
    });
    return blocks;
}

std::vector<BlockOverlap> GetBlockOverlaps(const std::vector<Block>& blocks, const TwipsRect& r)
{
    std::vector<BlockOverlap> result(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (!IsLive(blocks[i].domain)) {
            continue;
        }
        if (const auto common = IntersectBoxes(blocks[i].rect, r)) {
            result[i] = {true, GetRectArea(*common)};
        }
    }
    return result;
}

}  // namespace layout
