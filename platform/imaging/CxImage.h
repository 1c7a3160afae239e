#pragma once

// CxImage: one bitmap of the imaging kit, decoded from or encoded to BMP/DIB, GIF, JPEG,
// PNG and TIFF, with the pixel operations the converter asks for (bit depths, gray,
// dithering, resampling, flips and quarter turns, alpha and a transparent colour,
// pasting).
//
// Pixels are kept as a packed device-independent bitmap: rows bottom-up (row 0 is the
// bottom row), each padded to 4 bytes, 1, 4 or 8 bits through a palette or 24 bits in
// blue-green-red order. An optional alpha plane holds one byte per pixel in the same
// row order (0 transparent, 255 opaque). Colours handed in and out as one integer are
// 0x00BBGGRR (red in the low byte); -1 means "none".
//
// Every codec is a library (libjpeg-turbo, libpng, giflib, libtiff); their errors never
// unwind through them: each call answers false and keeps the reason in GetLastError().
// Sizes are bounded (kMaxPixelBytes), so hostile headers cannot claim huge buffers.
// One image belongs to one thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace imaging {

// Format ids of the kit.
enum ImageType : int {
    kTypeUnknown = 0,
    kTypeBmp = 1,
    kTypeGif = 2,
    kTypeJpg = 3,
    kTypePng = 4,
    kTypeTif = 6,
};

struct RGBQUAD {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
    friend bool operator==(const RGBQUAD&, const RGBQUAD&) = default;
};

inline constexpr std::int32_t kNoColor = -1;
// Largest pixel buffer a decode or a transform makes (bytes, alpha not counted).
inline constexpr std::size_t kMaxPixelBytes = std::size_t(512) << 20;
// Largest side of any bitmap.
inline constexpr int kMaxSide = 1 << 20;

inline std::int32_t MakeColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return static_cast<std::int32_t>(red | (green << 8) | (blue << 16));
}

enum class ResampleMode { kNearest, kBilinear, kLanczos };
// What the filters (kBilinear, kLanczos) make of a bitmap whose palette is gray, without
// alpha or transparent colour: 24-bit colour, or the same values as an 8-bit gray ramp
// (a third of the memory).
enum class FilteredGray { kAsColour, kAsGrayRamp };

// Encoder options (SetCodecOption). JPEG: bits below. TIFF: the compression code
// (kTiffCompression*); 0 lets the kit choose (CCITT Group 4 for black and white, Deflate
// otherwise).
inline constexpr std::uint32_t kJpegGrayScale = 0x0004;      // one gray component
inline constexpr std::uint32_t kJpegOptimize = 0x0008;       // optimised Huffman tables
inline constexpr std::uint32_t kJpegProgressive = 0x0010;    // progressive scans
inline constexpr std::uint32_t kJpegNoSubsampling = 0x2000;  // 4:4:4 chroma
// PNG: a 24-bit bitmap without alpha or transparent colour whose every pixel is gray is
// written as 8-bit gray (the same pixels in a third of the data to compress).
inline constexpr std::uint32_t kPngGrayWhenGray = 0x0001;
// PNG: the file is made whole in memory and compressed in one piece by libdeflate, its
// rows filtered or not as suits the picture: the same pixels as libpng's file in far
// less work and, mostly, fewer bytes (other bytes, though). Pictures too large to hold
// twice in memory are written by libpng all the same.
inline constexpr std::uint32_t kPngWholeDeflate = 0x0002;
// PNG: an 8-bit bitmap whose palette is the gray ramp (entry i is gray i), without alpha
// or transparent colour, is written as 8-bit gray: the file kPngGrayWhenGray gives the
// 24-bit bitmap of the same pixels (Resample's FilteredGray::kAsGrayRamp keeps it so).
inline constexpr std::uint32_t kPngGrayRampAsGray = 0x0004;
inline constexpr std::uint32_t kTiffCompressionNone = 1;
inline constexpr std::uint32_t kTiffCompressionCcittG4 = 4;  // black and white only (else LZW)
inline constexpr std::uint32_t kTiffCompressionLzw = 5;

class CxImage {
public:
    CxImage() = default;

