/*
 * Opens font programs with FreeType and answers questions about one face by copying the results
 * into plain values. OpenMemory, OpenFile and OpenOwned put the bytes inside Impl, OpenBorrowed
 * leaves them with the caller, and all meet in OpenImpl, which creates the face. The queries share
 * that one FT_Face: a glyph load overwrites its single glyph slot, and walking the character maps
 * moves its selected map, so even const methods touch common state and must not run at the same
 * time. SetCharSize matters to RenderMonochrome, while the unscaled queries ignore it.
 */
#include "platform/fontprogram/FontFace.h"

#include "platform/fontprogram/internal/EmptyTrueTypeGlyphs.h"
#include "platform/fontprogram/internal/FreeTypeHandles.h"

#include FT_FONT_FORMATS_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TYPE1_TABLES_H

#include <algorithm>
#include <fstream>

namespace fontprogram {

namespace {

// Larger SFNT tables are not copied: no table the font layer reads comes near this.
constexpr FT_ULong kMaxTableBytes = 1u << 20;
// Font files bigger than this are not read into memory.
constexpr std::uintmax_t kMaxFontFileBytes = 64u << 20;

std::string SafeString(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

// Members are destroyed in reverse order, so the face is closed before the bytes it reads are
// freed. Keep data declared above face.
struct FontFace::Impl {
    std::vector<uint8_t> data;  // must outlive face; empty when the bytes are borrowed
    FaceHandle face;
    std::optional<EmptyTrueTypeGlyphs> emptyGlyphs;  // made at the first RenderMonochrome
};

FontFace::FontFace(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defaulted here because unique_ptr needs the complete Impl to delete it. A moved-from face has a
// null m_impl, so it may only be destroyed or assigned to.
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;
FontFace::~FontFace() = default;

FontFace FontFace::OpenMemory(FontLibrary& library, std::span<const uint8_t> data, long faceIndex) {
    return OpenOwned(library, std::vector<uint8_t>(data.begin(), data.end()), faceIndex);
}

FontFace FontFace::OpenOwned(FontLibrary& library, std::vector<uint8_t> data, long faceIndex) {
    auto impl = std::make_unique<Impl>();
    impl->data = std::move(data);
    // Moving the unique_ptr leaves Impl and its vector where they are on the heap, so the span
    // stays valid. Reading impl->data inside the call below could come after impl was moved from,
    // as the order of arguments is unspecified.
    const std::span<const uint8_t> bytes = impl->data;  // before impl moves
    return OpenImpl(library, std::move(impl), bytes, faceIndex);
}

FontFace FontFace::OpenBorrowed(FontLibrary& library, std::span<const uint8_t> data, long faceIndex) {
    return OpenImpl(library, std::make_unique<Impl>(), data, faceIndex);
}

FontFace FontFace::OpenImpl(FontLibrary& library, std::unique_ptr<Impl> impl, std::span<const uint8_t> data,
                            long faceIndex) {
    if (data.empty()) throw FontProgramError(FT_Err_Invalid_Stream_Operation, "empty font program");
    FT_Face face = nullptr;
    // FreeType reads this memory in place for as long as the face is open. A negative index would
    // only ask it for the number of faces, so -1 is raised to 0 and opens the first face.
    CheckFreeType(FT_New_Memory_Face(library.GetImpl().library.get(), data.data(), static_cast<FT_Long>(data.size()),
                                     std::max(0L, faceIndex), &face),
                  "opening a font program");
    impl->face.reset(face);
    return FontFace(std::move(impl));
}

FontFace FontFace::OpenFile(FontLibrary& library, const std::filesystem::path& path, long faceIndex) {
    std::error_code error;
    // The size is checked before memory is allocated for it. The limit is 67,108,864 bytes, and a
    // file of exactly that size is still read.
    auto size = std::filesystem::file_size(path, error);
    if (error || size == 0 || size > kMaxFontFileBytes)
        throw FontProgramError(FT_Err_Cannot_Open_Resource, "reading font file " + path.string());
    std::vector<uint8_t> bytes(size);
    std::ifstream in(path, std::ios::binary);
    // A read that ends early puts the stream in a failed state, so a file that shrank after it was
    // measured throws instead of being opened with zeros at its end.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        throw FontProgramError(FT_Err_Cannot_Open_Resource, "reading font file " + path.string());
    return OpenOwned(library, std::move(bytes), faceIndex);
}

long FontFace::FaceCount() const { return m_impl->face->num_faces; }

std::string FontFace::FormatName() const { return SafeString(FT_Get_Font_Format(m_impl->face.get())); }

// A reported count of 70,000 becomes 65,536 and a negative one becomes 0. The glyph queries test
// their argument against this value, so glyphs past the limit are refused too.
int FontFace::GlyphCount() const {
    return static_cast<int>(std::clamp<FT_Long>(m_impl->face->num_glyphs, 0, kMaxGlyphs));
}

int FontFace::UnitsPerEm() const { return m_impl->face->units_per_EM; }
int FontFace::Ascender() const { return m_impl->face->ascender; }
int FontFace::Descender() const { return m_impl->face->descender; }
int FontFace::Height() const { return m_impl->face->height; }

std::array<long, 4> FontFace::BBox() const {
    const FT_BBox& box = m_impl->face->bbox;
    return {box.xMin, box.yMin, box.xMax, box.yMax};
}

std::string FontFace::FamilyName() const { return SafeString(m_impl->face->family_name); }
std::string FontFace::StyleName() const { return SafeString(m_impl->face->style_name); }
std::string FontFace::PostScriptName() const { return SafeString(FT_Get_Postscript_Name(m_impl->face.get())); }
bool FontFace::IsScalable() const { return FT_IS_SCALABLE(m_impl->face.get()); }
bool FontFace::IsSfnt() const { return FT_IS_SFNT(m_impl->face.get()); }
bool FontFace::HasGlyphNames() const { return FT_HAS_GLYPH_NAMES(m_impl->face.get()); }
bool FontFace::IsFixedWidth() const { return FT_IS_FIXED_WIDTH(m_impl->face.get()); }

std::optional<PsFontInfo> FontFace::GetPsFontInfo() const {
    PS_FontInfoRec info{};
    // A nonzero result is the normal answer for a face without PostScript font information, such
    // as a TrueType one. The strings belong to the face and may be null, hence the copies through
    // SafeString.
    if (FT_Get_PS_Font_Info(m_impl->face.get(), &info) != 0) return std::nullopt;
    PsFontInfo out;
    out.fullName = SafeString(info.full_name);
    out.familyName = SafeString(info.family_name);
    out.weight = SafeString(info.weight);
    out.italicAngle = static_cast<int32_t>(info.italic_angle);
    out.fixedPitch = info.is_fixed_pitch != 0;
    return out;
}

std::optional<Os2Info> FontFace::GetOs2() const {
    if (!IsSfnt()) return std::nullopt;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(m_impl->face.get(), FT_SFNT_OS2));
    // FreeType sets version 0xFFFF when the face has no OS/2 table, so a non-null pointer alone
    // does not prove that there is one.
    if (!os2 || os2->version == 0xFFFF) return std::nullopt;
    Os2Info out;
    out.version = os2->version;
    out.averageCharWidth = os2->xAvgCharWidth;
    out.weightClass = os2->usWeightClass;
    out.widthClass = os2->usWidthClass;
    out.subscriptXSize = os2->ySubscriptXSize;
    out.superscriptXSize = os2->ySuperscriptXSize;
    std::copy(std::begin(os2->panose), std::end(os2->panose), out.panose.begin());
    // FT_ULong can be 64 bits wide, but the table stores these as 32-bit fields, so the casts lose
    // nothing.
    out.unicodeRange = {static_cast<uint32_t>(os2->ulUnicodeRange1), static_cast<uint32_t>(os2->ulUnicodeRange2),
                        static_cast<uint32_t>(os2->ulUnicodeRange3), static_cast<uint32_t>(os2->ulUnicodeRange4)};
    out.codePageRange = {static_cast<uint32_t>(os2->ulCodePageRange1), static_cast<uint32_t>(os2->ulCodePageRange2)};
    out.typoAscender = os2->sTypoAscender;
    out.typoDescender = os2->sTypoDescender;
    out.winAscent = os2->usWinAscent;
    out.winDescent = os2->usWinDescent;
    // Older tables end before these two fields, so they keep their default of 0, which a caller
    // can tell from a real 0 only by looking at version.
    if (os2->version >= 2) {
        out.xHeight = os2->sxHeight;
        out.capHeight = os2->sCapHeight;
    }
    return out;
}

std::optional<int32_t> FontFace::GetPostItalicAngle() const {
    if (!IsSfnt()) return std::nullopt;
    auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(m_impl->face.get(), FT_SFNT_POST));
    if (!post) return std::nullopt;
    // The angle is 16.16 fixed point: a slant of -12 degrees is stored as -12 * 65536 = -786432.
    return static_cast<int32_t>(post->italicAngle);
}

std::vector<uint8_t> FontFace::LoadSfntTable(std::string_view tag) const {
    // Tags have exactly four characters, padded with spaces where needed: "cvt " is accepted,
    // "cvt" gives an empty result.
    if (!IsSfnt() || tag.size() != 4) return {};
    FT_ULong sfntTag = FT_MAKE_TAG(tag[0], tag[1], tag[2], tag[3]);
    FT_ULong length = 0;
    // With a null buffer and a length of 0 FreeType only reports the table's size, so the size is
    // checked before anything is allocated. A table of exactly 1,048,576 bytes still passes.
    if (FT_Load_Sfnt_Table(m_impl->face.get(), sfntTag, 0, nullptr, &length) != 0 || length == 0 ||
        length > kMaxTableBytes)
        return {};
    std::vector<uint8_t> bytes(length);
    if (FT_Load_Sfnt_Table(m_impl->face.get(), sfntTag, 0, bytes.data(), &length) != 0) return {};
    bytes.resize(length);
    return bytes;
}

std::vector<NameEntry> FontFace::GetNameEntries() const {
    std::vector<NameEntry> entries;
    if (!IsSfnt()) return entries;
    FT_UInt count = std::min<FT_UInt>(FT_Get_Sfnt_Name_Count(m_impl->face.get()), 4096);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name{};
        // An unreadable entry is skipped, so positions in the result need not match FreeType's
        // name indexes.
        if (FT_Get_Sfnt_Name(m_impl->face.get(), i, &name) != 0) continue;
        NameEntry entry;
        entry.platformId = name.platform_id;
        entry.encodingId = name.encoding_id;
        entry.languageId = name.language_id;
        entry.nameId = name.name_id;
        // The string has no terminator and may hold zero bytes, as UTF-16 names do, so its length
        // is passed along.
        entry.bytes.assign(reinterpret_cast<const char*>(name.string), name.string_len);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<CharMapInfo> FontFace::GetCharMaps() const {
    FT_Face face = m_impl->face.get();
    std::vector<CharMapInfo> maps;
    // Listing a map means selecting it, so the face's own choice is remembered here and put back
    // at the end. FirstCharCode reads whichever map is selected and would otherwise change its
    // answer after this call.
    FT_CharMap current = face->charmap;
    // The limit covers all maps together: a first map of 65,536 pairs leaves 983,040 for the rest.
    // Maps reached after it is used up are still listed, with no pairs.
    std::size_t total = 0;
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap map = face->charmaps[i];
        CharMapInfo info;
        info.encodingTag = static_cast<uint32_t>(map->encoding);
        info.platformId = map->platform_id;
        info.encodingId = map->encoding_id;
        info.isCurrent = map == current;
        // A map that cannot be selected, such as one of variation selectors, still appears in the
        // result with its identifiers but without pairs.
        if (FT_Set_Charmap(face, map) == 0) {
            FT_UInt glyph = 0;
            FT_ULong code = FT_Get_First_Char(face, &glyph);
            // FreeType reports the end of a map with glyph index 0, so a face without glyphs in
            // this map adds no pairs.
            while (glyph != 0 && total < kMaxCharMapPairs) {
                info.pairs.emplace_back(static_cast<uint32_t>(code), glyph);
                ++total;
                FT_ULong next = FT_Get_Next_Char(face, code, &glyph);
                if (next <= code) break;  // a damaged map must not loop
                code = next;
            }
        }
        maps.push_back(std::move(info));
    }
    if (current) FT_Set_Charmap(face, current);
    return maps;
}

uint32_t FontFace::FirstCharCode() const {
    FT_UInt glyph = 0;
    return static_cast<uint32_t>(FT_Get_First_Char(m_impl->face.get(), &glyph));
}

std::string FontFace::GetGlyphName(int glyph) const {
    if (!HasGlyphNames() || glyph < 0 || glyph >= GlyphCount()) return {};
    // FreeType cuts a longer name to fit and ends it with a zero, so at most 255 characters come
    // back.
    char buffer[256] = {};
    if (FT_Get_Glyph_Name(m_impl->face.get(), static_cast<FT_UInt>(glyph), buffer, sizeof buffer) != 0) return {};
    return std::string(buffer);
}

std::optional<GlyphMetrics> FontFace::GetUnscaledMetrics(int glyph) const {
    if (glyph < 0 || glyph >= GlyphCount()) return std::nullopt;
    FT_Face face = m_impl->face.get();
    // Loading without scaling gives font units whatever SetCharSize was given. The metrics sit in
    // the shared slot, so they are copied out before another load replaces them.
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0)
        return std::nullopt;
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    return GlyphMetrics{m.horiAdvance, m.horiBearingX, m.horiBearingY, m.width, m.height};
}

std::optional<OutlineInfo> FontFace::GetOutlineInfo(int glyph) const {
    if (glyph < 0 || glyph >= GlyphCount()) return std::nullopt;
    FT_Face face = m_impl->face.get();
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0)
        return std::nullopt;
    // A glyph that is not an outline counts as zero contours here, while GetUnscaledOutline
    // answers nothing for it. A plain four-point rectangle would give one contour and
    // onlyOnCurvePoints true.
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return OutlineInfo{0, true};
    const FT_Outline& outline = face->glyph->outline;
    OutlineInfo info;
    info.contourCount = outline.n_contours;
    for (int i = 0; i < outline.n_points; ++i)
        if (FT_CURVE_TAG(outline.tags[i]) != FT_CURVE_TAG_ON) info.onlyOnCurvePoints = false;
    return info;
}

