/*
 * Cuts a TrueType font down to a chosen set of glyphs and writes a smaller font in which glyph
 * numbers stay the same. The table directory is read into views of the input, the wanted set is
 * widened with the parts of composite glyphs, and glyf and loca are rebuilt with dropped glyphs
 * left empty. The kept tables go out behind a fresh directory, and the whole-file checksum is
 * patched into head last because it depends on all the other bytes. Input that fails a size or
 * version check gives nullopt.
 */
#include "platform/pdfl/internal/TrueTypeSubset.h"

#include <algorithm>
#include <map>
#include <vector>

namespace pdfl::detail {

namespace {

uint16_t U16(std::string_view d, size_t at) { return static_cast<uint16_t>((uint8_t(d[at]) << 8) | uint8_t(d[at + 1])); }
uint32_t U32(std::string_view d, size_t at) { return (uint32_t(U16(d, at)) << 16) | U16(d, at + 2); }

void Put16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
}

void Put32(std::string& out, uint32_t v)
{
    Put16(out, static_cast<uint16_t>(v >> 16));
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
}

// Sums big-endian 32-bit words modulo 2^32, filling a short last word with zeros: 01 02 03 04 05
// gives 0x01020304 + 0x05000000 = 0x06020304. Zero padding up to four bytes therefore leaves a
// table's checksum unchanged.
uint32_t Checksum(std::string_view data)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < data.size() ? uint8_t(data[i + k]) : 0);
        sum += word;
    }
    return sum;
}

// Tables an embedded CID TrueType font needs (its glyphs are found by number, so no
// character map), with OS/2 for the readers that look at it.
constexpr std::string_view kKept[] = {"OS/2", "cvt ", "fpgm", "glyf", "head", "hhea",
                                      "hmtx", "loca", "maxp", "prep"};

}  // namespace

