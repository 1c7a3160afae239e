// PNG through libpng's simplified interface, which reports errors in the image
// record instead of jumping out of our frames.

#include "platform/imaging/internal/Codecs.h"
#include "platform/imaging/internal/PngWriter.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace imaging::codec {

namespace {

constexpr long long kFastPngPixels = 1 << 20;

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The simplified writer records no resolution: a pHYs chunk (pixels per metre) goes in
// right after the header chunk, where readers look for it.
void InsertResolution(std::vector<std::uint8_t>& png, int xdpi, int ydpi)
{
    constexpr std::size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;  // signature, IHDR chunk
    if (png.size() < kAfterHeader || xdpi <= 0 || ydpi <= 0)
        return;
    std::vector<std::uint8_t> chunk;
    PutBigEndian(chunk, 9);
    for (char c : {'p', 'H', 'Y', 's'})
        chunk.push_back(static_cast<std::uint8_t>(c));
    PutBigEndian(chunk, static_cast<std::uint32_t>(xdpi / 0.0254 + 0.5));
    PutBigEndian(chunk, static_cast<std::uint32_t>(ydpi / 0.0254 + 0.5));
    chunk.push_back(1);  // unit: metre
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), chunk.data() + 4, 13);
    PutBigEndian(chunk, static_cast<std::uint32_t>(crc));
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(kAfterHeader), chunk.begin(), chunk.end());
}

// A row of 1, 4 or 8-bit palette indexes (`bpp`) packed as `depth`-bit indexes (1, 2, 4
// or 8; every index fits), high bits first, bits past the last pixel zero. `dst` holds
// (width * depth + 7) / 8 bytes. The same depth is a copy.
void PackIndexRow(const std::uint8_t* src, int bpp, int width, int depth, std::uint8_t* dst)
{
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * depth + 7) / 8;
    if (bpp == depth) {
        std::memcpy(dst, src, rowBytes);
        if (const int used = (width * depth) % 8; used != 0)
            dst[rowBytes - 1] &= static_cast<std::uint8_t>(0xFF00 >> used);
        return;
    }
    std::memset(dst, 0, rowBytes);
    const int mask = (1 << depth) - 1;
    for (int x = 0; x < width; ++x) {
        const int index = bpp == 8   ? src[x]
                          : bpp == 4 ? (src[x >> 1] >> (x & 1 ? 0 : 4)) & 0x0F
                                     : (src[x >> 3] >> (7 - (x & 7))) & 1;
        const int bit = x * depth;
        // As libpng packs: one bit is set for any index but 0, wider indexes keep their low bits.
        const int packed = depth == 1 ? index != 0 : index & mask;
        dst[bit >> 3] |= static_cast<std::uint8_t>(packed << (8 - depth - (bit & 7)));
    }
}

// Bits a palette index takes in the file, as libpng's simplified writer chooses them.
int PaletteBitDepth(int entries) { return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8; }

// Whether every pixel of a 24-bit bitmap has three equal bytes.
bool AllGray(const CxImage& image)
{
    const int width = image.GetWidth();
    for (int y = 0; y < image.GetHeight(); ++y) {
        const std::uint8_t* p = image.Row(y);
        bool equal = true;
        for (int x = 0; x < width; ++x, p += 3)
            equal &= p[0] == p[1] && p[1] == p[2];
        if (!equal)
            return false;
    }
    return true;
}

// Whether the bitmap is to be written as 8-bit gray for kPngGrayRampAsGray: 8 bits
// through the gray ramp (index i is gray i), no alpha, no transparent colour.
bool GrayRampAsGray(const CxImage& image)
{
    if ((image.GetCodecOption(kTypePng) & kPngGrayRampAsGray) == 0 || image.GetBpp() != 8 || image.HasAlpha() ||
        image.GetTransColor() != kNoColor || image.GetNumColors() != 256)
        return false;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD c = image.GetPaletteColor(i);
        if (c.red != i || c.green != i || c.blue != i)
            return false;
    }
    return true;
}

// How a bitmap is laid out in its PNG, whichever writer makes the file: a colour map's
// indexes, 8-bit gray (the gray ramp when asked, or 24-bit gray pixels when asked), 8-bit
// RGB, or RGBA (alpha, or a transparent colour: the simplified writer has no colour key).
struct PngLayout {
    bool ramp = false;
    bool palette = false;
    bool gray = false;
    bool plain = false;  // 24-bit colour without alpha or transparent colour
    int entries = 1;     // of the colour map
    int depth = 8;       // bits a sample
    int channels = 4;
    int colourType = 6;  // as in the PNG header
};

