// JPEG through libjpeg(-turbo). Errors leave the library by longjmp from our error
// handler, never by a C++ exception through its frames.

#include "platform/imaging/internal/Codecs.h"

#include "platform/imaging/JpegRowSink.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

namespace imaging::codec {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

void OnMessage(j_common_ptr, int) {}

// Errors leave through OnError's jump; warnings are dropped.
template <class Info>
void UseErrorManager(Info& info, ErrorManager& manager)
{
    info.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = OnError;
    manager.base.emit_message = OnMessage;
}

struct DecompressGuard {
    jpeg_decompress_struct* info;
    ~DecompressGuard() { jpeg_destroy_decompress(info); }
};

struct CompressGuard {
    jpeg_compress_struct* info;
    unsigned char* buffer = nullptr;
    ~CompressGuard()
    {
        jpeg_destroy_compress(info);
        std::free(buffer);
    }
};

// Decodes into the sink; kept apart from the setjmp frame so no C++ object with a
// destructor lives across the jump. The rows come out as much smaller as the sink allows:
// every coded block is still read, so a damaged stream fails as it does at full size;
// only the inverse transforms, the upsampling and the colour conversion get smaller.
bool RunDecode(jpeg_decompress_struct& info, JpegRowSink& sink, std::vector<JSAMPLE>& line, std::string& error)
{
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    const bool gray = info.jpeg_color_space == JCS_GRAYSCALE;
    // Colour comes out in our blue-green-red order and gray as it is, each straight into
    // its row; only CMYK goes through a line of its own.
    info.out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    if (!SizeAllowed(info.image_width, info.image_height, gray ? 8 : 24)) {
        error = "JPEG size out of range";
        return false;
    }
    if (const int eighths = sink.Eighths(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
        eighths >= 1 && eighths < 8) {
        info.scale_num = static_cast<unsigned>(eighths);
        info.scale_denom = 8;
    }
    jpeg_start_decompress(&info);
    const bool dpi = info.density_unit == 1 && info.X_density > 0;
    if (!sink.Start(static_cast<int>(info.output_width), static_cast<int>(info.output_height), gray ? 8 : 24,
                    dpi ? info.X_density : 0, dpi ? info.Y_density : 0)) {
        error = "JPEG picture refused";
        return false;
    }
    // An Adobe marker means the CMYK samples are stored inverted.
    const bool inverted = cmyk && info.saw_Adobe_marker;
    if (cmyk)
        line.resize(static_cast<std::size_t>(info.output_width) * info.output_components);
    while (info.output_scanline < info.output_height) {
        const int top = static_cast<int>(info.output_scanline);
        std::uint8_t* dst = sink.RowBuffer(top);
        JSAMPROW row = cmyk ? line.data() : dst;
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            break;
        if (cmyk) {
            for (JDIMENSION x = 0; x < info.output_width; ++x) {
                const JSAMPLE* s = line.data() + static_cast<std::size_t>(x) * info.output_components;
                int c = s[0], m = s[1], yy = s[2], k = s[3];
                if (inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    yy = 255 - yy;
                    k = 255 - k;
                }
                dst[3 * x] = static_cast<std::uint8_t>((255 - yy) * (255 - k) / 255);
                dst[3 * x + 1] = static_cast<std::uint8_t>((255 - m) * (255 - k) / 255);
                dst[3 * x + 2] = static_cast<std::uint8_t>((255 - c) * (255 - k) / 255);
            }
        }
        sink.RowDone(top);
    }
    jpeg_finish_decompress(&info);
    return true;
}

// The rows straight into a bitmap of the picture's size (rows bottom-up).
class BitmapSink final : public JpegRowSink {
public:
    explicit BitmapSink(CxImage& image) : m_image(image) {}

    bool Start(int width, int height, int bitsPerPixel, int xdpi, int ydpi) override
    {
        if (!m_image.Create(width, height, bitsPerPixel)) {
            m_failure = m_image.GetLastError();
            return false;
        }
        if (xdpi > 0) {
            m_image.SetXDPI(xdpi);
            m_image.SetYDPI(ydpi);
        }
        return true;
    }
    std::uint8_t* RowBuffer(int top) override { return m_image.Row(m_image.GetHeight() - 1 - top); }
    void RowDone(int) override {}
    const std::string& Failure() const { return m_failure; }

private:
    CxImage& m_image;
    std::string m_failure;
};

}  // namespace

bool DecodeJpeg(std::span<const std::uint8_t> bytes, CxImage& image, std::string& error)
{
    BitmapSink sink(image);
    if (DecodeJpegRows(bytes, sink, error))
        return true;
    if (!sink.Failure().empty())
        error = sink.Failure();
    return false;
}

bool EncodeJpeg(const CxImage& image, int quality, std::vector<std::uint8_t>& out, std::string& error)
{
    const std::uint32_t options = image.GetCodecOption(kTypeJpg);
    const bool palette = image.GetBpp() <= 8;
    const bool gray = (options & kJpegGrayScale) != 0 || (palette && image.IsGrayScale());
    jpeg_compress_struct info{};
    ErrorManager manager{};
    UseErrorManager(info, manager);
    jpeg_create_compress(&info);
    CompressGuard guard{&info};
    unsigned long size = 0;
    std::vector<JSAMPLE> line(static_cast<std::size_t>(image.GetWidth()) * 3);
    if (setjmp(manager.jump)) {
        // The destination may have moved its buffer without telling us: leave it.
        guard.buffer = nullptr;
        error = std::string("JPEG: ") + manager.message;
        return false;
    }
    jpeg_mem_dest(&info, &guard.buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.GetWidth());
    info.image_height = static_cast<JDIMENSION>(image.GetHeight());
    // Rows of 24-bit pixels go to the encoder as they are (blue, green, red), as do rows
    // of gray-ramp pixels; the others are converted a row at a time.
    const bool direct24 = !palette && !gray;
    info.input_components = gray ? 1 : 3;
    info.in_color_space = gray ? JCS_GRAYSCALE : direct24 ? JCS_EXT_BGR : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if ((options & kJpegOptimize) != 0)
        info.optimize_coding = TRUE;
    if ((options & kJpegNoSubsampling) != 0 && !gray) {
        for (int c = 0; c < info.num_components; ++c) {
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
    }
    if ((options & kJpegProgressive) != 0)
        jpeg_simple_progression(&info);
    info.density_unit = 1;
    info.X_density = static_cast<UINT16>(image.GetXDPI());
    info.Y_density = static_cast<UINT16>(image.GetYDPI());
    jpeg_start_compress(&info, TRUE);
    const int width = image.GetWidth();
    // 8-bit pixels whose palette is the gray ramp are their own gray values.
    bool grayRamp = gray && image.GetBpp() == 8 && image.GetNumColors() == 256;
    for (int i = 0; grayRamp && i < 256; ++i) {
        const RGBQUAD c = image.GetPaletteColor(i);
        grayRamp = c.red == i && c.green == i && c.blue == i;
    }
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.image_height - 1 - info.next_scanline);
        const std::uint8_t* row = image.Row(y);
        if (direct24 || grayRamp) {
            // The encoder only reads the rows it is given.
            JSAMPROW out = const_cast<JSAMPLE*>(row);
            jpeg_write_scanlines(&info, &out, 1);
            continue;
        }
        if (!palette) {
            for (int x = 0; x < width; ++x, row += 3)
                line[static_cast<std::size_t>(x)] = Luminance(RGBQUAD{row[0], row[1], row[2], 0});
        } else {
            for (int x = 0; x < width; ++x) {
                const RGBQUAD c = image.GetPixelColor(x, y);
                if (gray) {
                    line[static_cast<std::size_t>(x)] = c.red == c.green && c.green == c.blue ? c.red : Luminance(c);
                } else {
                    line[3 * static_cast<std::size_t>(x)] = c.red;
                    line[3 * static_cast<std::size_t>(x) + 1] = c.green;
                    line[3 * static_cast<std::size_t>(x) + 2] = c.blue;
                }
            }
        }
        JSAMPROW out = line.data();
        jpeg_write_scanlines(&info, &out, 1);
    }
    jpeg_finish_compress(&info);
    out.assign(guard.buffer, guard.buffer + size);
    return true;
}

}  // namespace imaging::codec

