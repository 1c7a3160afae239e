// Fuzz entry: one input is the data of an image stream. Its first byte picks the filter
// chain (and predictor) and the picture's layout, the rest goes through the chain when the
// image is decoded.

#include "platform/pdfl/PdflSession.h"
#include "tools/fuzz/FuzzPdfSupport.h"

#include <array>

namespace {

constexpr std::array<const char*, 12> kFilters = {
    "/Filter /FlateDecode",
    "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 1 /Columns 8 >>",
    "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /BitsPerComponent 8 /Columns 8 >>",
    "/Filter /LZWDecode",
    "/Filter /LZWDecode /DecodeParms << /EarlyChange 0 /Predictor 15 /Columns 8 >>",
    "/Filter /ASCIIHexDecode",
    "/Filter /ASCII85Decode",
    "/Filter /RunLengthDecode",
    "/Filter [/ASCII85Decode /FlateDecode]",
    "/Filter [/ASCIIHexDecode /RunLengthDecode]",
    "/Filter /DCTDecode",
    "/Filter [/FlateDecode /DCTDecode]",
};

constexpr std::array<const char*, 4> kLayouts = {
    "/ColorSpace /DeviceGray /BitsPerComponent 8",
    "/ColorSpace /DeviceRGB /BitsPerComponent 8",
    "/ColorSpace /DeviceGray /BitsPerComponent 1",
    "/ColorSpace /DeviceCMYK /BitsPerComponent 8",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static pdfl::PdflSession session;
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const std::string dict = std::string("/Type /XObject /Subtype /Image /Width 8 /Height 8 ") +
                             kLayouts[(choice >> 4) % kLayouts.size()] + " " + kFilters[(choice & 0x0F) % kFilters.size()];
    const std::vector<std::string> objects = {
        "<< /XObject << /Im1 5 0 R >> >>",
        fuzz::Stream(dict, fuzz::AsText(data + 1, size - 1)),
        fuzz::Stream("", "q 100 0 0 100 0 0 cm /Im1 Do Q"),
    };
    fuzz::WalkDocument(fuzz::BuildPdf("/Resources 4 0 R /Contents 6 0 R", objects), 1);
    return 0;
}
