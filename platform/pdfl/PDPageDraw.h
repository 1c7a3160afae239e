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
// The common case, a page as displayed with its annotations (the page's flipped matrix
// scaled evenly, kPDPageUseAnnotFaces) of a document read from a file that is neither
// encrypted, nor repaired, nor changed through the writing calls, is drawn by poppler
// from the file itself, which it reads once per document: same drawing, no copy.
//
// Typical use (a page at dpi, top row first, as a viewer shows it):
//
//     PDPage page = PDDocAcquirePage(doc, index);
//     // ASFixedMatrixConcat(m1, m2) applies m2 first: the flip (user space -> points,
//     // y down), then the scaling to pixels.
//     const ASFixed scale = ASFloatToFixed(dpi / 72.0);
//     ASFixedMatrix m = ASFixedMatrixConcat(ASFixedMatrix{scale, 0, 0, scale, 0, 0}, PDPageGetFlippedMatrix(page));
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
#include <filesystem>
#include <memory>
#include <optional>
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
// kPDPageDrawMaxBytes), kErrBadPDF (the page cannot be copied or drawn), kErrTooDeep
// (the content, its forms expanded, runs too many operators to draw: bad input that
// would keep the drawing going for ever).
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

// Drawing pages on other threads. The documents behind PDDoc handles belong to one
// thread; poppler's readers of a file do not share state, so a page that
// PDPageDrawContentsToMemory would draw from the file itself can be drawn on another
// thread by a reader of its own there. PDPagePlanFileDrawing, called on the document's
// thread, tells whether that is so and what to draw; a PDPageFileDrawer (one per
// thread) draws it, pixel for pixel as PDPageDrawContentsToMemory would.
struct PDPageFileDrawing {
    std::filesystem::path file;
    int32_t pageIndex = 0;
    double scale = 0;  // of the page as displayed at 72 dpi
    int32_t x0 = 0, y0 = 0, width = 0, height = 0;  // the pixel area
    uint32_t smoothFlags = 0;
    int32_t components = 0;  // 1 gray, 3 RGB
    size_t stride = 0;       // bytes a row, a multiple of 4
    size_t size = 0;         // bytes of the whole buffer
};

// The file drawing of the call PDPageDrawContentsToMemory(page, flags, matrix, nullptr,
// smoothFlags, colorSpace, bitsPerComponent, destRect, buffer, size); none when that
// call would not draw from the file (or would fail: it then raises as it says).
std::optional<PDPageFileDrawing> PDPagePlanFileDrawing(const PDPage& page, uint32_t flags,
                                                       const ASFixedMatrix& matrix, uint32_t smoothFlags,
                                                       ASAtom colorSpace, int32_t bitsPerComponent,
                                                       const ASFixedRect& destRect);

// What a PDPageFileDrawer drew: rows top first, stride bytes apart, one byte a pixel
// (gray) or three (blue, green, red). Valid until the drawer's next call.
struct PDPagePixels {
    const uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;
    size_t stride = 0;
};

namespace detail {
class FileDrawDevice;
}

class PDPageFileDrawer {
public:
    // Draws the planned page, pixel for pixel as PDPageDrawContentsToMemory would draw it
    // into a white buffer (but colours blue first), and keeps the pixels until the next
    // call: no copy, no buffer to prepare. The file is read on the first call and kept,
    // with poppler's drawing device, its fonts and its page bitmap, for the next pages of
    // the same file. None when the page cannot be drawn this way: the caller then draws
    // it on the document's thread.
    std::optional<PDPagePixels> Draw(const PDPageFileDrawing& drawing) noexcept;

private:
    std::filesystem::path m_file;
    std::shared_ptr<detail::FileDrawDevice> m_device;  // when poppler's own API is at hand
    std::shared_ptr<void> m_reader;                    // poppler-cpp's reader otherwise
    std::shared_ptr<void> m_image;                     // its last drawing
};

}  // namespace pdfl
