/*
 * Wraps bytes in a minimal one-page PDF and reads PDF files back, throwing the results away.
 * Stream makes single object bodies, BuildPdf joins bodies into a file with a matching
 * cross-reference table, and WalkDocument opens a file and hands page content and annotation
 * appearances to WalkContent. PdflError is caught per element, per page and per document, so one
 * broken part need not keep the others from being read.
 */
#include "tools/fuzz/FuzzPdfSupport.h"

#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDFont.h"
#include "platform/pdfl/PDPage.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <cstdio>

namespace fuzz {

using namespace pdfl;

// Length counts only the bytes of data, not the newline before endstream; empty data gives Length
// 0.
std::string Stream(std::string_view dict, std::string_view data)
{
    std::string out = "<<";
    out += dict;
    out += " /Length " + std::to_string(data.size()) + " >>\nstream\n";
    out += data;
    out += "\nendstream";
    return out;
}

std::string BuildPdf(std::string_view pageDictExtras, const std::vector<std::string>& objects)
{
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + std::string(pageDictExtras) + " >>",
    };
    bodies.insert(bodies.end(), objects.begin(), objects.end());
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < bodies.size(); ++i) {
        // Taken before the object is appended, because the table must point at the first digit of
        // its number. The header is 15 bytes long, so object 1 is listed at 0000000015.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The count is one more than the bodies, as entry 0 heads the free list.
    pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[24];
        // A cross-reference entry has to be exactly 20 bytes; the space before the newline makes
        // up the last one.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

namespace {

// The budget is shared by reference across the nesting levels: once it drops below zero, the
// callers up the stack stop at their next element too. The depth test bounds the recursion when
// forms nest deeply.
void Walk(const PDEContent& content, int depth, long& budget)
{
    if (!content || depth > kPDEMaxNesting + 2) return;
    for (const PDEElement& e : content->elements) {
        if (--budget < 0) return;
        // An error skips the rest of this element only: an image whose own data fails does not get
        // its masks read, but the next element is still visited.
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

void WalkContent(const PDEContent& content, long budget)
{
    Walk(content, 0, budget);
}

void WalkDocument(std::string pdf, int maxPages)
{
    try {
        PDDoc doc = PDDocOpenFromMemory(std::move(pdf), "fuzz");
        const int32_t pages = std::min(PDDocGetNumPages(doc), maxPages);
        for (int32_t i = 0; i < pages; ++i) {
            try {
                PDPage page = PDDocAcquirePage(doc, i);
                PDPageGetFlippedMatrix(page);
                for (int32_t a = 0; a < std::min(PDPageGetNumAnnots(page), 32); ++a) {
                    const CosObj ap = PDAnnotGetAppearance(PDPageGetAnnot(page, a));
                    if (CosObjGetType(ap) == CosStream) {
                        WalkContent(PDEContentCreateFromCosObj(ap, CosDictGetKeyString(ap, "Resources")), 100000);
                    }
                }
                WalkContent(PDPageAcquirePDEContent(page), 2'000'000);
            } catch (const PdflError&) {
            }
        }
        // Reached even when a page failed with PdflError, since that is caught inside the loop.
        PDDocGetInfo(doc, "Title");
        PDNameTreeLookup(PDDocGetNameTree(doc, "Dests"), "x");
    } catch (const PdflError&) {
    }
}

}  // namespace fuzz
