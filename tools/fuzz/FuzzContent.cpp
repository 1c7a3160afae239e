// Fuzz entry: one input is the content stream of a page whose resources hold one font of
// each simple kind, an image, a form, a graphics state, colour spaces and a shading, so
// that every operator finds something to work on.

#include "platform/pdfl/PdflSession.h"
#include "tools/fuzz/FuzzPdfSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static pdfl::PdflSession session;
    using fuzz::Stream;
    const std::vector<std::string> objects = {
        // 4: resources
        "<< /Font << /F1 5 0 R /F2 6 0 R >> /XObject << /Im1 7 0 R /Fm1 8 0 R >>"
        " /ExtGState << /GS1 << /CA 0.5 /ca 0.5 /LW 2 >> >>"
        " /ColorSpace << /CS1 [/Indexed /DeviceRGB 1 <000000FFFFFF>] /CS2 [/ICCBased 9 0 R] >>"
        " /Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 100]"
        " /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >> >> >>",
        // 5, 6: fonts
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0]"
        " /CharProcs << /a 10 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97"
        " /Widths [10] >>",
        // 7: a 2 x 2 grey image
        Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
               std::string("\x00\x40\x80\xFF", 4)),
        // 8: a form drawing the image
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources 4 0 R", "q 10 0 0 10 0 0 cm /Im1 Do Q"),
        // 9: a grey ICC-based space falling back on its alternate
        Stream("/N 1 /Alternate /DeviceGray", ""),
        // 10: the Type 3 glyph
        Stream("", "10 0 0 0 10 10 d1 0 0 10 10 re f"),
        // 11: the fuzzed content
        Stream("", fuzz::AsText(data, size)),
    };
    fuzz::WalkDocument(fuzz::BuildPdf("/Resources 4 0 R /Contents 11 0 R", objects), 1);
    return 0;
}
