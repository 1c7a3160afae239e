/*
 * Checks colour conversion from PDF colour spaces to packed RGB and to bitmap rows. A collector is
 * given a colour space, then converts single colours with ToRGB or whole images with
 * ConvertImageRows; with a null collection it is checked against plain formulas, while with a
 * PDFColorTransformCollection it makes transforms that later collectors can find again. The
 * fixture supplies the spaces from a PDF built in memory. The last tests carry the same
 * conversions into PDFGraphicState and compare the memo with direct conversion.
 */
#include "pdfmodel/objects/PDFColorCollector.h"

#include "pdfmodel/objects/PDFColorTransformCollection.h"
#include "pdfmodel/objects/PDFGraphicState.h"
#include "pdfmodel/objects/PDFGraphicStateMemo.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDEGraphicState.h"
#include "platform/pdfl/PDPage.h"
#include "platform/pdfl/PdflError.h"
#include "platform/pdfl/PdflSession.h"
#include "tests/platform/pdfl/PdflTestSupport.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// The ICC tests need this profile on the machine; ReadFile gives an empty string when it cannot be
// opened, and the embedded streams would then be empty too.
constexpr const char* kIccFile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

std::string ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A one-page PDF whose page resources name the colour spaces under test.
std::string ColourSpacePdf()
{
    const std::string icc = ReadFile(kIccFile);
    // References go by position, so the entry at index i is object i + 1: the lookup table at
    // index 3 is 4 0 R. Inserting an entry shifts every reference after it.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /ColorSpace << "
        "/Idx [/Indexed /DeviceRGB 255 4 0 R] /Icc [/ICCBased 5 0 R] /IccCopy [/ICCBased 10 0 R] /Sep [/Separation /Spot /DeviceCMYK 6 0 R] "
        "/Tint3 [/Separation /Spot3 /DeviceGray 7 0 R] /Cal [/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 2.2 >>] "
        "/Bad [/Indexed /DeviceRGB 300 4 0 R] >> >> >>",
        "",  // lookup table
        "<< /N 3 /Length " + std::to_string(icc.size()) + " >>\nstream\n" + icc + "\nendstream",
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>",
        "<< /FunctionType 3 /Domain [0 1] /Functions [8 0 R 9 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>",
        "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.2] /N 1 >>",
        "<< /FunctionType 2 /Domain [0 1] /C0 [0.6] /C1 [1] /N 1 >>",
        "<< /N 3 /Length " + std::to_string(icc.size()) + " >>\nstream\n" + icc + "\nendstream",  // object 5 again
    };
    // Entry i is (i, 255 - i, i / 2), three different ramps, so swapped components show up. Entry
    // 200 is (200, 55, 100). The 256 entries of 3 bytes make the 768 given as the stream length.
    std::string table;
    for (int i = 0; i < 256; ++i) {
        table += static_cast<char>(i);
        table += static_cast<char>(255 - i);
        table += static_cast<char>(i / 2);
    }
    objects[3] = "<< /Length 768 >>\nstream\n" + table + "\nendstream";
    return pdfl::testing::BuildPdf(objects);
}

// Opens the colour space PDF afresh for each test. The session is the first member, so it starts
// before the document is opened and ends after TearDown has released the page and closed the
// document.
class ColourFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.Ok());
        m_doc = pdfl::PDDocOpenFromMemory(ColourSpacePdf(), "colours");
        m_page = pdfl::PDDocAcquirePage(m_doc, 0);
    }
    void TearDown() override
    {
        pdfl::PDPageRelease(m_page);
        pdfl::PDDocClose(m_doc);
    }
    // Looks a space up by its resource name on the page. Creation throws for a space the library
    // rejects, as the test of the oversized table relies on.
    pdfl::PDEColorSpace Space(const char* name)
    {
        const pdfl::CosObj spaces = pdfl::CosDictGetKeyString(pdfl::PDPageGetCosResources(m_page), "ColorSpace");
        return pdfl::PDEColorSpaceCreateFromCosObj(pdfl::CosDictGetKeyString(spaces, name));
    }

    pdfl::PdflSession m_session;
    pdfl::PDDoc m_doc;
    pdfl::PDPage m_page;
};

