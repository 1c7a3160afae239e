/*
 * Keeps the characters and their fonts in two parallel arrays, which Append lengthens together so
 * that index i means the same character in both. FontRuns condenses the fonts to the positions
 * where they change. Save writes the characters and then those runs, and Load replays each run
 * through Append to rebuild both arrays.
 */
#include "writers/excel/ExcelWorksheetRichTextString.h"

#include "writers/excel/ExcelScratchBytes.h"

#include <algorithm>

bool ExcelWorksheetRichTextString::Append(std::u16string_view text, std::uint16_t fontIndex)
{
    if (m_text.size() + text.size() > kMaxLength)
        return false;
    m_text.append(text);
    m_fonts.insert(m_fonts.end(), text.size(), fontIndex);
    return true;
}

bool ExcelWorksheetRichTextString::NeedsTwoBytes() const noexcept
{
    return std::any_of(m_text.begin(), m_text.end(), [](char16_t c) { return c > 0xFF; });
}

bool ExcelWorksheetRichTextString::TryParseNumber(std::uint16_t& firstFont, std::u16string& formatCode,
                                                  double& value, const NumberSeparators& locale) const
{
    const auto number = RecognizeNumber(m_text, locale);
    if (!number)
        return false;
    // The outputs are written only on success; on false the caller's values stay as they were.
    firstFont = GetFirstFont();
    formatCode = number->formatCode;
    value = number->value;
    return true;
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> ExcelWorksheetRichTextString::FontRuns() const
{
    std::vector<std::pair<std::uint16_t, std::uint16_t>> runs;
    // Fonts 5, 5, 7 give (0, 5) and (2, 7); an empty string gives no runs. Positions fit 16 bits
    // because of kMaxLength.
    for (std::size_t i = 0; i < m_fonts.size(); ++i)
        if (i == 0 || m_fonts[i] != m_fonts[i - 1])
            runs.emplace_back(static_cast<std::uint16_t>(i), m_fonts[i]);
    return runs;
}

void ExcelWorksheetRichTextString::Save(std::vector<std::uint8_t>& out) const
{
    excelscratch::PutAll(out, std::span<const char16_t>(m_text));
    std::vector<std::uint16_t> runs;  // position, font, position, font...
    for (const auto& [position, font] : FontRuns()) {
        runs.push_back(position);
        runs.push_back(font);
    }
    excelscratch::PutAll(out, std::span<const std::uint16_t>(runs));
}

ExcelWorksheetRichTextString ExcelWorksheetRichTextString::Load(std::span<const std::uint8_t>& bytes)
{
    const auto text = excelscratch::TakeAll<char16_t>(bytes);
    const auto runs = excelscratch::TakeAll<std::uint16_t>(bytes);
    ExcelWorksheetRichTextString string;
    for (std::size_t i = 0; i + 1 < runs.size(); i += 2) {
        const std::size_t from = runs[i];
        // A run lasts until the next one's position, the last until the text's end: 0, 5, 2, 7
        // over three characters gives [0, 2) font 5 and [2, 3) font 7.
        const std::size_t to = i + 2 < runs.size() ? runs[i + 2] : text.size();
        // Without this check, to - from could wrap to a huge length.
        if (from > to || to > text.size())
            throw std::runtime_error("the scratch file's string is damaged");
        string.Append(std::u16string_view(text.data() + from, to - from), runs[i + 1]);
    }
    return string;
}
