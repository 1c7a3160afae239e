/*
 * Builds lcms2 profiles from built-in codes, calibrated-space parameters or raw ICC bytes, then
 * builds transforms between pairs of them and runs pixels through those. Makers of profiles pass a
 * fresh engine handle to ACProfileData::Wrap, which raises on null and otherwise puts it behind a
 * shared reference. ACMakeColorTransform checks formats against profiles and stores the pixel
 * sizes beside the transform handle, and ACApplyTransform uses those sizes to check its buffers.
 * Failures to make a profile raise kErrBadColor, while making or applying a transform reports
 * engine refusals and bad arguments through return codes.
 */
#include "platform/pdfl/ACColor.h"

#include "platform/pdfl/PdflError.h"

#include <lcms2.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#ifndef FOLVANE_CMYK_PROFILE
// A build may define another path. It has to be a string literal, because ACProfileFromCode joins
// it into an error message at compile time.
#define FOLVANE_CMYK_PROFILE "/usr/share/color/icc/ghostscript/default_cmyk.icc"
#endif

namespace pdfl {

namespace {

// lcms profile and transform handles are both plain void pointers, so a separate closer type for
// each keeps the two owning pointers from being assigned to one another.
struct ProfileCloser {
    void operator()(void* handle) const noexcept { cmsCloseProfile(handle); }
};
struct TransformDeleter {
    void operator()(void* handle) const noexcept { cmsDeleteTransform(handle); }
};
struct ToneCurveDeleter {
    void operator()(cmsToneCurve* curve) const noexcept { cmsFreeToneCurve(curve); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;
using TransformPtr = std::unique_ptr<void, TransformDeleter>;
using ToneCurvePtr = std::unique_ptr<cmsToneCurve, ToneCurveDeleter>;

constexpr double kMinGamma = 0.01;
constexpr double kMaxGamma = 100.0;

[[noreturn]] void BadColor(const char* what) { ASRaise(kErrBadColor, what); }

// Reduces an XYZ white point to its chromaticity with luminance fixed at 1. The default 0.9505,
// 1.0, 1.089 sums to 3.0395 and gives x = 0.3127, y = 0.3290. The tests are written as !(v > 0) so
// that NaN is refused along with zero and negative values.
cmsCIExyY WhiteToxyY(const double (&white)[3]) {
    const double sum = white[0] + white[1] + white[2];
    if (!(white[0] > 0) || !(white[1] > 0) || !(white[2] > 0) || !std::isfinite(sum))
        BadColor("white point is not positive");
    return cmsCIExyY{white[0] / sum, white[1] / sum, 1.0};
}

// Both limits are themselves accepted. NaN would pass the two comparisons, hence the isfinite test
// before them.
ToneCurvePtr GammaCurve(double gamma) {
    if (!std::isfinite(gamma) || gamma < kMinGamma || gamma > kMaxGamma) BadColor("gamma out of range");
    ToneCurvePtr curve(cmsBuildGamma(nullptr, gamma));
    if (!curve) BadColor("gamma curve");
    return curve;
}

// The 0 for an unknown format is the signal ACMakeColorTransform tests. A format added here also
// needs its entry in FormatBytes and FormatSpace.
cmsUInt32Number LcmsFormat(ACPixelFormat format) {
    switch (format) {
    case kACGray8: return TYPE_GRAY_8;
    case kACRGB8: return TYPE_RGB_8;
    case kACCMYK8: return TYPE_CMYK_8;
    case kACLab8: return TYPE_Lab_8;
    default: return 0;
    }
}

// Bytes of one interleaved pixel. ACApplyTransform divides by this value, so it must be non-zero
// for each format LcmsFormat accepts.
std::size_t FormatBytes(ACPixelFormat format) {
    switch (format) {
    case kACGray8: return 1;
    case kACRGB8: return 3;
    case kACCMYK8: return 4;
    case kACLab8: return 3;
    default: return 0;
    }
}

// Lab is the default branch, so call this only after LcmsFormat has turned unknown formats away.
cmsColorSpaceSignature FormatSpace(ACPixelFormat format) {
    switch (format) {
    case kACGray8: return cmsSigGrayData;
    case kACRGB8: return cmsSigRgbData;
    case kACCMYK8: return cmsSigCmykData;
    default: return cmsSigLabData;
    }
}

// The working CMYK profile, read from disk whenever a profile object is opened from it
// (each opening has its own engine handle, so none is shared between threads). lcms keeps
// its own copy of the bytes while the profile is open; keeping them here as well would
// hold 190 KB for the whole process, whose one lasting user, the device CMYK transform,
// is built once.
std::vector<char> ReadDefaultCmykBytes() {
    std::vector<char> bytes;
    // Opening at the end makes tellg give the file size. A missing, empty or partly read file
    // comes back as an empty vector, so the caller has one failure to test.
    std::ifstream in(FOLVANE_CMYK_PROFILE, std::ios::binary | std::ios::ate);
    if (!in) return bytes;
    const std::streamoff size = in.tellg();
    if (size <= 0) return bytes;
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) bytes.clear();
    return bytes;
}

}  // namespace

namespace detail {

// The shared state behind ACProfile. As its friend, this struct is the way to the private pointer:
// Wrap fills it, Of borrows it and Drop releases it. Copies of an ACProfile share one engine
// handle, closed with the last of them.
struct ACProfileData {
    ProfilePtr handle;
    int components = 0;