PngLayout LayoutOf(const CxImage& image)
{
    PngLayout layout;
    layout.ramp = GrayRampAsGray(image);
    layout.palette = image.GetBpp() <= 8 && !image.HasAlpha() && !layout.ramp;
    layout.plain = image.GetBpp() == 24 && !image.HasAlpha() && image.GetTransColor() == kNoColor;
    layout.gray = layout.ramp ||
                  (layout.plain && (image.GetCodecOption(kTypePng) & kPngGrayWhenGray) != 0 && AllGray(image));
    layout.entries = std::min(256, std::max(1, image.GetNumColors()));
    layout.depth = layout.palette ? PaletteBitDepth(layout.entries) : 8;
    layout.channels = layout.palette || layout.gray ? 1 : layout.plain ? 3 : 4;
    layout.colourType = layout.palette ? 3 : layout.gray ? 0 : layout.plain ? 2 : 6;
    return layout;
}

// Row `top` (counted from the top) of the bitmap as the layout lays it out in `dst`.
void FillRow(const CxImage& image, const PngLayout& layout, int top, std::uint8_t* dst)
{
    const int width = image.GetWidth();
    const int y = image.GetHeight() - 1 - top;
    const std::uint8_t* src = image.Row(y);
    if (layout.palette) {
        PackIndexRow(src, image.GetBpp(), width, layout.depth, dst);
        return;
    }
    if (layout.ramp) {
        std::memcpy(dst, src, static_cast<std::size_t>(width));
        return;
    }
    if (layout.gray) {
        for (int x = 0; x < width; ++x)
            dst[x] = src[3 * x];
        return;
    }
    if (image.GetBpp() != 24) {
        for (int x = 0; x < width; ++x, dst += 4) {
            const RGBQUAD c = image.GetPixelColor(x, y);
            dst[0] = c.red;
            dst[1] = c.green;
            dst[2] = c.blue;
            dst[3] = image.IsTransparent(x, y) ? 0 : image.AlphaGet(x, y);
        }
        return;
    }
    const std::int32_t trans = image.GetTransColor();
    const std::uint8_t* alphaRow = image.AlphaRow(y);
    for (int x = 0; x < width; ++x, dst += layout.channels) {
        const std::uint8_t* p = src + 3 * x;
        dst[0] = p[2];
        dst[1] = p[1];
        dst[2] = p[0];
        if (layout.channels == 4) {
            // Left out (alpha 0) when its alpha is 0 or it has the transparent colour.
            const bool keyed = trans != kNoColor && MakeColor(p[2], p[1], p[0]) == trans;
            dst[3] = keyed ? 0 : alphaRow ? alphaRow[x] : 255;
        }
    }
}

// A colour map as the simplified writer records it: the PLTE entries and the tRNS
// alphas up to the last entry that is not opaque (the transparent colour's alpha 0).
struct PaletteChunks {
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
};

PaletteChunks PaletteOf(const CxImage& image, int entries)
{
    const std::int32_t trans = image.GetTransColor();
    PaletteChunks chunks;
    chunks.colours.resize(static_cast<std::size_t>(entries));
    chunks.alphas.assign(static_cast<std::size_t>(entries), 255);
    std::size_t lastTransparent = 0;
    for (int i = 0; i < entries; ++i) {
        const RGBQUAD c = image.GetPaletteColor(i);
        chunks.colours[static_cast<std::size_t>(i)] = png_color{c.red, c.green, c.blue};
        if (trans != kNoColor && MakeColor(c.red, c.green, c.blue) == trans) {
            chunks.alphas[static_cast<std::size_t>(i)] = 0;
            lastTransparent = static_cast<std::size_t>(i) + 1;
        }
    }
    chunks.alphas.resize(lastTransparent);
    return chunks;
}

struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
};

// What the row writer's callbacks share: the growing file and the first error.
struct RowWriterState {
    std::vector<std::uint8_t>* out = nullptr;
    std::string message;
    std::jmp_buf jump{};
};

