#include "platform/imaging/CxImage.h"

#include "platform/imaging/CQuantizer.h"
#include "platform/imaging/JpegRowSink.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

using namespace imaging;

namespace {

std::vector<std::uint8_t> ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(FOLVANE_SOURCE_DIR) + "/tests/platform/imaging/fixtures/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 24-bit test card: four quadrants red (bottom-left), green, blue, white (top-right).
CxImage MakeCard(int width, int height)
{
    CxImage image;
    EXPECT_TRUE(image.Create(width, height, 24));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2;
            const bool top = y >= height / 2;
            RGBQUAD c{0, 0, 255, 0};
            if (right && !top)
                c = RGBQUAD{0, 255, 0, 0};
            else if (!right && top)
                c = RGBQUAD{255, 0, 0, 0};
            else if (right && top)
                c = RGBQUAD{255, 255, 255, 0};
            image.SetPixelColor(x, y, c);
        }
    }
    return image;
}

CxImage MakeGray(int width, int height)
{
    CxImage image;
    EXPECT_TRUE(image.Create(width, height, 8));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetPixelIndex(x, y, static_cast<std::uint8_t>((x * 16 + y * 3) & 0xFF));
    return image;
}

CxImage MakeBits(int width, int height)
{
    CxImage image;
    EXPECT_TRUE(image.Create(width, height, 1));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetPixelIndex(x, y, static_cast<std::uint8_t>((x + y) % 3 == 0));
    return image;
}

// Channel differences of every pixel of two images of one size: the largest and the mean.
struct Differences {
    int largest = 0;
    double mean = 0;
};

Differences Compare(const CxImage& a, const CxImage& b)
{
    Differences d;
    double sum = 0;
    for (int y = 0; y < a.GetHeight(); ++y) {
        for (int x = 0; x < a.GetWidth(); ++x) {
            const RGBQUAD p = a.GetPixelColor(x, y);
            const RGBQUAD q = b.GetPixelColor(x, y);
            for (int delta : {std::abs(p.red - q.red), std::abs(p.green - q.green), std::abs(p.blue - q.blue)}) {
                d.largest = std::max(d.largest, delta);
                sum += delta;
            }
        }
    }
    d.mean = sum / (3.0 * a.GetWidth() * a.GetHeight());
    return d;
}

int MaxDifference(const CxImage& a, const CxImage& b) { return Compare(a, b).largest; }

struct RoundTripCase {
    const char* name;
    int type;
    int kind;  // 0 colour card, 1 gray ramp, 2 one-bit
    int tolerance;  // largest channel difference; lossy formats: the mean difference
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, DecodesWhatItEncoded)
{
    const RoundTripCase& c = GetParam();
    const CxImage source = c.kind == 0 ? MakeCard(37, 21) : c.kind == 1 ? MakeGray(37, 21) : MakeBits(37, 21);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(source.Encode(bytes, c.type)) << source.GetLastError();
    CxImage decoded;
    ASSERT_TRUE(decoded.Decode(bytes, c.type)) << decoded.GetLastError();
    ASSERT_EQ(decoded.GetWidth(), 37);
    ASSERT_EQ(decoded.GetHeight(), 21);
    if (c.type == kTypeJpg)
        EXPECT_LE(Compare(source, decoded).mean, c.tolerance);
    else
        EXPECT_EQ(MaxDifference(source, decoded), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip,
                         ::testing::Values(RoundTripCase{"BmpColour", kTypeBmp, 0, 0},
                                           RoundTripCase{"BmpGray", kTypeBmp, 1, 0},
                                           RoundTripCase{"BmpBits", kTypeBmp, 2, 0},
                                           RoundTripCase{"PngColour", kTypePng, 0, 0},
                                           RoundTripCase{"PngGray", kTypePng, 1, 0},
                                           RoundTripCase{"PngBits", kTypePng, 2, 0},
                                           RoundTripCase{"GifColour", kTypeGif, 0, 0},
                                           RoundTripCase{"GifGray", kTypeGif, 1, 0},
                                           RoundTripCase{"GifBits", kTypeGif, 2, 0},
                                           RoundTripCase{"JpegColour", kTypeJpg, 0, 12},
                                           RoundTripCase{"JpegGray", kTypeJpg, 1, 6},
                                           RoundTripCase{"TiffColour", kTypeTif, 0, 0},
                                           RoundTripCase{"TiffBits", kTypeTif, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CxImage, MultiPageTiffKeepsEveryPage)
{
    const CxImage a = MakeCard(10, 10);
    const CxImage b = MakeBits(20, 5);
    const CxImage c = MakeGray(7, 3);
    const CxImage* pages[] = {&a, &b, &c};
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(CxImage::EncodeMultiPageTiff(pages, bytes));
    EXPECT_EQ(CxImage::CountTiffPages(bytes), 3);
    CxImage second;
    ASSERT_TRUE(second.Decode(bytes, kTypeTif, 1));
    EXPECT_EQ(second.GetWidth(), 20);
    EXPECT_EQ(MaxDifference(second, b), 0);
    CxImage missing;
    EXPECT_FALSE(missing.Decode(bytes, kTypeTif, 3));
}

TEST(CxImage, AdobeCmykJpegComesOutInItsColours)
{
    // Ghostscript's CMYK JPEG device: Adobe marker, inverted samples; red left, blue right.
    CxImage image;
    ASSERT_TRUE(image.Decode(ReadFixture("cmyk-adobe.jpg"), kTypeJpg)) << image.GetLastError();
    ASSERT_EQ(image.GetWidth(), 16);
    const RGBQUAD left = image.GetPixelColor(3, 4);
    const RGBQUAD right = image.GetPixelColor(12, 4);
    EXPECT_GT(left.red, 200);
    EXPECT_LT(left.green, 60);
    EXPECT_LT(left.blue, 60);
    EXPECT_LT(right.red, 60);
    EXPECT_GT(right.blue, 200);
}

struct BrokenCase {
    const char* name;
    int type;
    std::vector<std::uint8_t> bytes;
};

TEST(CxImage, BrokenDataIsRefused)
{
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(MakeCard(64, 64).Encode(png, kTypePng));
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(MakeCard(64, 64).Encode(jpeg, kTypeJpg));
    std::vector<std::uint8_t> gif;
    ASSERT_TRUE(MakeCard(64, 64).Encode(gif, kTypeGif));
    std::vector<std::uint8_t> tiff;
    ASSERT_TRUE(MakeCard(64, 64).Encode(tiff, kTypeTif));
    // A BMP header claiming 100000 x 100000 pixels with no pixels behind it.
    std::vector<std::uint8_t> huge(54, 0);
    huge[0] = 'B';
    huge[1] = 'M';
    huge[14] = 40;
    huge[18] = 0xA0, huge[19] = 0x86, huge[20] = 0x01;  // 100000
    huge[22] = 0xA0, huge[23] = 0x86, huge[24] = 0x01;
    huge[26] = 1;
    huge[28] = 24;
    const BrokenCase cases[] = {
        {"empty png", kTypePng, {}},
        {"short png", kTypePng, {png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 3)}},
        {"short jpeg", kTypeJpg, {jpeg.begin(), jpeg.begin() + 20}},
        {"short gif", kTypeGif, {gif.begin(), gif.begin() + 12}},
        {"short tiff", kTypeTif, {tiff.begin(), tiff.begin() + 8}},
        {"garbage", kTypeJpg, std::vector<std::uint8_t>(100, 0x5A)},
        {"huge bmp", kTypeBmp, huge},
        {"unknown type", 42, png},
    };
    for (const BrokenCase& c : cases) {
        CxImage image;
        EXPECT_FALSE(image.Decode(c.bytes, c.type)) << c.name;
        EXPECT_FALSE(image.IsValid()) << c.name;
        EXPECT_FALSE(image.GetLastError().empty()) << c.name;
    }
}

struct TurnCase {
    const char* name;
    int operation;  // 0 left, 1 right, 2 half, 3 flip, 4 mirror
    RGBQUAD bottomLeft;
    RGBQUAD topRight;
};

TEST(CxImage, QuarterTurnsAndFlipsMoveCorners)
{
    const RGBQUAD red{0, 0, 255, 0}, green{0, 255, 0, 0}, blue{255, 0, 0, 0}, white{255, 255, 255, 0};
    // Card: bottom-left red, bottom-right green, top-left blue, top-right white.
    const TurnCase cases[] = {
        {"left", 0, blue, green},     {"right", 1, green, blue},   {"half", 2, white, red},
        {"flip", 3, blue, green},     {"mirror", 4, green, blue},
    };
    for (const TurnCase& c : cases) {
        CxImage image = MakeCard(8, 4);
        image.AlphaCreate();
        image.AlphaSet(0, 0, 7);  // follows the red corner
        switch (c.operation) {
        case 0: ASSERT_TRUE(image.RotateLeft()); break;
        case 1: ASSERT_TRUE(image.RotateRight()); break;
        case 2: image.Rotate180(); break;
        case 3: image.Flip(); break;
        default: image.Mirror(); break;
        }
        const int w = image.GetWidth(), h = image.GetHeight();
        EXPECT_EQ(image.GetPixelColor(0, 0), c.bottomLeft) << c.name;
        EXPECT_EQ(image.GetPixelColor(w - 1, h - 1), c.topRight) << c.name;
        int redCornerX = -1, redCornerY = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (image.AlphaGet(x, y) == 7)
                    redCornerX = x, redCornerY = y;
        ASSERT_GE(redCornerX, 0) << c.name;
        EXPECT_EQ(image.GetPixelColor(redCornerX, redCornerY), red) << c.name;
    }
}

TEST(CxImage, ResampleKeepsFlatColoursAndQuadrants)
{
    for (ResampleMode mode : {ResampleMode::kNearest, ResampleMode::kBilinear, ResampleMode::kLanczos}) {
        CxImage image = MakeCard(40, 40);
        ASSERT_TRUE(image.Resample(20, 10, mode));
        EXPECT_EQ(image.GetWidth(), 20);
        EXPECT_EQ(image.GetHeight(), 10);
        EXPECT_EQ(image.GetPixelColor(1, 1), (RGBQUAD{0, 0, 255, 0}));
        EXPECT_EQ(image.GetPixelColor(18, 8), (RGBQUAD{255, 255, 255, 0}));
        ASSERT_TRUE(image.Resample(80, 80, mode));
        EXPECT_EQ(image.GetPixelColor(79, 0), (RGBQUAD{0, 255, 0, 0}));
    }
    // A large one-bit checker reduced with the filter comes out an even gray.
    CxImage checker;
    ASSERT_TRUE(checker.Create(2000, 1500, 1));
    for (int y = 0; y < 1500; ++y)
        for (int x = 0; x < 2000; ++x)
            checker.SetPixelIndex(x, y, static_cast<std::uint8_t>((x + y) & 1));
    ASSERT_TRUE(checker.Resample(100, 75, ResampleMode::kLanczos));
    EXPECT_EQ(checker.GetBpp(), 24);
    EXPECT_NEAR(checker.GetPixelColor(50, 40).red, 128, 3);
    EXPECT_NEAR(checker.GetPixelColor(0, 0).green, 128, 3);

    CxImage bits = MakeBits(9, 9);
    ASSERT_TRUE(bits.Resample(18, 18, ResampleMode::kNearest));
    EXPECT_EQ(bits.GetBpp(), 1);
    EXPECT_EQ(bits.GetPixelIndex(1, 1), bits.GetPixelIndex(0, 0));
}

// A palette bitmap is filtered as its 24-bit widening would be, pixel for pixel.
TEST(CxImage, ResamplePaletteMatchesWidenedBitmap)
{
    for (const int bpp : {1, 8}) {
        CxImage palette;
        ASSERT_TRUE(palette.Create(97, 61, bpp));
        for (int y = 0; y < 61; ++y)
            for (int x = 0; x < 97; ++x)
                palette.SetPixelIndex(x, y, static_cast<std::uint8_t>(bpp == 1 ? (x * y + x) % 3 == 0 : (x * 7 + y * 13) % 256));
        CxImage widened = palette;
        ASSERT_TRUE(widened.IncreaseBpp(24));
        for (const auto& [w, h] : {std::pair{40, 25}, std::pair{150, 90}, std::pair{9, 60}}) {
            CxImage a = palette;
            CxImage b = widened;
            ASSERT_TRUE(a.Resample(w, h, ResampleMode::kLanczos));
            ASSERT_TRUE(b.Resample(w, h, ResampleMode::kLanczos));
            ASSERT_EQ(a.GetBpp(), 24);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(a.GetPixelColor(x, y), b.GetPixelColor(x, y)) << bpp << " " << w << "x" << h;
        }
    }
}

// A scan-like picture: white paper with black bars and specks, runs long and short, so
// that filter windows fall wholly on white, wholly on black and across edges. Index 1
// is white, index 0 black; deeper palettes use indexes 0 to 15 in blocks.
CxImage MakeScan(int width, int height, int bpp, std::span<const RGBQUAD> palette)
{
    CxImage image;
    EXPECT_TRUE(image.Create(width, height, bpp));
    image.SetPalette(palette);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t index = 1;
            if ((y % 23 < 6 && x % 37 < 20) || (x > width / 2 && y > height / 2 && y < height / 2 + 3) ||
                (x * 7 + y * 3) % 101 == 0)
                index = 0;
            if (bpp == 4 && index == 0)
                index = static_cast<std::uint8_t>((x / 9 + y / 5) % 16);
            image.SetPixelIndex(x, y, index);
        }
    }
    return image;
}

