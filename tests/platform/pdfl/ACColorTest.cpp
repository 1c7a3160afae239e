/*
 * Checks colour conversion to sRGB by making the same conversion with lcms2 directly and comparing
 * the bytes. ReferenceToSRGB and EngineToSRGB convert one pixel each way, and ExactCmykToSRGB
 * gives an unrounded result for the transforms that may differ slightly. Profiles come from codes,
 * from ICC data in memory or from calibrated parameters. The ICC files are read from the
 * Ghostscript folder of the system, so those tests need it installed. Bad profiles are expected to
 * throw, while making or applying a transform reports failure by a nonzero result.
 */
#include "platform/pdfl/ACColor.h"

#include "platform/pdfl/PdflError.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <vector>

namespace pdfl {
namespace {

// The same conversion made with lcms2 directly, as the reference.
std::array<std::uint8_t, 3> ReferenceToSRGB(cmsHPROFILE source, cmsUInt32Number format,
                                            const std::uint8_t* pixel, int intent) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(source, format, srgb, TYPE_RGB_8, static_cast<cmsUInt32Number>(intent), 0);
    std::array<std::uint8_t, 3> out{};
    cmsDoTransform(t, pixel, out.data(), 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    // The source handed in is closed here as well, so each call needs a newly opened profile and
    // the caller must not use it afterwards.
    cmsCloseProfile(source);
    return out;
}

// Converts one pixel through a transform of its own. The byte count must match the format, 4 for
// CMYK or 1 for gray, because the span is what tells ACApplyTransform how much input there is.
std::array<std::uint8_t, 3> EngineToSRGB(const ACProfile& source, ACPixelFormat format, const std::uint8_t* pixel,
                                         std::size_t bytes, ACRenderIntent intent) {
    ACTransform t;
    EXPECT_EQ(ACMakeColorTransform(source, format, ACProfileFromCode(kACProfileSRGB), kACRGB8, intent, t), 0);
    std::array<std::uint8_t, 3> out{};
    EXPECT_EQ(ACApplyTransform(t, std::span(pixel, bytes), out, 1), 0);
    return out;
}

TEST(ACColor, ConvertsCmykThroughTheWorkingProfileInEveryIntent) {
    std::ifstream in("/usr/share/color/icc/ghostscript/default_cmyk.icc", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An absent profile file leaves the vector empty, and the test then fails here instead of
    // comparing two failed conversions.
    ASSERT_FALSE(bytes.empty());
    const std::uint8_t cmyk[] = {128, 0, 0, 153};
    for (ACRenderIntent intent : {kACPerceptual, kACRelativeColorimetric, kACSaturation, kACAbsoluteColorimetric}) {
        SCOPED_TRACE(intent);
        // The intent goes to lcms2 as a plain number, so equal results also depend on the
        // ACRenderIntent values matching those of lcms2.
        const auto expected = ReferenceToSRGB(
            cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())), TYPE_CMYK_8, cmyk, intent);
        EXPECT_EQ(EngineToSRGB(ACProfileFromCode(kACProfileDefaultCMYK), kACCMYK8, cmyk, 4, intent), expected);
    }
}

// The working profile's exact conversion of a CMYK pixel (the engine in floating point,
// no table), rounded to bytes.
std::array<double, 3> ExactCmykToSRGB(const std::uint8_t (&cmyk)[4], ACRenderIntent intent) {
    std::ifstream in("/usr/share/color/icc/ghostscript/default_cmyk.icc", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    cmsHPROFILE source = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // Without these flags lcms2 may replace the profile's own steps by a precomputed table or
    // reuse the last result; the reference has to run the steps themselves.
    cmsHTRANSFORM t = cmsCreateTransform(source, TYPE_CMYK_DBL, srgb, TYPE_RGB_DBL, static_cast<cmsUInt32Number>(intent),
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    // Floating-point CMYK in lcms2 runs from 0 to 100, so byte 255 becomes 100 and byte 153
    // becomes 60.
    const double ink[4] = {cmyk[0] / 2.55, cmyk[1] / 2.55, cmyk[2] / 2.55, cmyk[3] / 2.55};  // percent
    std::array<double, 3> out{};
    cmsDoTransform(t, ink, out.data(), 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    // Floating-point output can leave 0..1 for colours outside sRGB, so it is cut to the range
    // that bytes can hold. The scaled value keeps its fraction, and the tolerances of the caller
    // are measured against that.
    for (double& c : out) c = std::clamp(c, 0.0, 1.0) * 255.0;
    return out;
}

TEST(ACColor, CmykTransformsForFewColoursAndManyPixelsStayNearTheExactConversion) {
    // Fill colours go through the transform for few colours, which runs the profile
    // itself: within rounding of the exact conversion. Images go through the sampled
    // table, which interpolates: within a few levels.
    const std::uint8_t kColours[][4] = {
        {0, 0, 0, 0},     {255, 0, 0, 0},   {0, 255, 0, 0},     {0, 0, 255, 0},   {0, 0, 0, 255},
        {128, 0, 0, 153}, {20, 200, 90, 5}, {255, 255, 255, 255}, {60, 40, 40, 100}, {7, 3, 250, 31},
    };
    const ACProfile cmyk = ACProfileFromCode(kACProfileDefaultCMYK);
    const ACProfile srgb = ACProfileFromCode(kACProfileSRGB);
    for (ACRenderIntent intent : {kACPerceptual, kACRelativeColorimetric}) {
        ACTransform few, many;
        // The two transforms differ in the last argument alone, so any difference between their
        // results comes from the chosen route.
        ASSERT_EQ(ACMakeColorTransform(cmyk, kACCMYK8, srgb, kACRGB8, intent, few, kACFewColours), 0);
        ASSERT_EQ(ACMakeColorTransform(cmyk, kACCMYK8, srgb, kACRGB8, intent, many, kACManyPixels), 0);
        for (const auto& colour : kColours) {
            SCOPED_TRACE(testing::Message() << intent << ": " << int(colour[0]) << " " << int(colour[1]) << " "
                                            << int(colour[2]) << " " << int(colour[3]));
            const auto exact = ExactCmykToSRGB(colour, intent);
            std::array<std::uint8_t, 3> fromFew{}, fromMany{};
            ASSERT_EQ(ACApplyTransform(few, colour, fromFew, 1), 0);
            ASSERT_EQ(ACApplyTransform(many, colour, fromMany, 1), 0);
            for (int i = 0; i < 3; ++i) {
                // Rounding to a byte uses up to half a level of this tolerance; the other half is
                // left for the engine's own precision.
                EXPECT_NEAR(fromFew[i], exact[i], 1.0) << "channel " << i;
                EXPECT_NEAR(fromMany[i], exact[i], 4.0) << "channel " << i;
            }
        }
    }
}

TEST(ACColor, ConvertsCalibratedSpacesLikeLcms) {
    ACCalGrayParams gray;
    gray.gamma = 2.2;
    // The D65 white X 0.9505, Y 1, Z 1.089 adds up to 3.0395, which gives x = 0.3127 and y =
    // 0.3290. The test sets no white point on gray, so the default of ACCalGrayParams has to agree
    // with this one.
    cmsCIExyY d65{0.9505 / 3.0395, 1.0 / 3.0395, 1.0};
    const std::uint8_t g[] = {128};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    auto expectedGray = ReferenceToSRGB(cmsCreateGrayProfile(&d65, curve), TYPE_GRAY_8, g, 1);
    // The profile holds its own copy of the curve, so the curve made here is still the test's to
    // free.
    cmsFreeToneCurve(curve);
    EXPECT_EQ(EngineToSRGB(ACMakeCalGray(gray), kACGray8, g, 1, kACRelativeColorimetric), expectedGray);

    ACCalLabParams lab;
    // In 8-bit Lab, 255 is full lightness and 128 is zero on both colour axes, which makes this
    // pixel the white point.
    const std::uint8_t white[] = {255, 128, 128};
    const auto labWhite = EngineToSRGB(ACMakeCalLab(lab), kACLab8, white, 3, kACRelativeColorimetric);
    // Relative colorimetric maps white to white, so each channel should be close to 255; the bound
    // of 250 leaves room for rounding.
    for (std::uint8_t c : labWhite) EXPECT_GE(c, 250);

    ACCalRGBParams rgb;  // identity matrix: the primaries are X, Y and Z themselves
    rgb.gamma[0] = rgb.gamma[1] = rgb.gamma[2] = 1.8;
    ACTransform t;
    // Only the making of the transform is checked, since primaries this far outside real colours
    // give no useful reference pixel.
    EXPECT_EQ(ACMakeColorTransform(ACMakeCalRGB(rgb), kACRGB8, ACProfileFromCode(kACProfileSRGB), kACRGB8,
                                   kACPerceptual, t), 0);
}

TEST(ACColor, ReadsIccProfilesFromMemory) {
    std::ifstream in("/usr/share/color/icc/ghostscript/srgb.icc", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    const ACProfile profile = ACMakeBufferProfile(std::as_bytes(std::span(bytes.data(), bytes.size())));
    EXPECT_EQ(ACProfileGetNumComponents(profile), 3);
    const std::uint8_t pixel[] = {10, 200, 30};
    const auto expected = ReferenceToSRGB(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())),
                                          TYPE_RGB_8, pixel, 0);
    EXPECT_EQ(EngineToSRGB(profile, kACRGB8, pixel, 3, kACPerceptual), expected);
}

TEST(ACColor, RefusesBadProfilesAndMismatchedFormats) {
    const std::byte junk[64] = {};
    // 64 bytes are fewer than the 128-byte header that an ICC profile starts with.
    EXPECT_THROW(ACMakeBufferProfile(junk), PdflError);
    EXPECT_THROW(ACMakeBufferProfile({}), PdflError);
    ACCalGrayParams bad;
    // Entry 1 is the Y of the white point, by which the other values are scaled, so zero is
    // refused.
    bad.whitePoint[1] = 0;
    EXPECT_THROW(ACMakeCalGray(bad), PdflError);
    ACCalRGBParams singular;
    // A matrix of zeros has no inverse and would turn every colour into black.
    std::fill(std::begin(singular.matrix), std::end(singular.matrix), 0.0);
    EXPECT_THROW(ACMakeCalRGB(singular), PdflError);
    EXPECT_THROW(ACProfileFromCode(ACFourCC("none")), PdflError);

    ACTransform t;
    const ACProfile srgb = ACProfileFromCode(kACProfileSRGB);
    // sRGB has three components but the CMYK format supplies four. The mismatch comes back as a
    // nonzero result, and t must stay without a usable transform.
    EXPECT_NE(ACMakeColorTransform(srgb, kACCMYK8, srgb, kACRGB8, kACPerceptual, t), 0);
    EXPECT_FALSE(t.IsValid());
    // The same t is used again, so a failed attempt must not keep it from taking a good transform.
    ASSERT_EQ(ACMakeColorTransform(srgb, kACRGB8, srgb, kACRGB8, kACPerceptual, t), 0);
    std::array<std::uint8_t, 3> out{};
    const std::uint8_t two[3] = {};
    // Two RGB pixels need 6 bytes on each side and the buffers have 3, so the call must refuse
    // before it reads or writes past them.
    EXPECT_NE(ACApplyTransform(t, two, out, 2), 0);  // buffers hold one pixel only
    ACUnReferenceTransform(t);
    // One pixel fits the buffers, so this failure can only come from the released transform.
    EXPECT_NE(ACApplyTransform(t, two, out, 1), 0);
}

}  // namespace
}  // namespace pdfl
