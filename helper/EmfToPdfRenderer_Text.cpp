// The EMF renderer's fonts and text records: EMF fonts matched to installed faces, which
// are embedded as PDF fonts with their Unicode map, so the text stays searchable.

#include "helper/EmfToPdfRenderer.h"

#include "helper/HelperDebugLog.h"
#include "helper/spool/LittleEndian.h"
#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/PDEColorSpace.h"
#include "platform/pdfl/PDEContentWrite.h"
#include "platform/pdfl/PDEFontWrite.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

using helper::EmfFont;
using helper::EmfObject;
using helper::ReadI32;
using helper::ReadU32;

namespace {

constexpr uint32_t EMR_SETTEXTALIGN = 22;
constexpr uint32_t EMR_EXTCREATEFONTINDIRECTW = 82;
constexpr uint32_t EMR_EXTTEXTOUTW = 84;
constexpr uint32_t TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24;
// Characters of one text record: far beyond a line, far below memory.
constexpr uint32_t kMaxChars = 1u << 16;

bool Inside(std::span<const uint8_t> record, uint64_t offset, uint64_t size)
{
    return offset <= record.size() && size <= record.size() - offset;
}

} // namespace

const EmfToPdfRenderer::TextFont* EmfToPdfRenderer::MatchTextFont(const EmfFont& wanted)
{
    helper::HelperLogFont lf;
    lf.height = wanted.height;
    lf.width = wanted.width;
    lf.escapement = wanted.escapement;
    lf.orientation = wanted.orientation;
    lf.weight = wanted.weight;
    lf.italic = wanted.italic ? 1 : 0;
    lf.underline = wanted.underline;
    lf.strikeOut = wanted.strikeOut;
    lf.charSet = wanted.charSet;
    lf.pitchAndFamily = wanted.pitchAndFamily;
    lf.faceName = wanted.faceName;
    helper::FontCacheEntry* entry = m_fontMatcher.MatchFont(lf);
    if (!entry || !entry->font) {
        return nullptr;
    }
    TextFont& text = m_textFonts[entry];
    if (!text.entry) {
        text.entry = entry;
        text.font = entry->font;
        if (entry->unitsPerEm > 0 && entry->winAscent - entry->winDescent > 0) {
            text.ascent = static_cast<double>(entry->winAscent) / entry->unitsPerEm;
            text.descent = static_cast<double>(-entry->winDescent) / entry->unitsPerEm;
        }
    }
    return &text;
}

