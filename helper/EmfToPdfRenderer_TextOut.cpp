// The EMF renderer's text placement: a run of characters laid out along its escapement
// (and, in the advanced graphics mode, through the world transform) glyph by glyph at the
// given advances, with the opaque and clipping rectangles, the opaque background and the
// underline and strike-out lines.

#include "helper/EmfToPdfRenderer.h"

#include "helper/HelperDebugLog.h"
#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/PDEColorSpace.h"
#include "platform/pdfl/PDEContentWrite.h"
#include "platform/pdfl/PDEFontWrite.h"
#include "platform/pdfl/PdflError.h"

#include <cmath>
#include <numbers>

using helper::EmfDcState;
using helper::EmfPathSegment;
using helper::EmfTransform;

namespace {

constexpr uint32_t ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_GLYPH_INDEX = 0x10, ETO_PDY = 0x2000;
constexpr uint32_t TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24;
constexpr int32_t GM_ADVANCED = 2;
// Underline and strike-out: their middles below and above the baseline, and their
// thickness, in ems (close to what common text faces say).
constexpr double kUnderlineOffset = 0.11, kStrikeOutOffset = 0.27, kLineThickness = 0.06;
// The slant of synthetic italics (12 degrees, in radians).
constexpr double kSyntheticSlant = 0.20943951023931953;

struct Vec {
    double x = 0, y = 0;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }

// The 2 x 2 linear part of a transform applied to a vector.
Vec Apply(const EmfTransform& t, Vec v) { return {t.m11 * v.x + t.m21 * v.y, t.m12 * v.x + t.m22 * v.y}; }

std::vector<pdfl::ASFixed> Rgb(uint32_t colour)
{
    return {pdfl::ASFloatToFixed((colour & 0xFF) / 255.0), pdfl::ASFloatToFixed(((colour >> 8) & 0xFF) / 255.0),
            pdfl::ASFloatToFixed(((colour >> 16) & 0xFF) / 255.0)};
}

} // namespace

