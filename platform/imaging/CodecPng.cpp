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

// A colour map as the simplified writer records it: the PLTE entries and the tRNS
// alphas up to the last entry that is not opaque.
struct PaletteChunks {
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
};

// The calls of libpng's simplified writer for an 8-bit gray, RGB or RGBA picture without a
// colour map, or (`palette` given) for a colour map's indexes of `bitDepth` bits, made one
// row at a time so that no whole-picture copy in the writer's layout is needed: the
// header, the palette, sRGB, then (for large pictures) no filter and level 3, the rows
// top-down and the end. The bytes are the simplified writer's. fillRow(y, row) puts row y
// (top-down) into `row`, which holds width * channels bytes, or the row's packed indexes
// (high bits first, bits past the last pixel zero).
template <typename FillRow>
bool WriteRowsLikeSimplifiedWriter(int width, int height, int channels, bool fast, FillRow fillRow,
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

// The bitmap as a PNG made by PngWriter: the colour type EncodePng's libpng route
// gives it (palette, gray when asked and gray, RGB, or RGBA for alpha and a transparent
// colour). False with `out` empty and no error when the picture is too large for it.
bool EncodePngWhole(const CxImage& image, std::vector<std::uint8_t>& out, std::string& error)
{
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const std::int32_t trans = image.GetTransColor();
    const bool ramp = GrayRampAsGray(image);
    const bool palette = image.GetBpp() <= 8 && !image.HasAlpha() && !ramp;
    const bool plain = image.GetBpp() == 24 && !image.HasAlpha() && trans == kNoColor;
    const bool gray = ramp || (plain && (image.GetCodecOption(kTypePng) & kPngGrayWhenGray) != 0 && AllGray(image));
    const int entries = std::max(1, image.GetNumColors());
    const int depth = palette ? PaletteBitDepth(entries) : 8;
    const int channels = palette || gray ? 1 : plain ? 3 : 4;
    if ((static_cast<std::size_t>(width) * channels * depth / 8 + 1) * static_cast<std::size_t>(height) > kLargestWholePng)
        return false;
    PngWriter png(width, height, depth, palette ? 3 : gray ? 0 : plain ? 2 : 6);
    png.SetResolution(image.GetXDPI(), image.GetYDPI());
    if (palette) {
        std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(entries));
        std::vector<std::uint8_t> alpha(static_cast<std::size_t>(entries));
        for (int i = 0; i < entries; ++i) {
            const RGBQUAD c = image.GetPaletteColor(i);
            rgb[3 * i] = c.red;
            rgb[3 * i + 1] = c.green;
            rgb[3 * i + 2] = c.blue;
            alpha[i] = (trans != kNoColor && MakeColor(c.red, c.green, c.blue) == trans) ? 0 : 255;
        }
        png.SetPalette(rgb, alpha);
        for (int top = 0; top < height; ++top)
            PackIndexRow(image.Row(height - 1 - top), image.GetBpp(), width, depth, png.Row(top));
    } else {
        for (int top = 0; top < height; ++top) {
            const int y = height - 1 - top;
            const std::uint8_t* src = image.Row(y);
            std::uint8_t* dst = png.Row(top);
            if (ramp) {
                std::memcpy(dst, src, static_cast<std::size_t>(width));
                continue;
            }
            if (gray) {
                for (int x = 0; x < width; ++x)
                    dst[x] = src[3 * x];
                continue;
            }
            if (image.GetBpp() != 24) {
                for (int x = 0; x < width; ++x) {
                    const RGBQUAD c = image.GetPixelColor(x, y);
                    dst[4 * x] = c.red;
                    dst[4 * x + 1] = c.green;
                    dst[4 * x + 2] = c.blue;
                    dst[4 * x + 3] = image.IsTransparent(x, y) ? 0 : image.AlphaGet(x, y);
                }
                continue;
            }
            const std::uint8_t* alphaRow = image.AlphaRow(y);
            for (int x = 0; x < width; ++x, dst += channels) {
                const std::uint8_t* p = src + 3 * x;
                dst[0] = p[2];
                dst[1] = p[1];
                dst[2] = p[0];
                if (channels == 4) {
                    // Left out (alpha 0) when its alpha is 0 or it has the transparent colour.
                    const bool keyed = trans != kNoColor && MakeColor(p[2], p[1], p[0]) == trans;
                    dst[3] = keyed ? 0 : alphaRow ? alphaRow[x] : 255;
                }
            }
        }
    }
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
    if ((image.GetCodecOption(kTypePng) & kPngWholeDeflate) != 0) {
        out.clear();
        try {
            if (EncodePngWhole(image, out, error))
                return true;
        } catch (const std::bad_alloc&) {
            error = "PNG: out of memory";
            out.clear();
            return false;
        }
        if (!error.empty())
            return false;
    }
    PngImage png;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    png.image.width = static_cast<png_uint_32>(width);
    png.image.height = static_cast<png_uint_32>(height);
    const std::int32_t trans = image.GetTransColor();
    // The rows handed to the simplified writer (24-bit colour): the bitmap's own rows (a
    // negative stride walks them from the top, as they are kept bottom-up).
    const std::uint8_t* rows = nullptr;
    std::ptrdiff_t stride = 0;
    if (GrayRampAsGray(image)) {
        // The rows of the 24-bit gray bitmap below, as they are.
        const bool fast = static_cast<long long>(width) * height > kFastPngPixels;
        const auto fillRow = [&](int top, std::uint8_t* dst) {
            std::memcpy(dst, image.Row(height - 1 - top), static_cast<std::size_t>(width));
        };
        out.clear();
        if (!WriteRowsLikeSimplifiedWriter(width, height, 1, fast, fillRow, out, error))
            return false;
        InsertResolution(out, image.GetXDPI(), image.GetYDPI());
        return true;
    }
    if (image.GetBpp() <= 8 && !image.HasAlpha()) {
        // Palette image: the colour map's entries, the transparent colour's alpha 0, and
        // the indexes packed as the simplified writer packs them (1, 2, 4 or 8 bits as the
        // number of entries asks), written a row at a time.
        const int entries = std::min(256, std::max(1, image.GetNumColors()));
        PaletteChunks chunks;
        chunks.colours.resize(static_cast<std::size_t>(entries));
        std::vector<png_byte> alphas(static_cast<std::size_t>(entries), 255);
        std::size_t lastTransparent = 0;
        for (int i = 0; i < entries; ++i) {
            const RGBQUAD c = image.GetPaletteColor(i);
            chunks.colours[static_cast<std::size_t>(i)] = png_color{c.red, c.green, c.blue};
            if (trans != kNoColor && MakeColor(c.red, c.green, c.blue) == trans) {
                alphas[static_cast<std::size_t>(i)] = 0;
                lastTransparent = static_cast<std::size_t>(i) + 1;
            }
        }
        alphas.resize(lastTransparent);
        chunks.alphas = std::move(alphas);
        const int depth = PaletteBitDepth(entries);
        const auto fillRow = [&](int top, std::uint8_t* dst) {
            PackIndexRow(image.Row(height - 1 - top), image.GetBpp(), width, depth, dst);
        };
        const bool fast = static_cast<long long>(width) * height > kFastPngPixels;
        out.clear();
        if (!WriteRowsLikeSimplifiedWriter(width, height, 1, fast, fillRow, out, error, &chunks, depth))
            return false;
        InsertResolution(out, image.GetXDPI(), image.GetYDPI());
        return true;
    } else if (image.GetBpp() == 24 && !image.HasAlpha() && trans == kNoColor) {
        if ((image.GetCodecOption(kTypePng) & kPngGrayWhenGray) != 0 && AllGray(image)) {
            // One byte a pixel, made a row at a time as the writer takes them.
            const bool fast = static_cast<long long>(width) * height > kFastPngPixels;
            const auto fillRow = [&](int top, std::uint8_t* dst) {
                const std::uint8_t* src = image.Row(height - 1 - top);
                for (int x = 0; x < width; ++x)
                    dst[x] = src[3 * x];
            };
            out.clear();
            if (!WriteRowsLikeSimplifiedWriter(width, height, 1, fast, fillRow, out, error))
                return false;
            InsertResolution(out, image.GetXDPI(), image.GetYDPI());
            return true;
        }
        png.image.format = PNG_FORMAT_BGR;
        rows = image.Row(0);
        stride = -static_cast<std::ptrdiff_t>(image.GetStride());
    } else {
        // A transparent colour becomes alpha: the simplified writer has no colour key.
        // These rows are made one at a time and handed to the writer as they are made.
        const bool alpha = image.HasAlpha() || trans != kNoColor;
        const int channels = alpha ? 4 : 3;
        const bool fast = static_cast<long long>(width) * height > kFastPngPixels;
        const auto fillRow = [&](int top, std::uint8_t* dst) {
            const int y = height - 1 - top;
            if (image.GetBpp() != 24) {
                for (int x = 0; x < width; ++x) {
                    const RGBQUAD c = image.GetPixelColor(x, y);
                    dst[channels * x] = c.red;
                    dst[channels * x + 1] = c.green;
                    dst[channels * x + 2] = c.blue;
                    if (alpha)
                        dst[channels * x + 3] = image.IsTransparent(x, y) ? 0 : image.AlphaGet(x, y);
                }
                return;
            }
            const std::uint8_t* src = image.Row(y);
            for (int x = 0; x < width; ++x) {
                dst[channels * x] = src[3 * x + 2];
                dst[channels * x + 1] = src[3 * x + 1];
                dst[channels * x + 2] = src[3 * x];
            }
            if (!alpha)
                return;
            const std::uint8_t* alphaRow = image.AlphaRow(y);
            for (int x = 0; x < width; ++x) {
                // Left out (alpha 0) when its alpha is 0 or it has the transparent colour.
                const std::uint8_t a = alphaRow ? alphaRow[x] : 255;
                const std::uint8_t* p = src + 3 * x;
                const bool keyed = trans != kNoColor && MakeColor(p[2], p[1], p[0]) == trans;
                dst[channels * x + 3] = keyed ? 0 : a;
            }
        };
        out.clear();
        if (!WriteRowsLikeSimplifiedWriter(width, height, channels, fast, fillRow, out, error))
            return false;
        InsertResolution(out, image.GetXDPI(), image.GetYDPI());
        return true;
    }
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
                   const std::function<void(int top, std::uint8_t* row)>& fillRow, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (width < 1 || height < 1)
        return false;
    // As Encode writes a 24-bit bitmap with alpha: the same calls, rows and resolution.
    const bool fast = static_cast<long long>(width) * height > codec::kFastPngPixels;
    std::string error;
    bool ok = false;
    try {
        ok = codec::WriteRowsLikeSimplifiedWriter(width, height, 4, fast, fillRow, out, error);
        if (ok)
            codec::InsertResolution(out, xdpi > 0 ? xdpi : 96, ydpi > 0 ? ydpi : 96);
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
