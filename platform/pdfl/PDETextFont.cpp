/*
 * Reads a PDF font dictionary into the metrics needed to lay out text: ascent, descent, how to
 * split a string into codes, and the advance of a code. Load picks the simple or the composite
 * path, and the object is filled once and then handed out as const. Simple fonts use one byte per
 * code and a table of 256 widths. Composite fonts go from bytes to a code and on to a CID through
 * a CMap, then look for the CID in ranges sorted by their first value.
 */
#include "platform/pdfl/internal/TextFont.h"

#include "platform/pdfl/Encoding.h"
#include "platform/pdfl/StandardFonts.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace pdfl::detail {

namespace {

// A /W array may list many entries; bound the work a hostile one can cause.
constexpr size_t kMaxCidWidthEntries = 1 << 16;
// Also the distance at which Width gives up its backward search, so no stored range may span more
// than this.
constexpr uint32_t kMaxCidRange = 1 << 16;

// Non-numbers, infinities and NaN all give the fallback, which keeps them out of the casts and
// comparisons that follow.
double Num(QPDFObjectHandle h, double fallback)
{
    if (!h.isNumber()) return fallback;
    const double v = h.getNumericValue();
    return std::isfinite(v) ? v : fallback;
}

// Drops the leading slash; anything but a name gives an empty string.
std::string NameOf(QPDFObjectHandle h)
{
    return h.isName() ? h.getName().substr(1) : std::string();
}

}  // namespace

// Yields a font object even for a bad dictionary, holding the defaults plus whatever was set
// before an error.
std::shared_ptr<const TextFont> TextFont::Load(QPDFObjectHandle fontDict) noexcept
{
    auto font = std::make_shared<TextFont>();
    try {
        if (!fontDict.isDictionary()) return font;
        if (NameOf(fontDict.getKey("/Subtype")) == "Type0") {
            font->LoadComposite(fontDict);
        } else {
            font->LoadSimple(fontDict);
        }
    } catch (...) {
        // A broken font keeps what was read so far.
    }
    return font;
}

void TextFont::LoadDescriptor(QPDFObjectHandle descriptor)
{
    if (!descriptor.isDictionary()) return;
    double ascent = Num(descriptor.getKey("/Ascent"), 0);
    double descent = Num(descriptor.getKey("/Descent"), 0);
    QPDFObjectHandle bbox = descriptor.getKey("/FontBBox");
    // The box stands in when the ascent is missing, zero or not above the descent. With no /Ascent
    // and a box of [0 -210 1000 900], the result is 900 and -210.
    if ((ascent <= descent || ascent == 0) && bbox.isArray() && bbox.getArrayNItems() == 4) {
        descent = Num(bbox.getArrayItem(1), -200);
        ascent = Num(bbox.getArrayItem(3), 800);
    }
    // An empty or absurdly tall span leaves the earlier values in place.
    if (ascent > descent && ascent - descent < 100000) {
        m_ascent = static_cast<int32_t>(ascent);
        m_descent = static_cast<int32_t>(descent);
    }
}

