/*
 * Reads an image dictionary into checked attributes and decodes the samples on demand. MakeImage
 * serves stream and inline images alike: it settles size, colour space and bit depth and records
 * masks and decode ranges as flags. It reads image data only when a JPX stream names no colour
 * space. The first PDEImageGetData call runs DecodeSamples and stores the result in the image,
 * where later calls find it. The decoded buffer has exactly the length that width, height,
 * components and depth imply. Soft masks and position masks are returned as images of their own,
 * built the same way.
 */
#include "platform/pdfl/PDEContent.h"

#include "platform/pdfl/internal/ContentParser.h"
#include "platform/pdfl/internal/ImageFilters.h"

#include <qpdf/Buffer.hh>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pdfl {

using detail::Guarded;
using detail::Qpdf;
using detail::ToCos;

namespace {

// A limit of 1,048,576 pixels per side. Two such sides would still multiply to 2^40 pixels, so
// MakeImage limits the total bytes separately.
constexpr int32_t kMaxImageSide = 1 << 20;

const PDEImageData& ImageOf(const PDEImage& image)
{
    if (!image) ASRaise(kErrBadParameter, "no image");
    return *image;
}

// A filter or parameter entry may be a single object or an array; both become a list of at most
// 16. Null members of an array are kept so that parameters stay lined up with their filters.
std::vector<QPDFObjectHandle> AsList(QPDFObjectHandle h)
{
    std::vector<QPDFObjectHandle> out;
    if (h.isArray()) {
        const int n = std::min(h.getArrayNItems(), 16);
        for (int i = 0; i < n; ++i) out.push_back(h.getArrayItem(i));
    } else if (!h.isNull()) {
        out.push_back(h);
    }
    return out;
}

// Filters apply in array order, so the last one is the one that yields the samples.
std::string LastFilter(QPDFObjectHandle dict)
{
    auto filters = AsList(dict.getKey("/Filter"));
    return !filters.empty() && filters.back().isName() ? filters.back().getName() : std::string();
}

// These filters are decoded by the detail functions, with help from the image's attributes, while
// other data goes through the qpdf path.
bool IsSpecialFilter(const std::string& name)
{
    return name == "/JBIG2Decode" || name == "/JPXDecode" || name == "/CCITTFaxDecode";
}

// Each row is padded to a whole byte: 10 pixels of 3 components at 1 bit are 30 bits, hence 4
// bytes. The casts come first so the product is formed in size_t.
size_t RowBytes(const PDEImageAttrs& a, int32_t comps)
{
    return (static_cast<size_t>(a.width) * static_cast<size_t>(comps) * static_cast<size_t>(a.bitsPerComponent) + 7) / 8;
}

int32_t CompsOf(const PDEImageData& img)
{
    if (img.attrs.flags & kPDEImageIsMask) return 1;
    return img.colorSpace ? std::max(1, img.colorSpace->numComps) : 1;
}

}  // namespace

