/*
 * Converts PDF colours and image samples to 8-bit RGB packed with red in the lowest byte, and lays
 * out blank bitmaps. SetColorSpace records the family, component count and sample ranges, and
 * obtains an engine transform kept as a number in the shared collection, 0 meaning none. ToRGB
 * then uses that transform, a formula, a lookup table or a nested collector for the base space;
 * ConvertSamples runs each entry through it. Setting a space clears earlier state, so it comes
 * before any conversion and before UseManyPixelTransforms.
 */
#include "pdfmodel/objects/PDFColorCollector.h"

#include "pdfmodel/objects/PDFColorTransformCollection.h"
#include "pdfmodel/objects/ReadCosStream.h"
#include "platform/pdfl/PDEGraphicState.h"
#include "platform/pdfl/PDFunction.h"
#include "platform/pdfl/PdflError.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// The last number is the component count, with -1 where the individual space decides it.
// LookupColorSpaceFamily pairs atoms with rows by position and sizes its array from this table, so
// a row can be added here without changing the lookup.
constexpr ColorSpaceFamilyRow kFamilies[] = {
    {"DeviceGray", kFamilyDeviceGray, 1}, {"DeviceRGB", kFamilyDeviceRGB, 3}, {"DeviceCMYK", kFamilyDeviceCMYK, 4},
    {"CalGray", kFamilyCalGray, 1},       {"CalRGB", kFamilyCalRGB, 3},       {"Lab", kFamilyLab, 3},
    {"ICCBased", kFamilyICCBased, -1},    {"Pattern", kFamilyPattern, 0},     {"Indexed", kFamilyIndexed, 1},
    {"Separation", kFamilySeparation, 1}, {"DeviceN", kFamilyDeviceN, -1},
};

// A pattern has no single colour, so ToRGB answers with this neutral grey. Its three channels are
// equal, which makes the byte order irrelevant.
constexpr std::int32_t kPatternGrey = 0xE0E0E0;

// 16.16 component to a byte: c x 255 / 65536, truncated; values outside 0..1 (PDFs write
// them) are held to the byte range instead of spilling into the next channel.
std::uint8_t ToByte(pdfl::ASFixed c)
{
    // Widened to 64 bits because the product can exceed 32 bits for large components. For example
    // 0.5 is 32768 and gives 127.5, cut to 127, while 2.0 gives 510 and is held to 255.
    const std::int64_t v = static_cast<std::int64_t>(c) * 255 / 65536;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
}

// Red goes into the lowest byte and the top byte stays 0: 255, 128, 0 becomes 0x0080FF. The
// arguments are not masked, so each must already be within 0..255.
std::int32_t PackRGB(int r, int g, int b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
                                     (static_cast<std::uint32_t>(b) << 16));
}

pdfl::ASFixed ClampUnit(pdfl::ASFixed c)
{
    return std::clamp<pdfl::ASFixed>(c, 0, pdfl::kASFixedOne);
}

}  // namespace

// The result points into the static table and is never to be freed. A name that is not in the
// table gives nullptr, which the callers here turn into a failed setup.
const ColorSpaceFamilyRow* LookupColorSpaceFamily(pdfl::ASAtom name)
{
    // Atoms never change once made, so the names are turned into atoms once and every
    // colour (two per text run) compares numbers instead of strings.
    static const auto atoms = [] {
        std::array<pdfl::ASAtom, std::size(kFamilies)> made{};
        for (std::size_t i = 0; i < made.size(); ++i) {
            made[i] = pdfl::ASAtomFromString(kFamilies[i].name);
        }
        return made;
    }();
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        if (name == atoms[i]) {
            return &kFamilies[i];
        }
    }
    return nullptr;
}

// Any name other than the three tested, including an unknown one, means relative colorimetric, so
// a collector always has a usable intent.
std::int32_t LookupRenderingIntent(pdfl::ASAtom name)
{
    static const pdfl::ASAtom absolute = pdfl::ASAtomFromString("AbsoluteColorimetric");
    static const pdfl::ASAtom saturation = pdfl::ASAtomFromString("Saturation");
    static const pdfl::ASAtom perceptual = pdfl::ASAtomFromString("Perceptual");
    if (name == absolute) return pdfl::kACAbsoluteColorimetric;
    if (name == saturation) return pdfl::kACSaturation;
    if (name == perceptual) return pdfl::kACPerceptual;
    return pdfl::kACRelativeColorimetric;
}

