// A subset that keeps its glyphs at their numbers (as XeTeX and others embed TrueType
// fonts) empties the glyphs it leaves out: their 'loca' offsets are equal. The stand-in
// draws such glyphs without loading them; what it gives must be what FreeType gives.

#include "platform/fontprogram/FontFace.h"

#include "platform/fontprogram/FontLibrary.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace fontprogram;

namespace {

// The test needs this font installed; without it the buffer stays empty and the first assertion
// fails.
const std::filesystem::path kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// Font files store numbers with the high byte first: 0x12, 0x34 reads as 0x1234. Reading past the
// end throws, through at().
std::uint32_t Read(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// Fills from the last byte backward, so the low byte lands last; bits that do not fit in the given
// bytes are dropped.
void Write(std::vector<std::uint8_t>& b, std::size_t at, int bytes, std::uint32_t v) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v);
}

// The table directory has its count at byte 4 and 16-byte records from byte 12, each with the tag
// first and the table's offset at byte 8. Zero can mean "not found" because the file header is
// there.
std::size_t TableOffset(const std::vector<std::uint8_t>& font, const char* tag) {
    const std::uint32_t tables = Read(font, 4, 2);
    for (std::uint32_t t = 0; t < tables; ++t) {
        const std::size_t record = 12 + 16 * static_cast<std::size_t>(t);
        if (std::memcmp(&font.at(record), tag, 4) == 0) return Read(font, record + 8, 4);
    }
    return 0;
}

// Empties every other glyph from the first on: glyph g ends where it starts, and glyph g + 1
// takes g's bytes as its own (a shape of its own kind, whatever it draws). Returns how
// many glyphs were emptied.
int EmptyEveryOtherGlyph(std::vector<std::uint8_t>& font) {
    const std::size_t head = TableOffset(font, "head");
    const std::size_t loca = TableOffset(font, "loca");
    const std::size_t maxp = TableOffset(font, "maxp");
    if (head == 0 || loca == 0 || maxp == 0) return 0;
    // The format field in 'head' tells whether 'loca' entries take 2 or 4 bytes. Entries are
    // copied as stored, so the unit of the short form does not matter.
    const int entry = Read(font, head + 50, 2) == 0 ? 2 : 4;
    const auto glyphs = static_cast<std::size_t>(Read(font, maxp + 4, 2));
    int emptied = 0;
    for (std::size_t g = 1; g + 1 < glyphs; g += 2) {
        // Offsets 100, 140, 200 for entries 1 to 3 become 100, 100, 200: glyph 1 is empty and
        // glyph 2 spans both. Reads touch odd entries and writes even ones, so no change carries
        // over into the next step.
        Write(font, loca + (g + 1) * entry, entry, Read(font, loca + g * entry, entry));
        ++emptied;
    }
    return emptied;
}

bool HasInk(const unsigned char* bits, std::size_t size) {
    return std::any_of(bits, bits + size, [](unsigned char b) { return b != 0; });
}

}  // namespace

TEST(FontFace, DrawsEmptiedGlyphsAsFreeTypeDoes) {
    std::ifstream in(kSans, std::ios::binary);
    std::vector<std::uint8_t> font{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(font.empty());
    // Makes sure that the font was really altered before anything is compared.
    ASSERT_GT(EmptyEveryOtherGlyph(font), 100);

    FontLibrary library;
    FontFace face = FontFace::OpenMemory(library, font, 0);
    ASSERT_TRUE(face.SetCharSize(48 * 64));

    FT_Library ft = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&ft), 0);
    FT_Face reference = nullptr;
    // FreeType reads the buffer in place, so the font bytes must stay unchanged until the face is
    // done.
    ASSERT_EQ(FT_New_Memory_Face(ft, font.data(), static_cast<FT_Long>(font.size()), 0, &reference), 0);
    // The height is 48 points in 1/64 units. A zero width means the same as the height and zero
    // resolutions mean 72 dpi, so an em is 48 pixels.
    ASSERT_EQ(FT_Set_Char_Size(reference, 0, 48 * 64, 0, 0), 0);

    int empty = 0;
    int inked = 0;
    for (int glyph = 0; glyph < face.GlyphCount(); ++glyph) {
        SCOPED_TRACE(glyph);
        const auto drawn = face.RenderMonochrome(glyph);
        const bool loaded =
            FT_Load_Glyph(reference, static_cast<FT_UInt>(glyph),
                          FT_LOAD_RENDER | FT_LOAD_NO_HINTING | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO |
                              FT_LOAD_CROP_BITMAP) == 0;
        // Both must agree on which glyphs fail, too; past this line the drawn glyph exists
        // whenever the reference does.
        ASSERT_EQ(drawn.has_value(), loaded);
        if (!loaded) continue;
        // The slot is reused by the next load, so every comparison with it happens within this
        // pass.
        const FT_GlyphSlot slot = reference->glyph;
        EXPECT_EQ(drawn->advance, slot->advance.x);
        const FT_Bitmap& bitmap = slot->bitmap;
        // The pitch is negative when rows are stored bottom up, hence the absolute value for the
        // size.
        const bool ink = bitmap.buffer && HasInk(bitmap.buffer, static_cast<std::size_t>(bitmap.rows) *
                                                                   static_cast<std::size_t>(std::abs(bitmap.pitch)));
        EXPECT_EQ(HasInk(drawn->bits.data(), drawn->bits.size()), ink);
        // For a glyph without ink the advance is all that must match; its size and position are
        // not compared.
        if (!ink) {
            ++empty;
            continue;
        }
        ++inked;
        ASSERT_EQ(drawn->width, static_cast<int>(bitmap.width));
        ASSERT_EQ(drawn->rows, static_cast<int>(bitmap.rows));
        EXPECT_EQ(drawn->left, slot->bitmap_left);
        EXPECT_EQ(drawn->top, slot->bitmap_top);
        // The two bitmaps may pad their rows differently, so just the bytes that hold pixels are
        // compared: 2 for a width of 13.
        const int rowBytes = (drawn->width + 7) / 8;
        for (int row = 0; row < drawn->rows; ++row)
            EXPECT_EQ(std::memcmp(&drawn->bits[static_cast<std::size_t>(row * drawn->bytesPerRow)],
                                  bitmap.buffer + row * bitmap.pitch, static_cast<std::size_t>(rowBytes)),
                      0);
    }
    // Guards against a run in which one of the two kinds of glyph hardly occurs.
    EXPECT_GT(empty, 100);
    EXPECT_GT(inked, 100);
    FT_Done_Face(reference);
    FT_Done_FreeType(ft);
}
