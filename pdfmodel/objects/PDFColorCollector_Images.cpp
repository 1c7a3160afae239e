// Whole image sample rows to 24-bit bitmaps.

#include "pdfmodel/objects/PDFColorCollector.h"

#include "pdfmodel/objects/PDFColorTransformCollection.h"

#include <cmath>
#include <cstring>

// Works in three stages: check the sizes, prepare a scale for each component, then fill the bitmap
// row by row. Eight-bit device CMYK without a mask goes to the engine a row at a time. Other input
// is scaled pixel by pixel and sent through ToRGB, with the last colour reused where possible. Bad
// arguments, short buffers and failed conversions give an empty bitmap.
PackedDib PDFColorCollector::ConvertImageRows(std::span<const std::uint8_t> samples,
                                              std::span<const std::uint8_t> maskFlags, std::int32_t maskColour,
                                              int width, int height, int bitsPerComponent, const DecodePair* decode)
{
    const int comps = m_componentCount;
    // The component limit matters because the scale and colour arrays below hold kMaxComponents
    // entries.
    if (width <= 0 || height <= 0 || comps <= 0 || comps > kMaxComponents ||
        (bitsPerComponent != 1 && bitsPerComponent != 2 && bitsPerComponent != 4 && bitsPerComponent != 8 &&
         bitsPerComponent != 16)) {
        return {};
    }
    const std::size_t bytesPerSample = bitsPerComponent == 16 ? 2 : 1;
    // Both factors are widened first, since a product of two ints could overflow.
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // Rows are packed without padding, so 100 x 50 pixels of four 16-bit components need 5000 x 4
    // x 2 = 40000 bytes. A longer buffer is accepted.
    if (pixels * comps * bytesPerSample > samples.size() || (!maskFlags.empty() && maskFlags.size() < pixels)) {
        return {};
    }
    PackedDib dib = AllocateDib(width, height, 24);
    if (!dib.IsValid()) {
        return {};
    }

    // Per-component scale from a sample to a 16.16 component value.
    const double maxSample = std::ldexp(1.0, bitsPerComponent) - 1;
    // With 8 bits and the range 0 to 65536 the step is 65536 / 255, about 257.004, so sample 128
    // becomes 32896. An inverted range gives a negative step and starts at 65536, so the same
    // sample becomes 65536 - 32896 = 32640.
    std::array<double, kMaxComponents> step{};
    std::array<pdfl::ASFixed, kMaxComponents> minimum{};
    for (int i = 0; i < comps; ++i) {
        if (m_family == kFamilyIndexed) {
            // Samples are indices: the range 0 .. (2^bits - 1) x 65536 makes them whole numbers.
            step[static_cast<std::size_t>(i)] = 65536.0;
            // The caller's decode ranges are ignored for Indexed spaces: sample 5 becomes 5 x
            // 65536, which is 5.0 in 16.16.
            minimum[static_cast<std::size_t>(i)] = 0;
        } else {
            const DecodePair& range = decode != nullptr ? decode[i] : m_decode[static_cast<std::size_t>(i)];
            step[static_cast<std::size_t>(i)] = (static_cast<double>(range.maximum) - range.minimum) / maxSample;
            minimum[static_cast<std::size_t>(i)] = range.minimum;
        }
    }
    // Tells whether the sample bytes can go to the engine unscaled; a null decode counts as
    // default.
    const bool defaultDecode = decode == nullptr || [&] {
        for (int i = 0; i < comps; ++i) {
            if (decode[i].minimum != 0 || decode[i].maximum != pdfl::kASFixedOne) return false;
        }
        return true;
    }();
    // An image of 256 x 256 pixels just reaches the limit. This has to come before m_transform is
    // read below, because taking the many-pixel transform replaces that id.
    if (pixels >= kPixelsForManyPixelTransform) {
        UseManyPixelTransforms();
        if (m_family == kFamilyDeviceCMYK) {
            TakeManyPixelTransform();
        }
    }
    const pdfl::ACTransform* cmykTransform =
        (m_family == kFamilyDeviceCMYK && m_transform != 0 && m_transforms != nullptr) ? m_transforms->Get(m_transform) : nullptr;
    const bool fastCmyk = cmykTransform != nullptr && maskFlags.empty() && defaultDecode && bitsPerComponent == 8;

    const std::size_t rowSamples = static_cast<std::size_t>(width) * comps * bytesPerSample;
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* in = samples.data() + static_cast<std::size_t>(row) * rowSamples;
        std::uint8_t* out = dib.Row(row);
        // A non-zero result sends just this row to the pixel loop below, which writes each of its
        // pixels again, so a partly written row does no harm.
        if (fastCmyk && pdfl::ACApplyTransform(*cmykTransform, std::span(in, rowSamples),
                                               std::span(out, static_cast<std::size_t>(width) * 3),
                                               static_cast<std::size_t>(width)) == 0) {
            for (int x = 0; x < width; ++x) {
                std::swap(out[x * 3], out[x * 3 + 2]);  // RGB to the bitmap's BGR
            }
            continue;
        }
        std::array<pdfl::ASFixed, kMaxComponents> previous{};
        std::array<pdfl::ASFixed, kMaxComponents> c{};
        std::int32_t colour = 0;
        // Needed because `previous` starts as zeros: without the flag, a first pixel whose
        // components are all zero would match it and take the initial colour 0 without being
        // converted.
        bool havePrevious = false;
        // The samples of the pixel whose colour `colour` holds: a pixel with the same
        // samples (a run of one colour, most of a drawing) has that colour, without
        // scaling its samples again.
        const std::size_t pixelBytes = static_cast<std::size_t>(comps) * bytesPerSample;
        const std::uint8_t* previousSamples = nullptr;
        for (int x = 0; x < width; ++x) {
            std::int32_t pixel;
            const std::size_t pixelIndex = static_cast<std::size_t>(row) * width + x;
            const std::uint8_t* pixelSamples = in + static_cast<std::size_t>(x) * pixelBytes;
            // The mask is indexed over the whole image, not per row. A masked pixel leaves the
            // remembered samples alone, so a run of one colour carries on behind it.
            if (!maskFlags.empty() && maskFlags[pixelIndex] != 0) {
                pixel = maskColour;
            } else if (previousSamples != nullptr && [&] {
                           std::size_t i = 0;
                           while (i < pixelBytes && pixelSamples[i] == previousSamples[i]) ++i;
                           return i == pixelBytes;
                       }()) {
                pixel = colour;
            } else {
                for (int i = 0; i < comps; ++i) {
                    const std::size_t at = (static_cast<std::size_t>(x) * comps + i) * bytesPerSample;
                    // 16-bit samples have the high byte first: 0x12 0x34 reads as 0x1234, which is
                    // 4660.
                    const int sample = bytesPerSample == 2 ? (in[at] << 8) | in[at + 1] : in[at];
                    c[static_cast<std::size_t>(i)] =
                        static_cast<pdfl::ASFixed>(std::trunc(sample * step[static_cast<std::size_t>(i)])) +
                        minimum[static_cast<std::size_t>(i)];
                }
                // Different samples can still scale to equal values: with 16 bits and the range 0
                // to 32768, samples 2 and 3 both truncate to 1. This second test saves a ToRGB
                // call in such cases.
                if (!havePrevious || !std::equal(c.begin(), c.begin() + comps, previous.begin())) {
                    if (!ToRGB(std::span(c.data(), static_cast<std::size_t>(comps)), &colour)) {
                        return {};
                    }
                    previous = c;
                    havePrevious = true;
                }
                // Also set when ToRGB was skipped, since `colour` is right for these samples too.
                previousSamples = pixelSamples;
                pixel = colour;
            }
            // The colour is 0x00BBGGRR and the bitmap wants blue first, so 0x00102030 is written
            // as 10, 20, 30.
            out[x * 3] = static_cast<std::uint8_t>((pixel >> 16) & 0xFF);
            out[x * 3 + 1] = static_cast<std::uint8_t>((pixel >> 8) & 0xFF);
            out[x * 3 + 2] = static_cast<std::uint8_t>(pixel & 0xFF);
        }
    }
    return dib;
}