pdfl::ASAtom Atom(const char* s)
{
    return pdfl::ASAtomFromString(s);
}

// Red sits in the low byte and blue in the third, the opposite of the byte order in bitmap rows,
// where blue comes first.
std::int32_t Rgb(int r, int g, int b)
{
    return r | (g << 8) | (b << 16);
}

}  // namespace

TEST(PDFColorCollector, DeviceFormulasWithoutTransforms)
{
    // Without a collection there is no profile conversion, so the results below can be stated
    // exactly.
    PDFColorCollector collector(nullptr);
    std::int32_t rgb = 0;
    ASSERT_TRUE(collector.SetDeviceFamily(kFamilyDeviceCMYK));
    const pdfl::ASFixed white[] = {0, 0, 0, 0};
    ASSERT_TRUE(collector.ToRGB(white, &rgb));
    EXPECT_EQ(rgb, 0x00FFFFFF);
    // Half cyan with 0.6 black. The black is added to each ink and the sum capped at 1: red is 1 -
    // min(1, 0.5 + 0.6) = 0, green and blue are 0.4 x 255 = 102. Multiplying the inks instead
    // would leave red at 51.
    const pdfl::ASFixed ink[] = {0x8000, 0, 0, 0x9999};
    ASSERT_TRUE(collector.ToRGB(ink, &rgb));
    EXPECT_EQ(rgb, Rgb(0, 102, 102));

    ASSERT_TRUE(collector.SetDeviceFamily(kFamilyDeviceGray));
    // 0.5 x 255 is 127.5 and is cut, not rounded, to 127.
    const pdfl::ASFixed half[] = {0x8000};
    ASSERT_TRUE(collector.ToRGB(half, &rgb));
    EXPECT_EQ(rgb, Rgb(127, 127, 127));
    // The value 2.0 is held to 1.0, giving white instead of overflowing the byte.
    const pdfl::ASFixed over[] = {0x20000};  // written outside 0..1
    ASSERT_TRUE(collector.ToRGB(over, &rgb));
    EXPECT_EQ(rgb, 0x00FFFFFF);

    ASSERT_TRUE(collector.SetDeviceFamilyByName(Atom("DeviceRGB")));
    const pdfl::ASFixed red[] = {0x10000, 0, 0x8000};
    ASSERT_TRUE(collector.ToRGB(red, &rgb));
    EXPECT_EQ(rgb, Rgb(255, 0, 127));
    // An unknown family number and a family that is not a device one are both refused by the
    // return value.
    EXPECT_FALSE(collector.SetDeviceFamily(7));
    EXPECT_FALSE(collector.SetDeviceFamilyByName(Atom("Lab")));
}

TEST(PDFColorCollector, LabFormula)
{
    // With a and b at zero the result should be neutral; the blue of 254 at full lightness comes
    // from the formula's arithmetic and is pinned as it is.
    EXPECT_EQ(LabToRGB(100, 0, 0), Rgb(255, 255, 254));
    EXPECT_EQ(LabToRGB(50, 0, 0), Rgb(118, 118, 118));
    EXPECT_EQ(LabToRGB(0, 0, 0), 0);
}

