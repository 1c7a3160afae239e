/*
 * Turns a TrueType or OpenType font into a Type 0 font inside a document and encodes text for it
 * as glyph numbers. Create reads the font through FreeType, builds the PDF objects and registers a
 * FontMap under the document and the new font's object id. Encoding finds that map again from the
 * font dictionary and records the glyphs it writes. For an embedded font with glyf outlines, a
 * callback queued for the save cuts the program, widths and ToUnicode map down to the recorded
 * glyphs. Text therefore has to be encoded, or reported through NoteGlyphsUsed, before the
 * callback runs.
 */
#include "platform/pdfl/PDEFontWrite.h"

#include "platform/pdfl/internal/TrueTypeSubset.h"
#include "platform/pdfl/internal/WriteState.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace pdfl {

using detail::Guarded;
using detail::Qpdf;
using detail::ToCos;

namespace {

constexpr uintmax_t kMaxFontFileBytes = uintmax_t(64) << 20;

// Shared by the encoder and the save callback, so glyphs recorded after the font is made still
// reach the subset. The ordered set makes the save visit glyphs in ascending order.
struct FontMap {
    std::unordered_map<char32_t, uint16_t> glyphs;  // character -> glyph
    std::set<uint16_t> used;                        // glyphs shown so far
};

// Fonts made in open documents, by (document, font dictionary). The document's write
// state owns the maps; expired entries are dropped when met.
std::mutex g_registryLock;
// The QPDF pointer serves only as a key and is not dereferenced. If a later document gets the same
// address, the expired weak pointer keeps an old entry from supplying its map.
std::map<std::pair<const QPDF*, QPDFObjGen>, std::weak_ptr<FontMap>> g_registry;

// Sweeps out every expired entry before inserting, so maps of closed documents do not pile up. The
// cost is one pass over the registry per font made.
void Register(const QPDF* q, QPDFObjGen id, const std::shared_ptr<FontMap>& map)
{
    std::lock_guard lock(g_registryLock);
    for (auto it = g_registry.begin(); it != g_registry.end();) it = it->second.expired() ? g_registry.erase(it) : std::next(it);
    g_registry[{q, id}] = map;
}

// Gives null for a direct dictionary, which has no object id to look up, for a font not made here,
// and for one whose map is gone. The returned pointer keeps the map alive after the lock is
// released.
std::shared_ptr<FontMap> Lookup(const CosObj& fontDict)
{
    QPDFObjectHandle h = Qpdf(fontDict);
    if (!h.isIndirect()) return nullptr;
    std::lock_guard lock(g_registryLock);
    auto it = g_registry.find({h.getOwningQPDF(), h.getObjGen()});
    return it == g_registry.end() ? nullptr : it->second.lock();
}

// The face must go before the library: FT_Done_FreeType destroys the faces it still owns, and
// releasing the face afterwards would touch freed memory.
struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeFace()
    {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

std::string ReadFile(const std::filesystem::path& file)
{
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) ASRaise(kErrFileOpen, file.string());
    if (size > kMaxFontFileBytes || size < 12) ASRaise(kErrBadFont, file.string() + ": size");
    std::ifstream in(file, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Also catches a file that could not be opened, since the failed stream yields no bytes, and
    // one whose length changed after it was measured.
    if (data.size() != size) ASRaise(kErrFileOpen, file.string());
    return data;
}

// With a null buffer and a length of 0, FreeType only reports the table's size and copies nothing.
// An empty table counts as absent.
bool HasTable(FT_Face face, FT_ULong tag)
{
    FT_ULong length = 0;
    return FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) == 0 && length > 0;
}

// Keeps printable ASCII except the delimiters and escapes of PDF names, up to 63 characters, so
// "My Font(1)" becomes "MyFont1". A missing name, or one with nothing left, becomes "Font".
std::string PostScriptName(FT_Face face)
{
    const char* name = FT_Get_Postscript_Name(face);
    std::string out;
    for (const char* p = name ? name : "Font"; *p && out.size() < 63; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c > 0x20 && c < 0x7F && std::string_view("()<>[]{}/%#").find(*p) == std::string_view::npos) out += *p;
    }
    return out.empty() ? std::string("Font") : out;
}