void AppendWritten(png_structp png, png_bytep data, png_size_t size)
{
    auto* state = static_cast<RowWriterState*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        state->out->insert(state->out->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored)
        png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

[[noreturn]] void JumpOnError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<RowWriterState*>(png_get_error_ptr(png));
    state->message = message != nullptr ? message : "error";
    std::longjmp(state->jump, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// The calls of libpng's simplified writer for an 8-bit gray, RGB or RGBA picture without a
// colour map, or (`palette` given) for a colour map's indexes of `bitDepth` bits, made one
// row at a time so that no whole-picture copy in the writer's layout is needed: the
// header, the palette, sRGB, then (for large pictures) no filter and level 3, the rows
// top-down and the end. The bytes are the simplified writer's. fillRow(y, row) puts row y
// (top-down) into `row`, which holds width * channels bytes, or the row's packed indexes
// (high bits first, bits past the last pixel zero).
template <typename Fill>
bool WriteRowsLikeSimplifiedWriter(int width, int height, int channels, bool fast, Fill fillRow,
                                   std::vector<std::uint8_t>& out, std::string& error,
                                   const PaletteChunks* palette = nullptr, int bitDepth = 8)
{
    RowWriterState state;
    state.out = &out;
    std::vector<std::uint8_t> row(palette != nullptr ? (static_cast<std::size_t>(width) * bitDepth + 7) / 8
                                                     : static_cast<std::size_t>(width) * channels);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, JumpOnError, IgnoreWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "PNG: no writer";
        return false;
    }
    // Nothing with a destructor is made between here and the last libpng call, and
    // nothing set here is changed before it.
    if (setjmp(state.jump) != 0) {
        png_destroy_write_struct(&png, &info);
        error = "PNG: " + state.message;
        out.clear();
        return false;
    }
    {
        png_set_write_fn(png, &state, AppendWritten, FlushNothing);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth,
                     palette != nullptr ? PNG_COLOR_TYPE_PALETTE
                     : channels == 4    ? PNG_COLOR_TYPE_RGB_ALPHA
                     : channels == 1    ? PNG_COLOR_TYPE_GRAY
                                        : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        if (palette != nullptr) {
            png_set_PLTE(png, info, palette->colours.data(), static_cast<int>(palette->colours.size()));
            if (!palette->alphas.empty())
                png_set_tRNS(png, info, palette->alphas.data(), static_cast<int>(palette->alphas.size()), nullptr);
        }
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        png_write_info(png, info);
        if (fast) {
            png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_NO_FILTERS);
            png_set_compression_level(png, 3);
        }
        for (int y = 0; y < height; ++y) {
            fillRow(y, row.data());
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    return true;
}

// Largest picture (bytes of PNG rows) made whole in memory under kPngWholeDeflate.
constexpr std::size_t kLargestWholePng = std::size_t(8) << 20;

// Whether a picture's PNG rows (a filter byte each) fit what is made whole in memory.
bool FitsWholePng(int width, int height, int channels, int depth)
{
    return (static_cast<std::size_t>(width) * channels * depth / 8 + 1) * static_cast<std::size_t>(height) <=
           kLargestWholePng;
}

// The bitmap as a PNG made by PngWriter, laid out as EncodePng's libpng route lays it
// out. False with `out` empty and no error when the picture is too large for it.
bool EncodePngWhole(const CxImage& image, const PngLayout& layout, std::vector<std::uint8_t>& out, std::string& error)
{
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    if (!FitsWholePng(width, height, layout.channels, layout.depth))
        return false;
    PngWriter png(width, height, layout.depth, layout.colourType);
    png.SetResolution(image.GetXDPI(), image.GetYDPI());
    if (layout.palette) {
        const PaletteChunks chunks = PaletteOf(image, layout.entries);
        std::vector<std::uint8_t> rgb;
        rgb.reserve(3 * chunks.colours.size());
        for (const png_color& c : chunks.colours)
            rgb.insert(rgb.end(), {c.red, c.green, c.blue});
        png.SetPalette(rgb, chunks.alphas);
    }
    for (int top = 0; top < height; ++top)
        FillRow(image, layout, top, png.Row(top));
    return png.Finish(out, error);
}

}  // namespace

bool DecodePng(std::span<const std::uint8_t> bytes, CxImage& image, std::string& error)
{
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size())) {
        error = std::string("PNG: ") + png.image.message;
        return false;
    }
    const bool alpha = (png.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const bool gray = (png.image.format & PNG_FORMAT_FLAG_COLOR) == 0 && !alpha;
    png.image.format = gray ? PNG_FORMAT_GRAY : alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    const int width = static_cast<int>(png.image.width);
    const int height = static_cast<int>(png.image.height);
    if (!SizeAllowed(width, height, alpha ? 32 : 24)) {
        error = "PNG size out of range";
        return false;
    }
    const int channels = gray ? 1 : alpha ? 4 : 3;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
    // A negative stride makes libpng store the rows bottom-up, as we keep them.
    if (!png_image_finish_read(&png.image, nullptr, pixels.data(), -width * channels, nullptr)) {
        error = std::string("PNG: ") + png.image.message;
        return false;
    }
    if (!image.Create(width, height, gray ? 8 : 24)) {
        error = image.GetLastError();
        return false;
    }
    if (alpha)
        image.AlphaCreate();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = pixels.data() + static_cast<std::size_t>(y) * width * channels;
        std::uint8_t* dst = image.Row(y);
        if (channels != 4) {
            std::memcpy(dst, src, static_cast<std::size_t>(width) * channels);
            continue;
        }
        std::uint8_t* alphaRow = image.AlphaRow(y);
        for (int x = 0; x < width; ++x) {
            std::memcpy(dst + 3 * x, src + 4 * x, 3);
            alphaRow[x] = src[4 * x + 3];
        }
    }
    return true;
}

