// Fuzz entry: one input is one font of the kind this program is built for
// (FOLVANE_FUZZ_FONT: 1 Type 1 program, 2 CFF program, 3 TrueType program, 4 the glyph
// procedures of a Type 3 font). The font is read as the converter reads it (its program,
// encoding, widths and glyph boxes) and the page that shows it is walked.

#include "pdfmodel/fonts/GlyphBox.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/fonts/PDFFontFileCollection.h"
#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PdflError.h"
#include "platform/pdfl/PdflSession.h"
#include "tools/fuzz/FuzzPdfSupport.h"

namespace {

// Builds the object bodies for BuildPdf, which numbers them from 4 in push order. The references
// written into the strings (5 0 R, 6 0 R, 7 0 R) rely on that order, so inserting or moving a
// push_back means renumbering them. Both branches yield five bodies and leave the page content
// last, as object 8.
std::vector<std::string> FontObjects(std::string_view data)
{
    using fuzz::Stream;
    std::vector<std::string> objects;
    objects.push_back("<< /Font << /F1 5 0 R >> >>");  // 4
    // One width for each code from 32 to 127, 96 in all, to match FirstChar and LastChar.
    const std::string widths = " /FirstChar 32 /LastChar 127 /Widths [" + [] {
        std::string w;
        for (int i = 32; i <= 127; ++i) w += "500 ";
        return w;
    }() + "]";
#if FOLVANE_FUZZ_FONT == 4
    // Glyph a gets the whole input and glyph b its second half: with 10 bytes, b starts at byte 5.
    const std::string_view second = data.substr(data.size() / 2);
    objects.push_back("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
                      " /CharProcs << /a 6 0 R /b 7 0 R >> /Encoding << /Differences [97 /a /b] >>" +
                      widths + " /Resources << >> >>");
    objects.push_back(Stream("", data));
    objects.push_back(Stream("", second));
#else
#if FOLVANE_FUZZ_FONT == 1
    const char* subtype = "/Type1";
    const char* file = "/FontFile";
    const char* fileDict = "";
#elif FOLVANE_FUZZ_FONT == 2
    const char* subtype = "/Type1";
    const char* file = "/FontFile3";
    const char* fileDict = "/Subtype /Type1C";
#else
    const char* subtype = "/TrueType";
    const char* file = "/FontFile2";
    const char* fileDict = "";
#endif
    objects.push_back(std::string("<< /Type /Font /Subtype ") + subtype + " /BaseFont /ABCDEF+Fuzz" + widths +
                      " /FontDescriptor 6 0 R >>");
    objects.push_back(std::string("<< /Type /FontDescriptor /FontName /ABCDEF+Fuzz /Flags 4 /FontBBox [0 -200 1000 800]"
                                  " /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 ") +
                      file + " 7 0 R >>");
    objects.push_back(Stream(fileDict, data));
#endif
    // Parentheses and the backslash have a meaning of their own inside a PDF literal string, so
    // the 95 printable codes shrink to 92.
    std::string text;
    for (int c = 32; c < 127; ++c) {
        if (c != '(' && c != ')' && c != '\\') text += static_cast<char>(c);
    }
    objects.push_back(Stream("", "BT /F1 12 Tf 10 700 Td (" + text + ") Tj ET"));
    return objects;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static pdfl::PdflSession session;
    const std::vector<std::string> objects = FontObjects(fuzz::AsText(data, size));
    // BuildPdf puts three objects in front, so the last body has the number size + 3: five bodies
    // make it 8.
    const std::string contents = std::to_string(objects.size() + 3);
    const std::string pdf = fuzz::BuildPdf("/Resources 4 0 R /Contents " + contents + " 0 R", objects);
    try {
        pdfl::PDDoc doc = pdfl::PDDocOpenFromMemory(pdf, "fuzz");
        pdfl::PDPage page = pdfl::PDDocAcquirePage(doc, 0);
        const pdfl::CosObj fonts = pdfl::CosDictGetKeyString(pdfl::PDPageGetCosResources(page), "Font");
        // Declared before font, which is given its address, so that it is destroyed after font.
        PDFFontFileCollection files;
        PDFFont font(nullptr);
        font.SetPage(page);
        font.SetFontFileCollection(&files);
        if (font.Init(pdfl::CosDictGetKeyString(fonts, "F1"))) {
            // Codes outside the 32 to 127 that have widths are asked for too.
            for (int code = 0; code < 256; ++code) {
                bool unmapped = false;
                font.GetUnicode(code, &unmapped);
                GlyphBox box {};
                font.GetGlyphWidth(code, &box);
                font.GetType3Glyph(code);
            }
            font.GetSpaceWidth();
        }
    } catch (const pdfl::PdflError&) {
    }
    // Runs even when the font reading above failed with PdflError, since it opens the document
    // anew from the same bytes.
    fuzz::WalkDocument(pdf, 1);
    return 0;
}
