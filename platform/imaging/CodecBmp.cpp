// BMP files: a 14-byte file header in front of a packed DIB.

#include "platform/imaging/internal/Codecs.h"

#include <cstring>

namespace imaging::codec {

namespace {
// Converts between BMP bytes and a CxImage by removing or adding the file header; the DIB behind
// it goes to AdoptDib and comes from GetDib unchanged. Bytes not starting with "BM" are passed on
// whole, so a bare DIB decodes too.
constexpr std::size_t kFileHeaderSize = 14;
}

bool DecodeBmp(std::span<const std::uint8_t> bytes, CxImage& image, std::string& error)
{
    std::span<const std::uint8_t> dib = bytes;
    if (bytes.size() >= kFileHeaderSize && bytes[0] == 'B' && bytes[1] == 'M')
        dib = bytes.subspan(kFileHeaderSize);
    if (!image.AdoptDib(std::vector<std::uint8_t>(dib.begin(), dib.end()))) {
        error = image.GetLastError();
        return false;
    }
    return true;
}

bool EncodeBmp(const CxImage& image, std::vector<std::uint8_t>& out, std::string& error)
{
    const std::vector<std::uint8_t> dib = image.GetDib();
    if (dib.empty()) {
        error = "no bitmap";
        return false;
    }
    // The pixels follow both headers and a colour table of four bytes an entry: 256 colours give
    // 14 + 40 + 1024 = 1078, none gives 54.
    const std::uint32_t pixelOffset =
        static_cast<std::uint32_t>(kFileHeaderSize + 40 + 4 * static_cast<std::size_t>(image.GetNumColors()));
    const auto total = static_cast<std::uint32_t>(kFileHeaderSize + dib.size());
    out.assign(kFileHeaderSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    // BMP stores these fields low byte first, whatever the host's order.
    for (int i = 0; i < 4; ++i) {
        out[2 + i] = static_cast<std::uint8_t>(total >> (8 * i));
        out[10 + i] = static_cast<std::uint8_t>(pixelOffset >> (8 * i));
    }
    out.insert(out.end(), dib.begin(), dib.end());
    return true;
}

}  // namespace imaging::codec
