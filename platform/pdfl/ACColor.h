#pragma once
// The colour engine: ICC profiles and transforms over lcms2. Profiles and transforms
// are reference-counted values; ACUnReferenceProfile / ACUnReferenceTransform drop a
// reference early, and the last copy going out of scope frees the engine's handle.
// A transform may be used by one thread at a time (the document that cached it).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace pdfl {

constexpr std::uint32_t ACFourCC(const char (&tag)[5]) {
    return (std::uint32_t(std::uint8_t(tag[0])) << 24) | (std::uint32_t(std::uint8_t(tag[1])) << 16) |
           (std::uint32_t(std::uint8_t(tag[2])) << 8) | std::uint32_t(std::uint8_t(tag[3]));
}

// Built-in profiles.
using ACProfileCode = std::uint32_t;
inline constexpr ACProfileCode kACProfileSRGB = ACFourCC("sRGB");
inline constexpr ACProfileCode kACProfileDefaultCMYK = ACFourCC("acr5");  // the working CMYK space
inline constexpr ACProfileCode kACProfileDefaultGray = ACFourCC("gray");  // gamma 2.2, D50

// Pixel formats: 8 bits per component, components interleaved. Lab bytes are
// L x 255 / 100 and a + 128, b + 128.
using ACPixelFormat = std::uint32_t;
inline constexpr ACPixelFormat kACGray8 = ACFourCC("gray");
inline constexpr ACPixelFormat kACRGB8 = ACFourCC("rgb ");
inline constexpr ACPixelFormat kACCMYK8 = ACFourCC("cmyk");
inline constexpr ACPixelFormat kACLab8 = ACFourCC("lab ");

enum ACRenderIntent : std::int32_t {
    kACPerceptual = 0,
    kACRelativeColorimetric = 1,
    kACSaturation = 2,
    kACAbsoluteColorimetric = 3,
};

namespace detail {
struct ACProfileData;
struct ACTransformData;
}  // namespace detail

class ACProfile {
public:
    ACProfile() = default;
    bool IsValid() const noexcept { return m_data != nullptr; }
    explicit operator bool() const noexcept { return IsValid(); }

private:
    friend struct detail::ACProfileData;
    std::shared_ptr<const detail::ACProfileData> m_data;
};

class ACTransform {
public:
    ACTransform() = default;
    bool IsValid() const noexcept { return m_data != nullptr; }
    explicit operator bool() const noexcept { return IsValid(); }

private:
    friend struct detail::ACTransformData;
    std::shared_ptr<const detail::ACTransformData> m_data;
};

// Calibrated spaces as a PDF describes them (CIE XYZ white and black points).
struct ACCalGrayParams {
    double whitePoint[3] = {0.9505, 1.0, 1.089};
    double blackPoint[3] = {0, 0, 0};
    double gamma = 1.0;
};
struct ACCalRGBParams {
    double whitePoint[3] = {0.9505, 1.0, 1.089};
    double blackPoint[3] = {0, 0, 0};
    double gamma[3] = {1.0, 1.0, 1.0};
    double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // XA YA ZA XB YB ZB XC YC ZC
};
struct ACCalLabParams {
    double whitePoint[3] = {0.9505, 1.0, 1.089};
    double blackPoint[3] = {0, 0, 0};
    double range[4] = {-100, 100, -100, 100};  // amin amax bmin bmax
};

// Each raises PdflError(kErrBadColor) when the profile cannot be made (unknown code,
// missing profile file, white point not positive, singular matrix, damaged ICC data).
ACProfile ACProfileFromCode(ACProfileCode code);
ACProfile ACMakeCalGray(const ACCalGrayParams& params);
ACProfile ACMakeCalRGB(const ACCalRGBParams& params);
ACProfile ACMakeCalLab(const ACCalLabParams& params);
// An ICC profile from its bytes (at most kMaxICCProfileBytes).
ACProfile ACMakeBufferProfile(std::span<const std::byte> data);
inline constexpr std::size_t kMaxICCProfileBytes = std::size_t(16) << 20;

// Colour components of the profile's data space (1 gray, 3 RGB or Lab, 4 CMYK, ...);
// 0 for an invalid profile.
int ACProfileGetNumComponents(const ACProfile& profile) noexcept;

// What a transform is made for. kACManyPixels: the engine samples the whole conversion
// into one table as the transform is made (from a CMYK profile some 300 M instructions)
// and a pixel then costs one interpolation in it, for images. kACFewColours: nothing is
// sampled and each colour runs the profiles' own stages (a few thousand instructions),
// for the fill and stroke colours of a page; it is also the exact conversion, which the
// table comes within a few levels of.
enum ACTransformUse : std::uint32_t { kACManyPixels = 0, kACFewColours = 1 };

// 0 on success; non-zero when the formats do not fit the profiles or the engine
// refuses (out is then invalid).
std::int32_t ACMakeColorTransform(const ACProfile& source, ACPixelFormat sourceFormat,
                                  const ACProfile& target, ACPixelFormat targetFormat,
                                  ACRenderIntent intent, ACTransform& out, ACTransformUse use = kACManyPixels);

// Converts pixelCount pixels; 0 on success, non-zero when the buffers are too small or
// the transform is invalid.
std::int32_t ACApplyTransform(const ACTransform& transform, std::span<const std::uint8_t> source,
                              std::span<std::uint8_t> target, std::size_t pixelCount);

void ACUnReferenceProfile(ACProfile& profile) noexcept;
void ACUnReferenceTransform(ACTransform& transform) noexcept;

}  // namespace pdfl