std::string Hex4(uint32_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

// Characters above U+FFFF become a surrogate pair: U+1F600 leaves v = 0xF600, whose high part 0x3D
// gives D83D and low part 0x200 gives DE00, so the result is "D83DDE00".
std::string Utf16Hex(char32_t c)
{
    if (c < 0x10000) return Hex4(c);
    const char32_t v = c - 0x10000;
    return Hex4(0xD800 + (v >> 10)) + Hex4(0xDC00 + (v & 0x3FF));
}

// The keys are glyph numbers, which are also the character codes because the font uses Identity-H.
std::string ToUnicodeCMap(const std::map<uint16_t, char32_t>& unicodeOf)
{
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<uint16_t, char32_t>> entries(unicodeOf.begin(), unicodeOf.end());
    // A CMap allows at most 100 entries in one bfchar block, so 250 entries are written as blocks
    // of 100, 100 and 50. An empty map writes no block.
    for (size_t at = 0; at < entries.size(); at += 100) {
        const size_t n = std::min<size_t>(100, entries.size() - at);
        out += std::to_string(n) + " beginbfchar\n";
        for (size_t i = at; i < at + n; ++i) {
            out += '<';
            out += Hex4(entries[i].first);
            out += "> <";
            out += Utf16Hex(entries[i].second);
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

// Converts font units to the 1000-per-em units of PDF metrics: 1229 at 2048 units per em gives
// 600. The lower bound of 1 avoids dividing by zero.
int Scaled(FT_Long value, FT_UShort unitsPerEm)
{
    return static_cast<int>(std::lround(static_cast<double>(value) * 1000.0 / std::max<FT_UShort>(1, unitsPerEm)));
}

// The font is checked before the first object is made, so a file refused by those checks adds
// nothing to the document. The name argument appears only in error messages.
PDEFont Create(const PDDoc& doc, std::string data, uint32_t flags, const std::string& name)
{
    QPDF& q = detail::QpdfOf(doc);
    detail::DocImpl& impl = detail::ImplOf(doc);
    FreeTypeFace ft;
    if (FT_Init_FreeType(&ft.library) != 0) ASRaise(kErrNoMemory, "FreeType");
    // FreeType would open the first face of a collection, but the embedded bytes would still be
    // the whole collection, so it is refused by its tag.
    if (data.size() >= 4 && data.compare(0, 4, "ttcf") == 0) ASRaise(kErrUnsupported, name + ": font collection");
    // FreeType reads these bytes in place. data must stay unchanged until ft is destroyed, which
    // is why the save callback below copies it instead of moving it.
    if (FT_New_Memory_Face(ft.library, reinterpret_cast<const FT_Byte*>(data.data()), static_cast<FT_Long>(data.size()),
                           0, &ft.face) != 0 || !FT_IS_SFNT(ft.face) || !FT_IS_SCALABLE(ft.face)) {
        ASRaise(kErrUnsupported, name + ": not a TrueType or OpenType font");
    }
    FT_Face face = ft.face;
    const bool trueType = HasTable(face, TTAG_glyf);
    const bool cff = HasTable(face, TTAG_CFF);
    if (!trueType && !cff) ASRaise(kErrUnsupported, name + ": no outlines");
    // The cap keeps every glyph number within the two bytes of a code.
    const FT_Long glyphCount = std::min<FT_Long>(face->num_glyphs, 65535);
    const FT_UShort upem = face->units_per_EM;

    std::vector<FT_Fixed> advances(static_cast<size_t>(std::max<FT_Long>(glyphCount, 1)), 0);
    // FT_LOAD_NO_SCALE returns the advances in font units, which is what Scaled expects.
    if (glyphCount > 0) FT_Get_Advances(face, 0, static_cast<FT_UInt>(glyphCount), FT_LOAD_NO_SCALE, advances.data());

    auto map = std::make_shared<FontMap>();
    std::map<uint16_t, char32_t> unicodeOf;
    // Without a Unicode charmap both maps stay empty: the font is still made, but every character
    // encodes as glyph 0.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
        FT_UInt glyph = 0;
        for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph)) {
            if (glyph >= static_cast<FT_UInt>(glyphCount)) continue;
            map->glyphs.emplace(static_cast<char32_t>(c), static_cast<uint16_t>(glyph));
            // Characters arrive in ascending order. If U+0020 and U+00A0 share a glyph, it reads
            // back as U+0020, while both characters still encode to it.
            unicodeOf.emplace(static_cast<uint16_t>(glyph), static_cast<char32_t>(c));  // first character wins
        }
    }

    const FT_UShort fsType = FT_Get_FSType_Flags(face);
    const bool licensed = !(fsType & FT_FSTYPE_RESTRICTED_LICENSE_EMBEDDING) && !(fsType & FT_FSTYPE_BITMAP_EMBEDDING_ONLY);
    // kPDEFontDoNotEmbed is the only creation flag consulted, so flags of 0 also embed the program
    // when the licence bits allow it.
    const bool embed = licensed && !(flags & kPDEFontDoNotEmbed);

    const std::string psName = PostScriptName(face);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));

    return Guarded(kErrBadFont, "creating a font", [&] {
        QPDFObjectHandle descriptor = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
        descriptor.replaceKey("/Type", QPDFObjectHandle::newName("/FontDescriptor"));
        descriptor.replaceKey("/FontName", QPDFObjectHandle::newName("/" + psName));
        descriptor.replaceKey("/Flags", QPDFObjectHandle::newInteger(4));
        QPDFObjectHandle bbox = QPDFObjectHandle::newArray();
        for (FT_Pos v : {face->bbox.xMin, face->bbox.yMin, face->bbox.xMax, face->bbox.yMax})
            bbox.appendItem(QPDFObjectHandle::newInteger(Scaled(v, upem)));
        descriptor.replaceKey("/FontBBox", bbox);
        // The post table stores the angle as 16.16 fixed point: -819200 stands for -12.5 degrees.
        descriptor.replaceKey("/ItalicAngle",
                              QPDFObjectHandle::newReal(post ? post->italicAngle / 65536.0 : 0.0, 2, true));
        descriptor.replaceKey("/Ascent", QPDFObjectHandle::newInteger(Scaled(face->ascender, upem)));
        descriptor.replaceKey("/Descent", QPDFObjectHandle::newInteger(Scaled(face->descender, upem)));
        // The OS/2 table has sCapHeight only from version 2 on. Older tables and a value of zero
        // or less fall back to the ascender.
        const FT_Short capHeight = os2 && os2->version >= 2 && os2->sCapHeight > 0 ? os2->sCapHeight : face->ascender;
        descriptor.replaceKey("/CapHeight", QPDFObjectHandle::newInteger(Scaled(capHeight, upem)));
        descriptor.replaceKey("/StemV", QPDFObjectHandle::newInteger(80));
        if (embed) {
            QPDFObjectHandle program = q.newStream(data);
            if (trueType) {
                descriptor.replaceKey("/FontFile2", program);
            } else {
                // The whole OpenType file is embedded here, not a bare CFF table, and the stream's
                // Subtype has to tell the reader so.
                program.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/OpenType"));
                descriptor.replaceKey("/FontFile3", program);
            }
        }

        QPDFObjectHandle widths = QPDFObjectHandle::newArray();
        for (FT_Long g = 0; g < glyphCount; ++g)
            widths.appendItem(QPDFObjectHandle::newInteger(Scaled(advances[size_t(g)], upem)));
        // The form "0 [w0 w1 ...]" gives consecutive widths from CID 0, so the position in the
        // array is the glyph number.
        QPDFObjectHandle w = QPDFObjectHandle::newArray();
        w.appendItem(QPDFObjectHandle::newInteger(0));
        w.appendItem(widths);

        QPDFObjectHandle cid = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
        cid.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
        cid.replaceKey("/Subtype", QPDFObjectHandle::newName(trueType ? "/CIDFontType2" : "/CIDFontType0"));
        cid.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + psName));
        cid.replaceKey("/CIDSystemInfo",
                       QPDFObjectHandle::parse("<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"));
        cid.replaceKey("/FontDescriptor", descriptor);
        cid.replaceKey("/DW", QPDFObjectHandle::newInteger(1000));
        cid.replaceKey("/W", q.makeIndirectObject(w));
        if (trueType) cid.replaceKey("/CIDToGIDMap", QPDFObjectHandle::newName("/Identity"));

        QPDFObjectHandle toUnicode = q.newStream(ToUnicodeCMap(unicodeOf));
        QPDFObjectHandle font = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
        font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
        font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type0"));
        font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/" + psName + (trueType ? "" : "-Identity-H")));
        font.replaceKey("/Encoding", QPDFObjectHandle::newName("/Identity-H"));
        QPDFObjectHandle descendants = QPDFObjectHandle::newArray();
        descendants.appendItem(cid);
        font.replaceKey("/DescendantFonts", descendants);
        font.replaceKey("/ToUnicode", toUnicode);

        detail::WriteState& ws = detail::WriteStateOf(impl);
        // This is the lasting owner of the map. The registry holds only a weak pointer, so without
        // it a font that gets no save callback would lose its map when Create returns.
        ws.fontData.push_back(map);
        Register(&q, font.getObjGen(), map);
        if (embed && trueType) {
            // At the save the program keeps only the glyphs shown, and the widths and the
            // ToUnicode map only theirs.
            std::vector<int> scaled;
            // Scaled now because the FreeType face no longer exists when the save callback runs.
            for (FT_Long g = 0; g < glyphCount; ++g) scaled.push_back(Scaled(advances[size_t(g)], upem));
            QPDFObjectHandle program = descriptor.getKey("/FontFile2");
            // Captures by value since the callback outlives this call. It starts from the full
            // data and the untagged psName, so running it again would replace the earlier subset
            // and tag, not stack on them.
            ws.beforeSave.push_back([map, data, scaled, unicodeOf, psName, font, cid, descriptor, program,
                                     toUnicode](QPDF&) mutable {
                std::optional<std::string> subset = detail::SubsetTrueType(data, map->used);
                // Without a subset nothing has been touched yet, and the font keeps its full
                // program, widths and names.
                if (!subset) return;
                program.replaceStreamData(*subset, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
                uint32_t hash = 2166136261u;
                // The set iterates in ascending order, so the same glyphs give the same tag
                // whatever order the text used them in.
                for (uint16_t g : map->used) hash = (hash ^ g) * 16777619u;
                std::string tag;
                // Takes base-26 digits, lowest first: a hash of 27 gives "BBAAAA".
                for (int i = 0; i < 6; ++i, hash /= 26) tag += static_cast<char>('A' + hash % 26);
                const QPDFObjectHandle name = QPDFObjectHandle::newName("/" + tag + "+" + psName);
                font.replaceKey("/BaseFont", name);
                cid.replaceKey("/BaseFont", name);
                descriptor.replaceKey("/FontName", name);
                QPDFObjectHandle w = QPDFObjectHandle::newArray();
                std::map<uint16_t, char32_t> shown;
                for (uint16_t g : map->used) {
                    // NoteGlyphsUsed records codes without checking them against the font, so a
                    // number past the last glyph can occur here and has no width.
                    if (g >= scaled.size()) continue;
                    QPDFObjectHandle one = QPDFObjectHandle::newArray();
                    one.appendItem(QPDFObjectHandle::newInteger(scaled[g]));
                    w.appendItem(QPDFObjectHandle::newInteger(g));
                    w.appendItem(one);
                    if (auto u = unicodeOf.find(g); u != unicodeOf.end()) shown.emplace(g, u->second);
                }
                cid.replaceKey("/W", w);
                toUnicode.replaceStreamData(ToUnicodeCMap(shown), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            });
        }
        return PDEFontCreateFromCosObj(ToCos(font));
    });
}

}  // namespace