TEST(PDFColorCollector, AllocateDibLaysOutTheHeader)
{
    PackedDib dib = AllocateDib(3, 2, 24);
    ASSERT_TRUE(dib.IsValid());
    // Rows are padded to a multiple of 4 bytes: 3 pixels x 3 bytes = 9, raised to 12. Two rows
    // make the 24 image bytes counted next, after a 40-byte header and with 2 bytes to spare.
    EXPECT_EQ(dib.stride, 12);
    EXPECT_EQ(dib.bytes.size(), 40u + 24u + 2u);
    // Byte 20 is the low byte of the size field and byte 14 that of the bit count in a
    // BITMAPINFOHEADER; both happen to be 24 here.
    EXPECT_EQ(dib.bytes[20], 24);  // image size
    EXPECT_EQ(dib.bytes[14], 24);  // bit count
    PackedDib grey = AllocateDib(1, 1, 8);
    ASSERT_TRUE(grey.IsValid());
    // An 8-bit bitmap carries 256 palette entries of 4 bytes between header and pixels, 1024 in
    // all. Each is a grey equal to its index, as entry 200 shows.
    EXPECT_EQ(grey.pixelOffset, 40u + 1024u);
    EXPECT_EQ(grey.bytes[40 + 4 * 200], 200);
    EXPECT_FALSE(AllocateDib(0, 5, 24).IsValid());
    // At 3 bytes a pixel this would be 30,000,000,000 bytes, more than a 32-bit size can hold.
    EXPECT_FALSE(AllocateDib(100000, 100000, 24).IsValid());  // refused, not attempted
}

TEST_F(ColourFixture, CmykThroughTheEngineIsCachedPerDocument)
{
    PDFColorTransformCollection cache;
    PDFColorCollector collector(&cache);
    ASSERT_TRUE(collector.SetColorSpace(pdfl::PDEColorSpaceCreateFromName(Atom("DeviceCMYK")), Atom("Perceptual")));
    const std::int32_t id = collector.GetTransform();
    EXPECT_NE(id, 0);
    std::int32_t rgb = 0;
    const pdfl::ASFixed cyan[] = {0x10000, 0, 0, 0};
    ASSERT_TRUE(collector.ToRGB(cyan, &rgb));
    // Only loose bounds, because the exact colour depends on the CMYK conversion the engine
    // applies.
    EXPECT_LT(rgb & 0xFF, 0x80);          // little red
    EXPECT_GT((rgb >> 16) & 0xFF, 0x80);  // much blue
    PDFColorCollector again(&cache);
    ASSERT_TRUE(again.SetColorSpace(pdfl::PDEColorSpaceCreateFromName(Atom("DeviceCMYK")), Atom("Perceptual")));
    // A second collector on the same collection finds the existing transform by space and intent,
    // so the identifier repeats and the count stays at one.
    EXPECT_EQ(again.GetTransform(), id);
    EXPECT_EQ(cache.GetCount(), 1u);
}

