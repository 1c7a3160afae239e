/*
 * Packs names as null-terminated strings into shared character blocks, with one 32-bit reference
 * per glyph: block index above kOffsetBits, byte offset below. Assign sets the glyph count before
 * Set appends names. Renaming a glyph leaves its old bytes in place until the blocks are freed.
 */
#include "pdfmodel/fonts/GlyphNameTable.h"

#include <algorithm>
#include <stdexcept>

GlyphNameTable& GlyphNameTable::operator=(GlyphNameTable&& other) noexcept {
    if (this != &other) {
        m_names = std::exchange(other.m_names, {});
        m_blocks = std::exchange(other.m_blocks, {});
        m_free = std::exchange(other.m_free, nullptr);
        m_room = std::exchange(other.m_room, 0);
    }
    return *this;
}

void GlyphNameTable::Assign(std::size_t count) {
    Clear();
    m_names.assign(count, kUnnamed);
}

void GlyphNameTable::Clear() noexcept {
    m_names.clear();
    m_names.shrink_to_fit();
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_free = nullptr;
    m_room = 0;
}

void GlyphNameTable::Set(std::size_t glyph, std::string_view name) {
    if (glyph >= m_names.size()) return;
    const std::size_t bytes = name.size() + 1;
    if (bytes > m_room) {
        // Keeps block indexes below the one held in kUnnamed, so a stored reference cannot equal
        // that marker.
        if (m_blocks.size() >= (kUnnamed >> kOffsetBits)) throw std::length_error("too many glyph names");
        // A name too long for kBlockBytes gets a block of its own size.
        const std::size_t size = std::max(bytes, kBlockBytes);
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        m_free = m_blocks.back().get();
        m_room = size;
    }
    char* stored = std::copy(name.begin(), name.end(), m_free);
    *stored = '\0';
    const auto block = static_cast<std::uint32_t>(m_blocks.size() - 1);
    m_names[glyph] = (block << kOffsetBits) | static_cast<std::uint32_t>(m_free - m_blocks.back().get());
    m_free += bytes;
    m_room -= bytes;
}