// Goes from Lab to XYZ with a fixed white point, then through a matrix to linear RGB and the sRGB
// curve. With L = 0 and a = b = 0, f is 16/116, whose cube of about 0.0026 is under the threshold;
// the straight-line branch then gives exactly 0, so the result is black.
std::int32_t LabToRGB(double L, double a, double b)
{
    const double fy = (L + 16) / 116;
    const double fx = fy + a / 500;
    const double fz = fy - b / 200;
    const auto map = [](double f) {
        const double f3 = f * f * f;
        return f3 > 0.008856 ? f3 : (f - 16.0 / 116) / 7.787;
    };
    const double X = 0.95047 * map(fx);
    const double Y = map(fy);
    const double Z = 1.08883 * map(fz);
    const double linear[3] = {3.2406 * X - 1.5372 * Y - 0.4986 * Z, -0.9689 * X + 1.8758 * Y + 0.0415 * Z,
                              0.0557 * X - 0.2040 * Y + 1.0570 * Z};
    int channel[3];
    for (int i = 0; i < 3; ++i) {
        double v = linear[i];
        // Colours outside the sRGB gamut can give negative linear values. These take the
        // straight-line branch, so pow never gets a negative base, and the clamp after it brings
        // them to 0.
        v = v > 0.0031308 ? 1.055 * std::pow(v, 1 / 2.4) - 0.055 : 12.92 * v;
        v = std::clamp(v, 0.0, 1.0);
        channel[i] = static_cast<int>(v * 255);
    }
    return PackRGB(channel[0], channel[1], channel[2]);
}