// Widths come from /Widths if there is an array, otherwise from the metrics of a standard font
// found by name. Codes that neither covers keep the missing width.
void TextFont::LoadSimple(QPDFObjectHandle font)
{
    const std::string subtype = NameOf(font.getKey("/Subtype"));
    QPDFObjectHandle widths = font.getKey("/Widths");
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    LoadDescriptor(descriptor);
    const float missing = descriptor.isDictionary()
        ? static_cast<float>(Num(descriptor.getKey("/MissingWidth"), 0)) : 0.0f;
    double scale = 1.0;
    if (subtype == "Type3") {
        // Type 3 widths are in glyph space: the font matrix takes them to text space.
        QPDFObjectHandle fm = font.getKey("/FontMatrix");
        // Expressed in thousandths, as other fonts' widths are: a matrix starting with 0.001 gives
        // 1, and one with 0.01 gives 10, so a width of 50 becomes 500.
        scale = fm.isArray() && fm.getArrayNItems() == 6 ? Num(fm.getArrayItem(0), 0.001) * 1000.0 : 1.0;
        QPDFObjectHandle bbox = font.getKey("/FontBBox");
        if (bbox.isArray() && bbox.getArrayNItems() == 4 && fm.isArray() && fm.getArrayNItems() == 6) {
            const double d = Num(fm.getArrayItem(3), 0.001) * 1000.0;
            double lo = Num(bbox.getArrayItem(1), 0) * d, hi = Num(bbox.getArrayItem(3), 0) * d;
            // A negative vertical scale flips the box, which puts its top below its bottom.
            if (lo > hi) std::swap(lo, hi);
            if (hi > lo && hi - lo < 100000) {
                m_ascent = static_cast<int32_t>(hi);
                m_descent = static_cast<int32_t>(lo);
            }
        }
    }
    // Done before the table is read, so codes outside the array already have their value.
    m_widths.fill(missing);
    if (widths.isArray()) {
        const int first = static_cast<int>(std::clamp(Num(font.getKey("/FirstChar"), 0), 0.0, 255.0));
        const int n = widths.getArrayNItems();
        // Entries that would run past code 255 are ignored. A /FirstChar of 32 with 95 widths
        // fills codes 32 to 126.
        for (int i = 0; i < n && first + i < 256; ++i) {
            m_widths[static_cast<size_t>(first + i)] = static_cast<float>(Num(widths.getArrayItem(i), missing) * scale);
        }
        return;
    }
    // No widths: one of the standard 14 fonts, by glyph names from the encoding.
    const StandardFontMetrics* standard = FindStandardFont(NameOf(font.getKey("/BaseFont")));
    if (standard == nullptr) return;
    // A descriptor's own values take precedence; the standard ones are used just when there is
    // none.
    if (descriptor.isNull()) {
        m_ascent = standard->ascent;
        m_descent = standard->descent;
    }
    const std::string base = standard->name;
    EncodingTable names = GetStandardEncoding(
        base == "Symbol" ? StandardEncodingKind::Symbol
        : base == "ZapfDingbats" ? StandardEncodingKind::ZapfDingbats : StandardEncodingKind::Standard);
    std::vector<std::string> differenceNames;  // keeps the names of /Differences alive
    // The table stores pointers into these strings, so the vector must not reallocate; the size
    // test below keeps it within this capacity.
    differenceNames.reserve(256);
    QPDFObjectHandle enc = font.getKey("/Encoding");
    if (enc.isName()) {
        if (const EncodingTable* t = FindEncodingByName(NameOf(enc))) names = *t;
    } else if (enc.isDictionary()) {
        if (const EncodingTable* t = FindEncodingByName(NameOf(enc.getKey("/BaseEncoding")))) names = *t;
        QPDFObjectHandle diffs = enc.getKey("/Differences");
        if (diffs.isArray()) {
            int code = 0;
            const int n = std::min(diffs.getArrayNItems(), 4096);
            for (int i = 0; i < n; ++i) {
                QPDFObjectHandle item = diffs.getArrayItem(i);
                if (item.isNumber()) {
                    // A number sets the code for the names after it, which then count up: [39
                    // /quotesingle /parenleft] changes codes 39 and 40.
                    code = static_cast<int>(item.getNumericValue());
                } else if (item.isName() && code >= 0 && code < 256 && differenceNames.size() < 256) {
                    differenceNames.push_back(NameOf(item));
                    names[static_cast<size_t>(code++)] = differenceNames.back().c_str();
                }
            }
        }
    }
    for (size_t c = 0; c < 256; ++c) {
        if (names[c] == nullptr) continue;
        const int w = StandardGlyphWidthOf(*standard, names[c]);
        // A negative width means that the glyph is not in the metrics, so the missing width stays.
        if (w >= 0) m_widths[c] = static_cast<float>(w);
    }
}

