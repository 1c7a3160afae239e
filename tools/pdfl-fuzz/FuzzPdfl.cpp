// Fuzz entry: one input is one PDF file. It is opened from memory, every page's content
// is read and walked (forms and containers included), every image decoded and every
// character translated. PdflError is the expected way to fail; anything else (a crash, a
// sanitizer report, a hang, memory beyond the limit) is a finding.

#include "platform/pdfl/PDEContent.h"
#include "platform/pdfl/PDFont.h"
#include "platform/pdfl/PDPage.h"
#include "platform/pdfl/PdflError.h"
#include "platform/pdfl/PdflSession.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace pdfl;

// Caps the page loop, so a file that claims 1,000,000 pages still costs at most 64 page walks.
constexpr int32_t kMaxPages = 64;

// Recursive walk of one content tree. The budget is passed by reference, so all nested forms and
// containers draw on the same count; once it drops below zero, the callers' loops stop at their
// next element too and the walk unwinds.
void Walk(const PDEContent& content, int depth, long& budget)
{
    // Ends the recursion on empty content and on nesting a little beyond the library's own limit,
    // so the walk stays finite even if content refers to itself.
    if (!content || depth > kPDEMaxNesting + 2) return;
    for (const PDEElement& e : content->elements) {
        if (--budget < 0) return;
        // The try sits inside the loop so that a PdflError costs one element and its siblings are
        // still walked.
        try {
            switch (PDEObjectGetType(e)) {
            case kPDEForm: Walk(PDEFormGetContent(PDEElementAsForm(e)), depth + 1, budget); break;
            case kPDEContainer: Walk(PDEContainerGetContent(PDEElementAsContainer(e)), depth + 1, budget); break;
            case kPDEImage: {
                const PDEImage image = PDEElementAsImage(e);
                PDEImageGetData(image);
                if (PDEImage smask = PDEImageGetSMask(image)) PDEImageGetData(smask);
                if (PDEImage mask = PDEImageGetMask(image)) PDEImageGetData(mask);
                break;
            }
            case kPDEText: {
                const PDEText text = PDEElementAsText(e);
                for (int32_t r = 0; r < PDETextGetNumRuns(text); ++r) {
                    const PDEFont font = PDETextGetFont(text, kPDETextRun, r);
                    const std::string bytes = PDETextGetText(text, kPDETextRun, r);
                    // A run may come without a font; its text has still been fetched, but there is
                    // nothing to translate it with.
                    if (font) {
                        PDFontXlateToUnicode(PDEFontGetPDFont(font),
                                             std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
                    }
                }
                for (int32_t i = 0; i < PDETextGetNumChars(text); ++i) PDETextGetQuad(text, kPDETextChar, i);
                break;
            }
            default: PDEElementGetBBox(e); break;
            }
        } catch (const PdflError&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first call and kept for the life of the process, so later inputs reuse the same
    // session.
    static PdflSession session;
    try {
        PDDoc doc = PDDocOpenFromMemory(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
        const int32_t pages = std::min(PDDocGetNumPages(doc), kMaxPages);
        for (int32_t i = 0; i < pages; ++i) {
            // A PdflError outside Walk gives up the rest of this page, and the loop goes on with
            // the next one.
            try {
                PDPage page = PDDocAcquirePage(doc, i);
                PDPageGetFlippedMatrix(page);
                for (int32_t a = 0; a < std::min(PDPageGetNumAnnots(page), 32); ++a) {
                    const CosObj ap = PDAnnotGetAppearance(PDPageGetAnnot(page, a));
                    if (CosObjGetType(ap) == CosStream) {
                        // A fresh budget per annotation, separate from the page's own below, so
                        // costly appearances do not use up the page's share.
                        long budget = 100000;
                        Walk(PDEContentCreateFromCosObj(ap, CosDictGetKeyString(ap, "Resources")), 0, budget);
                    }
                }
                long budget = 2'000'000;
                Walk(PDPageAcquirePDEContent(page), 0, budget);
            } catch (const PdflError&) {
            }
        }
        PDDocGetInfo(doc, "Title");
        PDNameTreeLookup(PDDocGetNameTree(doc, "Dests"), "x");
    } catch (const PdflError&) {
    }
    return 0;
}
