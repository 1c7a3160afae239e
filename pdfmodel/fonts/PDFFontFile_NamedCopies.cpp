// Named copies: a composite font's program often names none of its glyphs (a CID-keyed
// CFF, whose glyphs only have numbers) and comes without a ToUnicode map, while the same
// font is embedded elsewhere in the document as a simple font whose program names them.
// A glyph whose outline is point for point that of a named glyph of such a copy draws the
// same character, so it takes that name: exact, unlike recognition by shape, which reads
// "l" for "I" and "c" for "C" in a face it does not know. A shape that the copies name
// with different characters ("Omega" and "Ohm") names nothing; nor does an empty one.
// Bounded: at most kMaxNamedCopies copies, and kMaxRecognizedGlyphs glyphs of each.

#include "pdfmodel/fonts/PDFFontFile.h"

#include "pdfmodel/fonts/FontNames.h"

#include "platform/fontprogram/FontFace.h"
#include "platform/fontprogram/FontLibrary.h"
#include "platform/fontprogram/FontProgramError.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace {

// As many glyphs as recognition reads of one program.
constexpr int kMaxComparedGlyphs = 4096;
// Glyphs of the copies kept per outline structure: the outlines compared per glyph.
constexpr std::size_t kMaxShapesPerStructure = 64;
// Points of two outlines of the same shape lie this close, in thousandths of an em: a
// program converted to another em (a CID-keyed CFF's font dictionaries scale to 1000
// units) rounds every point by up to half a unit.
constexpr double kPointTolerance = 1.0;

struct CopyGlyph {
    std::string name;
    int value = 0;
    std::vector<std::pair<double, double>> points;  // thousandths of an em
};

// The outline's contours and curve kinds, without its coordinates.
std::string Structure(const fontprogram::GlyphOutline& outline) {
    std::string key;
    for (const int end : outline.contourEnds) key += std::to_string(end) + ',';
    key.append(outline.kinds.begin(), outline.kinds.end());
    return key;
}

std::vector<std::pair<double, double>> InThousandths(const fontprogram::GlyphOutline& outline, int unitsPerEm) {
    const double scale = 1000.0 / (unitsPerEm > 0 ? unitsPerEm : 1000);
    std::vector<std::pair<double, double>> points;
    points.reserve(outline.points.size());
    for (const auto& [x, y] : outline.points) points.emplace_back(x * scale, y * scale);
    return points;
}

bool SameShape(const std::vector<std::pair<double, double>>& a, const std::vector<std::pair<double, double>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i].first - b[i].first) > kPointTolerance || std::abs(a[i].second - b[i].second) > kPointTolerance)
            return false;
    return true;
}

using Shapes = std::unordered_map<std::string, std::vector<CopyGlyph>>;

// The copy's glyphs whose names give a character, by outline structure.
void CollectNamedShapes(const fontprogram::FontFace& copy, Shapes& shapes) {
    const int glyphs = std::min(copy.GlyphCount(), kMaxComparedGlyphs);
    for (int glyph = 1; glyph < glyphs; ++glyph) {
        std::string name = copy.GetGlyphName(glyph);
        const int value = name.empty() ? kNoCharacter : GlyphNameToUnicode(name);
        if (value <= ' ') continue;
        const std::optional<fontprogram::GlyphOutline> outline = copy.GetUnscaledOutline(glyph);
        if (!outline) continue;
        std::vector<CopyGlyph>& same = shapes[Structure(*outline)];
        if (same.size() < kMaxShapesPerStructure)
            same.push_back({std::move(name), value, InThousandths(*outline, copy.UnitsPerEm())});
    }
}

// The name of the copies' glyph of this shape; null when none, or when copies name the
// shape with different characters.
const char* NameOfShape(const Shapes& shapes, const fontprogram::GlyphOutline& outline, int unitsPerEm) {
    const auto it = shapes.find(Structure(outline));
    if (it == shapes.end()) return nullptr;
    const std::vector<std::pair<double, double>> points = InThousandths(outline, unitsPerEm);
    const CopyGlyph* found = nullptr;
    for (const CopyGlyph& candidate : it->second) {
        if (!SameShape(points, candidate.points)) continue;
        if (found && found->value != candidate.value) return nullptr;
        if (!found) found = &candidate;
    }
    return found ? found->name.c_str() : nullptr;
}

}  // namespace

void PDFFontFile::NameGlyphsFromCopies(fontprogram::FontFace& face) {
    const std::vector<pdfl::CosObj> copies = std::move(m_namedCopies);
    m_namedCopies.clear();
    if (copies.empty() || !m_rawGlyphNames.Empty() || !m_copyNames.Empty()) return;
    Shapes shapes;
    for (std::size_t i = 0; i < copies.size() && i < kMaxNamedCopies; ++i) {
        std::vector<uint8_t> bytes;
        if (!ReadProgramBytes(copies[i], bytes)) continue;
        try {
            fontprogram::FontLibrary library;
            const fontprogram::FontFace copy = fontprogram::FontFace::OpenOwned(library, std::move(bytes), 0);
            if (copy.HasGlyphNames()) CollectNamedShapes(copy, shapes);
        } catch (const fontprogram::FontProgramError&) {
        } catch (const std::bad_alloc&) {
        }
    }
    if (shapes.empty()) return;

    GlyphNameTable names;
    names.Assign(static_cast<std::size_t>(m_glyphCount));
    const int glyphs = std::min(m_glyphCount, kMaxComparedGlyphs);
    bool any = false, every = glyphs == m_glyphCount;
    for (int glyph = 1; glyph < glyphs; ++glyph) {
        const std::optional<fontprogram::GlyphOutline> outline = face.GetUnscaledOutline(glyph);
        if (!outline) {
            // A glyph that draws nothing but advances is a blank, as recognition reads it.
            const std::optional<fontprogram::GlyphMetrics> metrics = face.GetUnscaledMetrics(glyph);
            if (metrics && metrics->advance > 0) names.Set(static_cast<std::size_t>(glyph), "space");
            continue;
        }
        if (const char* name = NameOfShape(shapes, *outline, face.UnitsPerEm())) {
            names.Set(static_cast<std::size_t>(glyph), name);
            any = true;
        } else {
            every = false;
        }
    }
    if (!any) return;
    m_copyNames = std::move(names);
    m_copiesNameEveryGlyph = every;
}

void PDFFontFile::ApplyCopyNames() {
    if (m_copyNames.Empty()) return;
    if (m_recognizedNames.Empty()) m_recognizedNames.Assign(static_cast<std::size_t>(m_glyphCount));
    for (std::size_t glyph = 0; glyph < m_copyNames.Size() && glyph < m_recognizedNames.Size(); ++glyph)
        if (m_copyNames.Has(glyph)) m_recognizedNames.Set(glyph, m_copyNames.View(glyph));
    // A glyph a copy names is not left for the plug-in.
    if (m_deferred)
        std::erase_if(m_deferred->namedGlyphs, [&](int glyph) {
            return static_cast<std::size_t>(glyph) < m_copyNames.Size() && m_copyNames.Has(static_cast<std::size_t>(glyph));
        });
}
