/*
 * Keeps the document's fonts as a list whose positions serve as font numbers. EntryFor turns a
 * run's format into a candidate entry, Select finds it by name or appends it, and Serialize writes
 * the list in order. Entries are only appended between resets, so an index handed out stays valid
 * until Reset restores the three starting fonts.
 */
#include "writers/word/FontTable.h"

#include "writers/officeart/EightBitText.h"

namespace {

constexpr std::uint8_t kFamilyRoman = 1;
constexpr std::uint8_t kFamilySwiss = 2;
constexpr std::uint8_t kFixedPitch = 1;

FontTable::Entry MakeEntry(std::u16string name, std::uint8_t pitchFamily, std::uint8_t charset,
                           std::array<std::uint8_t, 10> panose, FontSignature signature)
{
    FontTable::Entry e;
    e.pitchFamily = pitchFamily;
    e.weight = 400;
    e.charset = charset;
    e.panose = panose;
    e.signature = signature;
    e.name = std::move(name);
    return e;
}

}  // namespace

void FontTable::Reset()
{
    const FontSignature latin{{0x00007A87, 0x80000000, 0x00000008, 0}, {0x000000FF, 0}};
    m_entries = {
        MakeEntry(u"Times New Roman", 0x16, 204, {2, 2, 6, 3, 5, 4, 5, 2, 3, 4}, latin),
        MakeEntry(u"Symbol", 0x10, 2, {}, {{0, 0x10000000, 0, 0}, {0x80000000, 0}}),
        MakeEntry(u"Arial", 0x26, 204, {2, 0x0B, 6, 4, 2, 2, 2, 2, 2, 4}, latin),
    };
}

FontTable::Entry FontTable::EntryFor(const MSWordCharFormat& format)
{
    Entry e;
    e.panose = format.panose;
    e.signature = format.fontSignature;
    e.signature.codePages[0] &= 0x3FFFFFFF;
    e.signature.codePages[1] = 0;
    std::string face(format.FaceName());
    std::uint8_t family = 0;
    if (face == "Times New Roman")
        family = kFamilyRoman;
    else if (face == "Arial")
        family = kFamilySwiss;
    if (face == "Webdings" || face.starts_with("Wingdings")) {
        face.insert(face.begin(), ' ');
        family = kFamilySwiss;
        e.weight = 400;
        e.signature.unicodeSubset[0] = 3;
    }
    // The shift binds tighter than the or: a fixed-pitch Arial gives 1 | 2 << 4 = 0x21.
    e.pitchFamily = static_cast<std::uint8_t>((format.fixedPitch ? kFixedPitch : 0) | family << 4);
    e.name = WidenEightBitText(face);
    // Cut after the blank is added, so the blank counts towards the limit and Select compares
    // names in the form they are stored in.
    if (e.name.size() > kMaxNameLength)
        e.name.resize(kMaxNameLength);
    return e;
}

int FontTable::Select(Entry entry)
{
    if (entry.name.empty())
        return 0;  // a run without a face name keeps the document's first font
    // Only the name decides: a run in Arial gets index 2 with the entry from Reset, whatever
    // panose or signature its own entry carries.
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].name == entry.name)
            return static_cast<int>(i);
    m_entries.push_back(std::move(entry));
    return static_cast<int>(m_entries.size() - 1);
}

ByteBuffer FontTable::Serialize() const
{
    ByteBuffer out;
    AppendU16(out, static_cast<std::uint16_t>(m_entries.size()));
    AppendU16(out, 0);  // cbExtra
    for (const Entry& e : m_entries) {
        // Size of the entry without this byte: 39 fixed bytes, the name and its 2-byte terminator.
        // Arial gives 10 + 41 = 51; 65 characters give 171, which still fits the byte.
        AppendU8(out, static_cast<std::uint8_t>(2 * e.name.size() + 41));  // cbFfnM1
        AppendU8(out, e.pitchFamily);
        AppendU16(out, e.weight);
        AppendU8(out, e.charset);
        AppendU8(out, 0);  // no alternate name
        AppendBytes(out, e.panose);
        for (std::uint32_t w : e.signature.unicodeSubset)
            AppendU32(out, w);
        for (std::uint32_t w : e.signature.codePages)
            AppendU32(out, w);
        for (char16_t c : e.name)
            AppendU16(out, c);
        AppendU16(out, 0);
    }
    return out;
}