// The same pixels as a 24-bit bitmap (alpha plane included), made pixel by pixel.
CxImage WidenedPixelByPixel(const CxImage& source)
{
    CxImage wide;
    EXPECT_TRUE(wide.Create(source.GetWidth(), source.GetHeight(), 24));
    if (source.HasAlpha())
        wide.AlphaCreate();
    for (int y = 0; y < source.GetHeight(); ++y) {
        for (int x = 0; x < source.GetWidth(); ++x) {
            wide.SetPixelColor(x, y, source.GetPixelColor(x, y));
            if (source.HasAlpha())
                wide.AlphaSet(x, y, source.AlphaGet(x, y));
        }
    }
    return wide;
}

// Palette bitmaps (gray and coloured, 1, 4 and 8 bits, with and without alpha) are
// filtered exactly as their 24-bit widening through the general colour path, including
// where a window lies wholly on one value (the gray path looks such sums up), at widths
// that end inside a byte, and after reductions by blocks of two pixels and of more.
TEST(CxImage, ResampleOfPalettesMatchesTheColourPathExactly)
{
    std::vector<RGBQUAD> gray;
    std::vector<RGBQUAD> colours;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i == 0 ? 0 : i == 1 ? 255 : (i * 37) & 0xFF);
        gray.push_back(RGBQUAD{v, v, v, 0});
        colours.push_back(RGBQUAD{static_cast<std::uint8_t>(i * 11), v, static_cast<std::uint8_t>(255 - v), 0});
    }
    struct Case {
        int bpp;
        bool grayPalette;
        bool alpha;
    };
    for (const Case c : {Case{1, true, false}, Case{4, true, false}, Case{8, true, false}, Case{1, false, false},
                         Case{4, false, false}, Case{1, true, true}, Case{8, false, true}}) {
        const int count = 1 << c.bpp;
        const std::span<const RGBQUAD> palette(c.grayPalette ? gray.data() : colours.data(), count);
        for (const auto& [width, height] : {std::pair{203, 157}, std::pair{61, 40}}) {
            CxImage source = MakeScan(width, height, c.bpp, palette);
            if (c.alpha) {
                source.AlphaCreate();
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        source.AlphaSet(x, y, static_cast<std::uint8_t>(y < height / 3 ? 255 : (x * 5) & 0xFF));
            }
            const CxImage wide = WidenedPixelByPixel(source);
            for (const auto& [w, h] : {std::pair{width * 2 / 5, height * 2 / 5}, std::pair{width * 3 / 4, height / 2},
                                       std::pair{width + 13, height * 2}, std::pair{width / 3 + 1, height / 3 + 1},
                                       std::pair{width / 4, height / 4}, std::pair{width / 7, height / 7}}) {
                for (const ResampleMode mode : {ResampleMode::kLanczos, ResampleMode::kBilinear}) {
                    CxImage a = source;
                    CxImage b = wide;
                    ASSERT_TRUE(a.Resample(w, h, mode));
                    ASSERT_TRUE(b.Resample(w, h, mode));
                    ASSERT_EQ(a.GetBpp(), 24);
                    ASSERT_EQ(a.HasAlpha(), c.alpha);
                    for (int y = 0; y < h; ++y) {
                        ASSERT_EQ(0, std::memcmp(a.Row(y), b.Row(y), 3 * static_cast<std::size_t>(w)))
                            << c.bpp << " gray " << c.grayPalette << " " << width << " -> " << w << "x" << h << " row " << y;
                        if (c.alpha) {
                            ASSERT_EQ(0, std::memcmp(a.AlphaRow(y), b.AlphaRow(y), static_cast<std::size_t>(w)));
                        }
                    }
                }
            }
        }
    }
}

// An 8-bit gray ramp of every value (a gray JPEG's rows) is filtered from its rows as they
// are, and the output rounded to bytes several sums at a time: the pixels are those of
// its 24-bit widening through the colour path, from a single pixel up, at odd widths,
// square scales (one set of taps both ways), reductions and enlargements.
TEST(CxImage, ResampleOfAGrayRampMatchesTheColourPath)
{
    std::vector<RGBQUAD> ramp;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        ramp.push_back(RGBQUAD{v, v, v, 0});
    }
    struct Case {
        int width, height, w, h;
    };
    for (const Case c : {Case{1, 1, 1, 2}, Case{1, 1, 5, 3}, Case{2, 1, 1, 1}, Case{3, 5, 7, 9}, Case{37, 37, 20, 20},
                         Case{37, 37, 53, 53}, Case{61, 40, 9, 17}, Case{61, 40, 33, 21}, Case{203, 157, 101, 79},
                         Case{203, 157, 150, 157}, Case{64, 48, 65, 47}}) {
        CxImage source;
        ASSERT_TRUE(source.Create(c.width, c.height, 8));
        source.SetPalette(ramp);
        std::uint32_t seed = 777;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                seed = seed * 1103515245U + 12345U;
                // Paper, ink and noise in bands, so runs, repeated rows and mixed windows all occur.
                const int band = (y / 4 + x / 11) % 3;
                const auto v = static_cast<std::uint8_t>(band == 0 ? 255 : band == 1 ? (y % 9 < 3 ? 0 : 255) : seed >> 24);
                source.SetPixelIndex(x, y, v);
            }
        }
        const CxImage wide = WidenedPixelByPixel(source);
        for (const ResampleMode mode : {ResampleMode::kLanczos, ResampleMode::kBilinear}) {
            CxImage kept = source;
            CxImage colour = wide;
            ASSERT_TRUE(kept.Resample(c.w, c.h, mode, FilteredGray::kAsGrayRamp));
            ASSERT_TRUE(colour.Resample(c.w, c.h, mode));
            ASSERT_EQ(kept.GetBpp(), 8);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    ASSERT_EQ(kept.Row(y)[x], colour.Row(y)[3 * x])
                        << c.width << "x" << c.height << " -> " << c.w << "x" << c.h << " at " << x << "," << y;
        }
    }
}

