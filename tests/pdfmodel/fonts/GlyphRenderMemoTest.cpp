#include "pdfmodel/fonts/GlyphRenderMemo.h"
#include "pdfmodel/fonts/SharedGlyphReadings.h"

#include "platform/fontprogram/FontFace.h"
#include "platform/fontprogram/FontLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

namespace {

const char* const kFontPath = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
constexpr long kRecognitionSize26_6 = 3072;  // as recognition draws glyphs

void ExpectSamePicture(const fontprogram::GlyphBitmap* got, const std::optional<fontprogram::GlyphBitmap>& want,
                       int glyph) {
    ASSERT_EQ(got != nullptr, want.has_value()) << glyph;
    if (!got) return;
    EXPECT_EQ(got->width, want->width) << glyph;
    EXPECT_EQ(got->rows, want->rows) << glyph;
    EXPECT_EQ(got->bytesPerRow, want->bytesPerRow) << glyph;
    EXPECT_EQ(got->left, want->left) << glyph;
    EXPECT_EQ(got->top, want->top) << glyph;
    EXPECT_EQ(got->advance, want->advance) << glyph;
    EXPECT_EQ(got->bits, want->bits) << glyph;
}

}  // namespace

// A remembered picture, and one drawn again once the budget is spent, is the picture
// FreeType draws; glyphs past the remembered range and past the face are drawn as asked.
TEST(GlyphRenderMemo, GivesThePicturesFreeTypeDraws) {
    fontprogram::FontLibrary library;
    fontprogram::FontFace face = fontprogram::FontFace::OpenFile(library, kFontPath, 0);
    ASSERT_TRUE(face.SetCharSize(kRecognitionSize26_6));
    const int glyphs = 120;
    for (const std::size_t budget : {GlyphRenderMemo::kMaxBytes, std::size_t{4096}}) {
        GlyphRenderMemo memo(glyphs, budget);
        for (const int pass : {0, 1}) {
            for (int glyph = -1; glyph <= glyphs; ++glyph) {
                std::optional<fontprogram::GlyphBitmap> scratch;
                const fontprogram::GlyphBitmap* got = memo.Render(face, glyph, scratch);
                ExpectSamePicture(got, face.RenderMonochrome(glyph), glyph);
                if (pass == 1 && budget == GlyphRenderMemo::kMaxBytes && glyph >= 0 && glyph < glyphs) {
                    EXPECT_FALSE(scratch.has_value()) << glyph;  // the kept picture, not a new one
                }
            }
            EXPECT_LE(memo.BytesKept(), budget);
        }
        std::optional<fontprogram::GlyphBitmap> scratch;
        ExpectSamePicture(memo.Render(face, face.GlyphCount() + 5, scratch), std::nullopt, face.GlyphCount() + 5);
    }
}

// Matches are kept per glyph and font key, only for glyphs whose picture is kept.
TEST(GlyphRenderMemo, KeepsMatchesPerFontKey) {
    fontprogram::FontLibrary library;
    fontprogram::FontFace face = fontprogram::FontFace::OpenFile(library, kFontPath, 0);
    ASSERT_TRUE(face.SetCharSize(kRecognitionSize26_6));
    GlyphRenderMemo memo(8);
    std::optional<fontprogram::GlyphBitmap> scratch;
    ASSERT_NE(memo.Render(face, 3, scratch), nullptr);
    EXPECT_EQ(memo.Matches(3, -1), nullptr);

    std::vector<DatabaseMatch> anyFont{{"a", 4, 97, 12}, {"alpha", 9, 225, 15}};
    const std::vector<DatabaseMatch>* kept = memo.Keep(3, -1, anyFont);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->size(), 2u);
    std::vector<DatabaseMatch> oneFont{{"a", 4, 97, 12}};
    ASSERT_NE(memo.Keep(3, 4, oneFont), nullptr);

    const std::vector<DatabaseMatch>* again = memo.Matches(3, -1);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->size(), 2u);
    EXPECT_EQ((*again)[1].name, "alpha");
    EXPECT_EQ((*again)[1].fontKey, 9);
    EXPECT_EQ((*again)[1].code, 225);
    EXPECT_EQ((*again)[1].score, 15);
    ASSERT_NE(memo.Matches(3, 4), nullptr);
    EXPECT_EQ(memo.Matches(3, 4)->size(), 1u);
    EXPECT_EQ(memo.Matches(3, 5), nullptr);

    // Not drawn through the memo, or past its glyphs: nothing is kept, the matches stay.
    std::vector<DatabaseMatch> other{{"b", 4, 98, 3}};
    EXPECT_EQ(memo.Keep(4, -1, other), nullptr);
    EXPECT_EQ(memo.Keep(20, -1, other), nullptr);
    EXPECT_EQ(other.size(), 1u);
    EXPECT_EQ(memo.Matches(4, -1), nullptr);
}

