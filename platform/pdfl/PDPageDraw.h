#pragma once

// Drawing a page into pixels.
//
// PDPageDrawContentsToMemory draws one page through a device matrix into a caller's
// buffer of 8-bit gray or RGB pixels. How it works: the page (its content, resources and
// transparency group, and with kPDPageUseAnnotFaces its annotations' appearances) is
// copied into a one-page document of its own whose single page is the requested pixel
// area, one unit per pixel, with the device matrix applied as the page's first
// transformation; that document is written to memory and drawn by poppler at 72 dpi.
// Any matrix works (scaling, rotation by any angle, mirroring, shearing, translation),
// pages of documents made in memory draw like pages of files, and an encrypted document
// draws with the password it was opened with. Pages are drawn on opaque white paper.
//
// Typical use (a page at dpi, top row first, as a viewer shows it):
//
//     PDPage page = PDDocAcquirePage(doc, index);
//     ASFixedMatrix m = ASFixedMatrixConcat(
//         PDPageGetFlippedMatrix(page),                         // user space -> points, y down
//         ASFixedMatrix{ASFloatToFixed(dpi / 72.0), 0, 0, ASFloatToFixed(dpi / 72.0), 0, 0});
//     ASFixedRect dest = ASFixedMatrixTransformRect(m, PDPageGetCropBox(page));
//     size_t size = PDPageDrawContentsToMemory(page, kPDPageDoLazyErase, m, nullptr, 0,
//                                              ASAtomFromString("DeviceRGB"), 8, dest, nullptr, 0);
//     std::vector<uint8_t> pixels(size, 0xFF);
//     PDPageDrawContentsToMemory(page, kPDPageDoLazyErase | kPDPageUseAnnotFaces, m, nullptr,
//                                kPDPageSmoothAll, ASAtomFromString("DeviceRGB"), 8, dest,
//                                pixels.data(), pixels.size());
//
// Or, in one call, PDPageDrawToBitmap below.

#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/PDPage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pdfl {

// Draw flags.
// The page is drawn on opaque white paper in every case; the flag is accepted so that
// callers which prepared (whitened) the buffer themselves can say so.
inline constexpr uint32_t kPDPageDoLazyErase = 0x01;
// Also draw the normal appearances of the page's annotations, as a viewer shows them
// (annotations flagged hidden, invisible or no-view are left out).
inline constexpr uint32_t kPDPageUseAnnotFaces = 0x40;

// Smoothing flags.
inline constexpr uint32_t kPDPageSmoothText = 0x01;      // anti-aliased glyphs
inline constexpr uint32_t kPDPageSmoothLineArt = 0x02;   // anti-aliased paths and fills
inline constexpr uint32_t kPDPageSmoothImages = 0x04;    // (images are always interpolated)
inline constexpr uint32_t kPDPageSmoothAll = 0x07;

// Largest buffer a draw produces (bytes); larger areas raise kErrNoMemory.
inline constexpr size_t kPDPageDrawMaxBytes = size_t{1} << 30;

// Draws page through matrix (user space -> device pixels, device y growing downward)
// into buffer, which covers the device rectangle destRect: its pixel columns run from
// min(left, right) and its rows from min(top, bottom), width |right - left| and height
// |top - bottom| (each coordinate truncated to a whole pixel). Rows are stored top row
// first, each padded to a multiple of 4 bytes; colorSpace "DeviceGray" gives one byte
// per pixel, "DeviceRGB" three (R, G, B); bitsPerComponent must be 8.
//
// With a null buffer nothing is drawn and the size the buffer needs is returned. With
// a buffer, bufferSize must be at least that size; the page is drawn and the size
// returned. updateRect (user space), when given, limits the drawing to the pixels of its
// transformed bounds; the other pixels of the buffer are left as they are.
//
// Raises kErrBadParameter (no page, empty or inverted area, buffer too small, singular
// matrix), kErrUnsupported (other colour spaces or depths), kErrNoMemory (an area over
// kPDPageDrawMaxBytes), kErrBadPDF (the page cannot be copied or drawn).
size_t PDPageDrawContentsToMemory(const PDPage& page, uint32_t flags, const ASFixedMatrix& matrix,
                                  const ASFixedRect* updateRect, uint32_t smoothFlags, ASAtom colorSpace,
                                  int32_t bitsPerComponent, const ASFixedRect& destRect, uint8_t* buffer,
                                  size_t bufferSize);

// A drawn page in memory: rows top first, stride bytes apart (a multiple of 4).
struct PDPageBitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;  // 1 gray, 3 RGB
    size_t stride = 0;
    std::vector<uint8_t> pixels;
};

// The crop box of page drawn as displayed (its /Rotate applied) at dpi, with the
// annotations' appearances, smoothed when smooth is true, in gray or RGB. extra, when
// given, is applied after the dpi scaling (device pixels to device pixels). maxPixels
// above 0 refuses (kErrNoMemory) pages of more pixels. The same failures as above.
PDPageBitmap PDPageDrawToBitmap(const PDPage& page, double dpi, bool smooth, bool gray,
                                const ASFixedMatrix* extra = nullptr, int64_t maxPixels = 0);

}  // namespace pdfl
