// PNG through libpng's simplified interface, which reports errors in the image
// record instead of jumping out of our frames.

#include "platform/imaging/internal/Codecs.h"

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

// A row of 1 or 4-bit palette indexes, one index a byte. One-bit rows go eight pixels
// a byte; a byte of one index only (a scan's white or black) is a fill.
void UnpackIndexRow(const std::uint8_t* src, int bpp, int width, std::uint8_t* dst)
{
    if (bpp == 4) {
        for (int x = 0; x + 1 < width; x += 2) {
            dst[x] = static_cast<std::uint8_t>(src[x >> 1] >> 4);
            dst[x + 1] = static_cast<std::uint8_t>(src[x >> 1] & 0x0F);
        }
        if (width & 1)
            dst[width - 1] = static_cast<std::uint8_t>(src[width >> 1] >> 4);
        return;
    }
    const int whole = width / 8;
    for (int i = 0; i < whole; ++i, dst += 8) {
        const std::uint8_t bits = src[i];
        if (bits == 0x00 || bits == 0xFF) {
            std::memset(dst, bits & 1, 8);
            continue;
        }
        for (int j = 0; j < 8; ++j)
            dst[j] = static_cast<std::uint8_t>((bits >> (7 - j)) & 1);
    }
    for (int x = 8 * whole; x < width; ++x)
        *dst++ = static_cast<std::uint8_t>((src[x >> 3] >> (7 - (x & 7))) & 1);
}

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
// colour map, made one row at a time so that no whole-picture copy in the writer's
// layout is needed: the header, sRGB, then (for large pictures) no filter and level 3,
// the rows top-down and the end. The bytes are the simplified writer's. fillRow(y, row)
// puts row y (top-down) into `row`, which holds width * channels bytes.
template <typename FillRow>
bool WriteRowsLikeSimplifiedWriter(int width, int height, int channels, bool fast, FillRow fillRow,
                                   std::vector<std::uint8_t>& out, std::string& error)
{
    RowWriterState state;
    state.out = &out;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * channels);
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
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     channels == 4   ? PNG_COLOR_TYPE_RGB_ALPHA
                     : channels == 1 ? PNG_COLOR_TYPE_GRAY
                                     : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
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
    PngImage png;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    png.image.width = static_cast<png_uint_32>(width);
    png.image.height = static_cast<png_uint_32>(height);
    const std::int32_t trans = image.GetTransColor();
    // The rows handed to the writer: the bitmap's own rows where their layout is one the
    // writer takes (a negative stride walks them from the top, as they are kept
    // bottom-up), otherwise a top-down copy made here.
    std::vector<std::uint8_t> pixels;
    const std::uint8_t* rows = nullptr;
    std::ptrdiff_t stride = 0;
    std::vector<std::uint8_t> colormap;
    if (image.GetBpp() <= 8 && !image.HasAlpha()) {
        // Palette image: colour map entries as RGBA, the transparent colour's alpha 0.
        png.image.format = PNG_FORMAT_RGBA_COLORMAP;
        const int entries = std::max(1, image.GetNumColors());
        png.image.colormap_entries = static_cast<png_uint_32>(entries);
        colormap.resize(4 * static_cast<std::size_t>(entries));
        for (int i = 0; i < entries; ++i) {
            const RGBQUAD c = image.GetPaletteColor(i);
            colormap[4 * i] = c.red;
            colormap[4 * i + 1] = c.green;
            colormap[4 * i + 2] = c.blue;
            colormap[4 * i + 3] = (trans != kNoColor && MakeColor(c.red, c.green, c.blue) == trans) ? 0 : 255;
        }
        if (image.GetBpp() == 8) {
            rows = image.Row(0);
            stride = -static_cast<std::ptrdiff_t>(image.GetStride());
        } else {
            // One index a byte, as the writer takes them.
            pixels.resize(static_cast<std::size_t>(width) * height);
            const int bpp = image.GetBpp();
            for (int y = 0; y < height; ++y)
                UnpackIndexRow(image.Row(y), bpp, width, pixels.data() + static_cast<std::size_t>(height - 1 - y) * width);
            rows = pixels.data();
            stride = width;
        }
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
    const void* map = colormap.empty() ? nullptr : colormap.data();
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
    const int ok = png_image_write_to_stdio(&png.image, stream, 0, rows, static_cast<png_int_32>(stride), map);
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
