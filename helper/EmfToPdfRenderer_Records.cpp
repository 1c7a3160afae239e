// The EMF renderer's remaining records: state values that change nothing drawn yet,
// extent scaling, single pixels, point lists with per-point kinds, and the text records
// that are replayed as EMR_EXTTEXTOUTW.

#include "helper/EmfToPdfRenderer.h"

#include "helper/HelperDebugLog.h"
#include "helper/EmfRecordFields.h"
#include "platform/pdfl/PDEContent.h"

#include <algorithm>
#include <cstdlib>

using helper::EmfDcState;
using helper::EmfPathSegment;
using helper::ReadI32;
using helper::ReadU16;
using helper::Inside;
using helper::ReadFloat;
using helper::ReadTransform;
using helper::ReadU32;

namespace {

// Plays the records that fit neither the device context nor the shape groups. PlayMiscRecord
// checks a record's length before reading its fields, then updates the current state, paints a
// pixel, gathers a point list into one figure for Emit, or rebuilds text as a new record.
// ExtTextOutW lays out that record and PlayTextRecord draws it, so the text variants here have no
// drawing code of their own. A false result means a malformed record or text that failed to play;
// a type not known here returns true with handled set to false.
enum : uint32_t {
    EMR_SETBRUSHORGEX = 13, EMR_SETPIXELV = 15, EMR_SETROP2 = 20, EMR_SETSTRETCHBLTMODE = 21,
    EMR_SCALEVIEWPORTEXTEX = 31, EMR_SCALEWINDOWEXTEX = 32, EMR_POLYDRAW = 56, EMR_POLYDRAW16 = 92,
    EMR_EXTTEXTOUTW = 84, EMR_POLYTEXTOUTA = 96, EMR_POLYTEXTOUTW = 97, EMR_SETICMMODE = 98,
    EMR_SMALLTEXTOUT = 108, EMR_SETLINKEDUFIS = 119,
};
constexpr int32_t MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8;
// PT_MOVETO is PT_LINETO and PT_BEZIERTO together, so kinds must be compared whole, with the close
// bit removed, and not tested bit by bit.
constexpr uint32_t PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6;
constexpr uint32_t ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200;
// Points of one record and strings of one text record: far beyond a page.
constexpr uint32_t kMaxPoints = 1u << 20;
// The limit also keeps the 32-bit sizes and offsets in ExtTextOutW from overflowing.
constexpr uint32_t kMaxChars = 1u << 16;
constexpr uint32_t kMaxStrings = 1u << 12;

// Appends the value low byte first, the byte order of metafile fields.
void Put(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An EMR_EXTTEXTOUTW record of the given text, options, rectangle and spacing.
std::vector<uint8_t> ExtTextOutW(int32_t graphicsMode, int32_t x, int32_t y, const std::u16string& text,
                                 uint32_t options, const int32_t (&rect)[4], const std::vector<int32_t>& advances)
{
    // 8 bytes of type and size, 16 of bounds, 12 of mode and scales and 40 of text fields precede
    // the string.
    const uint32_t offString = 76;
    // Rounded up to a multiple of four to keep the spacing array aligned: 3 characters take 6
    // bytes, padded to 8, so the array starts at 76 + 8 = 84.
    const uint32_t stringBytes = static_cast<uint32_t>((text.size() * 2 + 3) / 4 * 4);
    const uint32_t offDx = advances.empty() ? 0 : offString + stringBytes;
    std::vector<uint8_t> bytes;
    Put(bytes, EMR_EXTTEXTOUTW);
    Put(bytes, 0);  // size, below
    for (int i = 0; i < 4; ++i) Put(bytes, 0);  // bounds
    Put(bytes, static_cast<uint32_t>(graphicsMode));
    Put(bytes, 0);
    Put(bytes, 0);
    Put(bytes, static_cast<uint32_t>(x));
    Put(bytes, static_cast<uint32_t>(y));
    Put(bytes, static_cast<uint32_t>(text.size()));
    Put(bytes, offString);
    Put(bytes, options);
    for (int32_t v : rect) Put(bytes, static_cast<uint32_t>(v));
    Put(bytes, offDx);
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    // Zero padding fills the gap up to offDx; without it the advances would start too early.
    bytes.resize(offString + stringBytes, 0);
    for (int32_t advance : advances) Put(bytes, static_cast<uint32_t>(advance));
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // The total is known only now, so it overwrites the placeholder at byte 4.
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(size >> (8 * i));
    return bytes;
}

} // namespace

bool EmfToPdfRenderer::PlayMiscRecord(uint32_t type, std::span<const uint8_t> record, bool& handled)
{
    handled = true;
    EmfDcState& state = State();
    switch (type) {
    case EMR_SETROP2:
        if (!Inside(record, 0, 12)) return false;
        state.rop2 = ReadI32(record, 8);
        return true;
    case EMR_SETBRUSHORGEX:
    case EMR_SETSTRETCHBLTMODE:
    case EMR_SETICMMODE:
        // Kept by GDI for screens; nothing on a PDF page changes with them.
        return Inside(record, 0, 12);
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
        if (!Inside(record, 0, 24)) return false;
        // The other mapping modes have fixed extents, so the record is accepted without effect.
        if (state.mapMode != MM_ISOTROPIC && state.mapMode != MM_ANISOTROPIC) return true;
        // 64 bits hold the product of two 32-bit values, so num * extent cannot overflow.
        const int64_t xNum = ReadI32(record, 8), xDenom = ReadI32(record, 12);
        const int64_t yNum = ReadI32(record, 16), yDenom = ReadI32(record, 20);
        if (xNum == 0 || xDenom == 0 || yDenom == 0) return true;
        int32_t& extX = type == EMR_SCALEVIEWPORTEXTEX ? state.viewportExtX : state.windowExtX;
        int32_t& extY = type == EMR_SCALEVIEWPORTEXTEX ? state.viewportExtY : state.windowExtY;
        // Integer division can reach 0, and a zero extent would flatten the axis, so 1 takes its
        // place: 3 * 1 / 4 gives 1.
        auto scale = [](int32_t extent, int64_t num, int64_t denom) {
            const int64_t v = std::clamp<int64_t>(num * extent / denom, INT32_MIN, INT32_MAX);
            return v == 0 ? 1 : static_cast<int32_t>(v);
        };
        extX = scale(extX, xNum, xDenom);
        extY = scale(extY, yNum, yDenom);
        if (state.mapMode == MM_ISOTROPIC) AdjustIsotropicExtents();
        return true;
    }
    case EMR_SETPIXELV: {
        if (!Inside(record, 0, 20)) return false;
        const double x = ReadI32(record, 8), y = ReadI32(record, 12);
        // The pixel is drawn as a filled square one logical unit wide. It borrows the current
        // state for its pen and brush, which must be put back afterwards. Paint is called
        // directly, so an open path bracket does not swallow the pixel.
        const EmfDcState saved = state;
        // Style 5 is the null pen: no outline widens the square.
        State().pen = {5, 0, 0};
        State().brush = {0, ReadU32(record, 16)};
        Paint({{pdfl::kPDEMoveTo, {x, y}}, {pdfl::kPDELineTo, {x + 1, y}}, {pdfl::kPDELineTo, {x + 1, y + 1}},
               {pdfl::kPDELineTo, {x, y + 1}}, {pdfl::kPDEClosePath, {}}},
              true, false);
        State() = saved;
        return true;
    }
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16: {
        // bounds, count, points, then one kind byte per point
        if (!Inside(record, 0, 28)) return false;
        const uint32_t count = ReadU32(record, 24);
        const uint64_t size = type == EMR_POLYDRAW16 ? 4 : 8;
        // Each point needs its coordinates and one kind byte. Three 16-bit points end at byte 40
        // and their kinds fill bytes 40 to 42, so 43 bytes are needed.
        if (count > kMaxPoints || !Inside(record, 28, count * (size + 1))) return false;
        std::vector<EmfPathSegment> figure;
        std::vector<double> curve;
        double startX = state.currentX, startY = state.currentY;
        // Whether the figure has a starting point yet. A record that begins with a line or curve
        // starts from the current position instead.
        bool open = false;
        for (uint32_t i = 0; i < count; ++i) {
            const std::size_t at = 28 + i * size;
            const double x = size == 4 ? static_cast<int16_t>(ReadU16(record, at)) : ReadI32(record, at);
            const double y = size == 4 ? static_cast<int16_t>(ReadU16(record, at + 2)) : ReadI32(record, at + 4);
            const uint32_t kind = record[28 + count * size + i];
            bool ends = false;
            switch (kind & ~PT_CLOSEFIGURE) {
            case PT_MOVETO:
                figure.push_back({pdfl::kPDEMoveTo, {x, y}});
                startX = x, startY = y;
                curve.clear();
                open = true;
                ends = true;
                break;
            case PT_LINETO:
                if (!open) figure.push_back({pdfl::kPDEMoveTo, {state.currentX, state.currentY}}), open = true;
                figure.push_back({pdfl::kPDELineTo, {x, y}});
                curve.clear();
                ends = true;
                break;
            case PT_BEZIERTO:
                if (!open) figure.push_back({pdfl::kPDEMoveTo, {state.currentX, state.currentY}}), open = true;
                curve.insert(curve.end(), {x, y});
                // Three points make one curve. The first two leave ends false, so neither the
                // position nor a close flag takes effect before the third; points of an unfinished
                // curve are dropped when another kind follows.
                if (curve.size() == 6) {
                    figure.push_back({pdfl::kPDECurveTo, {curve[0], curve[1], curve[2], curve[3], curve[4], curve[5]}});
                    curve.clear();
                    ends = true;
                }
                break;
            default:
                curve.clear();
                break;
            }
            if (ends) {
                if (!m_inPath) state.currentX = x, state.currentY = y;
                if (kind & PT_CLOSEFIGURE) {
                    figure.push_back({pdfl::kPDEClosePath, {}});
                    if (!m_inPath) state.currentX = startX, state.currentY = startY;
                }
            }
        }
        Emit(std::move(figure), false, true);
        return true;
    }
    case EMR_SMALLTEXTOUT: {
        // x, y, count, options, graphics mode, scales, the clip rectangle unless
        // ETO_NO_RECT, then 8- or 16-bit characters.
        if (!Inside(record, 0, 36)) return false;
        const uint32_t count = ReadU32(record, 16);
        const uint32_t options = ReadU32(record, 20);
        int32_t rect[4] = {0, 0, 0, 0};
        std::size_t at = 36;
        // The rectangle is there only without ETO_NO_RECT, which moves the characters from byte 52
        // to byte 36.
        if (!(options & ETO_NO_RECT)) {
            if (!Inside(record, 0, 52)) return false;
            for (int i = 0; i < 4; ++i) rect[i] = ReadI32(record, 36 + i * 4);
            at = 52;
        }
        const bool small = options & ETO_SMALL_CHARS;
        if (count > kMaxChars || !Inside(record, at, count * (small ? 1ull : 2ull))) return false;
        std::u16string text;
        for (uint32_t i = 0; i < count; ++i) {
            text += small ? static_cast<char16_t>(record[at + i]) : static_cast<char16_t>(ReadU16(record, at + i * 2));
        }
        // The two removed bits describe the layout of this record. The rebuilt one has a rectangle
        // and 16-bit characters in every case, so they must not be passed on.
        const std::vector<uint8_t> replay = ExtTextOutW(ReadI32(record, 24), ReadI32(record, 8), ReadI32(record, 12), text,
                                                        options & ~(ETO_NO_RECT | ETO_SMALL_CHARS), rect, {});
        bool textHandled = false;
        return PlayTextRecord(EMR_EXTTEXTOUTW, replay, textHandled);
    }
    case EMR_POLYTEXTOUTW: {
        // bounds, graphics mode, scales, number of strings, then one EMRTEXT (40 bytes) each,
        // whose offsets count from the record's start.
        if (!Inside(record, 0, 40)) return false;
        const uint32_t strings = ReadU32(record, 36);
        if (strings > kMaxStrings || !Inside(record, 40, strings * 40ull)) return false;
        for (uint32_t s = 0; s < strings; ++s) {
            const std::size_t at = 40 + s * 40;
            const uint32_t count = ReadU32(record, at + 8), offString = ReadU32(record, at + 12);
            const uint32_t offDx = ReadU32(record, at + 36);
            // Offsets come from the record itself, so each string is checked against the whole
            // record before it is read.
            if (count > kMaxChars || !Inside(record, offString, count * 2ull)) return false;
            std::u16string text;
            for (uint32_t i = 0; i < count; ++i) text += static_cast<char16_t>(ReadU16(record, offString + i * 2));
            std::vector<int32_t> advances;
            // Missing or out-of-range spacing does not fail the record: the string is replayed
            // without advances.
            if (offDx != 0 && Inside(record, offDx, count * 4ull)) {
                for (uint32_t i = 0; i < count; ++i) advances.push_back(ReadI32(record, offDx + i * 4));
            }
            const int32_t rect[4] = {ReadI32(record, at + 20), ReadI32(record, at + 24), ReadI32(record, at + 28),
                                     ReadI32(record, at + 32)};
            const auto replay = ExtTextOutW(ReadI32(record, 24), ReadI32(record, at), ReadI32(record, at + 4), text,
                                            ReadU32(record, at + 16), rect, advances);
            bool textHandled = false;
            // Strings before a failing one have been played already and are not taken back.
            if (!PlayTextRecord(EMR_EXTTEXTOUTW, replay, textHandled)) return false;
        }
        return true;
    }
    case EMR_POLYTEXTOUTA:
        return true;  // 8-bit text in an unknown code page: drawn by no printer driver we know
    case EMR_SETLINKEDUFIS:
        if (!Inside(record, 0, 12)) return false;
        HelperDebugLog("LinkedUFIs:uNumLinkedUFI=%u\n", ReadU32(record, 8));
        return true;
    default:
        handled = false;
        return true;
    }
}
