#pragma once

// PDFColorCollector converts colours given in any PDF colour space into 32-bit RGB
// (0x00BBGGRR): single colours of graphic states, shading, annotation and Type 3 glyph
// colours, and whole image sample rows, which become 24-bit DIBs.
//
// Device spaces convert by formula; calibrated, Lab and ICC spaces through the colour
// engine with transforms to sRGB cached in the document's PDFColorTransformCollection;
// Indexed spaces through a 256-entry table; Separation and DeviceN through their tint
// transform into the alternate space, evaluated by the library or, when the library
// fails, by EvaluateFunction. One collector is set up for one space at a time; the
// collector of a base or alternate space hangs below it (owned).
//
// Lives on the stack of one reader on the conversion thread. Every library call is
// guarded: an error makes the single colour "none" or the image conversion fail.

#include "platform/pdfl/ACColor.h"
#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDEColorSpace.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class PDFColorTransformCollection;
namespace pdfl {
struct PDEColorSpec;
}

enum ColorSpaceFamily : std::int32_t {
    kFamilyNone = 0,
    kFamilyDeviceGray = 1,
    kFamilyDeviceRGB = 2,
    kFamilyDeviceCMYK = 3,
    kFamilyCalGray = 4,
    kFamilyCalRGB = 5,
    kFamilyLab = 6,
    kFamilyICCBased = 7,
    kFamilyPattern = 8,
    kFamilyIndexed = 9,
    kFamilySeparation = 10,
    kFamilyDeviceN = 11,
};

struct ColorSpaceFamilyRow {
    const char* name;
    std::int32_t code;
    std::int32_t components;  // -1: given by the space (ICCBased N, DeviceN); 0: none
};

// The family row of a colour-space name, or null.
const ColorSpaceFamilyRow* LookupColorSpaceFamily(pdfl::ASAtom name);

// Rendering intent code of an intent name: AbsoluteColorimetric 3, Saturation 2,
// Perceptual 0, anything else 1 (RelativeColorimetric).
std::int32_t LookupRenderingIntent(pdfl::ASAtom name);

// A decode range in 16.16 (minimum, maximum) of one component.
struct DecodePair {
    pdfl::ASFixed minimum = 0;
    pdfl::ASFixed maximum = pdfl::kASFixedOne;
};

// A packed DIB: 40-byte BITMAPINFOHEADER, palette (grey for 8 bits), bottom-up rows of
// `stride` bytes, two spare zero bytes. Empty when the size is refused or memory runs out.
struct PackedDib {
    std::vector<std::uint8_t> bytes;
    int stride = 0;
    std::size_t pixelOffset = 0;  // where row 0 starts

    bool IsValid() const { return !bytes.empty(); }
    std::uint8_t* Row(int i) { return bytes.data() + pixelOffset + static_cast<std::size_t>(i) * stride; }
};

// Largest bitmap AllocateDib makes, in bytes of pixels.
inline constexpr std::size_t kMaxDibPixelBytes = std::size_t(512) << 20;

PackedDib AllocateDib(int width, int height, int bitsPerPixel);

// Our own evaluator of the exponential (2) and stitching (3) functions of a tint
// transform, used when the library fails; only in[0] is read. Other types go to the
// library unless noLibrary is set. Returns false when nothing was written.
bool EvaluateFunction(const pdfl::CosObj& function, const float* in, float* out, int outputCount, bool noLibrary);

// CIE L*a*b* (D65) to sRGB 0x00BBGGRR.
std::int32_t LabToRGB(double L, double a, double b);

class PDFColorCollector {
public:
    // Components a collector handles (the library's bound for DeviceN).
    static constexpr int kMaxComponents = pdfl::kMaxColorComponents;

    explicit PDFColorCollector(PDFColorTransformCollection* transforms);
    PDFColorCollector(const PDFColorCollector&) = delete;
    PDFColorCollector& operator=(const PDFColorCollector&) = delete;
    virtual ~PDFColorCollector();

