// Runs whose characters have no Unicode value: counted for the document, and asked of
// their font once more after the glyph recognition has had its chance.

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/objects/PDFTextRun.h"

namespace layout {
namespace {

template <typename Visit>
void ForEachLiveObject(const PDFObjectDomain& domain, Visit visit)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o)) {
            visit(*o);
        }
    }
}

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

int CountUnmappedRuns(const PDFObjectDomain& domain)
{
    int count = 0;
    ForEachLiveObject(domain, [&](PDFObject& o) {
        if (o.GetType() == kPDFObjectDomain) {
            count += CountUnmappedRuns(static_cast<const PDFObjectDomain&>(o));
        } else if (o.GetType() == kPDFTextRun && static_cast<const PDFTextRun&>(o).unmapped != 0) {
            ++count;
        }
    });
    return count;
}

// The words holding unmapped text were once handed to a handler that did nothing with
// them; the stage keeps its place in the pipeline but has no effect.
void ScanUnmappedWords(PDFObjectDomain& /*domain*/) {}

void RecognizeUnmappedText(PDFObjectDomain& domain)
{
    ForEachLiveObject(domain, [](PDFObject& o) {
        if (o.GetType() == kPDFObjectDomain) {
            RecognizeUnmappedText(static_cast<PDFObjectDomain&>(o));
            return;
        }
        if (o.GetType() != kPDFTextRun) {
            return;
        }
        auto& run = static_cast<PDFTextRun&>(o);
        if (run.unmapped == 0 || run.font == nullptr) {
            return;
        }
        bool unmapped = false;
        std::optional<std::u16string> text = run.font->GetUnicode(run.sourceCode, &unmapped);
        if (!text) {
            return;
        }
        bool smallCaps = false;
        std::u16string normalized = run.font->NormalizeText(*text, &smallCaps);
        if (!normalized.empty()) {
            text = std::move(normalized);
        }
        if (smallCaps) {
            run.smallCaps = 1;
        }
        const bool onePair = text->size() == 2 && IsSurrogate((*text)[0]) && IsSurrogate((*text)[1]);
        const bool lone = text->size() == 1 && IsSurrogate((*text)[0]);
        if (onePair || lone) {
            text->assign(1, u' ');
            unmapped = true;
        }
        run.text = std::move(*text);
        run.unmapped = unmapped ? 1 : 0;
    });
}

}  // namespace layout