std::optional<GlyphOutline> FontFace::GetUnscaledOutline(int glyph) const {
    if (glyph < 0 || glyph >= GlyphCount()) return std::nullopt;
    FT_Face face = m_impl->face.get();
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0)
        return std::nullopt;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
    const FT_Outline& outline = face->glyph->outline;
    if (outline.n_points <= 0 || outline.n_contours <= 0) return std::nullopt;
    GlyphOutline result;
    // Each contour starts one past the end of the one before. A triangle followed by a rectangle
    // gives ends 2 and 6 for seven points.
    result.contourEnds.assign(outline.contours, outline.contours + outline.n_contours);
    result.points.reserve(static_cast<std::size_t>(outline.n_points));
    result.kinds.reserve(static_cast<std::size_t>(outline.n_points));
    for (int i = 0; i < outline.n_points; ++i) {
        result.points.emplace_back(outline.points[i].x, outline.points[i].y);
        // The macro keeps the low two bits of the tag, which hold the curve kind, and drops the
        // flags above them: a tag of 5 becomes 1, an on-curve point.
        result.kinds.push_back(static_cast<uint8_t>(FT_CURVE_TAG(outline.tags[i])));
    }
    return result;
}

bool FontFace::SetCharSize(long size26_6) {
    // A width of 0 means the same as the height, and resolutions of 0 mean 72 dpi, where a point
    // is a pixel: 768 gives 12 pixels per em.
    return FT_Set_Char_Size(m_impl->face.get(), 0, size26_6, 0, 0) == 0;
}

