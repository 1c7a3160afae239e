#pragma once

// TextWidthMemo: what PDFTextRun::MeasureText found for a short text of one font in one
// size and style, kept by the font once nothing a width depends on changes any more (after
// Init). Most runs hold a glyph or a word, and the layout passes measure each of them many
// times over (column tests while blocks merge, line layout, paragraph building); runs of
// the same letter in the same size are measured alike besides. A width is a function of
// the font, the text, the size and six of the run's flags alone, so a run measured
// anew, or changed since, reads the memo by what it holds now: nothing in it can be
// stale.
//
// A table of slots (a slot holds one key, and a new key takes it over): a look-up is a hash
// and a compare of the key. The table grows with the letters a font is measured in, up to
// a bound, never with the document.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class TextWidthMemo {
public:
    // Longer texts are measured every time: they are few, and a key stays small.
    static constexpr std::size_t kMaxChars = 7;

    // The run's flags that a width reads.
    enum StyleBit : std::uint8_t {
        kStyleBold = 1,
        kStyleItalic = 2,
        kStyleSmallCaps = 4,
        kStyleSubscript = 8,
        kStyleSuperscript = 16,
        // Unmapped text is never blank, and a blank script run is measured unscaled.
        kStyleUnmapped = 32,
    };

    struct Entry {
        double width = 0;
        std::int32_t size = 0;
        std::uint8_t style = 0;
        std::uint8_t length = 0;
        std::int8_t measured = -1;  // -1: the slot is empty; else whether the text measured
        std::int8_t complete = -1;  // whether the face has every glyph; -1 when not asked
        std::array<char16_t, kMaxChars> chars{};

        // The slot holds the measure of text in size and style.
        bool Holds(std::u16string_view text, std::int32_t size_, std::uint8_t style_) const
        {
            return measured >= 0 && size == size_ && style == style_ && length == text.size() &&
                   std::equal(text.begin(), text.end(), chars.begin());
        }
        // Names the slot for text in size and style, not yet measured.
        void Take(std::u16string_view text, std::int32_t size_, std::uint8_t style_)
        {
            size = size_;
            style = style_;
            length = static_cast<std::uint8_t>(text.size());
            measured = 0;
            complete = -1;
            std::copy(text.begin(), text.end(), chars.begin());
        }
    };

    // Whether text is short enough to be kept.
    static bool Keeps(std::u16string_view text) { return text.size() <= kMaxChars; }

    // The slot text in size and style belongs in (text kept, see Keeps): it holds their
    // measure when Holds says so; otherwise the caller measures and fills it. A reference
    // stays good until the next call.
    Entry& Slot(std::u16string_view text, std::int32_t size, std::uint8_t style)
    {
        if (m_slots.empty()) {
            m_slots.resize(kFirstSlots);
        }
        const std::uint64_t h = Hash(text, size, style);
        Entry* e = &m_slots[SlotIndex(h)];
        if (!e->Holds(text, size, style) && ++m_misses > 2 * m_slots.size() && m_slots.size() < kMostSlots) {
            Grow();
            e = &m_slots[SlotIndex(h)];
        }
        return *e;
    }

    // Slots held now (for tests).
    std::size_t SlotCount() const { return m_slots.size(); }

private:
    // Most fonts of a document are measured in a few letters only (a symbol font, a
    // bold face for headings), and every reading of a document keeps its own fonts: the
    // table starts small and doubles while its misses come to twice its slots, up to
    // what a font's letters in its few sizes and styles fit. It is made on the first
    // measure, so a font that is never measured costs nothing.
    static constexpr std::size_t kFirstSlots = 16;
    static constexpr std::size_t kMostSlots = 256;

    static std::uint64_t Hash(std::u16string_view text, std::int32_t size, std::uint8_t style)
    {
        std::uint64_t h = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(size)) << 8) ^ style;
        for (char16_t c : text) {
            h = (h ^ c) * 0x100000001B3ull;
        }
        return h * 0x9E3779B97F4A7C15ull;
    }
    // The hash's top bits, as many as the table's size takes.
    std::size_t SlotIndex(std::uint64_t h) const { return static_cast<std::size_t>(h >> m_shift); }

    void Grow()
    {
        std::vector<Entry> old(m_slots.size() * 2);
        old.swap(m_slots);
        --m_shift;
        m_misses = 0;
        for (const Entry& e : old) {
            if (e.measured >= 0) {
                const std::u16string_view text(e.chars.data(), e.length);
                m_slots[SlotIndex(Hash(text, e.size, e.style))] = e;
            }
        }
    }

    std::vector<Entry> m_slots;
    std::size_t m_misses = 0;  // since the table last grew
    int m_shift = 64 - std::countr_zero(kFirstSlots);  // 64 less log2 of the slots
    static_assert(std::has_single_bit(kFirstSlots) && std::has_single_bit(kMostSlots));
};