// Builds a 40-byte header, a palette for 8-bit images and zeroed pixel rows in one block. An
// unsupported depth, a size that is not positive, an image over the limit or a failed allocation
// returns a PackedDib with no bytes, so callers have to check for that.
PackedDib AllocateDib(int width, int height, int bitsPerPixel)
{
    PackedDib dib;
    if (width <= 0 || height <= 0 || (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
        return dib;
    }
    // Rows are rounded up to whole bytes and then to a multiple of 4, as the DIB format requires:
    // 5 pixels of 24 bits take 15 bytes and are stored in 16. In 64 bits the product with the
    // height cannot overflow for any positive int sizes, so the limit test below sees the true
    // size.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitsPerPixel + 7) / 8;
    const std::uint64_t alignedStride = (stride + 3) / 4 * 4;
    const std::uint64_t imageSize = alignedStride * static_cast<std::uint64_t>(height);
    if (imageSize > kMaxDibPixelBytes) {
        return dib;
    }
    const std::size_t paletteBytes = bitsPerPixel == 8 ? 256 * 4 : 0;
    try {
        dib.bytes.assign(40 + paletteBytes + static_cast<std::size_t>(imageSize) + 2, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) dib.bytes[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    const auto put16 = [&](std::size_t at, std::uint16_t v) {
        dib.bytes[at] = static_cast<std::uint8_t>(v);
        dib.bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put32(0, 40);
    put32(4, static_cast<std::uint32_t>(width));
    put32(8, static_cast<std::uint32_t>(height));  // positive: bottom-up rows
    put16(12, 1);
    put16(14, static_cast<std::uint16_t>(bitsPerPixel));
    put32(16, 0);
    put32(20, static_cast<std::uint32_t>(imageSize));
    put32(24, 2834);  // 72 dpi
    put32(28, 2834);
    put32(32, bitsPerPixel == 8 ? 256 : 0);
    // A grey ramp: entry i holds i in its three colour bytes and 0 in the fourth, so an 8-bit
    // pixel value is its own grey level. For other depths paletteBytes is 0 and the loop does not
    // run.
    for (std::size_t i = 0; i < paletteBytes / 4; ++i) {
        dib.bytes[40 + i * 4] = dib.bytes[41 + i * 4] = dib.bytes[42 + i * 4] = static_cast<std::uint8_t>(i);
    }
    dib.stride = static_cast<int>(alignedStride);
    dib.pixelOffset = 40 + paletteBytes;
    return dib;
}

// The collection is borrowed, not owned, and has to stay alive while colours are converted. With
// nullptr the collector still works, but only through the formulas, lookup tables and base spaces.
PDFColorCollector::PDFColorCollector(PDFColorTransformCollection* transforms) : m_transforms(transforms) {}

PDFColorCollector::~PDFColorCollector()
{
    Reset();
    m_transforms = nullptr;
}

// Brings the collector back to having no space. m_intent is left as it was; SetColorSpace
// overwrites it before it is used to build a transform.
void PDFColorCollector::Reset()
{
    m_base.reset();
    m_transform = 0;
    m_family = kFamilyNone;
    m_tintTransform = pdfl::CosObj();
    m_componentCount = 0;
    // Only an Indexed space fills the lookup, and only its first m_entryCount entries
    // are ever read; clearing the whole table made every single colour cost 2 KB of
    // stores (one collector converts each text run's colours).
    std::fill_n(m_lookup.begin(), m_entryCount, std::array<std::uint8_t, 8>{});
    // Has to come after the fill above, which uses the old count to know how many entries to
    // clear.
    m_entryCount = 0;
    m_decode.fill(DecodePair{});
    m_manyPixels = false;
}

// Sets up a device space without a PDEColorSpace. No engine transform is requested, so m_transform
// stays 0 and ToRGB converts by formula, for CMYK too.
bool PDFColorCollector::SetDeviceFamily(int code)
{
    Reset();
    static constexpr int kComponents[] = {0, 1, 3, 4};
    // The family code indexes kComponents, so the device codes have to stay 1, 2 and 3 in the
    // order gray, RGB, CMYK.
    if (code < kFamilyDeviceGray || code > kFamilyDeviceCMYK) {
        return false;
    }
    m_family = code;
    m_componentCount = kComponents[code];
    return true;
}

bool PDFColorCollector::SetDeviceFamilyByName(pdfl::ASAtom name)
{
    const ColorSpaceFamilyRow* row = LookupColorSpaceFamily(name);
    if (row == nullptr || row->code > kFamilyDeviceCMYK) {
        Reset();
        return false;
    }
    return SetDeviceFamily(row->code);
}

// The base gets a collector of its own that shares the transform collection, and it may set up a
// further base in turn. It always uses the relative colorimetric intent, whatever intent this
// collector has. m_base is assigned only after success, so a failed base is never left half set
// up.
bool PDFColorCollector::SetUpBase(const pdfl::PDEColorSpace& base)
{
    if (!base) {
        return false;
    }
    auto collector = std::make_unique<PDFColorCollector>(m_transforms);
    if (!collector->SetColorSpace(base, pdfl::ASAtomFromString("RelativeColorimetric"))) {
        return false;
    }
    m_base = std::move(collector);
    return true;
}

namespace {

// The device CMYK space's transforms to sRGB, one per intent and use for the whole
// process: its profile never changes, and a transform built without a cache keeps no
// state between uses. The table of an image's transform costs far more to build than a
// page of text (see kACManyPixels), so a page whose colours are only fills and strokes
// gets the one that runs the profile per colour. Empty when it cannot be built; the
// caller then builds its own.
pdfl::ACTransform SharedDeviceCmykTransform(std::int32_t intent, pdfl::ACTransformUse use)
{
    static std::mutex guard;
    static std::map<std::pair<std::int32_t, pdfl::ACTransformUse>, pdfl::ACTransform> built;
    // Held during the build as well, so two threads asking for the same pair do not both build it.
    // A failure is not stored, and the next call tries again.
    const std::lock_guard lock(guard);
    if (const auto it = built.find({intent, use}); it != built.end()) {
        return it->second;
    }
    pdfl::ACTransform transform;
    try {
        if (pdfl::ACMakeColorTransform(pdfl::ACProfileFromCode(pdfl::kACProfileDefaultCMYK), pdfl::kACCMYK8,
                                       pdfl::ACProfileFromCode(pdfl::kACProfileSRGB), pdfl::kACRGB8,
                                       static_cast<pdfl::ACRenderIntent>(intent), transform, use) != 0 ||
            !transform) {
            return {};
        }
    } catch (const pdfl::PdflError&) {
        return {};
    }
    built.emplace(std::pair{intent, use}, transform);
    return transform;
}

}  // namespace

// Builds the transform from the given profile to sRGB inside key, then moves key into the
// collection and returns its number there. Every failure returns 0, which ToRGB reads as having no
// transform. After success the caller's key has been moved from and should not be used again.
std::int32_t PDFColorCollector::MakeTransform(PDFColorTransform& key, const pdfl::ACProfile& profile,
                                              std::uint32_t sourceFormat, pdfl::ACTransformUse use)
{
    if (m_transforms == nullptr || !profile) {
        return 0;
    }
    try {
        const pdfl::ACProfile srgb = pdfl::ACProfileFromCode(pdfl::kACProfileSRGB);
        if (pdfl::ACMakeColorTransform(profile, sourceFormat, srgb, pdfl::kACRGB8,
                                       static_cast<pdfl::ACRenderIntent>(m_intent), key.transform, use) != 0 ||
            !key.transform) {
            return 0;
        }
    } catch (const pdfl::PdflError&) {
        return 0;
    }
    return m_transforms->Append(std::move(key));
}

// Fills a key with what defines the space and looks it up before making a profile, so equal spaces
// share one transform. m_family, m_intent and m_componentCount have to be set beforehand. Every
// early exit without a match leaves m_transform at 0, and conversion then falls back on a formula
// or the base space.
void PDFColorCollector::SetUpEngineTransform(const pdfl::PDEColorSpace& space)
{
    if (m_transforms == nullptr) {
        return;
    }
    PDFColorTransform key;
    key.kind = m_family;
    key.intent = m_intent;
    pdfl::ACProfile profile;
    std::uint32_t format = pdfl::kACRGB8;
    try {
        switch (m_family) {
        case kFamilyDeviceCMYK:
            // Starts with the variant meant for few colours; TakeManyPixelTransform exchanges it
            // later if an image asks for that.
            m_transform = DeviceCmykTransform(pdfl::kACFewColours);
            return;
        case kFamilyCalGray: {
            pdfl::ACCalGrayParams p;
            if (!pdfl::PDEColorSpaceGetCalGray(space, p)) return;
            std::copy_n(p.whitePoint, 3, key.parameters.begin());
            std::copy_n(p.blackPoint, 3, key.parameters.begin() + 3);
            key.parameters[6] = p.gamma;
            if ((m_transform = m_transforms->Find(key)) != 0) return;
            profile = pdfl::ACMakeCalGray(p);
            format = pdfl::kACGray8;
            break;
        }
        case kFamilyCalRGB: {
            pdfl::ACCalRGBParams p;
            if (!pdfl::PDEColorSpaceGetCalRGB(space, p)) return;
            // The slots are 0 to 2 for the white point, 3 to 5 for the black point, 6 to 8 for
            // gamma and 9 to 17 for the matrix. Each value that shapes the profile has to be in
            // the key, or two different spaces would share a transform.
            std::copy_n(p.whitePoint, 3, key.parameters.begin());
            std::copy_n(p.blackPoint, 3, key.parameters.begin() + 3);
            std::copy_n(p.gamma, 3, key.parameters.begin() + 6);
            std::copy_n(p.matrix, 9, key.parameters.begin() + 9);
            if ((m_transform = m_transforms->Find(key)) != 0) return;
            profile = pdfl::ACMakeCalRGB(p);
            break;
        }
        case kFamilyLab: {
            pdfl::ACCalLabParams p;
            if (!pdfl::PDEColorSpaceGetLab(space, p)) return;
            std::copy_n(p.whitePoint, 3, key.parameters.begin());
            std::copy_n(p.blackPoint, 3, key.parameters.begin() + 3);
            for (int i = 0; i < 4; ++i) key.labRange[i] = static_cast<std::int32_t>(p.range[i]);
            if ((m_transform = m_transforms->Find(key)) != 0) return;
            profile = pdfl::ACMakeCalLab(p);
            format = pdfl::kACLab8;
            break;
        }
        case kFamilyICCBased: {
            const pdfl::CosObj stream = pdfl::PDEColorSpaceGetICCStream(space);
            // Only an indirect stream has an object number to be recognised by. A direct one gets
            // -1, skips the first lookup and can be matched only by its digest after it has been
            // read.
            key.objectId = pdfl::CosObjIsIndirect(stream) ? pdfl::CosObjGetID(stream) : -1;
            if (key.objectId > 0 && (m_transform = m_transforms->Find(key)) != 0) return;
            const auto bytes = ReadCosStream(stream, pdfl::kMaxICCProfileBytes);
            if (!bytes) return;
            format = m_componentCount == 1 ? pdfl::kACGray8 : m_componentCount == 4 ? pdfl::kACCMYK8 : pdfl::kACRGB8;
            key.profileFormat = format;
            // The same profile in another stream: the transform made of it serves (making
            // one costs as much as reading a short page).
            std::array<std::uint8_t, 32> digest{};
            unsigned digestSize = 0;
            if ((m_componentCount == 1 || m_componentCount == 3 || m_componentCount == 4) &&
                EVP_Digest(bytes->data(), bytes->size(), digest.data(), &digestSize, EVP_sha256(), nullptr) == 1 &&
                digestSize == digest.size()) {
                key.profileDigest = digest;
                if (const std::int32_t same = m_transforms->FindProfile(key); same != 0) {
                    // The existing transform is stored again under this stream's own key, object
                    // number included, rather than returning the number of the other entry.
                    key.transform = *m_transforms->Get(same);
                    m_transform = m_transforms->Append(std::move(key));
                    return;
                }
            }
            profile = pdfl::ACMakeBufferProfile(std::as_bytes(std::span(*bytes)));
            if (m_componentCount != 1 && m_componentCount != 3 && m_componentCount != 4) return;
            break;
        }
        default: return;
        }
    } catch (const pdfl::PdflError&) {
        return;  // no transform: the formulas or the alternate space convert
    }
    m_transform = MakeTransform(key, profile, format);
}

// Tries the collection first, then the process-wide transform, and only then builds one for this
// collection alone. Returns 0 when all of them fail.
std::int32_t PDFColorCollector::DeviceCmykTransform(pdfl::ACTransformUse use)
{
    if (m_transforms == nullptr) {
        return 0;
    }
    PDFColorTransform key;
    key.kind = kFamilyDeviceCMYK;
    key.intent = m_intent;
    key.parameters[0] = use;  // the two uses convert a little differently: kept apart
    if (const std::int32_t found = m_transforms->Find(key); found != 0) {
        return found;
    }
    if ((key.transform = SharedDeviceCmykTransform(m_intent, use))) {
        return m_transforms->Append(std::move(key));
    }
    try {
        return MakeTransform(key, pdfl::ACProfileFromCode(pdfl::kACProfileDefaultCMYK), pdfl::kACCMYK8, use);
    } catch (const pdfl::PdflError&) {
        return 0;  // no profile: the formula converts
    }
}

void PDFColorCollector::UseManyPixelTransforms()
{
    // Only noted here: the transform is made when a device CMYK colour is converted, so an
    // image whose space never reaches one (an Indexed table is already converted, an
    // ICCBased base stands by only) does not pay for it.
    m_manyPixels = true;
    if (m_base != nullptr) {
        m_base->UseManyPixelTransforms();
    }
}

// Exchanges the few-colours transform for the many-pixels one on the first CMYK conversion after
// the request. The flag is cleared before the attempt, so a failure is not repeated for every
// pixel and the present transform stays in use. A collector without a transform keeps to the
// formula.
void PDFColorCollector::TakeManyPixelTransform()
{
    if (!m_manyPixels) {
        return;
    }
    m_manyPixels = false;
    if (m_family == kFamilyDeviceCMYK && m_transform != 0) {
        if (const std::int32_t many = DeviceCmykTransform(pdfl::kACManyPixels); many != 0) {
            m_transform = many;
        }
    }
}

// Converts the whole colour table once, so that ToRGB needs only a lookup per pixel. The highest
// index is inclusive: 255 means 256 entries, the most that m_lookup is filled with. Base colours
// of more than 8 components are refused because ConvertSamples works on 8-byte entries.
bool PDFColorCollector::SetUpIndexed(const pdfl::PDEColorSpace& space)
{
    const int entries = pdfl::PDEColorSpaceGetHiVal(space) + 1;
    if (entries <= 0 || entries > 256 || !SetUpBase(pdfl::PDEColorSpaceGetBase(space))) {
        return false;
    }
    const int baseComponents = m_base->GetComponentCount();
    if (baseComponents <= 0 || baseComponents > 8) {
        return false;
    }
    std::vector<std::uint8_t> table(static_cast<std::size_t>(entries) * baseComponents);
    pdfl::PDEColorSpaceGetCTable(space, table);
    // The table is packed with baseComponents bytes per colour, while ConvertSamples expects a
    // step of 8. With an RGB base, colour 2 moves from byte 6 to byte 16.
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(entries) * 8, 0);
    for (int i = 0; i < entries; ++i) {
        std::memcpy(&packed[static_cast<std::size_t>(i) * 8], &table[static_cast<std::size_t>(i) * baseComponents],
                    static_cast<std::size_t>(baseComponents));
    }
    if (!m_base->ConvertSamples(packed, entries, 8, nullptr)) {
        return false;
    }
    for (int i = 0; i < entries; ++i) {
        std::memcpy(m_lookup[static_cast<std::size_t>(i)].data(), &packed[static_cast<std::size_t>(i) * 8], 8);
    }
    // Set only after the entries are copied, since this count is the bound that ToRGB checks an
    // index against.
    m_entryCount = entries;
    return true;
}

// Sets up everything that ToRGB needs for the space. On any failure, an exception from the library
// included, the collector ends up reset, so no part of the previous or the failed space is used by
// a later conversion.
bool PDFColorCollector::SetColorSpace(const pdfl::PDEColorSpace& space, pdfl::ASAtom renderingIntent)
{
    Reset();
    if (!space) {
        return false;
    }
    m_intent = LookupRenderingIntent(renderingIntent);
    try {
        const ColorSpaceFamilyRow* row = LookupColorSpaceFamily(pdfl::PDEColorSpaceGetName(space));
        if (row == nullptr) {
            return false;
        }
        const int components = pdfl::PDEColorSpaceGetNumComps(space);
        // Pattern is exempt because it may report no components, and ToRGB does not read any for
        // it.
        if (row->code != kFamilyPattern && (components <= 0 || components > kMaxComponents)) {
            return false;
        }
        m_componentCount = std::clamp(components, 0, kMaxComponents);
        if (row->code == kFamilyLab || row->code == kFamilyICCBased) {
            for (int i = 0; i < m_componentCount; ++i) {
                double low = 0, high = 1;
                pdfl::PDEColorSpaceGetDefaultRange(space, i, low, high);
                m_decode[static_cast<std::size_t>(i)] = {pdfl::ASFloatToFixed(low), pdfl::ASFloatToFixed(high)};
            }
        } else if (row->code == kFamilyIndexed) {
            // Makes an 8-bit sample its own index: the range divided by 255 is a step of 65536, so
            // sample 7 becomes 7.0 in 16.16 and ToRGB reads entry 7.
            m_decode[0] = {0, 255 * pdfl::kASFixedOne};
        }
        // The family and the component count have to be stored before the switch, because
        // SetUpEngineTransform chooses its branch and sample format by them.
        m_family = row->code;
        bool ok = true;
        switch (row->code) {
        case kFamilyDeviceGray:
        case kFamilyDeviceRGB:
        case kFamilyPattern: break;
        case kFamilyDeviceCMYK:
        case kFamilyCalGray:
        case kFamilyCalRGB:
        case kFamilyLab: SetUpEngineTransform(space); break;
        case kFamilyICCBased:
            SetUpEngineTransform(space);
            // The base is needed even when a transform was made, as ToRGB turns to it whenever the
            // engine cannot convert a colour.
            ok = SetUpBase(pdfl::PDEColorSpaceGetBase(space));
            break;
        case kFamilyIndexed: ok = SetUpIndexed(space); break;
        case kFamilySeparation:
        case kFamilyDeviceN:
            m_tintTransform = pdfl::PDEColorSpaceGetTintTransform(space);
            ok = SetUpBase(pdfl::PDEColorSpaceGetBase(space));
            break;
        default: ok = false; break;
        }
        if (!ok) {
            Reset();
        }
        return ok;
    } catch (const pdfl::PdflError&) {
        Reset();
        return false;
    } catch (const std::bad_alloc&) {
        Reset();
        return false;
    }
}

// Converts one pixel. It returns false for a missing collection, an unknown transform number or an
// engine error, and rgb is then not to be used; the callers keep the formula's result or go to the
// base space.
bool PDFColorCollector::ApplyEngine(std::span<const std::uint8_t> source, std::uint8_t rgb[3]) const
{
    if (m_transforms == nullptr) {
        return false;
    }
    const pdfl::ACTransform* transform = m_transforms->Get(m_transform);
    return transform != nullptr && pdfl::ACApplyTransform(*transform, source, std::span(rgb, 3), 1) == 0;
}

std::int32_t PDFColorCollector::FormulaRGB(std::span<const pdfl::ASFixed> c) const
{
    switch (m_family) {
    case kFamilyDeviceGray:
    case kFamilyCalGray: {
        const std::uint8_t v = ToByte(c[0]);
        return PackRGB(v, v, v);
    }
    case kFamilyDeviceRGB:
    case kFamilyCalRGB: return PackRGB(ToByte(c[0]), ToByte(c[1]), ToByte(c[2]));
    case kFamilyDeviceCMYK: {
        const auto channel = [&](pdfl::ASFixed ink) {
            // Each channel is 1 minus ink plus black, with the sum held to 1. For ink 0.25 and
            // black 0.5 the sum is 49152, and (16711680 - 12533760) / 65536 gives 63. Clamping ink
            // and black separately stops a negative ink from cancelling black.
            const std::int64_t sum = std::min<std::int64_t>(0x10000, static_cast<std::int64_t>(ClampUnit(ink)) + ClampUnit(c[3]));
            return static_cast<int>((0xFF0000 - sum * 255) / 65536);
        };
        return PackRGB(channel(c[0]), channel(c[1]), channel(c[2]));
    }
    case kFamilyLab:
        // Our library hands Lab components over as written: L 0..100, a and b in their ranges.
        return LabToRGB(c[0] / 65536, c[1] / 65536, c[2] / 65536);
    default: return -1;
    }
}

// Copies the input into a zero-filled array first, so missing components read as 0 and surplus
// ones are dropped. For device, Cal and Lab spaces the formula's result is stored first and
// replaced only if the engine succeeds, so these families always return true.
bool PDFColorCollector::ToRGB(std::span<const pdfl::ASFixed> components, std::int32_t* rgb)
{
    std::array<pdfl::ASFixed, kMaxComponents> c{};
    std::copy_n(components.begin(), std::min<std::size_t>(components.size(), c.size()), c.begin());
    switch (m_family) {
    case kFamilyDeviceGray:
    case kFamilyDeviceRGB:
    case kFamilyDeviceCMYK:
    case kFamilyCalGray:
    case kFamilyCalRGB:
    case kFamilyLab: {
        *rgb = FormulaRGB(c);
        if (m_family == kFamilyDeviceCMYK) {
            TakeManyPixelTransform();
        }
        if (m_transform != 0 && m_family != kFamilyDeviceGray && m_family != kFamilyDeviceRGB) {
            std::array<std::uint8_t, 4> source{};
            if (m_family == kFamilyLab) {
                // Scales Lab to the engine's 8-bit layout: L from 0..100 to 0..255, a and b moved
                // up by 128. L = 50 gives 127 and a = -20 gives 108. Fractions are dropped first
                // by the division by 65536.
                source = {static_cast<std::uint8_t>(std::clamp(c[0] / 65536 * 255 / 100, 0, 255)),
                          static_cast<std::uint8_t>(std::clamp(c[1] / 65536 + 128, 0, 255)),
                          static_cast<std::uint8_t>(std::clamp(c[2] / 65536 + 128, 0, 255)), 0};
            } else {
                for (int i = 0; i < m_componentCount && i < 4; ++i) source[static_cast<std::size_t>(i)] = ToByte(c[static_cast<std::size_t>(i)]);
            }
            std::uint8_t out[3];
            if (ApplyEngine(std::span(source.data(), static_cast<std::size_t>(m_componentCount)), out)) {
                *rgb = PackRGB(out[0], out[1], out[2]);
            }
        }
        return true;
    }
    case kFamilyICCBased: {
        if (m_transform != 0 && (m_componentCount == 1 || m_componentCount == 3 || m_componentCount == 4)) {
            std::array<std::uint8_t, 4> source{};
            for (int i = 0; i < m_componentCount; ++i) source[static_cast<std::size_t>(i)] = ToByte(c[static_cast<std::size_t>(i)]);
            std::uint8_t out[3];
            if (ApplyEngine(std::span(source.data(), static_cast<std::size_t>(m_componentCount)), out)) {
                *rgb = PackRGB(out[0], out[1], out[2]);
                return true;
            }
        }
        // The components go to the alternate space unchanged, so this relies on it taking the same
        // number in the same order.
        return m_base != nullptr && m_base->ToRGB(std::span(c.data(), static_cast<std::size_t>(m_componentCount)), rgb);
    }
    case kFamilyPattern: *rgb = kPatternGrey; return true;
    case kFamilyIndexed: {
        // The fraction is dropped, so 2.9 selects entry 2. An index beyond the table fails instead
        // of being moved to the nearest entry.
        const int index = c[0] / 65536;
        if (index < 0 || index >= m_entryCount) {
            return false;
        }
        const auto& entry = m_lookup[static_cast<std::size_t>(index)];
        *rgb = static_cast<std::int32_t>(static_cast<std::uint32_t>(entry[0]) | (static_cast<std::uint32_t>(entry[1]) << 8) |
                                         (static_cast<std::uint32_t>(entry[2]) << 16) | (static_cast<std::uint32_t>(entry[3]) << 24));
        return true;
    }
    case kFamilySeparation:
    case kFamilyDeviceN: return TintToRGB(std::span(c.data(), static_cast<std::size_t>(m_componentCount)), rgb);
    default: m_family = kFamilyNone; return false;
    }
}

// Runs the tint transform to get a colour in the base space and lets the base collector convert
// that. The number of outputs comes from the base, not from the function, and is checked against
// the array size before the function writes to it.
bool PDFColorCollector::TintToRGB(std::span<const pdfl::ASFixed> c, std::int32_t* rgb)
{
    if (m_base == nullptr) {
        return false;
    }
    const int outputs = m_base->GetComponentCount();
    if (outputs <= 0 || outputs > kMaxComponents) {
        return false;
    }
    std::array<float, kMaxComponents> in{};
    std::array<float, kMaxComponents> out{};
    for (std::size_t i = 0; i < c.size(); ++i) {
        in[i] = static_cast<float>(c[i]) / 65536.0f;
    }
    // The library's function call is tried first, and EvaluateFunction runs only if that reports
    // an error. The colour fails only when both do.
    if (pdfl::PDApplyFunction(m_tintTransform, std::span(in.data(), c.size()), std::span(out.data(), static_cast<std::size_t>(outputs))) != 0 &&
        !EvaluateFunction(m_tintTransform, in.data(), out.data(), outputs, true)) {
        return false;
    }
    std::array<pdfl::ASFixed, kMaxComponents> alternate{};
    for (int i = 0; i < outputs; ++i) {
        alternate[static_cast<std::size_t>(i)] = pdfl::ASFloatToFixed(out[static_cast<std::size_t>(i)]);
    }
    return m_base->ToRGB(std::span(alternate.data(), static_cast<std::size_t>(outputs)), rgb);
}

// Sets the space anew on each call, which discards the previous space and any many-pixel request.
// Use SetColorSpace once and then ToRGB to convert several colours of one space.
bool PDFColorCollector::ConvertColorSpec(const pdfl::PDEColorSpec& spec, std::int32_t* rgb, pdfl::ASAtom renderingIntent)
{
    if (!SetColorSpace(spec.space, renderingIntent)) {
        return false;
    }
    std::array<pdfl::ASFixed, kMaxComponents> c{};
    for (int i = 0; i < m_componentCount; ++i) {
        c[static_cast<std::size_t>(i)] = pdfl::PDEDeviceNColorsGetColorValue(spec.value, i);
    }
    return ToRGB(std::span(c.data(), static_cast<std::size_t>(m_componentCount)), rgb);
}

// Works in place on 8-byte entries: the first bytes hold one sample per component on entry, and
// the first four hold the packed colour afterwards. If a colour fails, the entries before it are
// already converted, so the buffer cannot be passed in again.
bool PDFColorCollector::ConvertSamples(std::span<std::uint8_t> entries, int count, int bitsPerComponent,
                                       const DecodePair* decode)
{
    if (count < 0 || static_cast<std::size_t>(count) * 8 > entries.size() || bitsPerComponent < 1 ||
        bitsPerComponent > 16 || m_componentCount > 8) {
        return false;
    }
    const double maxSample = static_cast<double>((1 << bitsPerComponent) - 1);
    for (int e = 0; e < count; ++e) {
        std::uint8_t* entry = &entries[static_cast<std::size_t>(e) * 8];
        std::array<pdfl::ASFixed, 8> c{};
        for (int i = 0; i < m_componentCount; ++i) {
            const DecodePair& range = decode != nullptr ? decode[i] : m_decode[static_cast<std::size_t>(i)];
            const double step = (static_cast<double>(range.maximum) - range.minimum) / maxSample;
            // Maps a sample linearly onto its range, which may run backwards. With 8 bits and a
            // range from 1 down to 0, sample 51 gives -13107 after truncation, and adding 65536
            // makes 52429, about 0.8.
            c[static_cast<std::size_t>(i)] = static_cast<pdfl::ASFixed>(std::trunc(entry[i] * step)) + range.minimum;
        }
        std::int32_t rgb = 0;
        if (!ToRGB(std::span(c.data(), static_cast<std::size_t>(m_componentCount)), &rgb)) {
            return false;
        }
        for (int k = 0; k < 4; ++k) {
            entry[k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(rgb) >> (8 * k));
        }
    }
    return true;
}