// Covers strings that did not come from PDEFontEncodeUnicode; their glyphs would otherwise be
// missing from the subset. Bytes 01 2C mark glyph 300, an odd last byte is ignored, and fonts
// without a map are skipped.
void detail::NoteGlyphsUsed(const CosObj& fontDict, std::string_view codes)
{
    std::shared_ptr<FontMap> map = Lookup(fontDict);
    if (!map) return;
    for (size_t i = 0; i + 1 < codes.size(); i += 2)
        map->used.insert(static_cast<uint16_t>((uint8_t(codes[i]) << 8) | uint8_t(codes[i + 1])));
}

PDEFont PDEFontCreateFromSysFont(const PDDoc& doc, const PDSysFont& font, uint32_t flags)
{
    PDSysFontAttrs attrs;
    PDSysFontGetAttrs(font, attrs);
    if (attrs.fontType == kPDSysFontType1) ASRaise(kErrUnsupported, attrs.postScriptName + ": Type 1 font file");
    if (attrs.faceIndex != 0) ASRaise(kErrUnsupported, attrs.postScriptName + ": face inside a collection");
    // Adds to the licence test in Create: either one is enough to keep the program out of the
    // document.
    if ((attrs.flags & kPDSysFontEmbeddable) == 0) flags |= kPDEFontDoNotEmbed;
    return Create(doc, ReadFile(attrs.filePath), flags, attrs.postScriptName);
}

