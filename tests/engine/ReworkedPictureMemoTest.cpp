#include "engine/ReworkedPictureMemo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

ReworkedPictureMemo::Result Made(std::uint8_t fill)
{
    ReworkedPictureMemo::Result result;
    result.bytes.assign(300, fill);
    result.format = 2;
    result.width = 250;
    result.height = 160;
    return result;
}

}  // namespace

// The kept rework comes back only for the same source bytes and the same settings; a
// different byte, size or setting is a miss, and a new rework replaces the old one.
TEST(ReworkedPictureMemo, GivesTheKeptReworkOnlyForTheSameSourceAndSettings)
{
    ReworkedPictureMemo memo;
    ReworkedPictureMemo::Settings settings;
    settings.sourceFormat = 0;
    settings.targetWidth = 250;
    settings.targetHeight = 160;
    settings.documentKind = 6;
    const std::vector<std::uint8_t> source(15044, 0x33);
    EXPECT_EQ(memo.Find(settings, source), nullptr);
    memo.Keep(settings, source, Made(7));

    const ReworkedPictureMemo::Result* found = memo.Find(settings, std::vector<std::uint8_t>(source));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->bytes, std::vector<std::uint8_t>(300, 7));
    EXPECT_EQ(found->width, 250);
    EXPECT_EQ(found->height, 160);

    std::vector<std::uint8_t> otherByte = source;
    otherByte.back() = 0x34;
    EXPECT_EQ(memo.Find(settings, otherByte), nullptr);
    EXPECT_EQ(memo.Find(settings, std::vector<std::uint8_t>(source.size() - 1, 0x33)), nullptr);
    for (auto change : {+[](ReworkedPictureMemo::Settings& s) { s.sourceFormat = 2; },
                        +[](ReworkedPictureMemo::Settings& s) { s.targetWidth = 0; },
                        +[](ReworkedPictureMemo::Settings& s) { s.targetHeight = 161; },
                        +[](ReworkedPictureMemo::Settings& s) { s.mirrored = true; },
                        +[](ReworkedPictureMemo::Settings& s) { s.quarter = 1; },
                        +[](ReworkedPictureMemo::Settings& s) { s.gray = true; },
                        +[](ReworkedPictureMemo::Settings& s) { s.toJpeg = true; },
                        +[](ReworkedPictureMemo::Settings& s) { s.documentKind = 1; }}) {
        ReworkedPictureMemo::Settings other = settings;
        change(other);
        EXPECT_EQ(memo.Find(other, source), nullptr);
    }

    ReworkedPictureMemo::Settings doc = settings;
    doc.documentKind = 1;
    memo.Keep(doc, source, Made(9));
    EXPECT_EQ(memo.Find(settings, source), nullptr);
    ASSERT_NE(memo.Find(doc, source), nullptr);
    EXPECT_EQ(memo.Find(doc, source)->bytes.front(), 9);
    memo.Clear();
    EXPECT_EQ(memo.Find(doc, source), nullptr);
}

// A source larger than the limit is not kept (its copy would cost more than the rework).
TEST(ReworkedPictureMemo, KeepsNoLargeSource)
{
    ReworkedPictureMemo memo;
    const ReworkedPictureMemo::Settings settings;
    const std::vector<std::uint8_t> large(ReworkedPictureMemo::kLargestSource + 1, 1);
    memo.Keep(settings, large, Made(1));
    EXPECT_EQ(memo.Find(settings, large), nullptr);
    const std::vector<std::uint8_t> limit(ReworkedPictureMemo::kLargestSource, 1);
    memo.Keep(settings, limit, Made(1));
    EXPECT_NE(memo.Find(settings, limit), nullptr);
}

// A rework of deferred pixels is known by the deferred encoding it read, whatever its
// size: the same one with the same settings finds it, another one (even after the first
// is gone) or a source of bytes does not, and a source of bytes kept replaces it.
TEST(ReworkedPictureMemo, KnowsAReworkOfDeferredPixelsByTheirEncoding)
{
    ReworkedPictureMemo memo;
    ReworkedPictureMemo::Settings settings;
    settings.targetWidth = 250;
    auto deferred = std::make_shared<int>(1);
    const auto other = std::make_shared<int>(1);
    ReworkedPictureMemo::Result large = Made(5);
    large.bytes.resize(ReworkedPictureMemo::kLargestSource * 4, 5);
    memo.Keep(settings, std::shared_ptr<const void>(deferred), std::move(large));

    ASSERT_NE(memo.Find(settings, std::shared_ptr<const void>(deferred)), nullptr);
    EXPECT_EQ(memo.Find(settings, std::shared_ptr<const void>(deferred))->bytes.size(),
              ReworkedPictureMemo::kLargestSource * 4);
    EXPECT_EQ(memo.Find(settings, std::shared_ptr<const void>(other)), nullptr);
    ReworkedPictureMemo::Settings doc = settings;
    doc.documentKind = 1;
    EXPECT_EQ(memo.Find(doc, std::shared_ptr<const void>(deferred)), nullptr);
    EXPECT_EQ(memo.Find(settings, std::vector<std::uint8_t>{}), nullptr);

    deferred.reset();
    const auto later = std::make_shared<int>(2);
    EXPECT_EQ(memo.Find(settings, std::shared_ptr<const void>(later)), nullptr);

    const std::vector<std::uint8_t> source(10, 1);
    memo.Keep(settings, source, Made(6));
    EXPECT_EQ(memo.Find(settings, std::shared_ptr<const void>(other)), nullptr);
    EXPECT_NE(memo.Find(settings, source), nullptr);
}