// Gray rows that repeat the row above them in all windows but a few (a pixel changed at
// the left edge, the right edge, inside, or nowhere) are filtered exactly as their 24-bit
// widening through the general colour path: windows taken from the row above hold the
// sums a fresh filtering gives. One and eight bits, odd widths, enlarged and reduced.
TEST(CxImage, ResampleOfGrayRowsLikeTheRowAboveMatchesTheColourPath)
{
    std::vector<RGBQUAD> ramp;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i == 1 ? 255 : (i * 41) & 0xFF);
        ramp.push_back(RGBQUAD{v, v, v, 0});
    }
    struct Case {
        int bpp;
        int width;
        int height;
        int changed;  // the pixel each row changes from the row above: -1 none, else a column
    };
    // (A fax page's width too: its reductions for a book take windows of 7 to 17 taps.)
    const Case cases[] = {{1, 61, 40, 0},  {1, 61, 40, 60}, {1, 203, 57, 101}, {1, 203, 57, -1}, {8, 9, 30, 4},
                          {8, 61, 40, 0},  {8, 77, 45, 76}, {8, 203, 57, 37},  {1, 1652, 26, 811}};
    for (const Case& c : cases) {
        CxImage source;
        ASSERT_TRUE(source.Create(c.width, c.height, c.bpp));
        source.SetPalette(std::span<const RGBQUAD>(ramp.data(), std::size_t(1) << c.bpp));
        const int top = (1 << c.bpp) - 1;
        for (int y = c.height - 1; y >= 0; --y) {
            for (int x = 0; x < c.width; ++x) {
                // Letters: a few strokes across the row, the same from row to row...
                const bool stroke = x % 13 < 3 || (x / 5) % 7 == 2;
                std::uint8_t index = stroke && y % 17 < 12 ? 0 : static_cast<std::uint8_t>(c.bpp == 1 ? 1 : top);
                // ...but for one pixel that changes from each row to the next.
                if (x == c.changed && y % 3 != 0)
                    index = static_cast<std::uint8_t>(c.bpp == 1 ? (y & 1) : (y * 29) & 0xFF);
                source.SetPixelIndex(x, y, index);
            }
        }
        const CxImage wide = WidenedPixelByPixel(source);
        for (const auto& [w, h] : {std::pair{c.width / 3 + 1, c.height / 3 + 1}, std::pair{c.width * 2 / 5, c.height},
                                   std::pair{c.width * 2 + 1, c.height * 3 / 2}, std::pair{c.width - 1, c.height / 2}}) {
            for (const ResampleMode mode : {ResampleMode::kLanczos, ResampleMode::kBilinear}) {
                CxImage a = source;
                CxImage b = wide;
                ASSERT_TRUE(a.Resample(w, h, mode));
                ASSERT_TRUE(b.Resample(w, h, mode));
                for (int y = 0; y < h; ++y) {
                    ASSERT_EQ(0, std::memcmp(a.Row(y), b.Row(y), 3 * static_cast<std::size_t>(w)))
                        << c.bpp << " bits " << c.width << "x" << c.height << " -> " << w << "x" << h << " row " << y;
                }
            }
        }
    }
}

// A gray palette filtered into an 8-bit gray ramp holds the values of its 24-bit
// filtering, and its PNG (gray ramp as gray, gray when gray; made whole or by libpng) is
// the 24-bit bitmap's file byte for byte: 1, 4 and 8 bits, odd widths, enlarged, reduced
// and reduced by blocks, both filters. Alpha, a transparent colour, a coloured palette or
// the nearest pixel keep the usual depth.
TEST(CxImage, ResampleKeptGrayHoldsTheColourPathsPixelsAndPng)
{
    std::vector<RGBQUAD> gray;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i == 1 ? 255 : (i * 53) & 0xFF);
        gray.push_back(RGBQUAD{v, v, v, 0});
    }
    for (const int bpp : {1, 4, 8}) {
        const std::span<const RGBQUAD> palette(gray.data(), std::size_t(1) << bpp);
        // (3 x 3 to 1 x 1 is reduced by blocks straight to its size.)
        for (const auto& [width, height] : {std::pair{203, 157}, std::pair{61, 40}, std::pair{3, 3}}) {
            CxImage source = MakeScan(width, height, bpp, palette);
            source.SetXDPI(300);
            for (const auto& [w, h] : {std::pair{width * 2 / 5, height * 2 / 5}, std::pair{width + 13, height * 2},
                                       std::pair{width / 3 + 1, height / 3 + 1}, std::pair{width / 4 + 1, height / 4 + 1},
                                       std::pair{width / 2 + 1, height}}) {
                for (const ResampleMode mode : {ResampleMode::kLanczos, ResampleMode::kBilinear}) {
                    CxImage kept = source;
                    CxImage colour = source;
                    ASSERT_TRUE(kept.Resample(w, h, mode, FilteredGray::kAsGrayRamp));
                    ASSERT_TRUE(colour.Resample(w, h, mode));
                    ASSERT_EQ(kept.GetBpp(), 8);
                    ASSERT_EQ(colour.GetBpp(), 24);
                    ASSERT_EQ(kept.GetXDPI(), colour.GetXDPI());
                    for (int y = 0; y < h; ++y) {
                        for (int x = 0; x < w; ++x) {
                            ASSERT_EQ(kept.GetPixelIndex(x, y), colour.Row(y)[3 * x])
                                << bpp << " bits " << width << " -> " << w << "x" << h << " at " << x << "," << y;
                        }
                    }
                    for (const std::uint32_t whole : {0u, kPngWholeDeflate}) {
                        kept.SetCodecOption(kPngGrayWhenGray | kPngGrayRampAsGray | whole, kTypePng);
                        colour.SetCodecOption(kPngGrayWhenGray | whole, kTypePng);
                        std::vector<std::uint8_t> a;
                        std::vector<std::uint8_t> b;
                        ASSERT_TRUE(kept.Encode(a, kTypePng));
                        ASSERT_TRUE(colour.Encode(b, kTypePng));
                        ASSERT_EQ(a, b) << bpp << " bits " << width << " -> " << w << "x" << h << " whole " << whole;
                    }
                }
            }
        }
    }
    // Cases the gray ramp does not take.
    std::vector<RGBQUAD> colours(gray);
    colours[7] = RGBQUAD{1, 2, 3, 0};
    struct Refused {
        std::span<const RGBQUAD> palette;
        bool alpha;
        std::int32_t trans;
        ResampleMode mode;
        int bpp;  // the depth Resample gives
    };
    for (const Refused& r : {Refused{colours, false, kNoColor, ResampleMode::kLanczos, 24},
                             Refused{gray, true, kNoColor, ResampleMode::kLanczos, 24},
                             Refused{gray, false, MakeColor(255, 255, 255), ResampleMode::kBilinear, 24},
                             Refused{gray, false, kNoColor, ResampleMode::kNearest, 8}}) {
        CxImage source = MakeScan(61, 40, 8, r.palette);
        if (r.alpha)
            source.AlphaCreate();
        source.SetTransColor(r.trans);
        for (const auto& [w, h] : {std::pair{30, 20}, std::pair{10, 8}}) {
            CxImage kept = source;
            CxImage usual = source;
            ASSERT_TRUE(kept.Resample(w, h, r.mode, FilteredGray::kAsGrayRamp));
            ASSERT_TRUE(usual.Resample(w, h, r.mode));
            ASSERT_EQ(kept.GetBpp(), r.bpp);
            ASSERT_EQ(usual.GetBpp(), r.bpp);
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(0, std::memcmp(kept.Row(y), usual.Row(y), static_cast<std::size_t>(usual.GetStride())));
        }
    }
    // The option alone leaves other 8-bit bitmaps to the palette writer.
    CxImage notRamp = MakeScan(61, 40, 8, gray);
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> asked;
    ASSERT_TRUE(notRamp.Encode(plain, kTypePng));
    notRamp.SetCodecOption(kPngGrayRampAsGray, kTypePng);
    ASSERT_TRUE(notRamp.Encode(asked, kTypePng));
    EXPECT_EQ(plain, asked);
}

