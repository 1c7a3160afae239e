#include "layout/domains/ComputeLineLayout.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFTextRun.h"

namespace layout {

namespace {

// Characters of a line per twip left free: half a twip per character. A whole twip kept
// a few more lines whole but closed up the words of tightly set lines.
constexpr std::int32_t kCharactersPerSlackTwip = 2;
constexpr std::int32_t kJustified = 3;

}  // namespace

// A word processor lays each character out on its own device grid and rounds; over a
// line fitted to its span to the twip, the rounding adds up and pushes the last word
// onto the next line. Taking half a twip per character out of the line's gaps leaves
// room for it. This runs after the paragraphs are grouped, which measure the lines with
// their gaps as the page has them.
void LeaveRoundingSlack(PDFObjectDomain& domain)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->prev != nullptr) {
            continue;
        }
        if (o->GetType() == kPDFObjectDomain) {
            LeaveRoundingSlack(*static_cast<PDFObjectDomain*>(o));
            continue;
        }
        if (o->GetType() != kPDFTextRun) {
            continue;
        }
        auto* head = static_cast<PDFTextRun*>(o);
        if (head->IsTextShape() || head->lineDesc == nullptr || head->direction != kTextHorizontal) {
            continue;
        }
        // Only a justified line fills its span to the twip; the slack taken from a
        // ragged line could let the next line's first word come up onto it.
        const std::int32_t alignment = domain.alignment != -1 ? domain.alignment : head->lineDesc->alignment;
        if (alignment != kJustified) {
            continue;
        }
        std::int32_t characters = 0;
        for (const PDFTextRun* run = head; run != nullptr; run = run->NextRun()) {
            characters += static_cast<std::int32_t>(run->GetLength());
        }
        std::int32_t amount = -(characters / kCharactersPerSlackTwip);
        head->DistributeGap(&amount);
    }
}

}  // namespace layout
