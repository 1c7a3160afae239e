#include "platform/pdfl/ACColor.h"

#include "platform/pdfl/PdflError.h"

#include <gtest/gtest.h>
#include <lcms2.h>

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
    cmsCloseProfile(source);
    return out;
}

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
    ASSERT_FALSE(bytes.empty());
    const std::uint8_t cmyk[] = {128, 0, 0, 153};
    for (ACRenderIntent intent : {kACPerceptual, kACRelativeColorimetric, kACSaturation, kACAbsoluteColorimetric}) {
        SCOPED_TRACE(intent);
        const auto expected = ReferenceToSRGB(
            cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())), TYPE_CMYK_8, cmyk, intent);
        EXPECT_EQ(EngineToSRGB(ACProfileFromCode(kACProfileDefaultCMYK), kACCMYK8, cmyk, 4, intent), expected);
    }
}

TEST(ACColor, ConvertsCalibratedSpacesLikeLcms) {
    ACCalGrayParams gray;
    gray.gamma = 2.2;
    cmsCIExyY d65{0.9505 / 3.0395, 1.0 / 3.0395, 1.0};
    const std::uint8_t g[] = {128};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    auto expectedGray = ReferenceToSRGB(cmsCreateGrayProfile(&d65, curve), TYPE_GRAY_8, g, 1);
    cmsFreeToneCurve(curve);
    EXPECT_EQ(EngineToSRGB(ACMakeCalGray(gray), kACGray8, g, 1, kACRelativeColorimetric), expectedGray);

    ACCalLabParams lab;
    const std::uint8_t white[] = {255, 128, 128};
    const auto labWhite = EngineToSRGB(ACMakeCalLab(lab), kACLab8, white, 3, kACRelativeColorimetric);
    for (std::uint8_t c : labWhite) EXPECT_GE(c, 250);

    ACCalRGBParams rgb;  // identity matrix: the primaries are X, Y and Z themselves
    rgb.gamma[0] = rgb.gamma[1] = rgb.gamma[2] = 1.8;
    ACTransform t;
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
    EXPECT_THROW(ACMakeBufferProfile(junk), PdflError);
    EXPECT_THROW(ACMakeBufferProfile({}), PdflError);
    ACCalGrayParams bad;
    bad.whitePoint[1] = 0;
    EXPECT_THROW(ACMakeCalGray(bad), PdflError);
    ACCalRGBParams singular;
    std::fill(std::begin(singular.matrix), std::end(singular.matrix), 0.0);
    EXPECT_THROW(ACMakeCalRGB(singular), PdflError);
    EXPECT_THROW(ACProfileFromCode(ACFourCC("none")), PdflError);

    ACTransform t;
    const ACProfile srgb = ACProfileFromCode(kACProfileSRGB);
    EXPECT_NE(ACMakeColorTransform(srgb, kACCMYK8, srgb, kACRGB8, kACPerceptual, t), 0);
    EXPECT_FALSE(t.IsValid());
    ASSERT_EQ(ACMakeColorTransform(srgb, kACRGB8, srgb, kACRGB8, kACPerceptual, t), 0);
    std::array<std::uint8_t, 3> out{};
    const std::uint8_t two[3] = {};
    EXPECT_NE(ACApplyTransform(t, two, out, 2), 0);  // buffers hold one pixel only
    ACUnReferenceTransform(t);
    EXPECT_NE(ACApplyTransform(t, two, out, 1), 0);
}

}  // namespace
}  // namespace pdfl