// Filtered channels round to the nearest value, halves upwards, at both ends of the range.
TEST(CxImage, ResampleRoundsHalvesUp)
{
    struct Case {
        std::uint8_t left, right, expected;
    };
    for (const Case& c : {Case{0, 1, 1}, Case{254, 255, 255}, Case{100, 103, 102}, Case{7, 7, 7}}) {
        CxImage pair;
        ASSERT_TRUE(pair.Create(2, 1, 24));
        pair.SetPixelColor(0, 0, RGBQUAD{c.left, c.left, c.left, 0});
        pair.SetPixelColor(1, 0, RGBQUAD{c.right, c.right, c.right, 0});
        ASSERT_TRUE(pair.Resample(1, 1, ResampleMode::kBilinear));
        EXPECT_EQ(pair.GetPixelColor(0, 0).green, c.expected) << int(c.left) << "," << int(c.right);
    }
}

// Asked to, a 24-bit bitmap whose every pixel is gray is written as an 8-bit gray PNG:
// the same pixels in a smaller file. Not asked, or with one coloured pixel, alpha or a
// transparent colour, the file is the one written without the option.
TEST(CxImage, PngOfGrayPixelsIsGrayWhenAsked)
{
    std::vector<RGBQUAD> gray(256);
    for (int i = 0; i < 256; ++i)
        gray[static_cast<std::size_t>(i)] = RGBQUAD{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                                    static_cast<std::uint8_t>(i), 0};
    const CxImage scan = WidenedPixelByPixel(MakeScan(203, 157, 8, gray));
    auto encode = [](const CxImage& image, bool asked) {
        CxImage copy = image;
        if (asked)
            copy.SetCodecOption(kPngGrayWhenGray, kTypePng);
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(copy.Encode(bytes, kTypePng)) << copy.GetLastError();
        return bytes;
    };
    constexpr std::size_t kColourType = 8 + 8 + 9;  // signature, chunk head, IHDR fields before it
    const std::vector<std::uint8_t> plain = encode(scan, false);
    const std::vector<std::uint8_t> asked = encode(scan, true);
    ASSERT_GT(plain.size(), kColourType);
    ASSERT_GT(asked.size(), kColourType);
    EXPECT_EQ(plain[kColourType], 2);  // RGB
    EXPECT_EQ(asked[kColourType], 0);  // gray
    EXPECT_LT(asked.size(), plain.size());
    CxImage decoded;
    ASSERT_TRUE(decoded.Decode(asked, kTypePng));
    ASSERT_EQ(decoded.GetWidth(), 203);
    ASSERT_EQ(decoded.GetHeight(), 157);
    EXPECT_EQ(MaxDifference(scan, decoded), 0);
    EXPECT_EQ(decoded.GetXDPI(), scan.GetXDPI());

    CxImage coloured = scan;
    coloured.SetPixelColor(202, 0, RGBQUAD{10, 10, 11, 0});  // the last pixel written
    EXPECT_EQ(encode(coloured, true), encode(coloured, false));
    CxImage keyed = scan;
    keyed.SetTransColor(MakeColor(255, 255, 255));
    EXPECT_EQ(encode(keyed, true), encode(keyed, false));
    CxImage alpha = scan;
    alpha.AlphaCreate();
    EXPECT_EQ(encode(alpha, true), encode(alpha, false));
    const CxImage palette = MakeScan(203, 157, 8, gray);
    EXPECT_EQ(encode(palette, true), encode(palette, false));
}

// One- and four-bit palettes are written pixel for pixel, whole bytes of one index and
// widths ending inside a byte included.
TEST(CxImage, PngOfNarrowPalettesKeepsEveryPixel)
{
    std::vector<RGBQUAD> colours = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    for (int i = 2; i < 16; ++i)
        colours.push_back(RGBQUAD{static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 9), 40, 0});
    for (const int bpp : {1, 4}) {
        for (const int width : {203, 64, 7}) {
            const CxImage source = MakeScan(width, 31, bpp, std::span(colours).first(bpp == 1 ? 2 : 16));
            std::vector<std::uint8_t> bytes;
            ASSERT_TRUE(source.Encode(bytes, kTypePng));
            CxImage decoded;
            ASSERT_TRUE(decoded.Decode(bytes, kTypePng));
            ASSERT_EQ(decoded.GetWidth(), width);
            EXPECT_EQ(MaxDifference(source, decoded), 0) << bpp << " bits, width " << width;
        }
    }
}

// Made whole and compressed by libdeflate, a PNG holds the pixels libpng's file holds, in
// the colour type and bit depth libpng's file has: palettes of 2, 3, 5 and 200 entries
// (1, 2, 4 and 8 bits, widths ending inside a byte), a transparent palette colour, gray
// when asked, colour, colour with alpha and a transparent colour; the resolution chunk too.
TEST(CxImage, PngMadeWholeHoldsLibpngsPixels)
{
    std::vector<RGBQUAD> colours;
    for (int i = 0; i < 256; ++i)
        colours.push_back(RGBQUAD{static_cast<std::uint8_t>(i * 11), static_cast<std::uint8_t>(255 - i),
                                  static_cast<std::uint8_t>(i * 3), 0});
    std::vector<RGBQUAD> gray(256);
    for (int i = 0; i < 256; ++i)
        gray[static_cast<std::size_t>(i)] = RGBQUAD{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                                    static_cast<std::uint8_t>(i), 0};
    auto palette = [&](int bpp, int entries, int width) {
        CxImage image;
        EXPECT_TRUE(image.Create(width, 37, bpp));
        image.SetPalette(std::span(colours).first(static_cast<std::size_t>(entries)));
        for (int y = 0; y < 37; ++y)
            for (int x = 0; x < width; ++x)
                image.SetPixelIndex(x, y, static_cast<std::uint8_t>((x * 7 + y * 3 + x / 5) % entries));
        return image;
    };
    CxImage photo = MakeCard(97, 61);
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x)
            photo.SetPixelColor(x, y, RGBQUAD{static_cast<std::uint8_t>(x * 2 + y), static_cast<std::uint8_t>(y * 4),
                                              static_cast<std::uint8_t>((x * y) & 0xFF), 0});
    CxImage keyedPalette = palette(8, 200, 45);
    keyedPalette.SetTransColor(MakeColor(colours[3].red, colours[3].green, colours[3].blue));
    CxImage alpha = photo;
    alpha.AlphaCreate();
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x)
            alpha.AlphaSet(x, y, static_cast<std::uint8_t>((x * 8 + y * 29) % 256));
    CxImage keyed = MakeCard(31, 9);
    keyed.SetTransColor(MakeColor(0, 255, 0));
    CxImage grayScan = WidenedPixelByPixel(MakeScan(203, 157, 8, gray));
    grayScan.SetXDPI(150);
    grayScan.SetYDPI(300);
    struct Case {
        const char* name;
        CxImage image;
        std::uint32_t options;
        int depth, colourType;
    };
    const std::vector<Case> cases = {
        {"1 bit", palette(1, 2, 203), 0, 1, 3},
        {"4 bits, 3 entries", palette(4, 3, 13), 0, 2, 3},
        {"4 bits, 5 entries", palette(4, 5, 61), 0, 4, 3},
        {"8 bits, 200 entries", palette(8, 200, 45), 0, 8, 3},
        {"8 bits, 5 entries", palette(8, 5, 45), 0, 4, 3},
        {"palette with a transparent colour", keyedPalette, 0, 8, 3},
        {"gray asked", grayScan, kPngGrayWhenGray, 8, 0},
        {"gray not asked", grayScan, 0, 8, 2},
        {"colour", photo, kPngGrayWhenGray, 8, 2},
        {"alpha", alpha, 0, 8, 6},
        {"transparent colour", keyed, 0, 8, 6},
    };
    constexpr std::size_t kDepth = 8 + 8 + 8;  // signature, chunk head, width and height
    for (const Case& c : cases) {
        CxImage byLibpng = c.image;
        byLibpng.SetCodecOption(c.options, kTypePng);
        CxImage whole = c.image;
        whole.SetCodecOption(c.options | kPngWholeDeflate, kTypePng);
        std::vector<std::uint8_t> expected;
        std::vector<std::uint8_t> made;
        ASSERT_TRUE(byLibpng.Encode(expected, kTypePng)) << c.name;
        ASSERT_TRUE(whole.Encode(made, kTypePng)) << c.name << ": " << whole.GetLastError();
        ASSERT_GT(made.size(), kDepth + 1);
        EXPECT_NE(made, expected) << c.name;
        EXPECT_EQ(made[kDepth], c.depth) << c.name;
        EXPECT_EQ(made[kDepth + 1], c.colourType) << c.name;
        EXPECT_EQ(made[kDepth], expected[kDepth]) << c.name;
        EXPECT_EQ(made[kDepth + 1], expected[kDepth + 1]) << c.name;
        CxImage a;
        CxImage b;
        ASSERT_TRUE(a.Decode(expected, kTypePng)) << c.name;
        ASSERT_TRUE(b.Decode(made, kTypePng)) << c.name << ": " << b.GetLastError();
        ASSERT_EQ(b.GetWidth(), a.GetWidth());
        ASSERT_EQ(b.GetHeight(), a.GetHeight());
        ASSERT_EQ(b.GetBpp(), a.GetBpp()) << c.name;
        ASSERT_EQ(b.HasAlpha(), a.HasAlpha()) << c.name;
        // The resolution chunk, right after the header chunk in both.
        constexpr std::size_t kAfterHeader = 33;
        constexpr std::size_t kResolutionChunk = 21;
        ASSERT_GT(made.size(), kAfterHeader + kResolutionChunk);
        EXPECT_EQ(std::string(made.begin() + kAfterHeader + 4, made.begin() + kAfterHeader + 8), "pHYs");
        EXPECT_TRUE(std::equal(made.begin() + kAfterHeader, made.begin() + kAfterHeader + kResolutionChunk,
                               expected.begin() + kAfterHeader))
            << c.name;
        for (int y = 0; y < a.GetHeight(); ++y) {
            ASSERT_EQ(0, std::memcmp(a.Row(y), b.Row(y), static_cast<std::size_t>(a.GetStride()))) << c.name << " row " << y;
            if (a.HasAlpha()) {
                ASSERT_EQ(0, std::memcmp(a.AlphaRow(y), b.AlphaRow(y), static_cast<std::size_t>(a.GetWidth())))
                    << c.name << " row " << y;
            }
        }
    }
}