PDEFont PDEFontCreateFromFile(const PDDoc& doc, const std::filesystem::path& file, uint32_t flags)
{
    return Create(doc, ReadFile(file), flags, file.filename().string());
}

// Writes the high byte first, so a character mapped to glyph 300 gives the bytes 01 2C. A
// surrogate pair counts as one character, both in the output and in the missing count.
std::string PDEFontEncodeUnicode(const PDEFont& font, std::u16string_view text, int32_t* missing)
{
    if (!font) ASRaise(kErrBadParameter, "no font");
    std::shared_ptr<FontMap> map = Lookup(PDEFontGetCosObj(font));
    if (!map) ASRaise(kErrBadParameter, "the font was not made for writing");
    std::string out;
    out.reserve(text.size() * 2);
    int32_t unmapped = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A surrogate without its partner is not combined and is looked up as it stands.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        auto found = map->glyphs.find(c);
        const uint16_t glyph = found == map->glyphs.end() ? 0 : found->second;
        if (glyph == 0) ++unmapped;
        // Glyph 0 is recorded too, so the mark shown for missing characters stays in the subset.
        map->used.insert(glyph);
        out.push_back(static_cast<char>(glyph >> 8));
        out.push_back(static_cast<char>(glyph & 0xFF));
    }
    if (missing) *missing = unmapped;
    return out;
}

// Returns 0 because Create has already written the widths and the ToUnicode map. The four
// functions below call it just for its null check.
uint32_t PDEFontGetCreateNeedFlags(const PDEFont& font)
{
    if (!font) ASRaise(kErrBadParameter, "no font");
    return 0;
}

void PDEFontSubsetNow(const PDEFont& font, const PDDoc&) { PDEFontGetCreateNeedFlags(font); }
void PDEFontCreateWidthsNow(const PDEFont& font) { PDEFontGetCreateNeedFlags(font); }
void PDEFontCreateToUnicodeNow(const PDEFont& font, const PDDoc&) { PDEFontGetCreateNeedFlags(font); }
void PDEFontEmbedNow(const PDEFont& font, const PDDoc&) { PDEFontGetCreateNeedFlags(font); }

}  // namespace pdfl