// A memo that starts from another reading's finished memo gives that one's pictures and
// matches without drawing them, draws and keeps the rest itself, and keeps matches for
// new font keys of glyphs whose picture the base holds.
TEST(GlyphRenderMemo, StartsFromAnotherReadingsMemo) {
    fontprogram::FontLibrary library;
    fontprogram::FontFace face = fontprogram::FontFace::OpenFile(library, kFontPath, 0);
    ASSERT_TRUE(face.SetCharSize(kRecognitionSize26_6));
    auto first = std::make_unique<GlyphRenderMemo>(16);
    std::optional<fontprogram::GlyphBitmap> scratch;
    for (int glyph = 0; glyph < 8; ++glyph) ASSERT_NE(first->Render(face, glyph, scratch), nullptr);
    std::vector<DatabaseMatch> found{{"a", 4, 97, 12}};
    ASSERT_NE(first->Keep(3, -1, found), nullptr);
    const std::shared_ptr<const GlyphRenderMemo> base = std::move(first);

    GlyphRenderMemo memo(16, GlyphRenderMemo::kMaxBytes, base);
    for (int glyph = 0; glyph < 12; ++glyph) {
        std::optional<fontprogram::GlyphBitmap> drawn;
        ExpectSamePicture(memo.Render(face, glyph, drawn), face.RenderMonochrome(glyph), glyph);
        EXPECT_FALSE(drawn.has_value()) << glyph;  // the base's, or kept here
    }
    ASSERT_NE(memo.Matches(3, -1), nullptr);
    EXPECT_EQ(memo.Matches(3, -1)->front().name, "a");
    std::vector<DatabaseMatch> oneFont{{"a", 4, 97, 11}};
    ASSERT_NE(memo.Keep(3, 4, oneFont), nullptr);
    EXPECT_EQ(memo.Matches(3, 4)->front().score, 11);
    EXPECT_EQ(base->Matches(3, 4), nullptr);  // the base is never changed
    std::vector<DatabaseMatch> drawnHere{{"b", 4, 98, 3}};
    ASSERT_NE(memo.Keep(10, -1, drawnHere), nullptr);
    EXPECT_EQ(memo.Matches(10, -1)->front().name, "b");
}