    static ACProfile Wrap(ProfilePtr handle) {
        if (!handle) BadColor("profile could not be made");
        auto data = std::make_shared<ACProfileData>();
        // Has to run before the move below, which leaves the local handle empty.
        data->components = static_cast<int>(cmsChannelsOf(cmsGetColorSpace(handle.get())));
        data->handle = std::move(handle);
        ACProfile profile;
        profile.m_data = std::move(data);
        return profile;
    }
    static const ACProfileData* Of(const ACProfile& profile) { return profile.m_data.get(); }
    static void Drop(ACProfile& profile) noexcept { profile.m_data.reset(); }
};

struct ACTransformData {
    TransformPtr handle;
    std::size_t sourceBytes = 0;
    std::size_t targetBytes = 0;

    // Does not test the handle, unlike the profile's Wrap; the caller must have ruled out null
    // first.
    static ACTransform Wrap(TransformPtr handle, std::size_t sourceBytes, std::size_t targetBytes) {
        auto data = std::make_shared<ACTransformData>();
        data->handle = std::move(handle);
        data->sourceBytes = sourceBytes;
        data->targetBytes = targetBytes;
        ACTransform transform;
        transform.m_data = std::move(data);
        return transform;
    }
    static const ACTransformData* Of(const ACTransform& t) { return t.m_data.get(); }
    static void Drop(ACTransform& t) noexcept { t.m_data.reset(); }
};

}  // namespace detail

ACProfile ACProfileFromCode(ACProfileCode code) {
    switch (code) {
    case kACProfileSRGB:
        return detail::ACProfileData::Wrap(ProfilePtr(cmsCreate_sRGBProfile()));
    case kACProfileDefaultGray: {
        ToneCurvePtr curve = GammaCurve(2.2);
        return detail::ACProfileData::Wrap(ProfilePtr(cmsCreateGrayProfile(cmsD50_xyY(), curve.get())));
    }
    case kACProfileDefaultCMYK: {
        const std::vector<char> bytes = ReadDefaultCmykBytes();
        if (bytes.empty()) BadColor("the CMYK profile " FOLVANE_CMYK_PROFILE " is missing");
        return detail::ACProfileData::Wrap(
            ProfilePtr(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()))));
    }
    default:
        BadColor("unknown profile code");
    }
}

ACProfile ACMakeCalGray(const ACCalGrayParams& params) {
    const cmsCIExyY white = WhiteToxyY(params.whitePoint);
    ToneCurvePtr curve = GammaCurve(params.gamma);
    return detail::ACProfileData::Wrap(ProfilePtr(cmsCreateGrayProfile(&white, curve.get())));
}

ACProfile ACMakeCalRGB(const ACCalRGBParams& params) {
    const cmsCIExyY white = WhiteToxyY(params.whitePoint);
    cmsCIExyYTRIPLE primaries;
    // Lets the loop fill the three primaries by matrix row. Each row is the XYZ of one primary:
    // 0.4124, 0.2126, 0.0193 sums to 0.6443 and becomes x = 0.640, y = 0.330, with 0.2126 kept as
    // Y. A sum near zero would make these divisions meaningless, so it raises.
    cmsCIExyY* rows[3] = {&primaries.Red, &primaries.Green, &primaries.Blue};
    for (int i = 0; i < 3; ++i) {
        const double x = params.matrix[3 * i], y = params.matrix[3 * i + 1], z = params.matrix[3 * i + 2];
        const double sum = x + y + z;
        if (!std::isfinite(sum) || std::fabs(sum) < 1e-9) BadColor("matrix row is degenerate");
        *rows[i] = cmsCIExyY{x / sum, y / sum, y};
    }
    ToneCurvePtr curves[3] = {GammaCurve(params.gamma[0]), GammaCurve(params.gamma[1]), GammaCurve(params.gamma[2])};
    // Borrowed pointers for the lcms call; curves keeps ownership and must outlive it.
    cmsToneCurve* raw[3] = {curves[0].get(), curves[1].get(), curves[2].get()};
    return detail::ACProfileData::Wrap(ProfilePtr(cmsCreateRGBProfile(&white, &primaries, raw)));
}

