/*
 * Builds three byte blocks that depend on no input, so each call returns the same bytes. Two grow
 * by appending, where order fixes every offset; the third is a zeroed buffer patched at given
 * offsets. Lengths inside the literals are counted by hand and must change with the data they
 * cover.
 */
#include "writers/word/StyleSheet.h"

#include "platform/olestorage/OleGuid.h"

#include <string_view>

namespace {

// {00020906-0000-0000-C000-000000000046}: the Word document class.
constexpr olestorage::OleGuid kClsidWordDocument =
    olestorage::MakeOleGuid(0x00020906, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});

void AppendLengthPrefixed(ByteBuffer& out, std::string_view text)
{
    // The count includes the closing zero byte, so "MSWordDoc" is written as 10.
    AppendU32(out, static_cast<std::uint32_t>(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Writes neither a count nor a terminator; the callers supply both.
void AppendUtf16(ByteBuffer& out, std::u16string_view text)
{
    for (char16_t c : text)
        AppendU16(out, c);
}

// Overwrites without growing out, so at plus the number of bytes must stay within its size.
void Put(ByteBuffer& out, std::size_t at, std::initializer_list<std::uint8_t> bytes)
{
    std::size_t i = at;
    for (std::uint8_t b : bytes)
        out[i++] = b;
}

}  // namespace

// The sizes add up as 28 for the header and class id, 28, 14 and 20 for the strings, and 16 for
// the tail: 106.
ByteBuffer CompObjBlock()
{
    ByteBuffer out;
    AppendU32(out, 0xFFFE0001);
    AppendU32(out, 0x00000A03);
    AppendU32(out, 0xFFFFFFFF);
    AppendBytes(out, kClsidWordDocument);
    AppendLengthPrefixed(out, "Microsoft Word Document");
    AppendLengthPrefixed(out, "MSWordDoc");
    AppendLengthPrefixed(out, "Word.Document.8");
    AppendU32(out, 0x71B239F4);  // Unicode marker
    AppendU32(out, 0);
    AppendU32(out, 0);
    AppendU32(out, 0);
    return out;
}

ByteBuffer StyleSheetBlock()
{
    ByteBuffer out = {
        // STSHI: 15 styles, 10-byte style bases, built-in names written, sti max 91,
        // 15 fixed slots, built-in names version 2, default fonts 0.
        0x12, 0x00, 0x0F, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x5B, 0x00, 0x0F, 0x00, 0x02, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        // Slot 0: "Normal", paragraph style; character exception with the four language sprms.
        0x30, 0x00, 0x00, 0x40, 0xF1, 0xFF, 0x02, 0x00, 0x30, 0x00, 0x0C, 0x14, 0x06, 0x00};
    // Slot 0's leading 0x30 counts the 48 bytes after it: 12 fixed, 14 of name and terminator, 22
    // of exceptions.
    AppendUtf16(out, u"Normal");
    AppendU16(out, 0);
    // Two length-prefixed parts: 2 bytes, then 0x10, which is 16 bytes for four sprms of 4 bytes.
    const std::uint8_t normalExceptions[] = {0x02, 0x00, 0x00, 0x00, 0x10, 0x00, 0x5F, 0x48, 0x01,
                                             0x04, 0x6D, 0x48, 0x09, 0x04, 0x73, 0x48, 0x09, 0x04,
                                             0x74, 0x48, 0x09, 0x04};
    AppendBytes(out, normalExceptions);
    // An empty slot is just a zero 16-bit length, so nine take 18 bytes.
    out.insert(out.end(), 18, 0);  // slots 1-9 empty
    // Slot 10: "Default Paragraph Font", character style, empty exception.
    const std::uint8_t defaultFont[] = {0x3C, 0x00, 0x41, 0x40, 0xF2, 0xFF, 0xA1,
                                        0x00, 0x3C, 0x00, 0x0C, 0x0D, 0x16, 0x00};
    AppendBytes(out, defaultFont);
    AppendUtf16(out, u"Default Paragraph Font");
    AppendU16(out, 0);
    // Two bytes belong to slot 10, completing its 0x3C (12 + 46 + 2 = 60); the other eight are
    // four empty slots.
    out.insert(out.end(), 10, 0);  // its empty exception, slots 11-14 empty
    return out;
}

ByteBuffer DocumentPropertiesBlock()
{
    // Bytes that no Put below touches stay zero.
    ByteBuffer out(500, 0);
    Put(out, 0x000, {0x22, 0x00, 0x04, 0x00, 0x00, 0x08, 0x88, 0x18, 0x00, 0xF0, 0xD0, 0x02, 0x00, 0x00, 0x68, 0x01});
    Put(out, 0x014, {0x1B, 0x64, 0xE8, 0x86, 0x1B, 0x64, 0xE8, 0x86});
    Put(out, 0x020, {0x02});
    Put(out, 0x02A, {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x03, 0x00, 0x01});
    Put(out, 0x040, {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01});
    Put(out, 0x052, {0x21, 0x03, 0x00, 0xF0, 0x10, 0x00, 0x00, 0x00, 0x03});
    Put(out, 0x190, {0xA5, 0x06, 0xC0, 0x07, 0x78, 0x00, 0x78, 0x00, 0x83, 0x00, 0x12});
    Put(out, 0x1AA, {0x03, 0x00, 0x00, 0x00, 0x03});
    Put(out, 0x1EE, {0x02});
    return out;
}
