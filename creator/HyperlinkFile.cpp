/*
 * Stores a list of hyperlink records in a binary file and reads it back. The file is a 4-byte
 * count followed by records of one fixed size, with numbers and UTF-16 units in little-endian
 * order whatever the machine. GetHyperlinkFilePath derives the path from the print job's name, so
 * two sides that know the name and share the IPC folder reach the same file. Writing goes through
 * a temporary file and a rename, and reading accepts a file only as a whole.
 */
#include "creator/HyperlinkFile.h"

#include "foundation/PathBuffer.h"
#include "foundation/TextConversions.h"
#include "platform/ipc/IpcFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Byte offsets inside a record, each field ending where the next begins: 2000 bytes or 1000 units
// of display text, 2084 bytes of address, 1000 units of name, then six 4-byte numbers. Changing
// one changes the file format for writer and reader alike.
constexpr size_t kDisplayOffset = 0;
constexpr size_t kAddressOffset = 2000;
constexpr size_t kNameOffset = 4084;
constexpr size_t kColorsOffset = 6084;
// Applied on both sides: the writer refuses longer lists, and the reader refuses a larger count
// before it reads any record.
constexpr size_t kMaxFileRecords = 100000;
// Longest file name the file systems take.
constexpr size_t kMaxFileNameBytes = 255;

// Lowest byte first: 0x01020304 is stored as 04 03 02 01.
void PutUInt32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetUInt32(const uint8_t* in)
{
    // The top byte is made unsigned before the shift, because a value of 0x80 or more would not
    // fit a signed int when shifted by 24.
    return in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

// At most `limit` units, never ending inside a surrogate pair.
std::u16string_view CutUnits(std::u16string_view text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t size = limit;
    // A high surrogate in last place has lost its partner to the cut, so it goes too: two letters
    // and a pair, cut to 3 units, leave the two letters.
    if (size > 0 && text[size - 1] >= 0xD800 && text[size - 1] <= 0xDBFF)
        --size;
    return text.substr(0, size);
}

// At most `limit` bytes of UTF-8, never ending inside a character.
std::string_view CutUtf8(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t size = limit;
    // Looks at the first byte left out. While that is a continuation byte the cut lies inside a
    // character, so it moves back to the character's first byte, which is then left out as well.
    while (size > 0 && (static_cast<uint8_t>(text[size]) & 0xC0) == 0x80)
        --size;
    return text.substr(0, size);
}

// Writes no terminator and leaves the rest of the field alone, so the target must already be
// zeroed, as it is in ToBytes.
void PutText16(uint8_t* out, std::u16string_view text)
{
    text = CutUnits(text, HyperlinkRecord::kMaxTextUnits);
    for (size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
}

// Stops at the first zero unit or at the end of the field, so a field filled to its last unit
// needs no terminator.
std::u16string GetText16(const uint8_t* in, size_t units)
{
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        char16_t unit = static_cast<char16_t>(in[2 * i] | (in[2 * i + 1] << 8));
        if (unit == 0)
            break;
        text += unit;
    }
    return text;
}

} // namespace

std::array<uint8_t, HyperlinkRecord::kSize> HyperlinkRecord::ToBytes() const
{
    // Zeroed first, so that unused space ends the texts and no stray memory gets into the file.
    std::array<uint8_t, kSize> bytes{};
    PutText16(&bytes[kDisplayOffset], displayText);
    std::string_view cut = CutUtf8(address, kMaxAddressBytes);
    std::memcpy(&bytes[kAddressOffset], cut.data(), cut.size());
    PutText16(&bytes[kNameOffset], name);
    // The order of these six is the file format and must match the list in FromBytes.
    const uint32_t fields[] = {textColor, markerColor, internal, targetOwner, targetTextColor, targetMarkerColor};
    for (size_t i = 0; i < 6; ++i)
        PutUInt32(&bytes[kColorsOffset + 4 * i], fields[i]);
    return bytes;
}

