#pragma once

// The text of one worksheet cell or text box with its formatting: UTF-16 units, each
// with the index of its font in the workbook's font table. Holds fewer than 65536
// characters.

#include "writers/excel/ExcelNumberRecognition.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ExcelWorksheetRichTextString {
public:
    static constexpr std::size_t kMaxLength = 65535;

    // Appends every character with that font; false (nothing appended) when the text
    // would reach 65536 characters.
    bool Append(std::u16string_view text, std::uint16_t fontIndex);

    [[nodiscard]] std::size_t GetLength() const noexcept { return m_text.size(); }
    [[nodiscard]] std::uint16_t GetFirstFont() const noexcept { return m_fonts.empty() ? 0 : m_fonts.front(); }
    [[nodiscard]] const std::u16string& Text() const noexcept { return m_text; }
    [[nodiscard]] const std::vector<std::uint16_t>& Fonts() const noexcept { return m_fonts; }
    // True when any character needs two bytes in a BIFF8 string.
    [[nodiscard]] bool NeedsTwoBytes() const noexcept;

    // Same characters with the same fonts.
    [[nodiscard]] bool Equals(const ExcelWorksheetRichTextString& other) const noexcept
    {
        return m_text == other.m_text && m_fonts == other.m_fonts;
    }

    // The number the text shows (1 to 255 characters), with its format code and the
    // font of the first character; false when it is no number.
    [[nodiscard]] bool TryParseNumber(std::uint16_t& firstFont, std::u16string& formatCode, double& value,
                                      const NumberSeparators& locale) const;

    // (position, font) at every position whose font differs from the one before, the
    // first at 0.
    [[nodiscard]] std::vector<std::pair<std::uint16_t, std::uint16_t>> FontRuns() const;

    // The string as bytes for a scratch file (characters and font runs: equal strings
    // give equal bytes), and back: Load takes a saved string from the front of bytes.
    void Save(std::vector<std::uint8_t>& out) const;
    [[nodiscard]] static ExcelWorksheetRichTextString Load(std::span<const std::uint8_t>& bytes);

private:
    std::u16string m_text;
    std::vector<std::uint16_t> m_fonts;
};