void EmfToPdfRenderer::DrawText(double x, double y, const std::u16string& text, const std::vector<int32_t>& given,
                                uint32_t options, const std::array<int32_t, 4>* rect, int32_t graphicsMode)
{
    EmfDcState& state = State();
    std::vector<int32_t> advances = given;
    if (options & ETO_PDY) {
        // Pairs of horizontal and vertical advances: the horizontal ones count here.
        std::vector<int32_t> horizontal;
        for (std::size_t i = 0; i + 1 < advances.size(); i += 2) horizontal.push_back(advances[i]);
        advances = std::move(horizontal);
    }
    auto fillPage = [&](const std::vector<Vec>& corners, uint32_t colour, const pdfl::PDEClip& clip) {
        pdfl::PDEPath path = pdfl::PDEPathCreate();
        for (std::size_t i = 0; i < corners.size(); ++i) {
            pdfl::PDEPathAddSegment(path, i == 0 ? pdfl::kPDEMoveTo : pdfl::kPDELineTo,
                                    pdfl::ASFloatToFixed(corners[i].x), pdfl::ASFloatToFixed(corners[i].y));
        }
        pdfl::PDEPathAddSegment(path, pdfl::kPDEClosePath);
        pdfl::PDEPathSetPaintOp(path, pdfl::kPDEFill);
        pdfl::PDEGraphicState graphics = pdfl::PDEDefaultGState();
        graphics.fillColorSpec.space = pdfl::PDEColorSpaceCreateFromName(pdfl::ASAtomFromString("DeviceRGB"));
        graphics.fillColorSpec.value.color = Rgb(colour);
        pdfl::PDEElementSetGState(path, graphics);
        if (clip) pdfl::PDEElementSetClip(path, clip);
        pdfl::PDEContentAddElem(*m_content, pdfl::kPDEAfterLast, path);
    };
    auto rectCorners = [&](const std::array<int32_t, 4>& r, std::vector<Vec>& corners) {
        corners.clear();
        for (const auto& [cx, cy] : {std::pair {r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}}) {
            Vec p;
            ToPoints(cx, cy, p.x, p.y);
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
            corners.push_back(p);
        }
        return true;
    };
    std::vector<Vec> corners;
    if ((options & ETO_OPAQUE) && rect && m_content && rectCorners(*rect, corners)) {
        try {
            fillPage(corners, state.backgroundColour, CurrentClip());
        } catch (const pdfl::PdflError& error) {
            HelperDebugLog("EMF text background not drawn: %s\n", error.what());
        }
    }
    if ((state.textAlign & TA_UPDATECP) != 0) {
        x = state.currentX;
        y = state.currentY;
    }
    if (text.empty() || !m_content) return;
    const TextFont* font = MatchTextFont(state.font);
    if (!font) {
        HelperDebugLog("no installed face for an EMF font; text skipped\n");
        return;
    }
    // The em in logical units: a negative height is the character height itself, a positive
    // one the cell (ascent and descent); 0 is the default size.
    double em = std::abs(static_cast<double>(state.font.height));
    if (state.font.height > 0 && font->ascent + font->descent > 0) em = state.font.height / (font->ascent + font->descent);
    if (em == 0) em = 16;
    // A face that carries device metrics (a VDMX table) answers for the heights it lists:
    // its pixel em, ascent and descent replace the scaled outline metrics.
    double ascentPerEm = font->ascent, descentPerEm = font->descent;
    if (font->entry && font->entry->fontFile && state.font.height != 0) {
        int32_t vdmxDescent = 0, vdmxAscent = 0;
        const int32_t pels = font->entry->fontFile->GetVdmxMetrics(state.font.height, vdmxDescent, vdmxAscent);
        if (pels > 0 && vdmxAscent > 0) {
            em = pels;
            ascentPerEm = vdmxAscent / em;
            descentPerEm = -vdmxDescent / em;
        }
    }
    // A LOGFONT width other than the face's own average character width stretches or
    // narrows the glyphs horizontally.
    double widthScale = 1;
    if (state.font.width != 0 && font->entry && font->entry->fontFile) {
        const int32_t average = font->entry->fontFile->GetAverageWidth(1000);
        const double natural = std::round(average * em / 1000);
        if (average > 0 && natural > 0 && std::abs(state.font.width) != natural) {
            widthScale = std::abs(state.font.width) / natural;
        }
    }
    // The page vectors of one logical unit along the baseline and upwards. The mapping mode
    // scales them but never mirrors text; in the advanced graphics mode the world transform
    // turns, shears and mirrors them too.
    const EmfTransform world = state.world;
    state.world = EmfTransform();
    const EmfTransform page = LogicalToPoints();
    state.world = world;
    const double unitX = std::hypot(page.m11, page.m12), unitY = std::hypot(page.m21, page.m22);
    const double angle = state.font.escapement * std::numbers::pi / 1800;
    Vec along {std::cos(angle) * unitX, std::sin(angle) * unitX};
    Vec up {-std::sin(angle) * unitY, std::cos(angle) * unitY};
    // The glyphs' own axes: turned with the baseline, or by the orientation in the advanced
    // graphics mode.
    const double glyphAngle =
        (graphicsMode == GM_ADVANCED ? state.font.orientation : state.font.escapement) * std::numbers::pi / 1800;
    Vec glyphX {std::cos(glyphAngle) * unitX, std::sin(glyphAngle) * unitX};
    Vec glyphY {-std::sin(glyphAngle) * unitY, std::cos(glyphAngle) * unitY};
    if (graphicsMode == GM_ADVANCED) {
        // page . world . page^-1 carries the upright frame through the world transform.
        EmfTransform inverse;
        if (EmfTransform {page.m11, page.m12, page.m21, page.m22, 0, 0}.Inverse(inverse)) {
            EmfTransform linear = world;
            linear.dx = linear.dy = 0;
            const EmfTransform carry = inverse.Then(linear).Then({page.m11, page.m12, page.m21, page.m22, 0, 0});
            along = Apply(carry, along);
            up = Apply(carry, up);
            glyphX = Apply(carry, glyphX);
            glyphY = Apply(carry, glyphY);
        }
    }
    Vec origin;
    ToPoints(x, y, origin.x, origin.y);
    for (double v : {origin.x, origin.y, along.x, along.y, up.x, up.y, glyphX.x, glyphY.y}) {
        if (!std::isfinite(v)) return;
    }
    // One glyph per character (a surrogate pair is one character with two advances); with
    // ETO_GLYPH_INDEX the codes are the face's glyph numbers already, which are our codes.
    const bool glyphIndexes = (options & ETO_GLYPH_INDEX) != 0;
    std::string codes;
    if (glyphIndexes) {
        for (char16_t g : text) {
            codes.push_back(static_cast<char>(g >> 8));
            codes.push_back(static_cast<char>(g & 0xFF));
        }
    } else {
        codes = pdfl::PDEFontEncodeUnicode(font->font, text);
    }
    struct Glyph {
        std::string code;
        double advance = 0;  // logical units
    };
    std::vector<Glyph> glyphs;
    std::size_t unit = 0;
    for (std::size_t g = 0; g + 1 < codes.size() && unit < text.size(); g += 2) {
        const bool pair = !glyphIndexes && unit + 1 < text.size() && text[unit] >= 0xD800 && text[unit] < 0xDC00 &&
                          text[unit + 1] >= 0xDC00 && text[unit + 1] < 0xE000;
        if (!glyphIndexes && !pair && codes[g] == 0 && codes[g + 1] == 0 && font->entry && font->entry->fontFile) {
            // A code the Unicode map does not know: a symbol font answers it through its
            // own map (single-byte codes on its 0xF000 page).
            const int32_t found = font->entry->fontFile->GetGlyphForCode(text[unit]);
            if (found > 0 && found < 0x10000) {
                codes[g] = static_cast<char>(found >> 8);
                codes[g + 1] = static_cast<char>(found & 0xFF);
            }
        }
        Glyph glyph {codes.substr(g, 2), 0};
        const auto bytes = std::span(reinterpret_cast<const uint8_t*>(glyph.code.data()), 2);
        const double natural =
            pdfl::PDEFontGetCharAdvance(font->font, pdfl::PDEFontNextCharCode(font->font, bytes)) * em * widthScale;
        if (!advances.empty()) {
            for (std::size_t k = unit; k < unit + (pair ? 2 : 1) && k < advances.size(); ++k) glyph.advance += advances[k];
        } else {
            glyph.advance = natural;
        }
        glyphs.push_back(std::move(glyph));
        unit += pair ? 2 : 1;
    }
    double total = 0;
    for (const Glyph& glyph : glyphs) total += glyph.advance;
    if (font->entry) font->entry->useCount += static_cast<int32_t>(glyphs.size());
    // A hyperlink's text was printed in its marker colour: it is drawn in its own colour.
    const HyperlinkRecord* link = nullptr;
    bool isTarget = false;
    const uint32_t colour = m_links.DrawnColour(state.textColour, link, isTarget);
    const uint32_t horizontal = state.textAlign & TA_CENTER;
    const double startX = horizontal == TA_CENTER ? -total / 2 : horizontal == TA_RIGHT ? -total : 0;
    const uint32_t vertical = state.textAlign & TA_BASELINE;
    const double ascent = ascentPerEm * em, descent = descentPerEm * em;
    // The baseline below the reference point (text coordinates run down).
    const double baseline = vertical == TA_BASELINE ? 0 : vertical == TA_BOTTOM ? -descent : ascent;
    auto at = [&](double along_, double down) { return origin + along * along_ + up * (-down); };
    if ((state.textAlign & TA_UPDATECP) != 0) {
        // The current position moves along the baseline past the text (or back to its start).
        const double moved = horizontal == TA_CENTER ? 0 : horizontal == TA_RIGHT ? -total : total;
        const Vec next = at(moved, 0);
        EmfTransform toLogical;
        if (LogicalToPoints().Inverse(toLogical)) {
            state.currentX = std::trunc(next.x * toLogical.m11 + next.y * toLogical.m21 + toLogical.dx);
            state.currentY = std::trunc(next.x * toLogical.m12 + next.y * toLogical.m22 + toLogical.dy);
        }
    }
    try {
        pdfl::PDEClip clip = CurrentClip();
        if ((options & ETO_CLIPPED) && rect && rectCorners(*rect, corners)) {
            EmfPathSegment box[5] = {{pdfl::kPDEMoveTo, {corners[0].x, corners[0].y}},
                                     {pdfl::kPDELineTo, {corners[1].x, corners[1].y}},
                                     {pdfl::kPDELineTo, {corners[2].x, corners[2].y}},
                                     {pdfl::kPDELineTo, {corners[3].x, corners[3].y}},
                                     {pdfl::kPDEClosePath, {}}};
            state.clipPaths.push_back({{std::begin(box), std::end(box)}, false});
            clip = CurrentClip();
            state.clipPaths.pop_back();
        }
        if (state.backgroundMode == 2) {  // OPAQUE: the text's cell in the background colour
            fillPage({at(startX, baseline - ascent), at(startX + total, baseline - ascent),
                      at(startX + total, baseline + descent), at(startX, baseline + descent)},
                     state.backgroundColour, clip);
        }
        pdfl::PDEText element = pdfl::PDETextCreate();
        pdfl::PDEGraphicState graphics = pdfl::PDEDefaultGState();
        graphics.fillColorSpec.space = pdfl::PDEColorSpaceCreateFromName(pdfl::ASAtomFromString("DeviceRGB"));
        graphics.fillColorSpec.value.color = Rgb(colour);
        pdfl::PDETextState textState;
        textState.fontSize = pdfl::kASFixedOne;
        // A bold or italic request that the face cannot meet is imitated: bold by stroking
        // the outlines as well (2 % of the em wide), italic by slanting the glyphs 12 degrees.
        if (font->entry && state.font.weight >= 700 && font->entry->weight <= 400) {
            textState.renderMode = 2;
            graphics.strokeColorSpec = graphics.fillColorSpec;
            graphics.lineWidth = pdfl::ASFloatToFixed(em * 0.02 * std::hypot(glyphX.x, glyphX.y));
        }
        const double slant = font->entry && state.font.italic && !font->entry->italic ? std::tan(kSyntheticSlant) : 0;
        auto run = [&](const std::string& bytes, double offset) {
            const Vec p = at(startX + offset, baseline);
            pdfl::ASFixedMatrix matrix;
            matrix.a = pdfl::ASFloatToFixed(glyphX.x * em * widthScale);
            matrix.b = pdfl::ASFloatToFixed(glyphX.y * em * widthScale);
            matrix.c = pdfl::ASFloatToFixed((glyphY.x + slant * glyphX.x) * em);
            matrix.d = pdfl::ASFloatToFixed((glyphY.y + slant * glyphX.y) * em);
            matrix.h = pdfl::ASFloatToFixed(p.x);
            matrix.v = pdfl::ASFloatToFixed(p.y);
            pdfl::PDETextAdd(element, pdfl::kPDETextRun, pdfl::kPDEAfterLast,
                             std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), font->font,
                             graphics, textState, matrix);
        };
        if (advances.empty() && glyphAngle == angle) {
            run(codes, 0);  // the face's own advances along the glyphs' own axis: one run
        } else {
            double offset = 0;
            for (const Glyph& glyph : glyphs) {
                run(glyph.code, offset);
                offset += glyph.advance;
            }
        }
        if (clip) pdfl::PDEElementSetClip(element, clip);
        pdfl::PDEContentAddElem(*m_content, pdfl::kPDEAfterLast, element);
        // Underline and strike-out: bars along the baseline in the text colour.
        for (const auto& [wanted, middle] : {std::pair {state.font.underline, kUnderlineOffset},
                                            std::pair {state.font.strikeOut, -kStrikeOutOffset}}) {
            if (!wanted || total == 0) continue;
            const double top = baseline + (middle - kLineThickness / 2) * em;
            const double bottom = baseline + (middle + kLineThickness / 2) * em;
            fillPage({at(startX, top), at(startX + total, top), at(startX + total, bottom), at(startX, bottom)},
                     colour, clip);
        }
        if (link) {
            const Vec box[4] = {at(startX, baseline - ascent), at(startX + total, baseline - ascent),
                                at(startX + total, baseline + descent), at(startX, baseline + descent)};
            const double corners[8] = {box[0].x, box[0].y, box[1].x, box[1].y, box[2].x, box[2].y, box[3].x, box[3].y};
            AddTextLink(*link, isTarget, corners);
        }
    } catch (const pdfl::PdflError& error) {
        HelperDebugLog("EMF text not drawn: %s\n", error.what());
    }
}