std::optional<GlyphBitmap> FontFace::RenderMonochrome(int glyph) {
    if (glyph < 0 || glyph >= GlyphCount()) return std::nullopt;
    FT_Face face = m_impl->face.get();
    // A transform stays on the face until it is replaced, so it is reset to identity before the
    // glyph is loaded.
    FT_Set_Transform(face, nullptr, nullptr);
    constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_HINTING | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO | FT_LOAD_CROP_BITMAP;
    // An outline of no points draws no ink (most glyphs of a subset kept at their numbers):
    // only its advance is read, and the rasteriser is not started.
    if (!m_impl->emptyGlyphs) m_impl->emptyGlyphs.emplace(face);
    // The same flags are passed as for the full load below, so the advance is asked for under the
    // same loading mode.
    if (const std::optional<long> advance = m_impl->emptyGlyphs->AdvanceIfEmpty(face, glyph, kLoadFlags)) {
        GlyphBitmap empty;
        empty.advance = *advance;
        return empty;
    }
    if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), kLoadFlags) != 0) return std::nullopt;
    const FT_GlyphSlot slot = face->glyph;
    // Also covers a glyph that the check above did not recognise as empty but that loads without
    // points; the answer has the same form.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points == 0) {
        GlyphBitmap empty;
        empty.advance = slot->advance.x;
        return empty;
    }
    // What loading with FT_LOAD_RENDER would do: the same mode, after the same load.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
        return std::nullopt;
    const FT_Bitmap& source = slot->bitmap;
    GlyphBitmap out;
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.advance = slot->advance.x;
    // Position and advance are already set at this point, so the caller still gets them when the
    // pixels are left out.
    if (source.pixel_mode != FT_PIXEL_MODE_MONO || source.width > 4096 || source.rows > 4096) {
        return out;  // nothing to compare: an empty bitmap with its advance
    }
    out.width = static_cast<int>(source.width);
    out.rows = static_cast<int>(source.rows);
    // Rows are padded to 16 bits whatever FreeType's own row length is. A width of 17 gives (17 +
    // 15) / 16 * 2 = 4 bytes per row, of which (17 + 7) / 8 = 3 are copied and the last stays 0.
    out.bytesPerRow = ((out.width + 15) / 16) * 2;
    out.bits.assign(static_cast<std::size_t>(out.bytesPerRow) * out.rows, 0);
    const int sourceBytes = (out.width + 7) / 8;
    for (int row = 0; row < out.rows; ++row) {
        // Adding the pitch always goes one row down, whatever its sign.
        const unsigned char* line = source.buffer + static_cast<std::ptrdiff_t>(row) * source.pitch;
        std::copy(line, line + sourceBytes, out.bits.begin() + row * out.bytesPerRow);
    }
    return out;
}

}  // namespace fontprogram
