/*
 * Answers for a glyph's picture or matches from the base memo first, then from its own entries,
 * and draws what neither holds. Render has to run before Keep: it sizes the entry table, and Keep
 * takes matches only for a glyph whose picture is held here or in the base. Both charge one byte
 * count, and an item that would pass the limit is not stored.
 */
#include "pdfmodel/fonts/GlyphRenderMemo.h"

#include <algorithm>

GlyphRenderMemo::GlyphRenderMemo(int glyphCount, std::size_t maxBytes, std::shared_ptr<const GlyphRenderMemo> base)
    : m_glyphCount(static_cast<std::size_t>(std::max(glyphCount, 0))), m_maxBytes(maxBytes), m_base(std::move(base)) {}

const GlyphRenderMemo::Entry* GlyphRenderMemo::KeptEntry(int glyph) const {
    if (glyph < 0 || static_cast<std::size_t>(glyph) >= m_entries.size()) return nullptr;
    return m_entries[static_cast<std::size_t>(glyph)].get();
}

// A remembered picture sits in its own heap entry and stays valid as long as the memo holding it;
// an unremembered one lives in scratch and lasts only until the caller reuses that.
const fontprogram::GlyphBitmap* GlyphRenderMemo::Render(fontprogram::FontFace& face, int glyph,
                                                        std::optional<fontprogram::GlyphBitmap>& scratch) {
    if (m_entries.size() != m_glyphCount) m_entries.resize(m_glyphCount);  // most loads recognise nothing
    if (m_base)
        if (const Entry* entry = m_base->KeptEntry(glyph)) return entry->bitmap ? &*entry->bitmap : nullptr;
    const bool remembered = glyph >= 0 && static_cast<std::size_t>(glyph) < m_entries.size();
    if (remembered) {
        if (const Entry* entry = m_entries[static_cast<std::size_t>(glyph)].get())
            return entry->bitmap ? &*entry->bitmap : nullptr;
    }
    scratch = face.RenderMonochrome(glyph);
    // An undrawable glyph costs one Entry and is remembered as well, so FreeType is not asked for
    // it again.
    const std::size_t cost = sizeof(Entry) + (scratch ? scratch->bits.capacity() : 0);
    if (!remembered || m_bytes + cost > m_maxBytes) return scratch ? &*scratch : nullptr;
    auto entry = std::make_unique<Entry>();
    entry->bitmap = std::move(scratch);
    // Moving out of an optional leaves it engaged, so it is emptied explicitly.
    scratch.reset();
    m_bytes += cost;
    const Entry& kept = *(m_entries[static_cast<std::size_t>(glyph)] = std::move(entry));
    return kept.bitmap ? &*kept.bitmap : nullptr;
}

const std::vector<DatabaseMatch>* GlyphRenderMemo::Matches(int glyph, int fontKey) const {
    if (m_base)
        if (const std::vector<DatabaseMatch>* matches = m_base->Matches(glyph, fontKey)) return matches;
    const Entry* entry = KeptEntry(glyph);
    if (!entry) return nullptr;
    for (const auto& [key, matches] : entry->matches)
        if (key == fontKey) return &matches;
    return nullptr;
}

const std::vector<DatabaseMatch>* GlyphRenderMemo::Keep(int glyph, int fontKey, std::vector<DatabaseMatch>& matches) {
    if (glyph < 0 || static_cast<std::size_t>(glyph) >= m_entries.size()) return nullptr;
    std::unique_ptr<Entry>& slot = m_entries[static_cast<std::size_t>(glyph)];
    const bool pictureInBase = !slot && m_base && m_base->KeptEntry(glyph);
    if (!slot && !pictureInBase) return nullptr;  // a glyph whose picture is not kept is drawn again anyway
    std::size_t cost = sizeof(std::pair<int, std::vector<DatabaseMatch>>) + matches.size() * sizeof(DatabaseMatch);
    for (const DatabaseMatch& match : matches) cost += match.name.capacity();
    if (pictureInBase) cost += sizeof(Entry);
    if (m_bytes + cost > m_maxBytes) return nullptr;
    m_bytes += cost;
    // The bitmap of this entry stays empty; Render does not take that for an undrawable glyph
    // because it asks the base first.
    if (pictureInBase) slot = std::make_unique<Entry>();
    Entry* entry = slot.get();
    return &entry->matches.emplace_back(fontKey, std::move(matches)).second;
}
