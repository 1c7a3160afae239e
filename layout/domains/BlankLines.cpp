// Blank runs at the ends of lines, and lines of nothing but blanks, carry no text: they
// would only become empty paragraphs or trailing spaces in the output.

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/PDFTable.h"
#include "pdfmodel/objects/PDFTextRun.h"

namespace layout {
namespace {

// Removes blank text from a domain and from the domains nested in it, at the ends of lines or as
// whole lines, and can also drop all its text runs. Each pass first recurses through
// ForEachSubDomain into live sub-domains and table cells, then walks its own object list by index.
// Passes that work on lines start from LiveChainHead, which yields a run only when nothing
// precedes it, so a chain is entered at its head. Compact comes last, after the index loop has
// finished with the list.
PDFTextRun* LiveChainHead(PDFObject* o)
{
    if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
        return nullptr;
    }
    return static_cast<PDFTextRun*>(o);
}

template <typename Visit>
void ForEachSubDomain(PDFObjectDomain& domain, Visit visit)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFObjectDomain) {
            visit(*static_cast<PDFObjectDomain*>(o));
        } else if (IsLive(o) && o->GetType() == kPDFTable) {
            static_cast<PDFTable*>(o)->ForEachCellDomain([&](CTableCell&, PDFObjectDomain& cell) { visit(cell); });
        }
    }
}

}  // namespace

// Returns true also when only a nested domain or table cell lost a line.
bool RemoveBlankLines(PDFObjectDomain& domain, bool unmappedAsBlank)
{
    bool removed = false;
    // The recursive call stands left of ||, since an earlier true would otherwise short-circuit it
    // and leave later sub-domains unprocessed.
    ForEachSubDomain(domain, [&](PDFObjectDomain& sub) { removed = RemoveBlankLines(sub, unmappedAsBlank) || removed; });
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFTextRun* head = LiveChainHead(domain.GetObject(i));
        if (head == nullptr || !head->IsBlankChain(unmappedAsBlank)) {
            continue;
        }
        for (PDFTextRun* r = head; r != nullptr;) {
            // The link is read before SetDeleted, so the walk does not depend on a deleted run's
            // links.
            PDFTextRun* following = r->NextRun();
            r->SetDeleted();
            r = following;
        }
        removed = true;
    }
    domain.Compact();
    return removed;
}

void TrimLeadingBlanks(PDFObjectDomain& domain)
{
    ForEachSubDomain(domain, [](PDFObjectDomain& sub) { TrimLeadingBlanks(sub); });
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFTextRun* r = LiveChainHead(domain.GetObject(i));
        while (r != nullptr && r->IsBlank()) {
            PDFTextRun* following = r->NextRun();
            r->SetDeleted();
            r = following;
        }
    }
    domain.Compact();
}

void TrimTrailingBlanks(PDFObjectDomain& domain)
{
    ForEachSubDomain(domain, [](PDFObjectDomain& sub) { TrimTrailingBlanks(sub); });
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFTextRun* head = LiveChainHead(domain.GetObject(i));
        if (head == nullptr) {
            continue;
        }
        PDFTextRun* r = head->GetChainTail();
        // Walks back from the tail: for runs "A", " ", " " it deletes two and stops at "A"; a
        // wholly blank chain goes entirely.
        while (r != nullptr && r->IsBlank()) {
            PDFTextRun* before = r->PrevRun();
            r->SetDeleted();
            r = before;
        }
    }
    domain.Compact();
}

void CollapseBlankRuns(PDFObjectDomain& domain)
{
    ForEachSubDomain(domain, [](PDFObjectDomain& sub) { CollapseBlankRuns(sub); });
    for (int i = 0; i < domain.GetCount(); ++i) {
        if (PDFTextRun* head = LiveChainHead(domain.GetObject(i))) {
            head->MergeBlankRuns();
        }
    }
    domain.Compact();
}

void RemoveTextRuns(PDFObjectDomain& domain)
{
    ForEachSubDomain(domain, [](PDFObjectDomain& sub) { RemoveTextRuns(sub); });
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        // Tests the type rather than LiveChainHead, so runs in mid-chain are deleted too.
        if (IsLive(o) && o->GetType() == kPDFTextRun) {
            o->SetDeleted();
        }
    }
    domain.Compact();
}

}  // namespace layout
