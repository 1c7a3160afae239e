/*
 * Lays a property set out as bytes: a 48-byte header, then one section with its size, a count, a
 * table of id and offset pairs, and the typed values. The setters gather values in a list, one
 * entry per id, and Serialize walks that list once, appending the numbers low byte first. Sizes
 * and offsets known only later are first written as zeros and then overwritten in place.
 * FileTimeNow stands apart and gives the current time in the unit the time properties use.
 */
#include "platform/olestorage/PropertySet.h"

#include "platform/olestorage/OleStorageError.h"

#include <algorithm>
#include <chrono>

namespace olestorage {
namespace {

// Property types of the stored form.
constexpr std::uint16_t kVtI2 = 2;
constexpr std::uint16_t kVtI4 = 3;
constexpr std::uint16_t kVtLpstr = 30;
constexpr std::uint16_t kVtFileTime = 64;
constexpr std::uint32_t kPidCodePage = 1;

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kFileTimeEpochOffset = 11644473600ULL;

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes that must already be in out; it does not grow the vector.
void SetU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Counts from the start of out, which also aligns values within the section, because the section
// starts at 48, a multiple of 4.
void PadTo4(std::vector<std::uint8_t>& out)
{
    while (out.size() % 4 != 0)
        out.push_back(0);
}

}  // namespace

FileTime FileTimeNow() noexcept
{
    using namespace std::chrono;
    const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 gives the zero FILETIME; the cast below would turn a negative count
    // into a huge one.
    if (since1970 < 0)
        return {};
    // One second after the start of 1970 becomes 10,000,000 + 116,444,736,000,000,000 intervals.
    return {static_cast<std::uint64_t>(since1970) / 100 + kFileTimeEpochOffset * 10000000ULL};
}

PropertySet::PropertySet(OleGuid fmtid, std::int16_t codePage) : m_fmtid(fmtid), m_codePage(codePage) {}

// A replaced property keeps its place in the list, so the stored order is that in which the ids
// were first set.
void PropertySet::Set(std::uint32_t id, Value value)
{
    auto it = std::find_if(m_properties.begin(), m_properties.end(), [id](const Property& p) { return p.id == id; });
    if (it != m_properties.end())
        it->value = std::move(value);
    else
        m_properties.push_back({id, std::move(value)});
}

void PropertySet::SetString(std::uint32_t id, std::string ansi) { Set(id, std::move(ansi)); }
void PropertySet::SetInt(std::uint32_t id, std::int32_t value) { Set(id, value); }
void PropertySet::SetFileTime(std::uint32_t id, FileTime value) { Set(id, value); }

std::vector<std::uint8_t> PropertySet::Serialize() const
{
    constexpr std::size_t kSectionOffset = 48;
    std::vector<std::uint8_t> out;
    PutU16(out, 0xFFFE);        // byte order
    PutU16(out, 0);             // format version
    PutU32(out, 0x00020006);    // originating system: Win32
    out.insert(out.end(), 16, 0);  // class id: none
    PutU32(out, 1);             // one section
    out.insert(out.end(), m_fmtid.begin(), m_fmtid.end());
    PutU32(out, kSectionOffset);

    const std::size_t count = m_properties.size() + 1;  // plus the code page
    const std::size_t sectionStart = out.size();
    PutU32(out, 0);  // section size, patched below
    PutU32(out, static_cast<std::uint32_t>(count));
    const std::size_t tableStart = out.size();
    out.resize(out.size() + 8 * count, 0);

    // Must run before the value is appended: the offset it stores is the current end of out,
    // counted from the section start. With one property besides the code page, the table ends at 8
    // + 2 * 8 = 24, so the code page gets offset 24 and, being 8 bytes long, puts the next
    // property at 32.
    auto beginProperty = [&](std::size_t index, std::uint32_t id, std::uint16_t type) {
        SetU32(out, tableStart + 8 * index, id);
        SetU32(out, tableStart + 8 * index + 4, static_cast<std::uint32_t>(out.size() - sectionStart));
        PutU16(out, type);
        PutU16(out, 0);
    };

    beginProperty(0, kPidCodePage, kVtI2);
    PutU16(out, static_cast<std::uint16_t>(m_codePage));
    PutU16(out, 0);
    for (std::size_t i = 0; i < m_properties.size(); ++i) {
        const Property& p = m_properties[i];
        if (const auto* number = std::get_if<std::int32_t>(&p.value)) {
            beginProperty(i + 1, p.id, kVtI4);
            PutU32(out, static_cast<std::uint32_t>(*number));
        } else if (const auto* text = std::get_if<std::string>(&p.value)) {
            if (text->size() > 0x7FFF0000)
                throw OleStorageError(OleStorageErrorCode::kTooLarge, "property text too long");
            beginProperty(i + 1, p.id, kVtLpstr);
            // Length counts the terminating NUL; embedded NULs would end the text early
            // in every reader, so the text is cut there.
            const std::string_view value(text->c_str());
            // "abcd" is stored with length 5 and fills 8 bytes; the padding is not counted in the
            // length.
            PutU32(out, static_cast<std::uint32_t>(value.size() + 1));
            out.insert(out.end(), value.begin(), value.end());
            out.push_back(0);
            PadTo4(out);
        } else {
            const FileTime time = std::get<FileTime>(p.value);
            beginProperty(i + 1, p.id, kVtFileTime);
            PutU32(out, static_cast<std::uint32_t>(time.value));
            PutU32(out, static_cast<std::uint32_t>(time.value >> 32));
        }
    }
    SetU32(out, sectionStart, static_cast<std::uint32_t>(out.size() - sectionStart));
    return out;
}

}  // namespace olestorage