// A source row equal to the row filtered before it is not filtered again; the result is
// the one of filtering each row. The rows of `repeated` repeat in bytes; `distinct` has
// the same pixels in rows whose bytes differ (two palette entries of one colour).
TEST(CxImage, ResampleOfRepeatedRowsEqualsFilteringEachRow)
{
    for (const bool grayPalette : {true, false}) {
        std::vector<RGBQUAD> palette(256);
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>((i / 2) * 9);  // entries 2k and 2k + 1 alike
            palette[static_cast<std::size_t>(i)] = grayPalette ? RGBQUAD{v, v, v, 0} : RGBQUAD{v, static_cast<std::uint8_t>(255 - v), 77, 0};
        }
        for (const bool alpha : {false, true}) {
            CxImage repeated;
            ASSERT_TRUE(repeated.Create(67, 90, 8));
            repeated.SetPalette(palette);
            CxImage distinct = repeated;
            for (int y = 0; y < 90; ++y) {
                const int band = y / 7;  // runs of seven equal rows, some of one value
                for (int x = 0; x < 67; ++x) {
                    const int value = band % 3 == 0 ? 100 : ((x / 4 + band) % 5) * 20;
                    repeated.SetPixelIndex(x, y, static_cast<std::uint8_t>(2 * value));
                    distinct.SetPixelIndex(x, y, static_cast<std::uint8_t>(2 * value + (y & 1)));
                }
            }
            if (alpha) {
                repeated.AlphaCreate();
                distinct.AlphaCreate();
                for (int y = 0; y < 90; ++y) {
                    for (int x = 0; x < 67; ++x) {
                        const auto a = static_cast<std::uint8_t>(y / 7 % 2 == 0 ? 255 : x * 3);
                        repeated.AlphaSet(x, y, a);
                        distinct.AlphaSet(x, y, a);
                    }
                }
            }
            for (const auto& [w, h] : {std::pair{30, 41}, std::pair{67, 20}, std::pair{90, 200}, std::pair{20, 9}}) {
                CxImage a = repeated;
                CxImage b = distinct;
                ASSERT_TRUE(a.Resample(w, h, ResampleMode::kLanczos));
                ASSERT_TRUE(b.Resample(w, h, ResampleMode::kLanczos));
                for (int y = 0; y < h; ++y) {
                    ASSERT_EQ(0, std::memcmp(a.Row(y), b.Row(y), 3 * static_cast<std::size_t>(w)))
                        << grayPalette << alpha << " " << w << "x" << h << " row " << y;
                    if (alpha) {
                        ASSERT_EQ(0, std::memcmp(a.AlphaRow(y), b.AlphaRow(y), static_cast<std::size_t>(w)));
                    }
                }
            }
        }
    }
}

// The filters give the very pixels they gave when every sum was added one value at a
// time: a hash of colour and alpha bitmaps resampled to sizes whose rows end inside and
// outside the vector blocks of the passes (noise and flat patches, so that sums round
// both ways). Any other order or rounding of the sums changes pictures in the outputs.
TEST(CxImage, ResampleGivesThePixelsOfTheScalarFilter)
{
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    const auto mix = [&hash](std::uint8_t b) { hash = (hash ^ b) * 1099511628211ULL; };
    for (const bool alpha : {false, true}) {
        CxImage source;
        ASSERT_TRUE(source.Create(83, 57, 24));
        if (alpha)
            source.AlphaCreate();
        std::uint32_t seed = 12345;
        for (int y = 0; y < 57; ++y) {
            for (int x = 0; x < 83; ++x) {
                seed = seed * 1103515245U + 12345U;
                const bool noisy = (x / 9 + y / 7) % 2 == 0;
                source.SetPixelColor(x, y, RGBQUAD{static_cast<std::uint8_t>(noisy ? seed >> 24 : 255),
                                                   static_cast<std::uint8_t>(x * 3),
                                                   static_cast<std::uint8_t>(noisy ? 0 : seed >> 16), 0});
                if (alpha)
                    source.AlphaSet(x, y, static_cast<std::uint8_t>((x * y) & 0xFF));
            }
        }
        for (const ResampleMode mode : {ResampleMode::kLanczos, ResampleMode::kBilinear}) {
            for (const auto& [w, h] : {std::pair{40, 25}, std::pair{37, 29}, std::pair{21, 50}, std::pair{120, 90},
                                       std::pair{7, 3}}) {
                CxImage image = source;
                ASSERT_TRUE(image.Resample(w, h, mode));
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < 3 * w; ++x)
                        mix(image.Row(y)[x]);
                    for (int x = 0; alpha && x < w; ++x)
                        mix(image.AlphaRow(y)[x]);
                }
            }
        }
    }
    EXPECT_EQ(hash, 0xff06b257460ae5a9ULL);
}

TEST(CxImage, ThresholdToOneBitFollowsLuminanceAtEveryDepthAndWidth)
{
    // Widths that end inside a byte; every source depth; a palette whose entries cross
    // the threshold out of order.
    for (const int bpp : {1, 4, 8, 24}) {
        for (const int width : {1, 7, 8, 13}) {
            CxImage image;
            ASSERT_TRUE(image.Create(width, 3, bpp));
            if (bpp <= 8) {
                std::vector<RGBQUAD> palette;
                for (int i = 0; i < (1 << bpp); ++i) {
                    const auto v = static_cast<std::uint8_t>((i * 97 + 31) % 256);
                    palette.push_back(RGBQUAD{v, static_cast<std::uint8_t>(255 - v), v, 0});
                }
                image.SetPalette(palette);
            }
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < width; ++x) {
                    if (bpp <= 8) {
                        image.SetPixelIndex(x, y, static_cast<std::uint8_t>((x * 5 + y * 3) % (1 << bpp)));
                    } else {
                        const auto v = static_cast<std::uint8_t>((x * 41 + y * 67) % 256);
                        image.SetPixelColor(x, y, RGBQUAD{v, static_cast<std::uint8_t>(v / 2), static_cast<std::uint8_t>(255 - v), 0});
                    }
                }
            }
            CxImage reduced = image;
            ASSERT_TRUE(reduced.DecreaseBpp(1, false));
            ASSERT_EQ(reduced.GetBpp(), 1);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < width; ++x) {
                    const int expected = Luminance(image.GetPixelColor(x, y)) >= 128 ? 1 : 0;
                    EXPECT_EQ(reduced.GetPixelIndex(x, y), expected) << bpp << " bpp, width " << width << " at " << x << "," << y;
                }
                // Bits past the width stay clear, as encoders copy whole bytes.
                if (width % 8 != 0) {
                    EXPECT_EQ(reduced.Row(y)[width / 8] & (0xFF >> (width % 8)), 0) << bpp << " bpp, width " << width;
                }
            }
        }
    }
}

TEST(CxImage, DepthChanges)
{
    // Middle gray dithered to one bit: about half the pixels black.
    CxImage gray;
    ASSERT_TRUE(gray.Create(32, 32, 24));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            gray.SetPixelColor(x, y, RGBQUAD{128, 128, 128, 0});
    CxImage dithered = gray;
    ASSERT_TRUE(dithered.DecreaseBpp(1, true));
    int black = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            black += dithered.GetPixelIndex(x, y) == 0;
    EXPECT_NEAR(black, 512, 40);
    CxImage threshold = gray;
    ASSERT_TRUE(threshold.DecreaseBpp(1, false));
    EXPECT_EQ(threshold.GetPixelIndex(5, 5), 1);

    // Octree palette of the four-colour card keeps the four colours exactly.
    CxImage card = MakeCard(16, 16);
    CQuantizer quantizer(256, 7);
    ASSERT_TRUE(quantizer.ProcessImage(card));
    EXPECT_EQ(quantizer.GetPalette().size(), 4u);
    CxImage reduced = card;
    ASSERT_TRUE(reduced.DecreaseBpp(8, false));
    EXPECT_EQ(reduced.GetBpp(), 8);
    EXPECT_EQ(MaxDifference(card, reduced), 0);

    // Many colours fold into at most 256.
    CxImage ramp;
    ASSERT_TRUE(ramp.Create(64, 64, 24));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ramp.SetPixelColor(x, y, RGBQUAD{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4), 77, 0});
    CQuantizer many(256, 7);
    ASSERT_TRUE(many.ProcessImage(ramp));
    EXPECT_LE(many.GetPalette().size(), 256u);
    EXPECT_GE(many.GetPalette().size(), 64u);

    CxImage toGray = MakeCard(4, 4);
    ASSERT_TRUE(toGray.GrayScale());
    EXPECT_EQ(toGray.GetBpp(), 8);
    EXPECT_TRUE(toGray.IsGrayScale());
    EXPECT_EQ(toGray.GetPixelColor(3, 3), (RGBQUAD{255, 255, 255, 0}));

    CxImage deeper = MakeBits(5, 5);
    ASSERT_TRUE(deeper.IncreaseBpp(24));
    EXPECT_EQ(deeper.GetBpp(), 24);
    EXPECT_EQ(MaxDifference(deeper, MakeBits(5, 5)), 0);
}

