/*
 * Turns a link target into the saved bytes of a hyperlink object, built front to back in one
 * vector: class id, stream version, a flag word and then the parts the flags announce. The
 * target's prefix picks one of two layouts, a place inside the document or an address. Both put
 * the display name first, and a reader needs the flags to know which parts follow.
 */
#include "writers/officeart/HyperlinkObject.h"

#include "platform/olestorage/OleGuid.h"
#include "writers/officeart/EightBitText.h"

namespace {

// {79EAC9D0-BAF9-11CE-8C82-00AA004BA90B}: the standard hyperlink object.
constexpr olestorage::OleGuid kClsidStdHlink =
    olestorage::MakeOleGuid(0x79EAC9D0, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B});
// {79EAC9E0-BAF9-11CE-8C82-00AA004BA90B}: the URL moniker.
constexpr olestorage::OleGuid kClsidUrlMoniker =
    olestorage::MakeOleGuid(0x79EAC9E0, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B});

constexpr std::uint32_t kStreamVersion = 2;
constexpr std::uint32_t kHasMoniker = 0x01;
constexpr std::uint32_t kIsAbsolute = 0x02;
constexpr std::uint32_t kSiteGaveDisplayName = 0x04;
constexpr std::uint32_t kHasLocation = 0x08;
constexpr std::uint32_t kHasDisplayName = 0x10;

constexpr std::size_t kMaxTargetLength = 2048;
constexpr std::string_view kBookmarkScheme = "bkm://";

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutChars(std::vector<std::uint8_t>& out, const std::u16string& text)
{
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

// A counted string: character count including the NUL, then the characters.
void PutCountedString(std::vector<std::uint8_t>& out, const std::u16string& text)
{
    // The count is in characters, not bytes: "ab" gives 3, followed by 6 bytes.
    PutU32(out, static_cast<std::uint32_t>(text.size() + 1));
    PutChars(out, text);
}

}  // namespace

std::vector<std::uint8_t> SaveHyperlinkObject(std::string_view target)
{
    // The limit is tested on the 8-bit bytes, before widening, so 2,047 bytes is the longest
    // target saved.
    if (target.empty() || target.size() >= kMaxTargetLength)
        return {};
    std::vector<std::uint8_t> out(kClsidStdHlink.begin(), kClsidStdHlink.end());
    PutU32(out, kStreamVersion);
    // The prefix must match exactly, case included; any other target is saved as an address.
    if (target.starts_with(kBookmarkScheme)) {
        const std::u16string name = WidenEightBitText(target.substr(kBookmarkScheme.size()));
        PutU32(out, kHasLocation | kHasDisplayName | kSiteGaveDisplayName);
        PutCountedString(out, name);  // display name
        PutCountedString(out, name);  // location
        return out;
    }
    const std::u16string address = WidenEightBitText(target);
    PutU32(out, kHasMoniker | kIsAbsolute | kSiteGaveDisplayName | kHasDisplayName);
    PutCountedString(out, address);  // display name
    out.insert(out.end(), kClsidUrlMoniker.begin(), kClsidUrlMoniker.end());
    // This size counts bytes, unlike the counted strings: a 10-character address gives 2 * (10 +
    // 1) = 22.
    PutU32(out, static_cast<std::uint32_t>(2 * (address.size() + 1)));  // byte length of the URL
    PutChars(out, address);
    return out;
}