    void Reset();
    [[nodiscard]] bool SetColorSpace(const pdfl::PDEColorSpace& space, pdfl::ASAtom renderingIntent);
    // DeviceGray (1), DeviceRGB (2) or DeviceCMYK (3); other codes: false.
    [[nodiscard]] bool SetDeviceFamily(int code);
    [[nodiscard]] bool SetDeviceFamilyByName(pdfl::ASAtom name);

    int GetComponentCount() const { return m_componentCount; }
    std::int32_t GetFamily() const { return m_family; }
    // The current transform's id in the document's cache (0 = none).
    std::int32_t GetTransform() const { return m_transform; }
    const DecodePair& GetDecode(int i) const { return m_decode[static_cast<std::size_t>(i)]; }

    // components: one 16.16 value per component of the space.
    [[nodiscard]] bool ToRGB(std::span<const pdfl::ASFixed> components, std::int32_t* rgb);
    [[nodiscard]] bool ConvertColorSpec(const pdfl::PDEColorSpec& spec, std::int32_t* rgb,
                                        pdfl::ASAtom renderingIntent);
    // Each of count 8-byte entries holds one byte per component; each is scaled through
    // the decode ranges (null: the space's own) and converted; the colour overwrites the
    // entry's first four bytes.
    [[nodiscard]] bool ConvertSamples(std::span<std::uint8_t> entries, int count, int bitsPerComponent,
                                      const DecodePair* decode);
    // From now on until the colour space is set again, the device CMYK colours of this
    // space (and of its base spaces) go through the transform made for many pixels.
    // ConvertImageRows asks for it for an image large enough to repay the transform's table.
    void UseManyPixelTransforms();
    static constexpr std::uint64_t kPixelsForManyPixelTransform = 65536;
    // Sample rows (one byte per component, two for 16 bits) to a 24-bit DIB; row i fills
    // bitmap row i in memory order. maskFlags (one byte per pixel, may be empty) paint
    // flagged pixels in maskColour. decode: one pair per component, null for the space's.
    PackedDib ConvertImageRows(std::span<const std::uint8_t> samples, std::span<const std::uint8_t> maskFlags,
                               std::int32_t maskColour, int width, int height, int bitsPerComponent,
                               const DecodePair* decode);

private:
    bool SetUpBase(const pdfl::PDEColorSpace& base);
    bool SetUpIndexed(const pdfl::PDEColorSpace& space);
    void SetUpEngineTransform(const pdfl::PDEColorSpace& space);
    std::int32_t MakeTransform(struct PDFColorTransform& key, const pdfl::ACProfile& profile,
                               std::uint32_t sourceFormat, pdfl::ACTransformUse use = pdfl::kACManyPixels);
    // The id of the device CMYK transform made for the use, made or shared when first
    // asked for; 0 when none can be made.
    std::int32_t DeviceCmykTransform(pdfl::ACTransformUse use);
    // After UseManyPixelTransforms, the device CMYK transform for many pixels replaces
    // the current one (once).
    void TakeManyPixelTransform();
    bool ApplyEngine(std::span<const std::uint8_t> source, std::uint8_t rgb[3]) const;
    std::int32_t FormulaRGB(std::span<const pdfl::ASFixed> c) const;
    bool TintToRGB(std::span<const pdfl::ASFixed> c, std::int32_t* rgb);

    std::int32_t m_family = kFamilyNone;
    // Only the first m_entryCount entries are meaningful (and ever read); left
    // uninitialised so that making a collector for one colour costs no 2 KB of stores.
    std::array<std::array<std::uint8_t, 8>, 256> m_lookup;
    int m_entryCount = 0;
    pdfl::CosObj m_tintTransform;
    int m_componentCount = 0;
    std::array<DecodePair, kMaxComponents> m_decode{};
    std::unique_ptr<PDFColorCollector> m_base;
    std::int32_t m_transform = 0;
    PDFColorTransformCollection* m_transforms = nullptr;
    std::int32_t m_intent = 1;
    bool m_manyPixels = false;  // UseManyPixelTransforms was called, not yet taken
};