namespace detail {

// For an inline image, stream is not a stream object, so neither cosObj nor the external flag is
// set here. inlineData is not filled in either and must be there before samples are requested. A
// null context only means colour spaces are not cached.
std::shared_ptr<PDEImageData> MakeImage(QPDFObjectHandle dict, QPDFObjectHandle stream, QPDFObjectHandle resources,
                                        const std::shared_ptr<ParseContext>& context)
{
    (void)resources;
    auto img = std::make_shared<PDEImageData>();
    Guarded(kErrBadImage, "image", [&] {
        PDEImageAttrs& a = img->attrs;
        img->dict = ToCos(dict);
        if (stream.isStream()) {
            img->cosObj = ToCos(stream);
            a.flags |= kPDEImageExternal;
        }
        const bool isJpx = LastFilter(dict) == "/JPXDecode";
        QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
        if (!w.isNumber() || !h.isNumber()) ASRaise(kErrBadImage, "image without Width or Height");
        const double wv = w.getNumericValue(), hv = h.getNumericValue();
        // The negated form also refuses NaN, for which every comparison is false. The test must
        // precede the casts, because converting an out-of-range double to int is undefined.
        if (!(wv >= 1 && wv <= kMaxImageSide && hv >= 1 && hv <= kMaxImageSide)) ASRaise(kErrBadImage, "image size out of range");
        a.width = static_cast<int32_t>(wv);
        a.height = static_cast<int32_t>(hv);
        QPDFObjectHandle mask = dict.getKey("/ImageMask");
        const bool stencil = mask.isBool() && mask.getBoolValue();
        QPDFObjectHandle bpc = dict.getKey("/BitsPerComponent");
        // A stencil is one bit deep whatever the dictionary says, and its ColorSpace entry is not
        // read.
        if (stencil) {
            a.flags |= kPDEImageIsMask;
            a.bitsPerComponent = 1;
        } else {
            // A missing entry becomes 0, which the depth check below refuses unless the image is
            // JPX.
            a.bitsPerComponent = bpc.isInteger() ? static_cast<int32_t>(bpc.getIntValue()) : (isJpx ? 8 : 0);
            if (isJpx) a.bitsPerComponent = 8;  // JPX samples are handed out as 8 bits
            QPDFObjectHandle cs = dict.getKey("/ColorSpace");
            if (!cs.isNull()) {
                const bool cacheable = cs.isIndirect();
                // Images that share an indirect colour space parse it once per context. A direct
                // one has no object number to serve as a key.
                if (cacheable && context) {
                    auto it = context->colorSpaces.find({cs.getObjectID(), cs.getGeneration()});
                    if (it != context->colorSpaces.end()) img->colorSpace = it->second;
                }
                if (!img->colorSpace) {
                    try {
                        img->colorSpace = PDEColorSpaceCreateFromCosObj(ToCos(cs));
                    } catch (const PdflError&) {
                        // Callers see a bad image here, not whichever error the colour space code
                        // raised.
                        ASRaise(kErrBadImage, "image colour space unusable");
                    }
                    if (cacheable && context) context->colorSpaces[{cs.getObjectID(), cs.getGeneration()}] = img->colorSpace;
                }
            } else if (isJpx && stream.isStream()) {
                // The colour space comes from the JPX data itself.
                std::string raw;
                ReadStreamData(stream, cosOpenUnfiltered, kMaxDecodedStreamBytes, raw);
                const JpxInfo info = ReadJpxInfo(raw);
                const int32_t colour = info.colorComponents;
                // One or two colour components give DeviceGray, three DeviceRGB, and four or more
                // DeviceCMYK.
                const char* family = colour >= 4 ? "DeviceCMYK" : colour >= 3 ? "DeviceRGB" : "DeviceGray";
                img->colorSpace = PDEColorSpaceCreateFromName(ASAtomFromString(family));
            } else {
                ASRaise(kErrBadImage, "image without ColorSpace");
            }
            if (img->colorSpace->numComps < 1) ASRaise(kErrBadImage, "image in a Pattern colour space");
            if (ASAtomGetString(img->colorSpace->family) == "Indexed") a.flags |= kPDEImageIsIndexed;
        }
        const int32_t b = a.bitsPerComponent;
        if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) ASRaise(kErrBadImage, "bits per component");
        const int32_t comps = CompsOf(*img);
        // Worked out in double so the size can be compared before any integer product is formed:
        // 1000 by 1000 pixels in 8-bit RGB come to 3,000,000 bytes.
        const double total = std::ceil(double(a.width) * comps * b / 8.0) * a.height;
        if (total > static_cast<double>(kMaxImageBytes)) ASRaise(kErrBadImage, "image too large");
        QPDFObjectHandle decode = dict.getKey("/Decode");
        // A longer array is accepted and its extra entries are ignored. If a value is not a number
        // the flag stays off, and the entries already copied do not count.
        if (decode.isArray() && decode.getArrayNItems() >= 2 * comps && 2 * comps <= 32) {
            bool ok = true;
            for (int i = 0; i < 2 * comps; ++i) {
                QPDFObjectHandle v = decode.getArrayItem(i);
                if (!v.isNumber()) {
                    ok = false;
                    break;
                }
                a.decode[i] = ASFloatToFixed(v.getNumericValue());
            }
            if (ok) a.flags |= kPDEImageHaveDecode;
        }
        QPDFObjectHandle interp = dict.getKey("/Interpolate");
        if (interp.isBool() && interp.getBoolValue()) a.flags |= kPDEImageInterpolate;
        QPDFObjectHandle intent = dict.getKey("/Intent");
        if (intent.isName()) a.intent = ASAtomFromString(intent.getName().substr(1));
        if (!stencil) {
            QPDFObjectHandle m = dict.getKey("/Mask");
            if (m.isStream()) {
                a.flags |= kPDEImageMaskedByPosition;
            } else if (m.isArray() && m.getArrayNItems() == 2 * comps) {
                a.flags |= kPDEImageMaskedByColor;
                for (int i = 0; i < 2 * comps; ++i) {
                    QPDFObjectHandle v = m.getArrayItem(i);
                    img->colorKeyMask.push_back(v.isNumber() ? static_cast<int32_t>(v.getNumericValue()) : 0);
                }
            }
            if (dict.getKey("/SMask").isStream()) {
                a.flags |= kPDEImageHasSMask;
            } else if (isJpx) {
                // An /SMask stream wins over the opacity inside the data.
                QPDFObjectHandle inData = dict.getKey("/SMaskInData");
                if (inData.isNumber() && inData.getNumericValue() != 0) a.flags |= kPDEImageHasJpxAlpha;
            }
        }
    });
    return img;
}

}  // namespace detail