ACProfile ACMakeCalLab(const ACCalLabParams& params) {
    const cmsCIExyY white = WhiteToxyY(params.whitePoint);
    return detail::ACProfileData::Wrap(ProfilePtr(cmsCreateLab4Profile(&white)));
}

ACProfile ACMakeBufferProfile(std::span<const std::byte> data) {
    // The upper bound also guarantees that the size fits the 32-bit length lcms takes.
    if (data.empty() || data.size() > kMaxICCProfileBytes) BadColor("ICC profile size out of range");
    return detail::ACProfileData::Wrap(
        ProfilePtr(cmsOpenProfileFromMem(data.data(), static_cast<cmsUInt32Number>(data.size()))));
}

int ACProfileGetNumComponents(const ACProfile& profile) noexcept {
    const auto* data = detail::ACProfileData::Of(profile);
    return data ? data->components : 0;
}

std::int32_t ACMakeColorTransform(const ACProfile& source, ACPixelFormat sourceFormat, const ACProfile& target,
                                  ACPixelFormat targetFormat, ACRenderIntent intent, ACTransform& out,
                                  ACTransformUse use) {
    // Cleared before any check, so each error return leaves out invalid instead of holding an
    // earlier transform.
    out = ACTransform();
    const auto* src = detail::ACProfileData::Of(source);
    const auto* dst = detail::ACProfileData::Of(target);
    const cmsUInt32Number inFormat = LcmsFormat(sourceFormat);
    const cmsUInt32Number outFormat = LcmsFormat(targetFormat);
    if (!src || !dst || !inFormat || !outFormat || intent < kACPerceptual || intent > kACAbsoluteColorimetric)
        return kErrBadParameter;
    // The engine would reject a pixel layout that does not match the profile's space.
    if (cmsGetColorSpace(src->handle.get()) != FormatSpace(sourceFormat) ||
        cmsGetColorSpace(dst->handle.get()) != FormatSpace(targetFormat))
        return kErrBadColor;
    // Without a cache a transform keeps no state between uses, so threads may share one.
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE | (use == kACFewColours ? cmsFLAGS_NOOPTIMIZE : 0);
    // The intent values 0 to 3 match lcms's own numbering, so the cast is enough. The transform
    // does not need the profiles once made, and the caller may drop them.
    TransformPtr handle(cmsCreateTransform(src->handle.get(), inFormat, dst->handle.get(), outFormat,
                                           static_cast<cmsUInt32Number>(intent), flags));
    if (!handle) return kErrBadColor;
    out = detail::ACTransformData::Wrap(std::move(handle), FormatBytes(sourceFormat), FormatBytes(targetFormat));
    return kErrNone;
}

std::int32_t ACApplyTransform(const ACTransform& transform, std::span<const std::uint8_t> source,
                              std::span<std::uint8_t> target, std::size_t pixelCount) {
    const auto* data = detail::ACTransformData::Of(transform);
    if (!data) return kErrBadParameter;
    // Comes before the size checks, so a request for no pixels succeeds even with empty buffers.
    if (pixelCount == 0) return kErrNone;
    // Dividing the buffer size, rather than multiplying the pixel count, cannot overflow. For 10
    // RGB pixels a 29-byte source gives 29 / 3 = 9, below 10, and the call returns kErrRange. The
    // 2^30 limit keeps the count within lcms's 32-bit argument.
    if (pixelCount > (std::size_t(1) << 30) || source.size() / data->sourceBytes < pixelCount ||
        target.size() / data->targetBytes < pixelCount)
        return kErrRange;
    cmsDoTransform(data->handle.get(), source.data(), target.data(), static_cast<cmsUInt32Number>(pixelCount));
    return kErrNone;
}

// Empties only the object passed in; other copies keep the profile alive, and a second call does
// nothing.
void ACUnReferenceProfile(ACProfile& profile) noexcept { detail::ACProfileData::Drop(profile); }
void ACUnReferenceTransform(ACTransform& transform) noexcept { detail::ACTransformData::Drop(transform); }

}  // namespace pdfl