TEST(CxImage, TransparencyReachesPngAndGifAndPasteSkipsIt)
{
    CxImage card = MakeCard(8, 8);
    card.SetTransColor(MakeColor(255, 0, 0));  // the red quadrant
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(card.Encode(png, kTypePng));
    CxImage fromPng;
    ASSERT_TRUE(fromPng.Decode(png, kTypePng));
    ASSERT_TRUE(fromPng.HasAlpha());
    EXPECT_EQ(fromPng.AlphaGet(0, 0), 0);
    EXPECT_EQ(fromPng.AlphaGet(7, 7), 255);

    std::vector<std::uint8_t> gif;
    ASSERT_TRUE(card.Encode(gif, kTypeGif));
    CxImage fromGif;
    ASSERT_TRUE(fromGif.Decode(gif, kTypeGif));
    EXPECT_EQ(fromGif.GetTransColor(), MakeColor(255, 0, 0));
    EXPECT_TRUE(fromGif.IsTransparent(0, 0));
    EXPECT_FALSE(fromGif.IsTransparent(7, 7));

    CxImage canvas;
    ASSERT_TRUE(canvas.Create(10, 10, 24));
    ASSERT_TRUE(canvas.Paste(card, 2, 2));
    EXPECT_EQ(canvas.GetPixelColor(2, 2), (RGBQUAD{0, 0, 0, 0}));  // red left out
    EXPECT_EQ(canvas.GetPixelColor(9, 9), (RGBQUAD{255, 255, 255, 0}));
}

// Every row layout the PNG writer is given comes back pixel for pixel: palettes of 4 bits,
// colour with an alpha plane and a transparent colour, a width whose rows are padded, and a
// bitmap large enough to be written for speed.
TEST(CxImage, PngKeepsEveryLayoutPixelForPixel)
{
    CxImage nibbles;
    ASSERT_TRUE(nibbles.Create(13, 7, 4));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            nibbles.SetPixelIndex(x, y, static_cast<std::uint8_t>((x * 5 + y) % 16));
    CxImage alpha = MakeCard(31, 9);
    alpha.AlphaCreate();
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 31; ++x)
            alpha.AlphaSet(x, y, static_cast<std::uint8_t>((x * 8 + y * 29) % 256));
    alpha.SetTransColor(MakeColor(0, 255, 0));  // the green quadrant, bottom right
    CxImage large = MakeCard(1203, 901);
    for (const CxImage* source : {&nibbles, &alpha, &large}) {
        std::vector<std::uint8_t> png;
        ASSERT_TRUE(source->Encode(png, kTypePng)) << source->GetLastError();
        CxImage decoded;
        ASSERT_TRUE(decoded.Decode(png, kTypePng)) << decoded.GetLastError();
        ASSERT_EQ(decoded.GetWidth(), source->GetWidth());
        ASSERT_EQ(decoded.GetHeight(), source->GetHeight());
        EXPECT_EQ(MaxDifference(*source, decoded), 0);
        EXPECT_EQ(decoded.HasAlpha(), source == &alpha);
        if (source != &alpha)
            continue;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 31; ++x)
                ASSERT_EQ(decoded.AlphaGet(x, y), (x >= 15 && y < 4) ? 0 : alpha.AlphaGet(x, y)) << x << "," << y;
    }
}

// Colour pictures with an alpha plane or a transparent colour are written a row at a time;
// the file is byte for byte what libpng's simplified writer makes of the whole picture
// (small pictures with its filter search, large ones without), apart from our pHYs chunk.
TEST(CxImage, PngRowsWrittenOneAtATimeGiveTheSimplifiedWritersBytes)
{
    const auto simplified = [](const CxImage& image, bool alpha) {
        const int channels = alpha ? 4 : 3;
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(image.GetWidth()) * image.GetHeight() * channels);
        for (int top = 0; top < image.GetHeight(); ++top) {
            const int y = image.GetHeight() - 1 - top;
            for (int x = 0; x < image.GetWidth(); ++x) {
                const RGBQUAD c = image.GetPixelColor(x, y);
                std::uint8_t* p = rows.data() + (static_cast<std::size_t>(top) * image.GetWidth() + x) * channels;
                p[0] = c.red;
                p[1] = c.green;
                p[2] = c.blue;
                if (alpha) {
                    const bool keyed = image.GetTransColor() != kNoColor &&
                                       MakeColor(c.red, c.green, c.blue) == image.GetTransColor();
                    p[3] = keyed ? 0 : image.HasAlpha() ? image.AlphaGet(x, y) : 255;
                }
            }
        }
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        png.width = static_cast<png_uint_32>(image.GetWidth());
        png.height = static_cast<png_uint_32>(image.GetHeight());
        png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
        if (static_cast<long long>(image.GetWidth()) * image.GetHeight() > (1 << 20))
            png.flags |= PNG_IMAGE_FLAG_FAST;
        png_alloc_size_t size = 0;
        EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, rows.data(), 0, nullptr));
        std::vector<std::uint8_t> file(size);
        EXPECT_TRUE(png_image_write_to_memory(&png, file.data(), &size, 0, rows.data(), 0, nullptr));
        file.resize(size);
        png_image_free(&png);
        return file;
    };
    CxImage small = MakeCard(31, 9);
    small.AlphaCreate();
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 31; ++x)
            small.AlphaSet(x, y, static_cast<std::uint8_t>((x * 8 + y * 29) % 256));
    small.SetTransColor(MakeColor(0, 255, 0));
    CxImage keyed = MakeCard(40, 20);
    keyed.SetTransColor(MakeColor(255, 0, 0));
    CxImage large = MakeCard(1203, 901);
    large.AlphaCreate();
    for (int y = 0; y < 901; ++y)
        for (int x = 0; x < 1203; ++x)
            large.AlphaSet(x, y, static_cast<std::uint8_t>((x ^ y) & 0xFF));
    for (const CxImage* source : {&small, &keyed, &large}) {
        std::vector<std::uint8_t> ours;
        ASSERT_TRUE(source->Encode(ours, kTypePng)) << source->GetLastError();
        // Our file has a pHYs chunk (21 bytes) right after the header chunk.
        constexpr std::size_t kAfterHeader = 33;
        ASSERT_GT(ours.size(), kAfterHeader + 21);
        ASSERT_EQ(std::string(ours.begin() + kAfterHeader + 4, ours.begin() + kAfterHeader + 8), "pHYs");
        ours.erase(ours.begin() + kAfterHeader, ours.begin() + kAfterHeader + 21);
        EXPECT_EQ(ours, simplified(*source, true)) << source->GetWidth() << "x" << source->GetHeight();
    }
}