    // A new bitmap of the size and depth (1, 4, 8 or 24), pixels zero; palettes start
    // as a gray ramp. False (and empty) for a size or depth refused.
    [[nodiscard]] bool Create(int width, int height, int bitsPerPixel);
    // Takes a packed DIB (BITMAPINFOHEADER, palette, rows) without a file header: 1, 4,
    // 8, 24 or 32 bits, uncompressed (32 bits keep their fourth byte as alpha when any
    // pixel uses it). The bytes are moved in when the layout allows.
    [[nodiscard]] bool AdoptDib(std::vector<std::uint8_t>&& dib);
    // Decodes encoded bytes of the given type; frame picks a TIFF page (0-based).
    [[nodiscard]] bool Decode(std::span<const std::uint8_t> bytes, int type, int frame = 0);
    // Encodes into `out` (replaced). JPEG quality 1-100. A GIF of a deeper bitmap is
    // quantised to 256 colours first (on a copy).
    [[nodiscard]] bool Encode(std::vector<std::uint8_t>& out, int type, int quality = 85) const;
    // Several bitmaps as the pages of one TIFF file.
    [[nodiscard]] static bool EncodeMultiPageTiff(std::span<const CxImage* const> pages, std::vector<std::uint8_t>& out);
    // Pages of a TIFF file; 0 when it cannot be read.
    static int CountTiffPages(std::span<const std::uint8_t> bytes);
    // The bitmap as a packed DIB (header, palette, rows).
    std::vector<std::uint8_t> GetDib() const;

