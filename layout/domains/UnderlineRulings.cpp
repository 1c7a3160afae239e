/*
 * Collects a domain's horizontal rulings on demand and keeps them in two slots, one read through
 * the root and one for a domain with shapes. For refills a slot when its source or scale differs
 * from the request, and derives the merged list when it is first asked for. Forget and Changing
 * empty the slots, so they must run before the next For once a drawing has changed.
 */
#include "layout/domains/UnderlineRulings.h"

#include "layout/domains/PDFObjectDomain.h"

#include <algorithm>
#include <numeric>

namespace layout {

namespace {

bool HoldsShapes(const PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFShape) {
            return true;
        }
    }
    return false;
}

}  // namespace

const UnderlineRulings::List* UnderlineRulings::For(const PDFObjectDomain& domain, bool joined)
{
    // A domain without shapes collects the root's rulings alone, as the root itself does.
    const PDFObjectDomain* root = domain.GetRoot();
    // With no root, the domain is its own source but still uses the root slot.
    const bool rootOnly = root == nullptr || root == &domain || !HoldsShapes(domain);
    const PDFObjectDomain* source = rootOnly && root != nullptr ? root : &domain;
    std::optional<Kept>& slot = rootOnly ? m_root : m_own;
    const double scale = domain.GetScale();
    if (!slot || slot->source != source || slot->scale != scale) {
        HVLineOptions options;
        options.dropBoxes = true;
        options.horizontalOnly = true;
        slot.emplace();
        slot->source = source;
        slot->scale = scale;
        slot->plain.lines = CollectHVLines(domain, options);
        Index(slot->plain);
    }
    if (slot->plain.lines.empty()) {
        return nullptr;
    }
    if (!joined) {
        return &slot->plain;
    }
    if (!slot->joined) {
        List list;
        // Merging works on a copy, as later calls without joined need the plain list.
        list.lines = slot->plain.lines;
        MergeCollinearHVLines(list.lines);
        Index(list);
        slot->joined = std::move(list);
    }
    return &*slot->joined;
}

void UnderlineRulings::Forget()
{
    m_root.reset();
    m_own.reset();
}

void UnderlineRulings::Changing(const PDFObjectDomain& domain)
{
    if (m_root && m_root->source == &domain) {
        m_root.reset();
    }
    if (m_own && m_own->source == &domain) {
        m_own.reset();
    }
}

void UnderlineRulings::Index(List& list)
{
    list.byTop.resize(list.lines.size());
    std::iota(list.byTop.begin(), list.byTop.end(), std::size_t{0});
    const HVLineList& lines = list.lines;
    // Tops 300, 100, 300 give the order 1, 0, 2; the lines themselves stay put.
    std::stable_sort(list.byTop.begin(), list.byTop.end(),
                     [&lines](std::size_t a, std::size_t b) { return lines[a].top < lines[b].top; });
}

}  // namespace layout