// Palette bitmaps are written with their indexes packed a row at a time; the file is the
// one libpng's simplified writer gives for their colour map and one index a byte (with
// our resolution chunk): 1, 2, 4 and 8-bit files from 1, 4 and 8-bit bitmaps, a
// transparent colour, widths ending inside a byte, and a bitmap large enough to be
// written for speed.
TEST(CxImage, PngOfPalettesGivesTheSimplifiedWritersBytes)
{
    std::vector<RGBQUAD> colours;
    for (int i = 0; i < 256; ++i)
        colours.push_back(RGBQUAD{static_cast<std::uint8_t>(i * 11), static_cast<std::uint8_t>(255 - i),
                                  static_cast<std::uint8_t>(i * 3), 0});
    const auto simplified = [](const CxImage& image) {
        const int width = image.GetWidth();
        const int height = image.GetHeight();
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * height);
        for (int top = 0; top < height; ++top)
            for (int x = 0; x < width; ++x)
                rows[static_cast<std::size_t>(top) * width + x] = image.GetPixelIndex(x, height - 1 - top);
        std::vector<std::uint8_t> map;
        for (int i = 0; i < image.GetNumColors(); ++i) {
            const RGBQUAD c = image.GetPaletteColor(i);
            const bool keyed = image.GetTransColor() == MakeColor(c.red, c.green, c.blue);
            map.insert(map.end(), {c.red, c.green, c.blue, static_cast<std::uint8_t>(keyed ? 0 : 255)});
        }
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        png.width = static_cast<png_uint_32>(width);
        png.height = static_cast<png_uint_32>(height);
        png.format = PNG_FORMAT_RGBA_COLORMAP;
        png.colormap_entries = static_cast<png_uint_32>(image.GetNumColors());
        if (static_cast<long long>(width) * height > (1 << 20))
            png.flags |= PNG_IMAGE_FLAG_FAST;
        png_alloc_size_t size = 0;
        EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, rows.data(), 0, map.data()));
        std::vector<std::uint8_t> file(size);
        EXPECT_TRUE(png_image_write_to_memory(&png, file.data(), &size, 0, rows.data(), 0, map.data()));
        file.resize(size);
        png_image_free(&png);
        return file;
    };
    auto palette = [&](int bpp, int entries, int width, int height) {
        CxImage image;
        EXPECT_TRUE(image.Create(width, height, bpp));
        image.SetPalette(std::span(colours).first(static_cast<std::size_t>(entries)));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.SetPixelIndex(x, y, static_cast<std::uint8_t>((x * 7 + y * 3 + x / 5) % entries));
        return image;
    };
    CxImage keyed = palette(8, 200, 45, 20);
    keyed.SetTransColor(MakeColor(colours[3].red, colours[3].green, colours[3].blue));
    CxImage keyedFirst = palette(4, 16, 33, 10);
    keyedFirst.SetTransColor(MakeColor(colours[0].red, colours[0].green, colours[0].blue));
    const std::vector<CxImage> sources = {palette(1, 2, 203, 31), palette(1, 2, 64, 8),   palette(4, 3, 13, 7),
                                          palette(4, 16, 61, 9),  palette(4, 2, 21, 5),   palette(8, 5, 45, 12),
                                          palette(8, 200, 45, 12), keyed,                 keyedFirst,
                                          palette(1, 2, 1652, 700)};
    for (const CxImage& source : sources) {
        std::vector<std::uint8_t> ours;
        ASSERT_TRUE(source.Encode(ours, kTypePng)) << source.GetLastError();
        constexpr std::size_t kAfterHeader = 33;
        ASSERT_GT(ours.size(), kAfterHeader + 21);
        ASSERT_EQ(std::string(ours.begin() + kAfterHeader + 4, ours.begin() + kAfterHeader + 8), "pHYs");
        ours.erase(ours.begin() + kAfterHeader, ours.begin() + kAfterHeader + 21);
        EXPECT_EQ(ours, simplified(source)) << source.GetBpp() << " bits, " << source.GetNumColors() << " colours, "
                                            << source.GetWidth() << "x" << source.GetHeight();
    }
}

TEST(CxImage, DibAdoptionKeepsRowsAndResolution)
{
    CxImage card = MakeCard(5, 3);
    card.SetXDPI(300);
    card.SetYDPI(150);
    std::vector<std::uint8_t> dib = card.GetDib();
    CxImage adopted;
    ASSERT_TRUE(adopted.AdoptDib(std::move(dib)));
    EXPECT_EQ(MaxDifference(card, adopted), 0);
    EXPECT_EQ(adopted.GetXDPI(), 300);
    EXPECT_EQ(adopted.GetYDPI(), 150);
    CxImage shortDib;
    std::vector<std::uint8_t> cut = card.GetDib();
    cut.resize(cut.size() - 4);
    EXPECT_FALSE(shortDib.AdoptDib(std::move(cut)));
}

}  // namespace

namespace {

// A 24-bit picture whose pixel (x, row y counted bottom-up) is `pixel(x, y)`: its blue,
// green and red.
template <typename Pixel>
CxImage MakeColourPicture(int width, int height, Pixel pixel)
{
    CxImage image;
    EXPECT_TRUE(image.Create(width, height, 24));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.Row(y);
        for (int x = 0; x < width; ++x) {
            const std::array<int, 3> bgr = pixel(x, y);
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = static_cast<std::uint8_t>(bgr[static_cast<std::size_t>(c)]);
        }
    }
    return image;
}

// A photograph-like 24-bit picture: smooth ramps with a fine pattern over them.
CxImage MakePhoto(int width, int height)
{
    return MakeColourPicture(width, height, [&](int x, int y) {
        return std::array<int, 3>{x * 255 / width, y * 255 / height, ((x * 7 + y * 13) % 64) * 4};
    });
}

std::vector<std::uint8_t> EncodeJpeg(CxImage image, std::uint32_t options)
{
    image.SetCodecOption(options, kTypeJpg);
    image.SetXDPI(150);
    image.SetYDPI(300);
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(image.Encode(out, kTypeJpg, 85));
    return out;
}

struct JpegCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

// The kinds of JPEG the decoder meets: colour and gray, baseline and progressive, odd
// sizes, and Ghostscript's CMYK with the Adobe marker (inverted samples).
std::vector<JpegCase> JpegCases()
{
    return {
        {"colour, odd height", EncodeJpeg(MakePhoto(97, 61), 0)},
        {"progressive", EncodeJpeg(MakePhoto(64, 33), kJpegProgressive)},
        {"gray", EncodeJpeg(MakeGray(83, 47), 0)},
        {"one row", EncodeJpeg(MakePhoto(40, 1), 0)},
        {"CMYK, Adobe inverted", ReadFixture("cmyk-adobe.jpg")},
    };
}

// Takes the rows as they come and keeps them in the order given.
struct CollectingSink final : JpegRowSink {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int xdpi = 0;
    std::vector<std::vector<std::uint8_t>> rows;
    std::vector<int> order;
    std::vector<std::uint8_t> line;

    bool Start(int w, int h, int bpp, int x, int) override
    {
        width = w;
        height = h;
        bitsPerPixel = bpp;
        xdpi = x;
        line.resize(static_cast<std::size_t>(w) * (bpp / 8));
        return true;
    }
    std::uint8_t* RowBuffer(int) override { return line.data(); }
    void RowDone(int top) override
    {
        order.push_back(top);
        rows.push_back(line);
    }
};

} // namespace

// Rows come one at a time, top first, with the pixels of a whole decoding.
TEST(CxImage, JpegRowsComeTopFirstWithTheWholeDecodingsPixels)
{
    for (const JpegCase& c : JpegCases()) {
        SCOPED_TRACE(c.name);
        CxImage whole;
        ASSERT_TRUE(whole.Decode(c.bytes, kTypeJpg)) << whole.GetLastError();
        CollectingSink sink;
        std::string error;
        ASSERT_TRUE(DecodeJpegRows(c.bytes, sink, error)) << error;
        ASSERT_EQ(sink.width, whole.GetWidth());
        ASSERT_EQ(sink.height, whole.GetHeight());
        ASSERT_EQ(sink.bitsPerPixel, whole.GetBpp());
        ASSERT_EQ(static_cast<int>(sink.rows.size()), sink.height);
        const std::size_t rowBytes = static_cast<std::size_t>(sink.width) * (sink.bitsPerPixel / 8);
        for (int top = 0; top < sink.height; ++top) {
            ASSERT_EQ(sink.order[static_cast<std::size_t>(top)], top);
            ASSERT_EQ(0, std::memcmp(sink.rows[static_cast<std::size_t>(top)].data(), whole.Row(sink.height - 1 - top), rowBytes))
                << "row " << top;
        }
    }
}

// The check of a JPEG (rows decoded at an eighth of the size) gives the verdict, reason,
// size and depth of decoding it row by row at full size: whole, cut short at many points,
// and with bytes of its scans overwritten (damage libjpeg meets only while decoding).
TEST(CxImage, JpegCheckGivesTheVerdictAndFactsOfAFullDecoding)
{
    for (const JpegCase& c : JpegCases()) {
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> variants{{"whole", c.bytes}};
        const std::size_t step = std::max<std::size_t>(1, c.bytes.size() / 29);
        for (std::size_t length = 0; length < c.bytes.size(); length += step)
            variants.emplace_back("cut at " + std::to_string(length),
                                  std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(length)));
        for (std::size_t at = c.bytes.size() / 3; at + 8 < c.bytes.size(); at += step) {
            for (const std::uint8_t fill : {std::uint8_t{0xFF}, std::uint8_t{0x00}, std::uint8_t{0xD9}}) {
                std::vector<std::uint8_t> damaged = c.bytes;
                std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(at), 5, fill);
                variants.emplace_back("damaged at " + std::to_string(at) + " with " + std::to_string(fill), std::move(damaged));
            }
        }
        for (const auto& [what, bytes] : variants) {
            SCOPED_TRACE(std::string(c.name) + ", " + what);
            CollectingSink sink;
            std::string rowsError;
            const bool rows = DecodeJpegRows(bytes, sink, rowsError);
            JpegFacts facts;
            std::string checkError;
            const bool checked = CheckJpeg(bytes, facts, checkError);
            ASSERT_EQ(checked, rows);
            if (!rows) {
                EXPECT_EQ(checkError, rowsError);
                continue;
            }
            EXPECT_EQ(facts.width, sink.width);
            EXPECT_EQ(facts.height, sink.height);
            EXPECT_EQ(facts.bitsPerPixel, sink.bitsPerPixel);
        }
    }
}

