#pragma once

// What the content interpreter needs of a font: how to split a string into character
// codes, each code's advance width and the font's vertical extent. Only platform/pdfl
// sources use it.

#include "platform/pdfl/CMap.h"
#include "platform/pdfl/internal/QpdfBridge.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pdfl::detail {

class TextFont {
public:
    // Never raises: unreadable parts fall back to defaults (1-byte codes, width 0 or the
    // missing width).
    static std::shared_ptr<const TextFont> Load(QPDFObjectHandle fontDict) noexcept;

    CharCode NextCode(std::span<const uint8_t> bytes) const;
    // Horizontal advance (vertical fonts: vertical advance) in 1/1000 text space unit.
    double Width(CharCode code) const;
    bool IsComposite() const noexcept { return m_composite; }
    bool IsVertical() const noexcept { return m_vertical; }
    int32_t Ascent() const noexcept { return m_ascent; }
    int32_t Descent() const noexcept { return m_descent; }

private:
    void LoadSimple(QPDFObjectHandle font);
    void LoadComposite(QPDFObjectHandle font);
    void LoadDescriptor(QPDFObjectHandle descriptor);

    bool m_composite = false;
    bool m_vertical = false;
    std::shared_ptr<const CMap> m_cmap;
    std::array<float, 256> m_widths{};
    struct CidWidth {
        uint32_t first;
        uint32_t last;
        float width;
    };
    std::vector<CidWidth> m_cidWidths;  // sorted by first
    float m_defaultWidth = 1000;
    int32_t m_ascent = 800;
    int32_t m_descent = -200;
};

}  // namespace pdfl::detail
