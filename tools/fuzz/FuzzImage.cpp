// Fuzz entry: one input is one picture file for the imaging kit's decoder of the format
// this program is built for (FOLVANE_FUZZ_IMAGE_TYPE: an imaging::ImageType). Each TIFF
// page is decoded in turn (at most eight).

#include "platform/imaging/CxImage.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    int frames = 1;
#if FOLVANE_FUZZ_IMAGE_TYPE == 6
    frames = std::min(imaging::CxImage::CountTiffPages(bytes), 8);
#endif
    for (int frame = 0; frame < std::max(frames, 1); ++frame) {
        imaging::CxImage image;
        if (image.Decode(bytes, FOLVANE_FUZZ_IMAGE_TYPE, frame)) {
            image.GetWidth();
        }
    }
    return 0;
}
