/*
 * Compacts in one pass and in place, a read index running ahead of the write index `kept`, so
 * survivors keep their order.
 */
#include "layout/domains/CompactList.h"

#include "layout/domains/PDFObjectDomain.h"

namespace layout {

void DropAsCompact(std::vector<std::unique_ptr<PDFObject>>& objects, std::size_t kept)
{
    for (std::size_t i = kept; i < objects.size(); ++i) {
        std::unique_ptr<PDFObject>& entry = objects[i];
        if (entry == nullptr) {
            continue;
        }
        if (entry->IsDeleted()) {
            entry.reset();
            continue;
        }
        if (entry->GetType() == kPDFObjectDomain) {
            const auto* sub = static_cast<const PDFObjectDomain*>(entry.get());
            // The count is taken as it stands: nothing here compacts the sub-domain's own list
            // first.
            if (sub->GetCount() == 0 && !sub->IsFramed()) {
                entry->SetDeleted();
                entry.reset();
                continue;
            }
        }
        if (kept != i) {
            objects[kept] = std::move(entry);
        }
        ++kept;
    }
    // Slots from `kept` on are null by now: with A, deleted, B, B moves to slot 1 and the size
    // becomes 2.
    objects.resize(kept);
}

}  // namespace layout
