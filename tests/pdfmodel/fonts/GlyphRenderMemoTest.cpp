#include "pdfmodel/fonts/GlyphRenderMemo.h"

#include "platform/fontprogram/FontLibrary.h"

#include <gtest/gtest.h>

namespace {

void ExpectSamePicture(const std::optional<fontprogram::GlyphBitmap>& got,
                       const std::optional<fontprogram::GlyphBitmap>& expected) {
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (!got) return;
    EXPECT_EQ(got->width, expected->width);
    EXPECT_EQ(got->rows, expected->rows);
    EXPECT_EQ(got->bytesPerRow, expected->bytesPerRow);
    EXPECT_EQ(got->left, expected->left);
    EXPECT_EQ(got->top, expected->top);
    EXPECT_EQ(got->advance, expected->advance);
    EXPECT_EQ(got->bits, expected->bits);
}

}  // namespace

// Open or closed, first or repeated request, inside or beyond the kept glyphs (an empty
// glyph, an unknown one): every picture is the one the face renders.
TEST(GlyphRenderMemo, HandsOutThePicturesTheFaceRenders) {
    fontprogram::FontLibrary library;
    auto face = fontprogram::FontFace::OpenFile(
        library, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 0);
    ASSERT_TRUE(face.SetCharSize(48 * 64));
    const int count = face.GlyphCount();
    const int glyphs[] = {0, 3, 36, 68, 36, 3, 40, count - 1, count, -1, 68};  // 3 is the blank
    GlyphRenderMemo memo;
    for (const int kept : {0, 50, count}) {
        SCOPED_TRACE(kept);
        if (kept > 0) memo.Open(kept);
        for (const int glyph : glyphs) {
            SCOPED_TRACE(glyph);
            ExpectSamePicture(memo.Render(face, glyph), face.RenderMonochrome(glyph));
        }
        memo.Close();
        ExpectSamePicture(memo.Render(face, 36), face.RenderMonochrome(36));
    }
}
