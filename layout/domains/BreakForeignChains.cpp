#include "layout/domains/LineChaining.h"

#include "layout/domains/PDFObjectDomain.h"

namespace layout {

// After objects moved between domains, chain links that cross a domain border are cut,
// so that every chain stays inside one list.
void BreakForeignChains(PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (o == nullptr) {
            continue;
        }
        if (IsDomainKind(o)) {
            BreakForeignChains(*static_cast<PDFObjectDomain*>(o));
        }
        if (o->prev != nullptr && o->prev->parent != &domain) {
            o->UnlinkPrev();
        }
        if (o->next != nullptr && o->next->parent != &domain) {
            o->UnlinkNext();
        }
    }
}

}  // namespace layout