namespace imaging {

namespace {

// Decodes into the sink; the picture's own size and depth into `facts` when given.
bool DecodeInto(std::span<const std::uint8_t> bytes, JpegRowSink& sink, std::string& error, JpegFacts* facts)
{
    if (bytes.size() < 4) {
        error = "JPEG data too short";
        return false;
    }
    jpeg_decompress_struct info{};
    codec::ErrorManager manager{};
    codec::UseErrorManager(info, manager);
    jpeg_create_decompress(&info);
    codec::DecompressGuard guard{&info};
    std::vector<JSAMPLE> line;  // outside the jump's reach
    if (setjmp(manager.jump)) {
        error = std::string("JPEG: ") + manager.message;
        return false;
    }
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (!codec::RunDecode(info, sink, line, error))
        return false;
    if (facts != nullptr) {
        facts->width = static_cast<int>(info.image_width);
        facts->height = static_cast<int>(info.image_height);
        facts->bitsPerPixel = info.jpeg_color_space == JCS_GRAYSCALE ? 8 : 24;
    }
    return true;
}

// Takes the rows of a check, an eighth of the size, into one line and drops them.
struct DroppingSink final : JpegRowSink {
    int Eighths(int, int) override { return 1; }
    std::vector<std::uint8_t> line;

    bool Start(int width, int, int bitsPerPixel, int, int) override
    {
        line.resize(static_cast<std::size_t>(width) * (bitsPerPixel / 8));
        return true;
    }
    std::uint8_t* RowBuffer(int) override { return line.data(); }
    void RowDone(int) override {}
};

}  // namespace

bool DecodeJpegRows(std::span<const std::uint8_t> bytes, JpegRowSink& sink, std::string& error)
{
    return DecodeInto(bytes, sink, error, nullptr);
}

int JpegEighthsCovering(int width, int height, int targetWidth, int targetHeight)
{
    // The picture scaled, not the rows libjpeg rounds it up to, must cover the target. Two
    // and four eighths are passed over: libjpeg makes them with shortened transforms of its
    // own, which over corpus-dev's photographs came 3-8 dB further from a reduction of the
    // whole picture than the scales beside them (36 against 41-45 dB).
    const auto covers = [](long long side, int eighths, int target) { return side * eighths >= 8LL * target; };
    for (const int eighths : {1, 3, 5, 6, 7})
        if (covers(width, eighths, targetWidth) && covers(height, eighths, targetHeight))
            return eighths;
    return 8;
}

bool CheckJpeg(std::span<const std::uint8_t> bytes, JpegFacts& facts, std::string& error)
{
    facts = {};
    DroppingSink sink;
    return DecodeInto(bytes, sink, error, &facts);
}

}  // namespace imaging