std::optional<std::string> SubsetTrueType(std::string_view font, const std::set<uint16_t>& wanted)
{
    if (font.size() < 12) return std::nullopt;
    const uint32_t version = U32(font, 0);
    if (version != 0x00010000 && version != 0x74727565) return std::nullopt;  // TrueType outlines only
    const uint16_t numTables = U16(font, 4);
    if (12 + size_t(numTables) * 16 > font.size()) return std::nullopt;
    std::map<std::string, std::string_view> tables;
    for (uint16_t i = 0; i < numTables; ++i) {
        const size_t entry = 12 + size_t(i) * 16;
        const std::string tag(font.substr(entry, 4));
        const uint32_t offset = U32(font, entry + 8), length = U32(font, entry + 12);
        // Subtracting avoids a 32-bit wrap: offset 0xFFFFFFF0 plus length 0x20 would come to 0x10
        // and pass.
        if (offset > font.size() || length > font.size() - offset) return std::nullopt;
        tables[tag] = font.substr(offset, length);
    }
    for (const char* required : {"head", "loca", "glyf", "maxp", "hhea", "hmtx"})
        if (!tables.count(required)) return std::nullopt;
    const std::string_view head = tables["head"], loca = tables["loca"], glyf = tables["glyf"], maxp = tables["maxp"];
    if (head.size() < 54 || maxp.size() < 6) return std::nullopt;
    const bool longLoca = U16(head, 50) != 0;
    const uint16_t glyphCount = U16(maxp, 4);
    // One entry more than there are glyphs, since glyph g ends where entry g + 1 begins.
    if (loca.size() < (size_t(glyphCount) + 1) * (longLoca ? 4 : 2)) return std::nullopt;
    auto glyphRange = [&](uint16_t g) -> std::pair<uint32_t, uint32_t> {
        // Short entries hold half the byte offset, so a stored 50 means byte 100.
        uint32_t a = longLoca ? U32(loca, size_t(g) * 4) : uint32_t(U16(loca, size_t(g) * 2)) * 2;
        uint32_t b = longLoca ? U32(loca, size_t(g + 1) * 4) : uint32_t(U16(loca, size_t(g + 1) * 2)) * 2;
        // A broken range counts as an empty glyph instead of failing the whole font.
        if (a > b || b > glyf.size()) return {0, 0};
        return {a, b};
    };

    // The wanted glyphs and every component they are built from.
    std::set<uint16_t> keep{0};
    std::vector<uint16_t> work(wanted.begin(), wanted.end());
    while (!work.empty()) {
        const uint16_t g = work.back();
        work.pop_back();
        // The insert fails for a glyph already kept, which also ends cycles of composites that
        // name each other.
        if (g >= glyphCount || !keep.insert(g).second) continue;
        const auto [a, b] = glyphRange(g);
        // A negative contour count marks a composite, whose component records follow the 10-byte
        // glyph header.
        if (b - a < 10 || static_cast<int16_t>(U16(glyf, a)) >= 0) continue;
        size_t at = a + 10;
        for (int guard = 0; guard < 256 && at + 4 <= b; ++guard) {
            const uint16_t flags = U16(glyf, at);
            const uint16_t component = U16(glyf, at + 2);
            if (component < glyphCount && !keep.count(component)) work.push_back(component);
            // The flags give the record's size: with 0x0001 and 0x0008 set it is 4 + 4 + 2 = 10
            // bytes.
            at += 4 + ((flags & 0x0001) ? 4 : 2);
            if (flags & 0x0008) at += 2;
            else if (flags & 0x0040) at += 4;
            else if (flags & 0x0080) at += 8;
            if (!(flags & 0x0020)) break;
        }
    }

    std::string newGlyf, newLoca;
    for (uint32_t g = 0; g < glyphCount; ++g) {
        // A dropped glyph gets the same offset as the next one, so its length is zero. With glyphs
        // 0 and 2 kept out of three, at 10 and 20 bytes, the entries are 0, 12, 12, 32.
        Put32(newLoca, static_cast<uint32_t>(newGlyf.size()));
        if (keep.count(static_cast<uint16_t>(g))) {
            const auto [a, b] = glyphRange(static_cast<uint16_t>(g));
            newGlyf.append(glyf.substr(a, b - a));
            while (newGlyf.size() % 4) newGlyf.push_back('\0');
        }
    }
    Put32(newLoca, static_cast<uint32_t>(newGlyf.size()));
    std::string newHead(head);
    // Has to agree with the 32-bit entries in newLoca, even where the source font used short ones.
    newHead[50] = 0;
    newHead[51] = 1;                                       // long offsets
    for (int i = 8; i < 12; ++i) newHead[size_t(i)] = 0;  // checkSumAdjustment, set below

    // The map's byte order gives the sorted directory the format wants, and both loops below rely
    // on walking it in the same order.
    std::map<std::string, std::string> out;
    for (std::string_view tag : kKept) {
        const std::string name(tag);
        if (name == "glyf") out[name] = newGlyf;
        else if (name == "loca") out[name] = newLoca;
        else if (name == "head") out[name] = newHead;
        else if (tables.count(name)) out[name] = std::string(tables[name]);
    }
    const uint16_t count = static_cast<uint16_t>(out.size());
    uint16_t power = 1, log2 = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    std::string result;
    Put32(result, 0x00010000);
    Put16(result, count);
    Put16(result, static_cast<uint16_t>(power * 16));
    Put16(result, log2);
    Put16(result, static_cast<uint16_t>(count * 16 - power * 16));
    uint32_t offset = 12 + uint32_t(count) * 16;
    size_t headOffset = 0;
    for (const auto& [tag, data] : out) {
        result += tag;
        Put32(result, Checksum(data));
        Put32(result, offset);
        Put32(result, static_cast<uint32_t>(data.size()));
        if (tag == "head") headOffset = offset;
        // The directory records the unpadded length, while offsets advance by the padded one: 10
        // bytes take up 12.
        offset += static_cast<uint32_t>((data.size() + 3) / 4 * 4);
    }
    for (const auto& [tag, data] : out) {
        result += data;
        while (result.size() % 4) result.push_back('\0');
    }
    const uint32_t adjustment = 0xB1B0AFBA - Checksum(result);
    for (int i = 0; i < 4; ++i) result[headOffset + 8 + size_t(i)] = static_cast<char>(adjustment >> (24 - 8 * i));
    return result;
}

}  // namespace pdfl::detail
