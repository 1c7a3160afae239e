// Splitting blocks: a block that is not a text column goes back to one domain per line,
// and a drop capital leaves its block for a domain of its own.

#include "layout/domains/ColumnPasses.h"

#include "layout/domains/ColumnVerdicts.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <memory>
#include <unordered_map>

namespace layout {
namespace {

// A first letter at least three times the size of the rest of its line is a drop cap.
constexpr std::int32_t kDropCapSizeFactor = 3;

// A new domain for pieces of block q, added to parent; null when it cannot be added.
PDFObjectDomain* AddPieceDomain(PDFObjectDomain& parent)
{
    auto piece = std::make_unique<PDFObjectDomain>();
    piece->SetDocument(parent.GetDocument());
    PDFObjectDomain* raw = piece.get();
    return parent.AddObject(std::move(piece)) ? raw : nullptr;
}

// Gives a filled piece its place in the tree and its bounds.
void SettlePiece(PDFObjectDomain& parent, PDFObjectDomain& piece, const TwipsRect& blockRect)
{
    piece.SetRoot(&parent);
    piece.UpdateParents();
    piece.SetPageRoot(false, parent.IsShapeJoining());
    piece.SetPageBox(blockRect, parent.GetPageWidth(), parent.GetPageHeight(), parent.GetScale());
    piece.SortReadingOrder();
    piece.UpdateBounds(false);
}

}  // namespace

int SplitIrregularBlocks(PDFObjectDomain& domain) { return SplitIrregularBlocks(domain, {}); }

int SplitIrregularBlocks(PDFObjectDomain& domain, std::span<const Block> known)
{
    const ColumnVerdicts isColumn(known);
    const int originalCount = domain.GetCount();
    for (int i = 0; i < originalCount; ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFObjectDomain) {
            continue;
        }
        auto& block = *static_cast<PDFObjectDomain*>(o);
        if (isColumn(block)) {
            continue;
        }
        block.GroupChains();
        const TwipsRect blockRect = GetObjectRect(block);
        std::unordered_map<const PDFObject*, int> indexOf;
        for (int k = 0; k < block.GetCount(); ++k) {
            indexOf[block.GetObject(k)] = k;
        }
        for (int k = 0; k < block.GetCount(); ++k) {
            PDFObject* head = block.GetObject(k);
            if (!IsLive(head) || head->prev != nullptr) {
                continue;
            }
            PDFObjectDomain* piece = AddPieceDomain(domain);
            if (piece == nullptr) {
                continue;
            }
            for (PDFObject* member = head; member != nullptr;) {
                PDFObject* following = member->next;
                const auto found = indexOf.find(member);
                if (found != indexOf.end()) {
                    // A member that cannot be added is destroyed rather than leaked.
                    (void)piece->AddObject(block.ReleaseObject(found->second));
                }
                member = following;
            }
            SettlePiece(domain, *piece, blockRect);
        }
        for (int k = 0; k < block.GetCount(); ++k) {
            (void)block.ReleaseObject(k);
        }
        block.SetDeleted();
        block.Compact();
        block.UpdateBounds(false);
    }
    return domain.Compact();
}

int SplitDropCaps(PDFObjectDomain& domain)
{
    const int originalCount = domain.GetCount();
    for (int i = 0; i < originalCount; ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFObjectDomain) {
            continue;
        }
        auto& block = *static_cast<PDFObjectDomain*>(o);
        const TwipsRect blockRect = GetObjectRect(block);
        bool changed = false;
        for (int k = 0; k < block.GetCount(); ++k) {
            PDFObject* h = block.GetObject(k);
            if (!IsLive(h) || h->GetType() != kPDFTextRun || h->prev != nullptr) {
                continue;
            }
            auto* head = static_cast<PDFTextRun*>(h);
            PDFTextRun* rest = head->NextRun();
            std::int32_t y = 0, restSize = 0;
            if (rest == nullptr || !rest->GetChainBaseline(&y, &restSize) ||
                restSize * kDropCapSizeFactor >= head->size) {
                continue;
            }
            PDFObjectDomain* piece = AddPieceDomain(domain);
            if (piece == nullptr) {
                continue;
            }
            head->UnlinkNext();
            (void)piece->AddObject(block.ReleaseObject(k));
            SettlePiece(domain, *piece, blockRect);
            piece->SetDropCap(true);
            changed = true;
        }
        if (changed) {
            block.Compact();
            block.UpdateBounds(false);
        }
    }
    return domain.Compact();
}

}  // namespace layout
