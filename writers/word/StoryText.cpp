#include "writers/word/StoryText.h"

#include <new>

void StoryText::AppendHigh(std::uint8_t high)
{
    // The unit is the last of m_low; it is taken back when its high byte cannot be kept.
    const std::size_t index = m_low.size() - 1;
    try {
        if (!m_stretches.empty() && index - m_stretches.back().end <= kJoinGap) {
            Stretch& last = m_stretches.back();
            m_high.resize(m_high.size() + (index - last.end) + 1, 0);
            m_high.back() = high;
            last.end = index + 1;
        } else {
            m_stretches.push_back({index, index + 1});
            try {
                m_high.push_back(high);
            } catch (const std::bad_alloc&) {
                m_stretches.pop_back();
                throw;
            }
        }
    } catch (const std::bad_alloc&) {
        m_low.pop_back();
        throw;
    }
}

std::u16string StoryText::ToString() const
{
    std::u16string text;
    text.reserve(Size());
    ForEach([&](char16_t unit) { text.push_back(unit); });
    return text;
}

void StoryText::Clear() noexcept
{
    std::deque<std::uint8_t>().swap(m_low);
    std::vector<Stretch>().swap(m_stretches);
    std::deque<std::uint8_t>().swap(m_high);
}
