/*
 * Tells glyphs without an outline by comparing neighbouring 'loca' offsets, and keeps one FreeType
 * advance for the glyphs that share metrics, scale and load flags. The constructor copies the
 * tables once; when a check fails it leaves the offsets empty, so IsEmpty is false for every glyph
 * and Metrics is not reached. AdvanceIfEmpty joins the two: it asks IsEmpty first, then looks up
 * the cache, and loads a glyph only on a miss.
 */
#include "platform/fontprogram/internal/EmptyTrueTypeGlyphs.h"

#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

namespace fontprogram {

namespace {

// A null buffer makes the first call report just the length; the second call fills the bytes. A
// missing, zero-length or failing table gives an empty vector.
std::vector<std::uint8_t> LoadTable(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0 || length == 0) return {};
    std::vector<std::uint8_t> bytes(length);
    if (FT_Load_Sfnt_Table(face, tag, 0, bytes.data(), &length) != 0) return {};
    bytes.resize(length);
    return bytes;
}

// Most significant byte first: 0x01 0x2C gives 1 * 256 + 44 = 300. The caller must ensure that the
// bytes exist.
std::uint32_t ReadBig(const std::uint8_t* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
    return value;
}

}  // namespace

EmptyTrueTypeGlyphs::EmptyTrueTypeGlyphs(FT_Face face) {
    // A face with bitmap strikes may draw a glyph of no outline from a strike.
    if (!FT_IS_SFNT(face) || FT_HAS_MULTIPLE_MASTERS(face) || FT_HAS_FIXED_SIZES(face) || face->num_glyphs <= 0) return;
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    if (!head || !hhea || hhea->number_Of_HMetrics == 0) return;
    const std::vector<std::uint8_t> loca = LoadTable(face, TTAG_loca);
    FT_ULong glyfLength = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_glyf, 0, nullptr, &glyfLength) != 0) return;
    m_hmtx = LoadTable(face, TTAG_hmtx);
    const auto glyphs = static_cast<std::size_t>(face->num_glyphs);
    const int entry = head->Index_To_Loc_Format == 0 ? 2 : 4;
    m_longMetrics = hhea->number_Of_HMetrics;
    const std::size_t longBytes = 4 * static_cast<std::size_t>(m_longMetrics);
    // For 10 glyphs with 4 long metrics, short 'loca' needs 11 * 2 = 22 bytes and 'hmtx' 4 * 4 + 6
    // * 2 = 28. Metrics reads without bounds checks and relies on this.
    if (loca.size() < (glyphs + 1) * entry || m_hmtx.size() < longBytes ||
        m_hmtx.size() < longBytes + 2 * (glyphs > static_cast<std::size_t>(m_longMetrics) ? glyphs - m_longMetrics : 0))
        return;
    m_offsets.resize(glyphs + 1);
    for (std::size_t g = 0; g <= glyphs; ++g) {
        const std::uint32_t value = ReadBig(loca.data() + g * entry, entry);
        // The short format stores half the byte offset: 50 stands for byte 100.
        m_offsets[g] = entry == 2 ? value * 2 : value;
        if (m_offsets[g] > glyfLength) {
            m_offsets.clear();  // offsets past the table: FreeType's own checks decide
            return;
        }
    }
}

bool EmptyTrueTypeGlyphs::IsEmpty(int glyph) const {
    return glyph >= 0 && static_cast<std::size_t>(glyph) + 1 < m_offsets.size() &&
           m_offsets[static_cast<std::size_t>(glyph)] == m_offsets[static_cast<std::size_t>(glyph) + 1];
}

// Glyphs past the long records share the last advance and have only a bearing of their own. With 4
// long records, glyph 6 takes its advance at byte 12 and its bearing at 16 + 2 * 2 = 20. Call it
// only for a glyph that IsEmpty accepted.
std::pair<int, int> EmptyTrueTypeGlyphs::Metrics(int glyph) const {
    const auto g = static_cast<std::size_t>(glyph);
    const auto longs = static_cast<std::size_t>(m_longMetrics);
    const std::size_t last = g < longs ? g : longs - 1;
    const int advance = static_cast<int>(ReadBig(m_hmtx.data() + 4 * last, 2));
    const std::uint8_t* bearing = g < longs ? m_hmtx.data() + 4 * g + 2 : m_hmtx.data() + 4 * longs + 2 * (g - longs);
    return {advance, static_cast<std::int16_t>(ReadBig(bearing, 2))};
}

std::optional<long> EmptyTrueTypeGlyphs::AdvanceIfEmpty(FT_Face face, int glyph, FT_Int32 loadFlags) {
    if (!IsEmpty(glyph) || !face->size) return std::nullopt;
    const auto [width, bearing] = Metrics(glyph);
    // The scale is part of the key, so a change of the face's size needs no clearing of the cache.
    const auto key = std::make_tuple(width, bearing, face->size->metrics.x_scale, loadFlags);
    if (const auto kept = m_advances.find(key); kept != m_advances.end()) return kept->second;
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), loadFlags) != 0) return std::nullopt;
    const FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points != 0) return std::nullopt;
    m_advances.emplace(key, slot->advance.x);
    return slot->advance.x;
}

}  // namespace fontprogram
