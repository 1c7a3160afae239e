// The blocks of a page: its unframed, non-drop-cap sub-domains with their rectangles and
// character counts, largest first.

#include "layout/domains/ColumnPasses.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace layout {

std::vector<Block> MakeBlockList(const PDFObjectDomain& domain) { return MakeBlockList(domain, {}); }

std::vector<Block> MakeBlockList(const PDFObjectDomain& domain, std::span<const Block> known)
{
    // The known blocks by domain, the first of each domain when one comes twice: a sorted
    // list is one allocation where a hash table takes one a block.
    std::vector<const Block*> measured;
    measured.reserve(known.size());
    for (const Block& b : known) {
        measured.push_back(&b);
    }
    // Ties by place in known, so that the first of a domain's blocks comes first.
    std::sort(measured.begin(), measured.end(), [](const Block* a, const Block* b) {
        return a->domain != b->domain ? std::less<>{}(a->domain, b->domain) : a < b;
    });
    const auto knownBlock = [&measured](const PDFObjectDomain* sub) -> const Block* {
        const auto it = std::partition_point(measured.begin(), measured.end(),
                                             [sub](const Block* b) { return std::less<>{}(b->domain, sub); });
        return it != measured.end() && (*it)->domain == sub ? *it : nullptr;
    };
    std::vector<Block> blocks;
    blocks.reserve(known.size());  // most often the blocks of the list made before
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFObjectDomain) {
            continue;
        }
        auto* sub = static_cast<PDFObjectDomain*>(o);
        if (sub->IsDropCap() || sub->IsFramed()) {
            continue;
        }
        if (const Block* found = knownBlock(sub)) {
            const Block& b = *found;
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