// Sets the CMap first, then the writing direction, because the direction decides which of the CID
// font's width entries are read.
void TextFont::LoadComposite(QPDFObjectHandle font)
{
    m_composite = true;
    QPDFObjectHandle encoding = font.getKey("/Encoding");
    if (encoding.isName()) {
        const std::string name = NameOf(encoding);
        m_cmap = LoadPredefinedCMap(name);
        m_vertical = name.ends_with("-V");
    } else if (encoding.isStream()) {
        std::string text;
        ReadStreamData(encoding, cosOpenFiltered, 4 << 20, text);
        m_cmap = CMap::Parse(text, [](std::string_view name, int depth) { return LoadPredefinedCMap(name, depth); });
        m_vertical = m_cmap && m_cmap->IsVertical();
    }
    // NextCode and Width use the CMap without a null check, so a failed load is replaced here by
    // the identity mapping.
    if (!m_cmap) m_cmap = CMap::Identity(false);
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    QPDFObjectHandle cidFont = descendants.isArray() && descendants.getArrayNItems() > 0
        ? descendants.getArrayItem(0) : QPDFObjectHandle();
    if (!cidFont.isDictionary()) return;
    LoadDescriptor(cidFont.getKey("/FontDescriptor"));
    if (m_vertical) {
        QPDFObjectHandle dw2 = cidFont.getKey("/DW2");
        // The second /DW2 number is the downward move, normally negative, and is negated into a
        // positive advance: [880 -1000] gives 1000.
        m_defaultWidth = dw2.isArray() && dw2.getArrayNItems() == 2
            ? static_cast<float>(-Num(dw2.getArrayItem(1), -1000)) : 1000.0f;
        return;  // vertical advances: the default for every CID
    }
    m_defaultWidth = static_cast<float>(Num(cidFont.getKey("/DW"), 1000));
    QPDFObjectHandle w = cidFont.getKey("/W");
    if (!w.isArray()) return;
    const int n = w.getArrayNItems();
    // Entries take two forms, a first CID with an array of widths, or first, last and one width.
    // [1 [500 600] 10 20 700] gives 500 for CID 1, 600 for 2 and 700 for 10 to 20.
    for (int i = 0; i < n && m_cidWidths.size() < kMaxCidWidthEntries;) {
        QPDFObjectHandle first = w.getArrayItem(i);
        if (!first.isNumber() || i + 1 >= n) break;
        const double f = first.getNumericValue();
        // Bounds the value before it is cast to uint32_t.
        if (f < 0 || f > 0xFFFFFF) break;
        QPDFObjectHandle next = w.getArrayItem(i + 1);
        if (next.isArray()) {
            const int m = std::min(next.getArrayNItems(), static_cast<int>(kMaxCidRange));
            for (int k = 0; k < m; ++k) {
                const auto cid = static_cast<uint32_t>(f) + static_cast<uint32_t>(k);
                m_cidWidths.push_back({cid, cid, static_cast<float>(Num(next.getArrayItem(k), m_defaultWidth))});
            }
            i += 2;
        } else if (next.isNumber() && i + 2 < n) {
            const double last = next.getNumericValue();
            // A reversed or overlong range is left out, but its three items are still stepped over
            // so that the rest can be read.
            if (last >= f && last - f < kMaxCidRange) {
                m_cidWidths.push_back({static_cast<uint32_t>(f), static_cast<uint32_t>(last),
                                       static_cast<float>(Num(w.getArrayItem(i + 2), m_defaultWidth))});
            }
            i += 3;
        } else {
            break;
        }
    }
    // Stable, so ranges with the same first CID stay in file order and the backward search in
    // Width meets the later one first.
    std::stable_sort(m_cidWidths.begin(), m_cidWidths.end(),
                     [](const CidWidth& a, const CidWidth& b) { return a.first < b.first; });
}

// Needs at least one byte, since bytes[0] is read unchecked. A code of length zero, or one longer
// than the input, becomes a single byte so that the caller moves forward.
CharCode TextFont::NextCode(std::span<const uint8_t> bytes) const
{
    if (!m_composite) return CharCode{bytes[0], 1};
    CharCode code = m_cmap->NextCode(bytes, 2);
    if (code.length == 0 || code.length > bytes.size()) code = CharCode{bytes[0], 1};
    return code;
}

double TextFont::Width(CharCode code) const
{
    if (!m_composite) return m_widths[code.value & 0xFF];
    if (m_vertical) return m_defaultWidth;
    // A code without a mapping is its own CID under an identity CMap, and CID 0 otherwise.
    const uint32_t cid = m_cmap->LookupCid(code).value_or(m_cmap->IsIdentity() ? code.value : 0);
    // Last range starting at or before cid.
    auto it = std::upper_bound(m_cidWidths.begin(), m_cidWidths.end(), cid,
                               [](uint32_t v, const CidWidth& w) { return v < w.first; });
    // Ranges may overlap, so one miss is not the end. With 1 to 100 and 50 to 60 stored, CID 80
    // misses the second and is found in the first. Once a start lies more than kMaxCidRange below
    // cid, no earlier range can reach it.
    while (it != m_cidWidths.begin()) {
        --it;
        if (cid <= it->last) return it->width;
        if (it->first + kMaxCidRange < cid) break;
    }
    return m_defaultWidth;
}

}  // namespace pdfl::detail