namespace {

// Runs bytes through the given filters with qpdf, on a scratch document of its own.
std::string DecodeWithFilters(const std::string& raw, QPDFObjectHandle filters, QPDFObjectHandle parms, size_t limit)
{
    QPDF scratch;
    scratch.setSuppressWarnings(true);
    scratch.emptyPDF();
    QPDFObjectHandle s = QPDFObjectHandle::newStream(&scratch, raw);
    s.replaceDict(QPDFObjectHandle::newDictionary());
    // Indirect objects belong to the image's own document, so shallowCopy makes a direct copy
    // before the entry goes into the scratch document. The parameters below are treated the same
    // way.
    if (!filters.isNull()) s.getDict().replaceKey("/Filter", filters.shallowCopy());
    if (!parms.isNull()) s.getDict().replaceKey("/DecodeParms", !parms.isIndirect() ? parms : parms.shallowCopy());
    std::string out;
    detail::ReadStreamData(s, cosOpenFiltered, limit, out);
    return out;
}

// Colour samples premultiplied by their opacity divided back by it.
void Unpremultiply(std::string& samples, const std::string& alpha, int32_t comps)
{
    const size_t pixels = std::min(alpha.size(), samples.size() / static_cast<size_t>(std::max(comps, 1)));
    for (size_t p = 0; p < pixels; ++p) {
        const unsigned a = static_cast<uint8_t>(alpha[p]);
        // With opacity 0 there is no colour to recover and the division would fail; with 255 the
        // sample is already right.
        if (a == 0 || a == 255) continue;
        for (int32_t c = 0; c < comps; ++c) {
            char& v = samples[p * static_cast<size_t>(comps) + static_cast<size_t>(c)];
            // Adding half the divisor rounds to nearest: 64 at opacity 128 becomes 16384 / 128 =
            // 128. A sample larger than its opacity would pass 255 and is clamped.
            v = static_cast<char>(std::min(255u, (static_cast<uint8_t>(v) * 255u + a / 2) / a));
        }
    }
}

// Decodes the samples; a JPX image's opacity, when asked for, goes to alphaOut.
std::string DecodeSamples(const PDEImageData& img, std::string* alphaOut)
{
    const PDEImageAttrs& a = img.attrs;
    const int32_t comps = CompsOf(img);
    const size_t expected = RowBytes(a, comps) * static_cast<size_t>(a.height);
    // Leaves room for surplus data while bounding what a small image may expand to: 100 expected
    // bytes allow 1,048,676, and 3,000,000 allow 6,000,000, subject to kMaxImageBytes.
    const size_t limit = std::min(kMaxImageBytes, expected + std::max<size_t>(expected, 1 << 20));
    QPDFObjectHandle dict = Qpdf(img.dict);
    QPDFObjectHandle stream = Qpdf(img.cosObj);
    std::vector<QPDFObjectHandle> filters = AsList(dict.getKey("/Filter"));
    std::vector<QPDFObjectHandle> parms = AsList(dict.getKey("/DecodeParms"));
    const std::string last = !filters.empty() && filters.back().isName() ? filters.back().getName() : "";
    std::string out;
    if (!IsSpecialFilter(last)) {
        if (stream.isStream()) {
            detail::ReadStreamData(stream, cosOpenFiltered, limit, out);
        } else {
            out = DecodeWithFilters(img.inlineData, dict.getKey("/Filter"), dict.getKey("/DecodeParms"), limit);
        }
    } else {
        // Data before the last filter: raw when it is the only one, else the others first.
        std::string input;
        if (stream.isStream()) {
            detail::ReadStreamData(stream, cosOpenUnfiltered, kMaxDecodedStreamBytes, input);
        } else {
            input = img.inlineData;
        }
        // For ASCII85Decode followed by CCITTFaxDecode, the first is undone by qpdf here and only
        // the second is left for the code below. Missing parameters are filled with null to keep
        // the positions matched.
        if (filters.size() > 1) {
            QPDFObjectHandle prefix = QPDFObjectHandle::newArray();
            QPDFObjectHandle prefixParms = QPDFObjectHandle::newArray();
            for (size_t i = 0; i + 1 < filters.size(); ++i) {
                prefix.appendItem(filters[i]);
                prefixParms.appendItem(i < parms.size() ? parms[i] : QPDFObjectHandle::newNull());
            }
            input = DecodeWithFilters(input, prefix, prefixParms, kMaxDecodedStreamBytes);
        }
        // The filter list cannot be empty here, since last holds a name. Parameters count only
        // when their list reaches the last filter.
        QPDFObjectHandle lastParms = filters.size() <= parms.size() ? parms[filters.size() - 1] : QPDFObjectHandle::newNull();
        if (last == "/JBIG2Decode") {
            std::string globals;
            QPDFObjectHandle g = lastParms.isDictionary() ? lastParms.getKey("/JBIG2Globals") : QPDFObjectHandle();
            if (g.isStream()) detail::ReadStreamData(g, cosOpenFiltered, 64 << 20, globals);
            out = detail::DecodeJBIG2(input, globals, limit);
        } else if (last == "/CCITTFaxDecode") {
            out = detail::DecodeCCITT(input, lastParms, a.width, a.height, limit);
        } else {
            detail::JpxInfo info;
            out = detail::DecodeJPX(input, comps, limit, &info, alphaOut);
            // The expected length and row layout come from the dictionary, so data of another size
            // would be cut into the wrong rows.
            if (info.width != a.width || info.height != a.height) {
                ASRaise(kErrBadImage, "JPX image size differs from its dictionary");
            }
            if (alphaOut != nullptr && !alphaOut->empty()) {
                QPDFObjectHandle inData = dict.getKey("/SMaskInData");
                // A value of 2 means the colours were stored multiplied by the opacity; with 1
                // they are left as decoded.
                if (inData.isNumber() && inData.getNumericValue() == 2 && a.bitsPerComponent == 8) {
                    Unpremultiply(out, *alphaOut, comps);
                }
            }
        }
    }
    // Short data is refused and surplus is cut off, so the cached buffer always matches
    // PDEImageGetDataLen.
    if (out.size() < expected) ASRaise(kErrBadImage, "image data shorter than its attributes require");
    out.resize(expected);
    return out;
}

}  // namespace