// While a sharing lives, the first reading of a program claims it and the others find
// what it handed over; a reading that could hand nothing over leaves the program to each
// reading. What was handed over goes with the last sharing.
TEST(SharedGlyphReadings, HandsTheFirstReadingsMemoToTheOthers) {
    fontprogram::FontLibrary library;
    fontprogram::FontFace face = fontprogram::FontFace::OpenFile(library, kFontPath, 0);
    ASSERT_TRUE(face.SetCharSize(kRecognitionSize26_6));
    SharedGlyphReadings& readings = SharedGlyphReadings::Process();
    std::optional<SharedGlyphReadings::Sharing> sharing;
    sharing.emplace(3);
    SharedGlyphReadings::Key key{};
    key.stream.inode = 0xF00D;
    key.stream.id = 7;
    key.glyphCount = 16;

    bool claimed = false;
    ASSERT_EQ(readings.FindOrClaim(key, claimed), nullptr);
    ASSERT_TRUE(claimed);
    std::shared_ptr<const GlyphRenderMemo> found;
    std::thread other([&] {
        bool otherClaimed = true;
        found = readings.FindOrClaim(key, otherClaimed);  // waits for the claim to end
        EXPECT_FALSE(otherClaimed);
    });
    auto memo = std::make_unique<GlyphRenderMemo>(16);
    std::optional<fontprogram::GlyphBitmap> scratch;
    ASSERT_NE(memo->Render(face, 5, scratch), nullptr);
    const GlyphRenderMemo* handed = memo.get();
    readings.Finish(key, std::move(memo));
    other.join();
    EXPECT_EQ(found.get(), handed);

    SharedGlyphReadings::Key failed = key;
    failed.stream.id = 8;
    ASSERT_EQ(readings.FindOrClaim(failed, claimed), nullptr);
    ASSERT_TRUE(claimed);
    readings.Finish(failed, nullptr);
    EXPECT_EQ(readings.FindOrClaim(failed, claimed), nullptr);
    EXPECT_FALSE(claimed);  // not waited for, nor claimed again
    EXPECT_LE(readings.BytesKept(), SharedGlyphReadings::kMaxBytes);
    EXPECT_GT(readings.BytesKept(), 0u);

    sharing.reset();
    EXPECT_EQ(readings.BytesKept(), 0u);
    std::weak_ptr<const GlyphRenderMemo> let(found);
    found.reset();
    EXPECT_TRUE(let.expired());
    EXPECT_EQ(readings.FindOrClaim(key, claimed), nullptr);
    ASSERT_TRUE(claimed);
    readings.Finish(key, nullptr);
}

// Without a sharing, or with one for a single reading, nothing is kept and the program is
// still handed over by a later sharing; a memo goes once every reading announced has had it.
TEST(SharedGlyphReadings, KeepsNothingWhileNobodyShares) {
    fontprogram::FontLibrary library;
    fontprogram::FontFace face = fontprogram::FontFace::OpenFile(library, kFontPath, 0);
    ASSERT_TRUE(face.SetCharSize(kRecognitionSize26_6));
    SharedGlyphReadings& readings = SharedGlyphReadings::Process();
    SharedGlyphReadings::Key key{};
    key.stream.inode = 0xBEEF;
    key.glyphCount = 16;
    const auto readOnce = [&] {
        bool claimed = false;
        EXPECT_EQ(readings.FindOrClaim(key, claimed), nullptr);
        EXPECT_TRUE(claimed);
        auto memo = std::make_unique<GlyphRenderMemo>(16);
        std::optional<fontprogram::GlyphBitmap> scratch;
        EXPECT_NE(memo->Render(face, 5, scratch), nullptr);
        readings.Finish(key, std::move(memo));
    };
    readOnce();
    EXPECT_EQ(readings.BytesKept(), 0u);
    SharedGlyphReadings::Sharing sharing(1);
    readOnce();  // the only reading
    EXPECT_EQ(readings.BytesKept(), 0u);

    sharing.AddReadings(1);
    readOnce();
    EXPECT_GT(readings.BytesKept(), 0u);
    bool claimed = true;
    std::shared_ptr<const GlyphRenderMemo> found = readings.FindOrClaim(key, claimed);
    EXPECT_NE(found, nullptr);
    EXPECT_FALSE(claimed);
    // Both readings have had it: it is no longer kept, only held by the last one.
    EXPECT_EQ(readings.BytesKept(), 0u);
    std::weak_ptr<const GlyphRenderMemo> let(found);
    found.reset();
    EXPECT_TRUE(let.expired());
}
