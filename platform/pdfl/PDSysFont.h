#pragma once
// System fonts: the scalable fonts installed on the machine, as fontconfig lists them.
// The list is read once per process and then shared (read-only) by every thread.
// Attributes and platform data come as records with named fields.

#include "platform/pdfl/ASAtom.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pdfl {

namespace detail {
struct PDSysFontData;
}

class PDSysFont {
public:
    PDSysFont() = default;
    bool IsValid() const noexcept { return m_data != nullptr; }

private:
    friend struct detail::PDSysFontData;
    std::shared_ptr<const detail::PDSysFontData> m_data;
};

// Flag bits of PDSysFontAttrs::flags.
inline constexpr std::uint32_t kPDSysFontEmbeddable = 0x1;  // the program may be embedded
inline constexpr std::uint32_t kPDSysFontSubsettable = 0x2;  // and embedded as a subset

// Font kinds of PDSysFontAttrs::fontType.
inline constexpr std::int32_t kPDSysFontTrueType = 0;  // TrueType outlines (also in OpenType)
inline constexpr std::int32_t kPDSysFontCFF = 1;       // OpenType with CFF outlines
inline constexpr std::int32_t kPDSysFontType1 = 2;     // PostScript Type 1 file

struct PDSysFontAttrs {
    ASAtom name = ASAtomNull;      // PostScript name
    std::string postScriptName;
    std::string familyName;
    std::string styleName;
    std::string fullName;
    std::string filePath;          // UTF-8 path of the font file
    std::int32_t faceIndex = 0;    // face within a collection
    std::int32_t weight = 400;     // 100 .. 1000
    std::int32_t widthClass = 5;   // 1 ultra-condensed .. 9 ultra-expanded
    bool italic = false;
    bool fixedPitch = false;
    std::int32_t fontType = kPDSysFontTrueType;
    // 0 when the font can stand for a GDI-style logical font with its platform data
    // (TrueType and OpenType); 1 when it is only usable through its file (Type 1).
    std::int32_t fileRequirement = 0;
    std::uint32_t flags = 0;
};

// The LOGFONT-like description of a font, for matching by face name, weight and slant.
struct PDSysFontPlatformData {
    std::u16string faceName;  // the family name
    std::int32_t weight = 400;
    bool italic = false;
    bool fixedPitch = false;
};

// Calls proc for every system font in a stable order (family, then style); proc
// returns false to stop. Returns false when stopped. Exceptions from proc pass through.
bool PDEnumSysFonts(const std::function<bool(const PDSysFont&)>& proc);
void PDSysFontGetAttrs(const PDSysFont& font, PDSysFontAttrs& attrs);
// Null for fonts without platform data (fileRequirement not 0).
std::shared_ptr<const PDSysFontPlatformData> PDSysFontAcquirePlatformData(const PDSysFont& font);
inline void PDSysFontReleasePlatformData(std::shared_ptr<const PDSysFontPlatformData>& data) noexcept {
    data.reset();
}

}  // namespace pdfl