// Works without a parse context, so the colour space is built anew on each call.
PDEImage PDEImageCreateFromCosObj(const CosObj& imageStream)
{
    QPDFObjectHandle s = Qpdf(imageStream);
    if (!s.isStream()) ASRaise(kErrBadImage, "image must be a stream");
    return detail::MakeImage(s.getDict(), s, QPDFObjectHandle(), nullptr);
}

PDEImageAttrs PDEImageGetAttrs(const PDEImage& image) { return ImageOf(image).attrs; }
PDEColorSpace PDEImageGetColorSpace(const PDEImage& image) { return ImageOf(image).colorSpace; }
CosObj PDEImageGetCosObj(const PDEImage& image) { return ImageOf(image).cosObj; }
CosObj PDEImageGetDict(const PDEImage& image) { return ImageOf(image).dict; }
bool PDEImageIsInline(const PDEImage& image) { return !(ImageOf(image).attrs.flags & kPDEImageExternal); }

// The span points into the image's cache and stays valid only while the image is alive. If
// decoding raises, nothing is cached and the next call tries again.
std::span<const uint8_t> PDEImageGetData(const PDEImage& image)
{
    const PDEImageData& img = ImageOf(image);
    if (!img.samples) {
        std::string alpha;
        const bool wantAlpha = (img.attrs.flags & kPDEImageHasJpxAlpha) != 0;
        auto samples = std::make_shared<const std::string>(
            Guarded(kErrBadImage, "image data", [&] { return DecodeSamples(img, wantAlpha ? &alpha : nullptr); }));
        // The opacity first: a filled sample cache promises it is there.
        img.jpxAlpha = std::make_shared<const std::string>(std::move(alpha));
        img.samples = std::move(samples);
    }
    return {reinterpret_cast<const uint8_t*>(img.samples->data()), img.samples->size()};
}