TEST_F(ColourFixture, CmykImagesTakeTheSampledTransformOnlyWhenLarge)
{
    // A fill colour, and an image below the size that repays the sampled table, go
    // through the transform for few colours; a large image makes the sampled one.
    PDFColorTransformCollection cache;
    PDFColorCollector fill(&cache);
    ASSERT_TRUE(fill.SetColorSpace(pdfl::PDEColorSpaceCreateFromName(Atom("DeviceCMYK")), Atom("Perceptual")));
    const std::int32_t few = fill.GetTransform();
    ASSERT_NE(few, 0);
    const pdfl::ASFixed ink[] = {0x8000, 0x2000, 0, 0x4000};
    std::int32_t fillRgb = 0;
    ASSERT_TRUE(fill.ToRGB(ink, &fillRgb));
    // Each fixed value x 255 / 65536, cut: 0x8000 gives 127 (0x7F), 0x2000 gives 31 (0x1F) and
    // 0x4000 gives 63 (0x3F).
    const std::uint8_t pixel[] = {0x7F, 0x1F, 0, 0x3F};  // the same ink as bytes

    struct Case {
        int width, height;
        std::size_t transforms;  // in the cache after the image
    };
    // The order matters because the collection is shared. 16 x 16 reuses the fill's transform,
    // leaving one; 256 x 256 adds the sampled one; 512 x 256 finds that one again, so the count
    // stays at two.
    for (const Case& c : {Case{16, 16, 1}, Case{256, 256, 2}, Case{512, 256, 2}}) {
        SCOPED_TRACE(c.width * c.height);
        std::vector<std::uint8_t> samples;
        for (int i = 0; i < c.width * c.height; ++i) samples.insert(samples.end(), std::begin(pixel), std::end(pixel));
        PDFColorCollector image(&cache);
        ASSERT_TRUE(image.SetColorSpace(pdfl::PDEColorSpaceCreateFromName(Atom("DeviceCMYK")), Atom("Perceptual")));
        PackedDib dib = image.ConvertImageRows(samples, {}, 0, c.width, c.height, 8, nullptr);
        ASSERT_TRUE(dib.IsValid());
        EXPECT_EQ(cache.GetCount(), c.transforms);
        const std::uint8_t* bgr = dib.Row(0);
        for (int i = 0; i < 3; ++i) {
            // The row holds blue first, hence 2 - i against byte i of the packed colour. The small
            // image must match the fill exactly, having used the same transform; the sampled table
            // only approximates it, so 4 levels are allowed.
            EXPECT_NEAR(bgr[2 - i], (fillRgb >> (8 * i)) & 0xFF, c.transforms == 1 ? 0 : 4) << i;
        }
    }
    PDFColorCollector again(&cache);
    ASSERT_TRUE(again.SetColorSpace(pdfl::PDEColorSpaceCreateFromName(Atom("DeviceCMYK")), Atom("Perceptual")));
    EXPECT_EQ(again.GetTransform(), few) << "fill colours keep the transform for few colours";
}

TEST_F(ColourFixture, IndexedReadsItsTableAndRefusesOutsideIndices)
{
    PDFColorCollector collector(nullptr);
    ASSERT_TRUE(collector.SetColorSpace(Space("Idx"), pdfl::ASAtomNull));
    std::int32_t rgb = 0;
    // An index is written as a whole number in fixed point, 200.0, not as a fraction of the table.
    const pdfl::ASFixed entry200[] = {200 * 0x10000};
    ASSERT_TRUE(collector.ToRGB(entry200, &rgb));
    // The table bytes go through the decode scaling and back, which truncates twice.
    EXPECT_EQ(rgb, Rgb(199, 54, 99));
    // The table ends at 255, so 256 is the first index past it; it is refused rather than held to
    // the last entry.
    const pdfl::ASFixed past[] = {256 * 0x10000};
    EXPECT_FALSE(collector.ToRGB(past, &rgb));
    const pdfl::ASFixed negative[] = {-0x10000};
    EXPECT_FALSE(collector.ToRGB(negative, &rgb));
}

TEST_F(ColourFixture, IndexedTableLargerThan256IsRefused)
{
    // The library refuses such a space when it reads one...
    EXPECT_THROW(Space("Bad"), pdfl::PdflError);
    // ...and the collector refuses one that reaches it all the same: the valid table
    // with its highest index raised past 255.
    PDFColorCollector collector(nullptr);
    // A copy of the data itself, so that raising the index does not alter the space the library
    // handed out.
    auto bad = std::make_shared<pdfl::PDEColorSpaceData>(*Space("Idx"));
    ASSERT_EQ(bad->hiVal, 255);
    bad->hiVal = 299;
    // The table grows to 300 entries along with the index, so it is long enough and the refusal
    // can only concern the number of entries.
    bad->lookup.resize(300 * 3, 0x80);
    EXPECT_FALSE(collector.SetColorSpace(bad, pdfl::ASAtomNull));
    bad->hiVal = 255;
    bad->lookup.resize(256 * 3);
    EXPECT_TRUE(collector.SetColorSpace(bad, pdfl::ASAtomNull)) << "the same space within 256 entries is taken";
}

