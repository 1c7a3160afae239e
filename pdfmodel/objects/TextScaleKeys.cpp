/*
 * Interns matrix parts: a vector maps key to scale and a hash map maps the four values back to the
 * key, and both must grow and empty together.
 */
#include "pdfmodel/objects/TextScaleKeys.h"

TextScaleKeys::TextScaleKeys()
{
    Clear();
}

std::size_t TextScaleKeys::Hash::operator()(const Values& v) const noexcept
{
    std::uint64_t h = 0;
    for (const pdfl::ASFixed value : v) {
        // The unsigned cast keeps a negative value from sign-extending into the upper half.
        h = (h ^ static_cast<std::uint32_t>(value)) * 0x100000001B3ULL;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
}

std::int32_t TextScaleKeys::KeyOf(const TextMatrixScale& scale)
{
    const Values values{scale.a, scale.b, scale.c, scale.d};
    if (const auto found = m_keys.find(values); found != m_keys.end()) {
        return found->second;
    }
    // The key is the index the scale is about to take.
    const auto key = static_cast<std::int32_t>(m_scales.size());
    m_scales.push_back(scale);
    try {
        m_keys.emplace(values, key);
    } catch (...) {
        // Undoes the push so a failed insert leaves no scale without its map entry.
        m_scales.pop_back();
        throw;
    }
    return key;
}

TextMatrixScale TextScaleKeys::ScaleOf(std::int32_t key) const
{
    if (key < 0 || static_cast<std::size_t>(key) >= m_scales.size()) {
        return TextMatrixScale{};
    }
    return m_scales[static_cast<std::size_t>(key)];
}

void TextScaleKeys::Clear()
{
    m_scales.clear();
    m_keys.clear();
    // Takes key 0, as the vector is empty here.
    KeyOf(TextMatrixScale{});
}