// Derived from the attributes alone, so a buffer can be sized without decoding anything.
size_t PDEImageGetDataLen(const PDEImage& image)
{
    const PDEImageData& img = ImageOf(image);
    return RowBytes(img.attrs, CompsOf(img)) * static_cast<size_t>(img.attrs.height);
}

// Copies at most bufSize bytes and returns that count, even when buffer is null and nothing is
// copied. The image is decoded in either case.
size_t PDEImageGetData(const PDEImage& image, uint8_t* buffer, size_t bufSize)
{
    std::span<const uint8_t> data = PDEImageGetData(image);
    const size_t n = std::min(bufSize, data.size());
    if (buffer != nullptr && n > 0) std::memcpy(buffer, data.data(), n);
    return n;
}

bool PDEImageHasSMask(const PDEImage& image) { return (ImageOf(image).attrs.flags & kPDEImageHasSMask) != 0; }

// Each call builds a new image with an empty sample cache, so keep the handle if the mask's
// samples are needed more than once.
PDEImage PDEImageGetSMask(const PDEImage& image)
{
    const PDEImageData& img = ImageOf(image);
    if (!(img.attrs.flags & kPDEImageHasSMask)) return nullptr;
    return PDEImageCreateFromCosObj(CosDictGetKeyString(img.dict, "SMask"));
}

std::span<const uint8_t> PDEImageGetJpxAlpha(const PDEImage& image)
{
    const PDEImageData& img = ImageOf(image);
    if (!(img.attrs.flags & kPDEImageHasJpxAlpha)) return {};
    (void)PDEImageGetData(image);
    const std::string& alpha = *img.jpxAlpha;
    return {reinterpret_cast<const uint8_t*>(alpha.data()), alpha.size()};
}

// A colour-key mask gives null here, because its ranges are in colorKeyMask and not in a mask
// image.
PDEImage PDEImageGetMask(const PDEImage& image)
{
    const PDEImageData& img = ImageOf(image);
    if (!(img.attrs.flags & kPDEImageMaskedByPosition)) return nullptr;
    return PDEImageCreateFromCosObj(CosDictGetKeyString(img.dict, "Mask"));
}

}  // namespace pdfl