    bool IsValid() const { return m_width > 0; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetBpp() const { return m_bpp; }
    int GetStride() const { return m_stride; }
    const std::string& GetLastError() const { return m_error; }
    void Clear(std::uint8_t value = 0);
    void SetXDPI(int dpi) { m_xdpi = dpi > 0 ? dpi : 96; }
    void SetYDPI(int dpi) { m_ydpi = dpi > 0 ? dpi : 96; }
    int GetXDPI() const { return m_xdpi; }
    int GetYDPI() const { return m_ydpi; }
    // Options of the encoder of a type (kTypeJpg, kTypePng, kTypeTif), kept with the bitmap.
    void SetCodecOption(std::uint32_t options, int type);
    std::uint32_t GetCodecOption(int type) const;

    // Palette (bitmaps of 8 bits or less).
    int GetNumColors() const { return static_cast<int>(m_palette.size()); }
    RGBQUAD GetPaletteColor(int index) const;
    void SetPalette(std::span<const RGBQUAD> palette);
    bool IsGrayScale() const;  // palette of gray entries, or every pixel gray

    // Pixels, (0, 0) being the first stored row's first pixel (bottom-left).
    std::uint8_t GetPixelIndex(int x, int y) const;
    void SetPixelIndex(int x, int y, std::uint8_t index);
    RGBQUAD GetPixelColor(int x, int y) const;
    void SetPixelColor(int x, int y, RGBQUAD color);
    std::uint8_t* Row(int y) { return m_bits.data() + static_cast<std::size_t>(y) * m_stride; }
    const std::uint8_t* Row(int y) const { return m_bits.data() + static_cast<std::size_t>(y) * m_stride; }

    // Depth changes. IncreaseBpp to 8 or 24; DecreaseBpp to 1 (black and white, by
    // threshold or error diffusion) or to 8 with the given palette (empty: an octree
    // palette of 256 colours), dithered when asked.
    [[nodiscard]] bool IncreaseBpp(int bitsPerPixel);
    [[nodiscard]] bool DecreaseBpp(int bitsPerPixel, bool errorDiffusion, std::span<const RGBQUAD> palette = {});
    // 8-bit gray with a gray-ramp palette.
    [[nodiscard]] bool GrayScale();

    // Geometry.
    [[nodiscard]] bool Resample(int width, int height, ResampleMode mode,
                                FilteredGray gray = FilteredGray::kAsColour);
    void Flip();    // top to bottom, alpha included
    void Mirror();  // left to right, alpha included
    [[nodiscard]] bool RotateLeft();   // a quarter turn counter-clockwise
    [[nodiscard]] bool RotateRight();  // a quarter turn clockwise
    void Rotate180();
    // Copies `other` onto this bitmap with its (0, 0) at (x, y), leaving out its
    // transparent pixels (transparent colour or alpha 0). This bitmap must be 24 bits.
    [[nodiscard]] bool Paste(const CxImage& other, int x, int y);

    // Alpha plane.
    bool HasAlpha() const { return !m_alpha.empty(); }
    void AlphaCreate();  // all 255
    void AlphaDelete() { m_alpha.clear(); }
    void AlphaSet(int x, int y, std::uint8_t value);
    std::uint8_t AlphaGet(int x, int y) const;
    // Row y of the alpha plane (GetWidth() bytes), nullptr without one.
    std::uint8_t* AlphaRow(int y) { return m_alpha.empty() ? nullptr : m_alpha.data() + static_cast<std::size_t>(y) * m_width; }
    const std::uint8_t* AlphaRow(int y) const
    {
        return m_alpha.empty() ? nullptr : m_alpha.data() + static_cast<std::size_t>(y) * m_width;
    }
    // Transparent colour (0x00BBGGRR or kNoColor).
    void SetTransColor(std::int32_t color) { m_transColor = color; }
    std::int32_t GetTransColor() const { return m_transColor; }
    // Whether pixel (x, y) is left out: alpha 0 or the transparent colour.
    bool IsTransparent(int x, int y) const;

private:
    bool Fail(std::string reason);
    // Fills target (a new 1-bit image of this size) with white where a pixel's
    // luminance is at least 128.
    void ThresholdToOneBit(CxImage& target) const;
    bool ReplaceBits(int width, int height, int bitsPerPixel);
    // A blank bitmap of the size and depth with this one's palette (same depth),
    // transparent colour, resolution (exchanged when turned) and an alpha plane if
    // this one has one.
    bool CreateLike(CxImage& target, int width, int height, int bitsPerPixel, bool turned) const;
    // Averages blocks of blockX x blockY pixels into one (24 bits, alpha included).
    bool BoxReduce(int blockX, int blockY);
    static int StrideOf(int width, int bitsPerPixel);

    int m_width = 0;
    int m_height = 0;
    int m_bpp = 0;
    int m_stride = 0;
    int m_xdpi = 96;
    int m_ydpi = 96;
    std::vector<std::uint8_t> m_bits;
    std::vector<RGBQUAD> m_palette;
    std::vector<std::uint8_t> m_alpha;
    std::int32_t m_transColor = kNoColor;
    std::uint32_t m_jpegOptions = 0;
    std::uint32_t m_tiffCompression = 0;
    std::uint32_t m_pngOptions = 0;
    mutable std::string m_error;
};

// The pages of one TIFF file, each encoded as it is added (the bitmaps need not be
// kept); each page with its own resolution and compression option.
class MultiPageTiffWriter {
public:
    explicit MultiPageTiffWriter(int pageCount);
    ~MultiPageTiffWriter();
    MultiPageTiffWriter(const MultiPageTiffWriter&) = delete;
    MultiPageTiffWriter& operator=(const MultiPageTiffWriter&) = delete;
    [[nodiscard]] bool AddPage(const CxImage& page);
    // The file's bytes; false when no page was added or the file cannot be finished.
    [[nodiscard]] bool Finish(std::vector<std::uint8_t>& out);
    const std::string& GetLastError() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Gray value of a colour (ITU-R 601 weights).
// An 8-bit colour and alpha PNG written one row at a time, without a whole bitmap:
// fillRow(top, row) puts row `top` (counted from the top) into `row` as red, green, blue
// and alpha bytes. The bytes are those Encode gives for a 24-bit bitmap of these pixels
// with an alpha plane, no transparent colour, this resolution and these PNG codec
// options (kPngWholeDeflate; the others do not apply to such a bitmap). False (and `out`
// empty) when it cannot be written.
[[nodiscard]] bool EncodePngRows(int width, int height, int xdpi, int ydpi,
                                 const std::function<void(int top, std::uint8_t* row)>& fillRow,
                                 std::vector<std::uint8_t>& out, std::uint32_t pngOptions = 0);

inline std::uint8_t Luminance(RGBQUAD c)
{
    return static_cast<std::uint8_t>((c.red * 299 + c.green * 587 + c.blue * 114 + 500) / 1000);
}

}  // namespace imaging
