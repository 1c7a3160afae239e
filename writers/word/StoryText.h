#pragma once

// The UTF-16 text of a story, as the DOC writer keeps it until the document is written.
//
// Nearly every unit of a document's text lies below U+0100. Each unit's low byte is kept,
// and the high bytes only over the stretches of units that have them (a quotation mark
// here and there, or a passage in another script), so the text takes little more than a
// byte a unit instead of two. It grows to the document's length in blocks, never copied
// whole, and is held to the writer's close: the highest point of a long conversion.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class StoryText {
public:
    // Throws std::bad_alloc, the text then as it was.
    void Append(char16_t unit)
    {
        m_low.push_back(static_cast<std::uint8_t>(unit));
        const auto high = static_cast<std::uint8_t>(unit >> 8);
        if (high != 0)
            AppendHigh(high);
    }
    [[nodiscard]] std::size_t Size() const noexcept { return m_low.size(); }

    // Visits every unit in order (char16_t).
    template <class Visit>
    void ForEach(Visit&& visit) const
    {
        auto stretch = m_stretches.begin();
        auto high = m_high.begin();
        std::size_t index = 0;
        for (const std::uint8_t low : m_low) {
            std::uint8_t top = 0;
            if (stretch != m_stretches.end() && index >= stretch->start) {
                top = *high++;
                if (index + 1 == stretch->end)
                    ++stretch;
            }
            visit(static_cast<char16_t>(top << 8 | low));
            ++index;
        }
    }
    [[nodiscard]] std::u16string ToString() const;
    // Empties the text and gives back its memory.
    void Clear() noexcept;

private:
    // Units [start, end) have their high bytes in m_high, one after another in the order
    // of the stretches. Units of high byte 0 between two close ones join their stretch,
    // so that text in another script with spaces between its words stays one stretch.
    struct Stretch {
        std::size_t start = 0;
        std::size_t end = 0;
    };
    static constexpr std::size_t kJoinGap = 8;

    void AppendHigh(std::uint8_t high);

    std::deque<std::uint8_t> m_low;
    std::vector<Stretch> m_stretches;
    std::deque<std::uint8_t> m_high;
};
