#pragma once

// Between the document's image records (ImageFormat codes) and the imaging kit: the
// kit's format id of a record format, the encoding of a kit image in a record format,
// and the pixel facts the records keep (distinct colours, grayness).

#include "pdfmodel/objects/PDF_IMAGE_DATA.h"
#include "platform/imaging/CxImage.h"

#include <cstdint>
#include <memory>
#include <vector>

// 0 DIB -> BMP, 1 JPEG, 2 PNG, 3 GIF; any other code -> kTypeUnknown.
int ImageFormatToCxImageType(int format);

// The image in the record format: a DIB is the packed bitmap itself, the others the
// kit's encoding. False (out empty) when nothing could be made.
[[nodiscard]] bool EncodeImage(const imaging::CxImage& image, int format, std::vector<std::uint8_t>& out);

// The record's bytes decoded; false when they cannot be.
[[nodiscard]] bool DecodeImageData(const PDF_IMAGE_DATA& record, imaging::CxImage& image);

// Mirrors the image (top to bottom) and then turns it: quarter 0 not at all, 1 a quarter
// turn counter-clockwise, 2 a half turn, any other a quarter turn clockwise, as a picture
// placed mirrored or turned on its page is stored upright.
// False when a turn failed.
[[nodiscard]] bool TurnUpright(imaging::CxImage& image, bool mirrored, int quarter);

// Distinct colours of a 24-bit image, two colours whose channels each differ by at
// most 1 counting as one: 0 for an empty image, 1 or 2, or -1 from the third on.
int CountDistinctColors(const imaging::CxImage& image);

// Exchanges the first and third bytes of a colour (0x00BBGGRR <-> 0x00RRGGBB).
std::int32_t SwapRedBlue(std::int32_t color);

// A record like `record` holding other pixels (the bitmap's size, encoded `bytes`): no
// PDF object behind it and no users yet.
std::unique_ptr<PDF_IMAGE_DATA> ReworkedImageData(const PDF_IMAGE_DATA& record, std::vector<std::uint8_t>&& bytes,
                                                  const imaging::CxImage& bitmap);
