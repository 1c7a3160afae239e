/*
 * Maps marker colours back to hyperlink records and turns marked runs into link annotations.
 * DrawnColour yields the record and the isTarget flag that AddLink takes. Internal links and their
 * targets may arrive in either order: m_pending keeps links whose target has not come, m_targets
 * the places already found, both keyed by the target's marker colour.
 */
#include "helper/HyperlinkSideFile.h"

#include "helper/HelperDebugLog.h"
#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/PDAnnotWrite.h"

namespace helper {

namespace {

// Drops the top byte, so 0x020000FF and 0x000000FF are the same marker.
constexpr uint32_t kColourMask = 0xFFFFFF;

pdfl::PDAnnot AddLinkAnnotation(const pdfl::PDPage& page, const pdfl::ASFixedRect& box)
{
    pdfl::PDAnnot annot = pdfl::PDPageAddNewAnnot(page, pdfl::kPDAnnotAfterLast, pdfl::ASAtomFromString("Link"), box);
    pdfl::PDLinkAnnotSetNoBorder(annot);
    return annot;
}

} // namespace

bool EmfHyperlinks::Load(const std::string& path)
{
    const auto records = ReadHyperlinkFile(path);
    if (!records) {
        HelperDebugLog("hyperlink file %s not read: missing, damaged or with a wrong count\n", path.c_str());
        return false;
    }
    Add(*records);
    return true;
}

void EmfHyperlinks::Add(const std::vector<HyperlinkRecord>& records)
{
    for (const HyperlinkRecord& record : records) {
        m_records[record.markerColor & kColourMask] = record;
        if (record.internal != 0) {
            m_records[record.targetMarkerColor & kColourMask] = record;
        }
    }
}

const HyperlinkRecord* EmfHyperlinks::Find(uint32_t colour) const
{
    const auto found = m_records.find(colour & kColourMask);
    return found == m_records.end() ? nullptr : &found->second;
}

uint32_t EmfHyperlinks::DrawnColour(uint32_t colour, const HyperlinkRecord*& link, bool& isTarget) const
{
    link = Find(colour);
    isTarget = false;
    if (!link) {
        return colour;
    }
    // An internal record is stored under two colours, so the colour itself has to tell target from
    // link; if both are equal, the run counts as the target.
    if (link->internal != 0 && (link->targetMarkerColor & kColourMask) == (colour & kColourMask)) {
        isTarget = true;
        return link->targetTextColor;
    }
    return link->textColor;
}

void EmfHyperlinks::AddLink(const pdfl::PDPage& page, const pdfl::ASFixedRect& box, const HyperlinkRecord& link,
                            bool isTarget)
{
    if (link.internal == 0) {
        pdfl::PDAnnot annot = AddLinkAnnotation(page, box);
        pdfl::PDLinkAnnotSetURI(annot, link.address);
        return;
    }
    const uint32_t key = link.targetMarkerColor & kColourMask;
    if (isTarget) {
        if (const auto waiting = m_pending.find(key); waiting != m_pending.end()) {
            for (const pdfl::PDAnnot& annot : waiting->second) {
                pdfl::PDLinkAnnotSetDest(annot, page, box.left, box.top);
            }
            // These links now have their destination, so a second run of the target must not set
            // it again.
            m_pending.erase(waiting);
        }
        // try_emplace keeps the first place, so later runs in the target's colour do not move it.
        m_targets.try_emplace(key, Target {page, box.left, box.top});
        return;
    }
    pdfl::PDAnnot annot = AddLinkAnnotation(page, box);
    if (const auto target = m_targets.find(key); target != m_targets.end()) {
        pdfl::PDLinkAnnotSetDest(annot, target->second.page, target->second.left, target->second.top);
    } else {
        // The annotation is already on its page and gets its destination when the target is drawn.
        m_pending[key].push_back(annot);
    }
}

void EmfHyperlinks::ForgetPages()
{
    m_pending.clear();
    m_targets.clear();
}

} // namespace helper
