#pragma once

// One flag per character code, packed 64 to a word. A composite font has 65,536 codes,
// and the readings of one file compare whole sets of them each time they look for a
// program another reading shares: std::vector<bool> compared them one bit at a time
// (some 650,000 instructions a comparison), words compare 64 at once.

#include <cstddef>
#include <cstdint>
#include <vector>

class CodeFlags {
public:
    CodeFlags() = default;
    // count flags, all clear.
    explicit CodeFlags(std::size_t count) { Resize(count); }

    std::size_t Size() const noexcept { return m_size; }
    bool Empty() const noexcept { return m_size == 0; }
    void Clear() noexcept
    {
        m_words.clear();
        m_size = 0;
    }
    // Flags added are clear; the flags past a smaller count are dropped.
    void Resize(std::size_t count)
    {
        m_words.resize((count + 63) / 64, 0);
        m_size = count;
        // The bits past the last flag stay clear, so that equal flags are equal words.
        if (const std::size_t used = count % 64; used != 0)
            m_words.back() &= ~std::uint64_t{0} >> (64 - used);
    }
    // i < Size().
    bool operator[](std::size_t i) const noexcept { return (m_words[i / 64] >> (i % 64) & 1) != 0; }
    void Set(std::size_t i, bool value) noexcept
    {
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (value)
            m_words[i / 64] |= bit;
        else
            m_words[i / 64] &= ~bit;
    }
    bool Any() const noexcept
    {
        for (const std::uint64_t word : m_words)
            if (word != 0)
                return true;
        return false;
    }

    bool operator==(const CodeFlags&) const = default;

private:
    std::vector<std::uint64_t> m_words;
    std::size_t m_size = 0;
};
