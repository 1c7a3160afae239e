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
        object.font.underline = record[33] != 0;
        object.font.strikeOut = record[34] != 0;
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
        const uint32_t count = ReadU32(record, 44);
        const uint32_t offString = ReadU32(record, 48);
        const uint32_t options = ReadU32(record, 52);
        const uint32_t offDx = ReadU32(record, 72);
        if (count > kMaxChars || !Inside(record, offString, count * 2ull)) return false;
        std::u16string text;
        for (uint32_t i = 0; i < count; ++i) {
            text += static_cast<char16_t>(helper::ReadU16(record, offString + i * 2));
        }
        // The spacing array gives each character's advance (pairs with ETO_PDY).
        std::vector<int32_t> advances;
        const uint64_t entries = (options & 0x2000) ? count * 2ull : count;
        if (offDx != 0 && Inside(record, offDx, entries * 4)) {
            for (uint64_t i = 0; i < entries; ++i) advances.push_back(ReadI32(record, offDx + i * 4));
        }
        const std::array<int32_t, 4> rect {ReadI32(record, 56), ReadI32(record, 60), ReadI32(record, 64), ReadI32(record, 68)};
        const bool hasRect = rect[0] < rect[2] && rect[1] < rect[3];
        DrawText(ReadI32(record, 36), ReadI32(record, 40), text, advances, options, hasRect ? &rect : nullptr,
                 ReadI32(record, 24));
        return true;
    }
    default:
        handled = false;
        return true;
    }
}
