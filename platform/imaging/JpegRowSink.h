#pragma once

// JpegRowSink: receives a JPEG's rows as libjpeg decodes them, top row first, so a
// caller that needs the picture only row by row (a check of its facts, a filter that
// reduces it) never holds the whole picture.

#include "platform/imaging/CxImage.h"

#include <cstdint>
#include <span>
#include <string>

namespace imaging {

class JpegRowSink {
public:
    virtual ~JpegRowSink() = default;
    // The picture's size and depth: 24 (blue, green, red a pixel) or 8 (gray), and its
    // resolution (0 when the file gives none). False stops the decoding as a failure.
    virtual bool Start(int width, int height, int bitsPerPixel, int xdpi, int ydpi) = 0;
    // Where row `top` (0 = the top row) is to be decoded: width * bitsPerPixel / 8 bytes,
    // valid until RowDone for it.
    virtual std::uint8_t* RowBuffer(int top) = 0;
    // Row `top` is in its buffer.
    virtual void RowDone(int top) = 0;
    // How large the rows may come, in eighths of the picture's `width` x `height` (1 to 8),
    // asked before Start. The decoder then scales each coded block as it transforms it
    // back, which spares most of the work past reading the coded data.
    virtual int Eighths(int /*width*/, int /*height*/) { return 8; }
};

// The fewest eighths (1, 3, 5, 6 or 7, else 8) of a picture of width x height that still
// cover `targetWidth` x `targetHeight`: rows the decoder scales so, resampled to the
// target, keep the detail the target can show.
[[nodiscard]] int JpegEighthsCovering(int width, int height, int targetWidth, int targetHeight);

// Decodes a JPEG (baseline or progressive; gray, colour, CMYK and Adobe-inverted CMYK,
// all brought to 24-bit colour or 8-bit gray) row by row into the sink. Data ending early
// decodes as libjpeg fills it (gray rows); damaged data or an out-of-range size gives
// false with the reason in `error`.
[[nodiscard]] bool DecodeJpegRows(std::span<const std::uint8_t> bytes, JpegRowSink& sink, std::string& error);

// A JPEG's size and depth as DecodeJpegRows gives them to its sink.
struct JpegFacts {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;  // 24 or 8
};

// Whether the JPEG decodes, with DecodeJpegRows's verdict (and reason) and the size and
// depth it would give, for a fraction of the work: a check that needs no pixels decodes
// every coded block, but into rows an eighth of the size.
[[nodiscard]] bool CheckJpeg(std::span<const std::uint8_t> bytes, JpegFacts& facts, std::string& error);

// A JPEG decoded at width x height: decoded scaled by JpegEighthsCovering (at its full
// size for the nearest pixel) and resampled as CxImage::Resample does, the rows going
// through the filter as they are decoded so the whole picture is never held (unless the
// filter wants it whole: the nearest pixel, a large reduction, the same size). False,
// `image` left empty, with the reason in `error` when it cannot be decoded.
[[nodiscard]] bool DecodeJpegResampled(std::span<const std::uint8_t> bytes, int width, int height, ResampleMode mode,
                                       CxImage& image, std::string& error);

}  // namespace imaging
