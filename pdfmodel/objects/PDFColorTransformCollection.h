#pragma once

// PDFColorTransformCollection: the document's cache of colour-engine transforms to sRGB.
// Colour collectors look transforms up by kind, rendering intent and key, and append the
// ones they make; entries are never removed while the document is open, and the
// collection releases every transform when it is destroyed. A transform is known to the
// rest of the page model by its id (1-based position; 0 = none), which graphic states
// keep as their colour-transform id. Owned by the document; conversion thread only.

#include "platform/pdfl/ACColor.h"

#include <array>
#include <cstdint>
#include <vector>

struct PDFColorTransform {
    std::int32_t kind = 0;    // colour-space family: 3 DeviceCMYK, 4 CalGray, 5 CalRGB, 6 Lab, 7 ICCBased
    std::int32_t intent = 0;  // rendering intent 0-3
    // CalGray: white point, black point, gamma; CalRGB: white point, black point, three
    // gammas, nine matrix values; Lab: white point, black point (the rest zero).
    std::array<double, 18> parameters{};
    std::array<std::int32_t, 4> labRange{};  // integer parts of a min, a max, b min, b max
    std::int32_t objectId = 0;               // ICCBased: the profile stream's object number
    // ICCBased: the SHA-256 digest of the profile's bytes and the pixel format read
    // through it (FindProfile); an all-zero digest matches nothing.
    std::array<std::uint8_t, 32> profileDigest{};
    std::uint32_t profileFormat = 0;
    pdfl::ACTransform transform;

    bool SameKey(const PDFColorTransform& other) const
    {
        return kind == other.kind && intent == other.intent && parameters == other.parameters &&
               labRange == other.labRange && objectId == other.objectId;
    }
};

class PDFColorTransformCollection {
public:
    // A hostile file could name a new profile on every object; past this many entries no
    // more transforms are made and colours fall back to the formulas.
    static constexpr size_t kMaxEntries = 1024;

    PDFColorTransformCollection() = default;
    PDFColorTransformCollection(const PDFColorTransformCollection&) = delete;
    PDFColorTransformCollection& operator=(const PDFColorTransformCollection&) = delete;
    ~PDFColorTransformCollection();

    // The id of the entry with the same key, 0 when none.
    std::int32_t Find(const PDFColorTransform& key) const;
    // The id of an ICCBased entry made from a profile of the same digest for the same
    // intent and pixel format (a producer may embed one profile in several streams; the
    // engine makes the same transform of each), 0 when none.
    std::int32_t FindProfile(const PDFColorTransform& key) const;
    // Appends entry and returns its id; 0 (nothing kept) when the cache is full.
    std::int32_t Append(PDFColorTransform entry);
    // The transform of an id, or null for 0 and unknown ids.
    const pdfl::ACTransform* Get(std::int32_t id) const;
    size_t GetCount() const { return m_entries.size(); }

private:
    std::vector<PDFColorTransform> m_entries;
};