// Decoding straight through the filter gives the bitmap of decoding whole and then
// resampling, byte for byte, at every size and filter the decoder does not scale for; where
// the filter wants the whole picture (the nearest pixel, a large reduction, the same size)
// it is decoded whole.
TEST(CxImage, JpegDecodedThroughTheFilterEqualsDecodeThenResample)
{
    for (const JpegCase& c : JpegCases()) {
        CxImage whole;
        ASSERT_TRUE(whole.Decode(c.bytes, kTypeJpg));
        const int width = whole.GetWidth();
        const int height = whole.GetHeight();
        // Reductions too small to scale for, and enlargements.
        const std::pair<int, int> sizes[] = {{width - 1, height},         {width * 7 / 8 + 1, height * 7 / 8 + 1},
                                             {width + 9, height + 2},     {width / 2 + 1, height + 1},
                                             {width * 2, height * 3},     {width, height}};
        for (const ResampleMode mode : {ResampleMode::kLanczos, ResampleMode::kBilinear, ResampleMode::kNearest}) {
            for (const auto& [w, h] : sizes) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h) + " mode " +
                             std::to_string(static_cast<int>(mode)));
                ASSERT_EQ(JpegEighthsCovering(width, height, w, h), 8);
                CxImage expected = whole;
                ASSERT_TRUE(expected.Resample(w, h, mode));
                CxImage streamed;
                std::string error;
                ASSERT_TRUE(DecodeJpegResampled(c.bytes, w, h, mode, streamed, error)) << error;
                EXPECT_TRUE(streamed.GetDib() == expected.GetDib());
                EXPECT_EQ(streamed.GetXDPI(), expected.GetXDPI());
                EXPECT_EQ(streamed.GetYDPI(), expected.GetYDPI());
            }
        }
        // The nearest pixel is never scaled by the decoder, however large the reduction.
        CxImage expected = whole;
        ASSERT_TRUE(expected.Resample(std::max(1, width / 9), std::max(1, height / 9), ResampleMode::kNearest));
        CxImage nearest;
        std::string error;
        ASSERT_TRUE(DecodeJpegResampled(c.bytes, std::max(1, width / 9), std::max(1, height / 9),
                                        ResampleMode::kNearest, nearest, error));
        EXPECT_TRUE(nearest.GetDib() == expected.GetDib()) << c.name;
    }
}

TEST(CxImage, JpegIsScaledByTheFewestEighthsThatCoverTheTarget)
{
    struct Case {
        int width, height, targetWidth, targetHeight, eighths;
    };
    const Case cases[] = {
        {800, 600, 600, 450, 6},    // exactly three quarters
        {606, 480, 314, 249, 5},    // 3/8 would leave 227 x 180
        {1280, 960, 600, 450, 5},   // half would do, but libjpeg's half is a shortened transform
        {640, 480, 160, 120, 3},    // so is its quarter
        {1600, 1200, 200, 150, 1},  // an eighth: the average of each block
        {1600, 1200, 201, 150, 3},
        {203, 131, 178, 115, 8},    // 7/8 is 177.6 wide, short of 178
        {97, 61, 97, 61, 8},
        {100, 100, 101, 50, 8},     // never enlarged
        {40, 1, 20, 1, 8},          // a row an eighth high would not cover one
    };
    for (const Case& c : cases)
        EXPECT_EQ(JpegEighthsCovering(c.width, c.height, c.targetWidth, c.targetHeight), c.eighths)
            << c.width << "x" << c.height << " to " << c.targetWidth << "x" << c.targetHeight;
}

namespace {

// A photograph-like picture: smooth shading crossed by a dark bar each way, one of them
// near the right edge and the other near the bottom, where a decoder's scaled rows run
// past the picture.
CxImage MakeShadedWithBars(int width, int height)
{
    return MakeColourPicture(width, height, [&](int x, int y) {
        const int top = height - 1 - y;
        const bool bar = (x >= width - 30 && x < width - 26) || (top >= height - 24 && top < height - 20);
        return bar ? std::array<int, 3>{20, 30, 10}
                   : std::array<int, 3>{60 + 120 * x / width, 200 - 100 * top / height,
                                        static_cast<int>(128 + 60 * std::sin(x / 17.0 + top / 23.0))};
    });
}

// Peak signal to noise of b against a, both 24-bit and of one size, in decibels.
double PeakSignalToNoise(const CxImage& a, const CxImage& b)
{
    double squares = 0;
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < 3 * a.GetWidth(); ++x) {
            const double d = double(a.Row(y)[x]) - b.Row(y)[x];
            squares += d * d;
        }
    const double mean = squares / (3.0 * a.GetWidth() * a.GetHeight());
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

} // namespace

// A reduction the decoder scales for gives the picture of a whole decoding reduced, to
// within what the eye cannot tell apart, and puts its edges where that one does, rows
// that run past the picture's edge included. (Past a third, Resample averages blocks
// first and is no measure.)
TEST(CxImage, JpegScaledByTheDecoderMatchesAReductionOfTheWholePicture)
{
    for (const std::uint32_t options : {0u, kJpegProgressive}) {
        const std::vector<std::uint8_t> bytes = EncodeJpeg(MakeShadedWithBars(203, 131), options);
        CxImage whole;
        ASSERT_TRUE(whole.Decode(bytes, kTypeJpg));
        for (const double fraction : {0.8, 0.7, 0.6, 0.45, 0.35}) {
            const int w = static_cast<int>(203 * fraction);
            const int h = static_cast<int>(131 * fraction);
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            ASSERT_LT(JpegEighthsCovering(203, 131, w, h), 8);
            CxImage expected = whole;
            ASSERT_TRUE(expected.Resample(w, h, ResampleMode::kLanczos));
            CxImage scaled;
            std::string error;
            ASSERT_TRUE(DecodeJpegResampled(bytes, w, h, ResampleMode::kLanczos, scaled, error)) << error;
            ASSERT_EQ(scaled.GetWidth(), w);
            ASSERT_EQ(scaled.GetHeight(), h);
            EXPECT_EQ(scaled.GetXDPI(), 150);
            EXPECT_EQ(scaled.GetYDPI(), 300);
            EXPECT_GT(PeakSignalToNoise(expected, scaled), 36.0);
        }
    }
}

// Data cut short: cut inside the headers it is refused with a reason, cut inside the
// scans it decodes as the whole decoding does (libjpeg fills what is missing); never a
// crash, whichever way it is read.
TEST(CxImage, CutJpegIsRefusedOrDecodedAsAWholeDecodingDoes)
{
    for (const JpegCase& c : JpegCases()) {
        // A size the decoder scales the picture for.
        CxImage full;
        ASSERT_TRUE(full.Decode(c.bytes, kTypeJpg));
        const int w = std::max(1, full.GetWidth() * 45 / 100);
        const int h = std::max(1, full.GetHeight() * 45 / 100);
        for (std::size_t length = 0; length < c.bytes.size(); length += std::max<std::size_t>(1, c.bytes.size() / 23)) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(length));
            const std::vector<std::uint8_t> cut(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(length));
            CxImage whole;
            const bool decoded = whole.Decode(cut, kTypeJpg);
            CollectingSink sink;
            std::string error;
            const bool rows = DecodeJpegRows(cut, sink, error);
            EXPECT_EQ(rows, decoded);
            CxImage streamed;
            std::string filterError;
            const bool filtered = DecodeJpegResampled(cut, w, h, ResampleMode::kLanczos, streamed, filterError);
            EXPECT_EQ(filtered, decoded);
            if (!decoded) {
                EXPECT_EQ(error.rfind("JPEG", 0), 0u) << error;
                EXPECT_EQ(filterError, error);
                EXPECT_FALSE(streamed.IsValid());
                continue;
            }
            // Its pixels are close to those of the whole decoding reduced (the test photo's
            // fine stripes, near the reduced size's limit, come out apart the most).
            ASSERT_TRUE(whole.Resample(w, h, ResampleMode::kLanczos));
            ASSERT_TRUE(whole.IncreaseBpp(24));
            ASSERT_EQ(streamed.GetWidth(), w);
            ASSERT_EQ(streamed.GetHeight(), h);
            ASSERT_TRUE(streamed.IncreaseBpp(24));
            EXPECT_GT(PeakSignalToNoise(whole, streamed), 24.0);
        }
    }
}

// The filter taps of a size are kept for the next picture and shared between threads:
// threads resampling to more sizes than are kept, each in its own order, so that tables are
// dropped while others use them, give the pixels one thread alone gives.
TEST(CxImage, ResampleOnManyThreadsGivesOneThreadsPixels)
{
    const CxImage source = MakeColourPicture(97, 61, [](int x, int y) {
        return std::array<int, 3>{(x * 37 + y * 11) % 256, x * 2, (x * y) % 256};
    });
    const std::vector<std::pair<int, int>> sizes = {{40, 25}, {97, 30}, {33, 61}, {150, 90}, {20, 20},
                                                    {40, 61}, {97, 12}, {61, 97}, {48, 31}};
    const auto resampled = [&](std::pair<int, int> size) {
        CxImage image = source;
        EXPECT_TRUE(image.Resample(size.first, size.second, ResampleMode::kLanczos));
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < size.second; ++y)
            pixels.insert(pixels.end(), image.Row(y), image.Row(y) + 3 * size.first);
        return pixels;
    };
    std::vector<std::vector<std::uint8_t>> alone;
    for (const auto& size : sizes)
        alone.push_back(resampled(size));
    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    std::vector<std::vector<std::vector<std::uint8_t>>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < kRounds * sizes.size(); ++i)
                seen[static_cast<std::size_t>(t)].push_back(resampled(sizes[(i * (t + 2)) % sizes.size()]));
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (std::size_t i = 0; i < kRounds * sizes.size(); ++i)
            ASSERT_EQ(seen[static_cast<std::size_t>(t)][i], alone[(i * (t + 2)) % sizes.size()]) << t << " " << i;
}