// Reads a full record, so the caller must supply kSize bytes.
HyperlinkRecord HyperlinkRecord::FromBytes(const uint8_t* bytes)
{
    HyperlinkRecord record;
    record.displayText = GetText16(bytes + kDisplayOffset, (kAddressOffset - kDisplayOffset) / 2);
    const char* address = reinterpret_cast<const char*>(bytes + kAddressOffset);
    // strnlen keeps the search for the terminator inside the address field.
    record.address.assign(address, strnlen(address, kNameOffset - kAddressOffset));
    record.name = GetText16(bytes + kNameOffset, (kColorsOffset - kNameOffset) / 2);
    uint32_t* fields[] = {&record.textColor,   &record.markerColor,     &record.internal,
                          &record.targetOwner, &record.targetTextColor, &record.targetMarkerColor};
    for (size_t i = 0; i < 6; ++i)
        *fields[i] = GetUInt32(bytes + kColorsOffset + 4 * i);
    return record;
}

// Gives nothing when the name is unusable or there is no IPC folder.
std::optional<std::string> GetHyperlinkFilePath(std::u16string_view printJobName)
{
    std::u16string name(printJobName);
    // Separators and zero units become underscores, so the job name stays a single file name
    // inside the folder.
    for (char16_t& c : name)
        if (c == u'/' || c == u'\\' || c == 0)
            c = u'_';
    std::u16string fileName = PathBuffer(name).RenameExtension(u".tmp").ToWString();
    std::string utf8 = Utf16ToUtf8(fileName);
    // The limit counts UTF-8 bytes, not characters: 130 Cyrillic letters already take 260 bytes
    // and are refused.
    if (name.empty() || utf8.size() > kMaxFileNameBytes || fileName == u".tmp")
        return std::nullopt;
    std::optional<std::string> folder = ipc::GetIpcFolder();
    if (!folder)
        return std::nullopt;
    return *folder + "/" + utf8;
}

bool WriteHyperlinkFile(const std::string& path, const std::vector<HyperlinkRecord>& records)
{
    if (records.size() > kMaxFileRecords)
        return false;
    // The temporary file lies beside the target, on the same file system, so the rename replaces
    // the target in one step and a reader never meets a half-written list.
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    uint8_t count[4];
    PutUInt32(count, static_cast<uint32_t>(records.size()));
    bool ok = ::write(fd, count, 4) == 4;
    for (const HyperlinkRecord& record : records) {
        if (!ok)
            break;
        auto bytes = record.ToBytes();
        ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // close comes first in the expression so that it runs even after a failed write; its own error
    // counts as a failure too.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

std::optional<std::vector<HyperlinkRecord>> ReadHyperlinkFile(const std::string& path)
{
    // O_NOFOLLOW makes the open fail when the path itself is a symbolic link.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    uint8_t count[4];
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::read(fd, count, 4) == 4;
    uint32_t n = ok ? GetUInt32(count) : 0;
    // The size must match the count exactly, so cut-off files and files with extra bytes are both
    // refused. The product is formed in 64 bits so that it cannot wrap.
    ok = ok && n <= kMaxFileRecords
        && static_cast<uint64_t>(info.st_size) == 4 + static_cast<uint64_t>(n) * HyperlinkRecord::kSize;
    std::vector<HyperlinkRecord> records;
    std::array<uint8_t, HyperlinkRecord::kSize> buffer{};
    for (uint32_t i = 0; ok && i < n; ++i) {
        ok = ::read(fd, buffer.data(), buffer.size()) == static_cast<ssize_t>(buffer.size());
        if (ok)
            records.push_back(HyperlinkRecord::FromBytes(buffer.data()));
    }
    ::close(fd);
    // One failed check or short read discards everything, while a valid file with a count of 0
    // gives an empty list.
    if (!ok)
        return std::nullopt;
    return records;
}