TEST_F(ColourFixture, IccBasedMatchesLcmsRunDirectly)
{
    PDFColorTransformCollection cache;
    PDFColorCollector collector(&cache);
    ASSERT_TRUE(collector.SetColorSpace(Space("Icc"), Atom("RelativeColorimetric")));
    ASSERT_NE(collector.GetTransform(), 0);
    const pdfl::ASFixed c[] = {0x4000, 0xC000, 0x8000};
    std::int32_t rgb = 0;
    ASSERT_TRUE(collector.ToRGB(c, &rgb));

    // The expected colour comes from running lcms on the same profile bytes, with the same intent
    // and 8-bit RGB at both ends.
    const std::string icc = ReadFile(kIccFile);
    cmsHPROFILE source = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(source, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(t, nullptr);
    // The components are cut to bytes, giving 63, 191 and 127, as the collector does with fixed
    // values.
    const unsigned char in[3] = {0x4000 * 255 / 65536, 0xC000 * 255 / 65536, 0x8000 * 255 / 65536};
    unsigned char out[3] = {};
    cmsDoTransform(t, in, out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    for (int i = 0; i < 3; ++i) {
        // One level of difference is allowed for rounding between the two routes.
        EXPECT_NEAR((rgb >> (8 * i)) & 0xFF, out[i], 1) << i;
    }
    EXPECT_NE(rgb, Rgb(in[0], in[1], in[2]));  // the profile really changed the colour
}

// A producer may embed one profile in several streams: the transform made of the first
// serves the others read with the same intent and pixel format, and converts the same.
TEST_F(ColourFixture, OneProfileInTwoStreamsSharesItsTransform)
{
    PDFColorTransformCollection cache;
    const pdfl::ASFixed c[] = {0x4000, 0xC000, 0x8000};
    std::int32_t first = 0, copy = 0, other = 0;
    PDFColorCollector original(&cache);
    ASSERT_TRUE(original.SetColorSpace(Space("Icc"), Atom("RelativeColorimetric")));
    ASSERT_TRUE(original.ToRGB(c, &first));
    const std::int32_t originalId = original.GetTransform();
    ASSERT_NE(originalId, 0);

    // Builds by hand the key under which the collector should have filed its transform: the
    // SHA-256 of the raw profile, the intent and the pixel format. The collector's choice of these
    // values and this test must change together.
    PDFColorTransform key;
    key.kind = 7;
    key.intent = 1;
    key.profileFormat = pdfl::kACRGB8;
    const std::string icc = ReadFile(kIccFile);
    unsigned size = 0;
    ASSERT_EQ(EVP_Digest(icc.data(), icc.size(), key.profileDigest.data(), &size, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(cache.FindProfile(key), originalId);
    // Each probe alters one field and puts it back before the next, so a miss is due to that field
    // alone.
    key.intent = 0;
    EXPECT_EQ(cache.FindProfile(key), 0) << "another intent makes its own transform";
    key.intent = 1;
    key.profileFormat = pdfl::kACGray8;
    EXPECT_EQ(cache.FindProfile(key), 0) << "another pixel format makes its own transform";
    key.profileFormat = pdfl::kACRGB8;
    // One flipped bit stands for a different profile. It comes last, as the key is not used again.
    key.profileDigest[0] ^= 1;
    EXPECT_EQ(cache.FindProfile(key), 0) << "another profile makes its own transform";

    PDFColorCollector sharing(&cache);
    // IccCopy is a separate stream object with the same bytes as Icc. It gets its own identifier
    // and entry, yet must convert to the very same colour.
    ASSERT_TRUE(sharing.SetColorSpace(Space("IccCopy"), Atom("RelativeColorimetric")));
    ASSERT_TRUE(sharing.ToRGB(c, &copy));
    EXPECT_NE(sharing.GetTransform(), 0);
    EXPECT_NE(sharing.GetTransform(), originalId);  // an entry of its own, as before
    EXPECT_EQ(copy, first);
    EXPECT_EQ(cache.GetCount(), 2u);

    PDFColorCollector perceptual(&cache);
    ASSERT_TRUE(perceptual.SetColorSpace(Space("IccCopy"), Atom("Perceptual")));
    ASSERT_TRUE(perceptual.ToRGB(c, &other));
    EXPECT_NE(perceptual.GetTransform(), 0);
    // The same stream with another intent cannot reuse either entry, so a third appears.
    EXPECT_EQ(cache.GetCount(), 3u);
}

TEST_F(ColourFixture, SeparationGoesThroughItsTintTransform)
{
    PDFColorCollector collector(nullptr);
    ASSERT_TRUE(collector.SetColorSpace(Space("Sep"), pdfl::ASAtomNull));
    std::int32_t rgb = 0;
    // A full tint gives the function's C1, (1, 0, 0, 0) in DeviceCMYK, which the plain formula
    // then turns into RGB.
    const pdfl::ASFixed full[] = {0x10000};
    ASSERT_TRUE(collector.ToRGB(full, &rgb));
    EXPECT_EQ(rgb, Rgb(0, 255, 255));  // full cyan by formula
}

TEST_F(ColourFixture, EvaluateFunctionHandlesExponentialAndStitching)
{
    const pdfl::CosObj spaces = pdfl::CosDictGetKeyString(pdfl::PDPageGetCosResources(m_page), "ColorSpace");
    // In a Separation array the tint function is the element at index 3, after the family, the ink
    // name and the alternate space.
    const pdfl::CosObj stitching = pdfl::CosArrayGet(pdfl::CosDictGetKeyString(spaces, "Tint3"), 3);
    float in = 0.75f;
    float out = -1;
    ASSERT_TRUE(EvaluateFunction(stitching, &in, &out, 1, true));
    // The bound at 0.5 sends 0.75 to the second function, where Encode stretches 0.5..1 to 0..1,
    // so the input becomes (0.75 - 0.5) / 0.5 = 0.5.
    EXPECT_FLOAT_EQ(out, 0.8f);  // second function at 0.5: 0.6 + 0.5 x 0.4
    in = 0.25f;
    ASSERT_TRUE(EvaluateFunction(stitching, &in, &out, 1, true));
    // 0.25 lies in the first half and is stretched to 0.5, giving 0.5 x 0.2.
    EXPECT_FLOAT_EQ(out, 0.1f);  // first function at 0.5
    const pdfl::CosObj exponential = pdfl::CosArrayGet(pdfl::CosDictGetKeyString(spaces, "Sep"), 3);
    float four[4] = {};
    in = 0.25f;
    ASSERT_TRUE(EvaluateFunction(exponential, &in, four, 4, true));
    // With exponent 1 the function is linear, so cyan runs from 0 to 1 as the tint itself.
    EXPECT_FLOAT_EQ(four[0], 0.25f);
    EXPECT_FALSE(EvaluateFunction(pdfl::CosNewNull(), &in, four, 4, true));
}

TEST_F(ColourFixture, ImageRowsBecomeBottomUpBgrPixels)
{
    PDFColorCollector collector(nullptr);
    ASSERT_TRUE(collector.SetColorSpace(Space("Idx"), pdfl::ASAtomNull));
    // Two rows of two indices, (0, 200) and (200, 10). The mask covers the last pixel only, which
    // must take the given mask colour whatever its sample says.
    const std::uint8_t samples[] = {0, 200, 200, 10};
    const std::uint8_t mask[] = {0, 0, 0, 1};
    PackedDib dib = collector.ConvertImageRows(samples, mask, Rgb(1, 2, 3), 2, 2, 8, nullptr);
    ASSERT_TRUE(dib.IsValid());
    // Row takes the image's row number from the top, so callers need not allow for bottom-up
    // storage. Byte 3 starts the second pixel, at 3 bytes a pixel.
    EXPECT_EQ(dib.Row(0)[3], 99);  // entry 200: blue byte first
    EXPECT_EQ(dib.Row(0)[4], 54);
    EXPECT_EQ(dib.Row(0)[5], 199);
    EXPECT_EQ(dib.Row(1)[3], 3);    // masked pixel
    EXPECT_EQ(dib.Row(1)[5], 1);
    // Too few samples for the size: refused.
    EXPECT_FALSE(collector.ConvertImageRows(std::span(samples, 3), {}, 0, 2, 2, 8, nullptr).IsValid());
}

// Each pixel of an image has the colour its own samples have alone, whether it repeats
// the pixel before it, follows a masked pixel (with samples of its own), or starts a
// row: one or two bytes a sample, with and without a decode array.
TEST_F(ColourFixture, ImageRowPixelsHaveTheColourOfTheirOwnSamples)
{
    PDFColorCollector collector(nullptr);
    ASSERT_TRUE(collector.SetColorSpace(pdfl::PDEColorSpaceCreateFromName(Atom("DeviceRGB")), pdfl::ASAtomNull));
    constexpr int kWidth = 6, kHeight = 2;
    // Row 0 repeats 10, then changes. Its masked pixel at x = 4 has the samples of the unmasked
    // one after it, so a converter that reused the last colour written would spread the mask
    // colour. Row 1 starts with the 37 that ended row 0.
    const int values[kHeight][kWidth] = {{10, 10, 10, 200, 37, 37}, {37, 37, 200, 90, 90, 37}};
    const std::uint8_t mask[kHeight * kWidth] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    // Red is reversed, green left as it is and blue halved, so a decode pair applied to the wrong
    // component changes the result.
    const DecodePair inverted[3] = {{pdfl::kASFixedOne, 0}, {0, pdfl::kASFixedOne}, {0, pdfl::kASFixedOne / 2}};
    for (const int bits : {8, 16}) {
        for (const DecodePair* decode : {static_cast<const DecodePair*>(nullptr), inverted}) {
            SCOPED_TRACE(bits * 10 + (decode != nullptr));
            const auto samplesOf = [bits](int v) {
                std::vector<std::uint8_t> out;
                for (const int component : {v, 255 - v, v / 2}) {
                    out.push_back(static_cast<std::uint8_t>(component));
                    // The second byte of a 16-bit sample is given a value too, cut to 8 bits, so
                    // it is not simply zero padding.
                    if (bits == 16) out.push_back(static_cast<std::uint8_t>(component * 7));
                }
                return out;
            };
            std::vector<std::uint8_t> samples;
            for (const auto& row : values)
                for (const int v : row) {
                    const std::vector<std::uint8_t> pixel = samplesOf(v);
                    samples.insert(samples.end(), pixel.begin(), pixel.end());
                }
            PackedDib dib = collector.ConvertImageRows(samples, mask, Rgb(1, 2, 3), kWidth, kHeight, bits, decode);
            ASSERT_TRUE(dib.IsValid());
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const std::uint8_t* got = dib.Row(y) + 3 * x;
                    std::uint8_t expected[3] = {3, 2, 1};  // the mask colour, blue first
                    if (mask[y * kWidth + x] == 0) {
                        // The reference is the same converter on a 1 x 1 image without a mask,
                        // where there is no earlier pixel to borrow a colour from.
                        PackedDib alone = collector.ConvertImageRows(samplesOf(values[y][x]), {}, 0, 1, 1, bits, decode);
                        ASSERT_TRUE(alone.IsValid());
                        std::copy_n(alone.Row(0), 3, expected);
                    }
                    EXPECT_TRUE(std::equal(expected, expected + 3, got)) << x << "," << y;
                }
        }
    }
}

TEST_F(ColourFixture, GraphicStateTakesConvertedColoursAndExtGState)
{
    pdfl::PDEGraphicState gs = pdfl::PDEDefaultGState();
    // A pattern has no single colour of its own, so the state is expected to hold a fixed light
    // grey, 0xE0E0E0, for the fill.
    gs.fillColorSpec.space = pdfl::PDEColorSpaceCreateFromName(Atom("Pattern"));
    gs.strokeColorSpec.space = pdfl::PDEColorSpaceCreateFromName(Atom("DeviceRGB"));
    gs.strokeColorSpec.value.color = {0x10000, 0, 0};
    // Three units on and one off, which the state is expected to class as kDashSys.
    gs.dash.dashes = {0x30000, 0x10000};
    auto ext = std::make_shared<pdfl::PDEExtGStateData>();
    ext->blendMode = Atom("Multiply");
    ext->opacityFill = 0x8000;
    gs.extGState = ext;
    PDFGraphicState state;
    // With no collection the red stroke is converted by formula and comes out exact.
    state.SetFromPDE(gs, nullptr);
    EXPECT_FALSE(state.IsDefault());
    EXPECT_EQ(state.fillRGB, 0xE0E0E0);
    EXPECT_EQ(state.strokeRGB, Rgb(255, 0, 0));
    EXPECT_EQ(state.strokeFamily, kFamilyDeviceRGB);
    EXPECT_EQ(state.blendMode, kBlendMultiply);
    EXPECT_EQ(state.fillOpacity, 0x8000);
    EXPECT_EQ(state.GetDashCount(), 2);
    EXPECT_EQ(state.GetDashStyle(), kDashSys);
}

// Converting through the memo gives what converting each state afresh gives, in the same
// order, and leaves the same transforms in the collection.
TEST_F(ColourFixture, MemoConvertsAsTheStateItself)
{
    std::vector<std::shared_ptr<const pdfl::PDEGraphicState>> states;
    const char* named[] = {"Icc", "Idx", "Sep", "Tint3", "Cal"};
    for (const char* name : named) {
        auto state = std::make_shared<pdfl::PDEGraphicState>(pdfl::PDEDefaultGState());
        state->fillColorSpec.space = Space(name);
        state->fillColorSpec.value.color = {0x8000, 0x4000, 0x2000};
        // Every named state has the same CMYK stroke, so the states share one transform while
        // their fills differ.
        state->strokeColorSpec.space = pdfl::PDEColorSpaceCreateFromName(Atom("DeviceCMYK"));
        state->strokeColorSpec.value.color = {0x1000, 0x2000, 0x3000, 0x4000};
        state->lineWidth = 3 * pdfl::kASFixedOne;
        states.push_back(std::move(state));
    }
    states.push_back(std::make_shared<pdfl::PDEGraphicState>(pdfl::PDEDefaultGState()));

    PDFColorTransformCollection direct;
    // Two separate collections, so that a transform made on one route cannot serve the other and
    // their counts can be compared.
    PDFColorTransformCollection memoised;
    PDFGraphicStateMemo memo;
    // Each state several times, interleaved, more states than the memo keeps.
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < states.size(); ++i) {
            // Walks the six states from both ends at once: 0, 5, 1, 4, 2, 3, 3, 2, 4, 1, 5, 0.
            // This gives an immediate repeat, near repeats and distant ones within each round.
            for (const std::size_t k : {i, states.size() - 1 - i}) {
                PDFGraphicState expected;
                expected.SetFromPDE(*states[k], &direct);
                EXPECT_EQ(memo.Convert(states[k], &memoised), expected) << round << " " << k;
                // Compared after every conversion, so a remembered result that skipped or doubled
                // a transform shows up at the step where it happened.
                EXPECT_EQ(memoised.GetCount(), direct.GetCount());
            }
        }
    }
    // A null state converts to a default PDFGraphicState.
    EXPECT_EQ(memo.Convert(nullptr, &memoised), PDFGraphicState());
    // After clearing, the memo has to convert again, and the result must still equal the direct
    // one.
    memo.Clear();
    PDFGraphicState expected;
    expected.SetFromPDE(*states[0], &direct);
    EXPECT_EQ(memo.Convert(states[0], &memoised), expected);
}