bool EmfToPdfRenderer::PlayTextRecord(uint32_t type, std::span<const uint8_t> record, bool& handled)
{
    if (handled) {
        return true;
    }
    handled = true;
    helper::EmfDcState& state = State();
    switch (type) {
    case EMR_SETTEXTALIGN:
        if (!Inside(record, 0, 12)) return false;
        state.textAlign = ReadU32(record, 8);
        return true;
    case EMR_EXTCREATEFONTINDIRECTW: {
        // The object index, then LOGFONTW: height, width, escapement, orientation, weight,
        // italic and five more bytes, then the face name of 32 UTF-16 characters.
        if (!Inside(record, 0, 104)) return false;
        EmfObject object;
        object.kind = EmfObject::Kind::Font;
        object.font.height = ReadI32(record, 12);
        object.font.width = ReadI32(record, 16);
        object.font.escapement = ReadI32(record, 20);
        object.font.orientation = ReadI32(record, 24);
        object.font.weight = ReadI32(record, 28);
        object.font.italic = record[32] != 0;
        object.font.underline = record[33];
        object.font.strikeOut = record[34];
        object.font.charSet = record[35];
        object.font.pitchAndFamily = record[39];
        for (std::size_t i = 0; i < 32; ++i) {
            const auto c = static_cast<char16_t>(helper::ReadU16(record, 40 + i * 2));
            if (c == 0) break;
            object.font.faceName += c;
        }
        m_objects[ReadU32(record, 8)] = object;
        return true;
    }
    case EMR_EXTTEXTOUTW: {
        // bounds, graphics mode, x and y scales, then EMRTEXT: reference point, character
        // count, string offset, options, rectangle, spacing offset.
        if (!Inside(record, 0, 76)) return false;
        double x = ReadI32(record, 36);
        double y = ReadI32(record, 40);
        const uint32_t count = ReadU32(record, 44);
        const uint32_t offString = ReadU32(record, 48);
        const uint32_t offDx = ReadU32(record, 72);
        if (count > kMaxChars || !Inside(record, offString, count * 2ull)) return false;
        std::u16string text;
        for (uint32_t i = 0; i < count; ++i) {
            text += static_cast<char16_t>(helper::ReadU16(record, offString + i * 2));
        }
        // The spacing array gives the advance of each character; the run's width is their sum.
        double width = 0;
        const bool spaced = offDx != 0 && Inside(record, offDx, count * 4ull);
        if (spaced) {
            for (uint32_t i = 0; i < count; ++i) width += ReadI32(record, offDx + i * 4);
        }
        if ((state.textAlign & TA_UPDATECP) != 0) {
            x = state.currentX;
            y = state.currentY;
            state.currentX += width;
        }
        if (text.empty() || !m_content) return true;
        const TextFont* font = MatchTextFont(state.font);
        if (!font) {
            HelperDebugLog("no installed face for an EMF font; text skipped\n");
            return true;
        }
        // The em in logical units: a negative height is the character height itself, a
        // positive one the cell (ascent and descent).
        double em = std::abs(state.font.height);
        if (state.font.height > 0 && font->ascent + font->descent > 0) em = state.font.height / (font->ascent + font->descent);
        if (em == 0) em = 12;
        const uint32_t horizontal = state.textAlign & TA_CENTER;
        if (horizontal == TA_CENTER) x -= width / 2;
        else if (horizontal == TA_RIGHT) x -= width;
        const uint32_t vertical = state.textAlign & TA_BASELINE;
        double baseline = y + font->ascent * em;          // TA_TOP
        if (vertical == TA_BASELINE) baseline = y;
        else if (vertical == TA_BOTTOM) baseline = y - font->descent * em;
        double px = 0, py = 0, ex = 0, ey = 0;
        ToPoints(x, baseline, px, py);
        ToPoints(x, baseline - em, ex, ey);
        const double size = std::hypot(ex - px, ey - py);
        if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(size) || size <= 0 || size > 10000) return true;
        try {
            const std::string codes = pdfl::PDEFontEncodeUnicode(font->font, text);
            font->entry->useCount += static_cast<int32_t>(codes.size() / 2);
            pdfl::PDEText element = pdfl::PDETextCreate();
            pdfl::PDEGraphicState graphics = pdfl::PDEDefaultGState();
            graphics.fillColorSpec.space = pdfl::PDEColorSpaceCreateFromName(pdfl::ASAtomFromString("DeviceRGB"));
            // A hyperlink's text was printed in its marker colour: it is drawn in its own.
            const HyperlinkRecord* link = nullptr;
            bool isTarget = false;
            const uint32_t colour = m_links.DrawnColour(state.textColour, link, isTarget);
            graphics.fillColorSpec.value.color = {pdfl::ASFloatToFixed((colour & 0xFF) / 255.0),
                                                  pdfl::ASFloatToFixed(((colour >> 8) & 0xFF) / 255.0),
                                                  pdfl::ASFloatToFixed(((colour >> 16) & 0xFF) / 255.0)};
            if (link) AddTextLink(*link, isTarget, x, baseline, em, spaced ? width : 0, *font, text);
            pdfl::PDETextState textState;
            textState.fontSize = pdfl::ASFloatToFixed(size);
            pdfl::ASFixedMatrix position;
            position.h = pdfl::ASFloatToFixed(px);
            position.v = pdfl::ASFloatToFixed(py);
            pdfl::PDETextAdd(element, pdfl::kPDETextRun, pdfl::kPDEAfterLast,
                             std::span(reinterpret_cast<const uint8_t*>(codes.data()), codes.size()), font->font,
                             graphics, textState, position);
            pdfl::PDEContentAddElem(*m_content, pdfl::kPDEAfterLast, element);
        } catch (const pdfl::PdflError& error) {
            HelperDebugLog("EMF text not drawn: %s\n", error.what());
        }
        return true;
    }
    default:
        handled = false;
        return true;
    }
}