bool EncodePng(const CxImage& image, std::vector<std::uint8_t>& out, std::string& error)
{
    const PngLayout layout = LayoutOf(image);
    if ((image.GetCodecOption(kTypePng) & kPngWholeDeflate) != 0) {
        out.clear();
        try {
            if (EncodePngWhole(image, layout, out, error))
                return true;
        } catch (const std::bad_alloc&) {
            error = "PNG: out of memory";
            out.clear();
            return false;
        }
        if (!error.empty())
            return false;
    }
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    if (!layout.plain || layout.gray) {
        // Palette indexes packed as the simplified writer packs them (1, 2, 4 or 8 bits
        // as the number of entries asks), gray or RGBA: made a row at a time as the writer
        // takes them.
        const PaletteChunks chunks = layout.palette ? PaletteOf(image, layout.entries) : PaletteChunks{};
        const bool fast = static_cast<long long>(width) * height > kFastPngPixels;
        const auto fillRow = [&](int top, std::uint8_t* dst) { FillRow(image, layout, top, dst); };
        out.clear();
        if (!WriteRowsLikeSimplifiedWriter(width, height, layout.channels, fast, fillRow, out, error,
                                           layout.palette ? &chunks : nullptr, layout.depth))
            return false;
        InsertResolution(out, image.GetXDPI(), image.GetYDPI());
        return true;
    }
    // 24-bit colour: the simplified writer takes the bitmap's own rows (a negative stride
    // walks them from the top, as they are kept bottom-up).
    PngImage png;
    png.image.width = static_cast<png_uint_32>(width);
    png.image.height = static_cast<png_uint_32>(height);
    png.image.format = PNG_FORMAT_BGR;
    const std::uint8_t* rows = image.Row(0);
    const auto stride = -static_cast<std::ptrdiff_t>(image.GetStride());
    // Large bitmaps are written for speed: the filter search costs more than it saves.
    if (static_cast<long long>(width) * height > kFastPngPixels)
        png.image.flags |= PNG_IMAGE_FLAG_FAST;
    // The file is written once into a growing memory stream; writing to a memory block
    // instead needs its size first, which the writer only learns by compressing the
    // whole picture an extra time.
    char* written = nullptr;
    std::size_t writtenSize = 0;
    FILE* stream = open_memstream(&written, &writtenSize);
    if (stream == nullptr) {
        error = "PNG: no memory stream";
        return false;
    }
    const int ok = png_image_write_to_stdio(&png.image, stream, 0, rows, static_cast<png_int_32>(stride), nullptr);
    const bool closed = std::fclose(stream) == 0;
    const std::unique_ptr<char, decltype(&std::free)> owner(written, &std::free);
    if (!ok || !closed) {
        error = ok ? std::string("PNG: cannot be written") : std::string("PNG: ") + png.image.message;
        out.clear();
        return false;
    }
    out.assign(written, written + writtenSize);
    InsertResolution(out, image.GetXDPI(), image.GetYDPI());
    return true;
}

}  // namespace imaging::codec

namespace imaging {

bool EncodePngRows(int width, int height, int xdpi, int ydpi,
                   const std::function<void(int top, std::uint8_t* row)>& fillRow, std::vector<std::uint8_t>& out,
                   std::uint32_t pngOptions)
{
    out.clear();
    if (width < 1 || height < 1)
        return false;
    // As Encode writes a 24-bit bitmap with alpha: the same calls, rows and resolution.
    const bool whole = (pngOptions & kPngWholeDeflate) != 0 && codec::FitsWholePng(width, height, 4, 8);
    const bool fast = static_cast<long long>(width) * height > codec::kFastPngPixels;
    std::string error;
    bool ok = false;
    try {
        if (whole) {
            codec::PngWriter png(width, height, 8, 6);
            png.SetResolution(xdpi > 0 ? xdpi : 96, ydpi > 0 ? ydpi : 96);
            for (int top = 0; top < height; ++top)
                fillRow(top, png.Row(top));
            ok = png.Finish(out, error);
        } else {
            ok = codec::WriteRowsLikeSimplifiedWriter(width, height, 4, fast, fillRow, out, error);
            if (ok)
                codec::InsertResolution(out, xdpi > 0 ? xdpi : 96, ydpi > 0 ? ydpi : 96);
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok || out.empty()) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace imaging
