#include "engine/ImageRecordCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

PDF_IMAGE_DATA Built(int width, int height, std::size_t bytes, int format = kImagePng)
{
    PDF_IMAGE_DATA record;
    record.objectKey = 7;
    record.width = width;
    record.height = height;
    record.format = format;
    record.SetBytes(std::vector<std::uint8_t>(bytes, 0x5A));
    record.id = 41;
    record.useCount = 3;
    record.fileWritten = 1;
    return record;
}

std::vector<std::uint8_t> Pixels(std::size_t size, std::uint8_t value) { return std::vector<std::uint8_t>(size, value); }

}  // namespace

// A record is found only when the settings, the pixels and the mask are all the same, and
// comes back as a new record would be: no id, no users, not written.
TEST(ImageRecordCache, FindsARecordOnlyForTheSameInputs)
{
    ImageRecordCache cache;
    const ImageRecordCache::Settings settings{7, 24, -1, 1800, 2700, false, 0, -1};
    cache.Add(settings, Pixels(1000, 1), Pixels(2000, 2), Built(1800, 2700, 500));
    ASSERT_EQ(cache.Size(), 1u);

    const std::vector<std::uint8_t> dib = Pixels(1000, 1);
    const std::vector<std::uint8_t> mask = Pixels(2000, 2);
    const auto found = cache.Find(settings, dib, mask);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->width, 1800);
    EXPECT_EQ(found->Bytes(), std::vector<std::uint8_t>(500, 0x5A));
    EXPECT_EQ(found->id, 0);
    EXPECT_EQ(found->useCount, 0);
    EXPECT_EQ(found->fileWritten, 0);

    std::vector<std::uint8_t> otherMask = mask;
    otherMask[1999] = 3;
    std::vector<std::uint8_t> otherDib = dib;
    otherDib[0] = 0;
    ImageRecordCache::Settings mobi = settings;
    mobi.documentKind = 4;
    ImageRecordCache::Settings otherObject = settings;
    otherObject.objectKey = 8;
    EXPECT_FALSE(cache.Find(settings, dib, otherMask));
    EXPECT_FALSE(cache.Find(settings, otherDib, mask));
    EXPECT_FALSE(cache.Find(settings, dib, std::vector<std::uint8_t>(1999, 2)));
    EXPECT_FALSE(cache.Find(mobi, dib, mask));
    EXPECT_FALSE(cache.Find(otherObject, dib, mask));
}

// Small pictures and bitmap records are not kept; the least recently used entry goes
// first when the budget is reached, and nothing larger than the budget is kept.
TEST(ImageRecordCache, KeepsOnlyLargeCompressedPicturesWithinItsBudget)
{
    ImageRecordCache cache;
    ImageRecordCache::Settings a{1, 24, -1, 0, 0, false, 0, -1};
    ImageRecordCache::Settings b = a;
    b.objectKey = 2;
    ImageRecordCache::Settings c = a;
    c.objectKey = 3;
    cache.Add(a, Pixels(10, 1), {}, Built(100, 100, 10));
    cache.Add(a, Pixels(10, 1), {}, Built(2000, 2000, 10, kImageDib));
    EXPECT_EQ(cache.Size(), 0u);

    const std::size_t third = ImageRecordCache::kBudget / 3;
    cache.Add(a, Pixels(third, 1), {}, Built(2000, 2000, 10));
    cache.Add(b, Pixels(third, 2), {}, Built(2000, 2000, 10));
    EXPECT_EQ(cache.Size(), 2u);
    ASSERT_TRUE(cache.Find(a, Pixels(third, 1), {}));  // a is now the most recently used
    cache.Add(c, Pixels(third, 3), {}, Built(2000, 2000, 10));
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_TRUE(cache.Find(a, Pixels(third, 1), {}));
    EXPECT_FALSE(cache.Find(b, Pixels(third, 2), {}));
    EXPECT_TRUE(cache.Find(c, Pixels(third, 3), {}));
    EXPECT_LE(cache.Bytes(), ImageRecordCache::kBudget);

    cache.Add(b, Pixels(ImageRecordCache::kBudget, 2), {}, Built(2000, 2000, 10));
    EXPECT_FALSE(cache.Find(b, Pixels(ImageRecordCache::kBudget, 2), {}));
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(cache.Bytes(), 0u);
}

// A record kept by its source is found only for the same source and comes back fresh
// with the counters its build raised; it shares the byte budget with the records kept
// by their pixels, and sources of few pixels are not kept.
TEST(ImageRecordCache, FindsARecordKeptByItsSourceOnlyForTheSameSource)
{
    ImageRecordCache cache;
    using Source = ImageRecordCache::Source;
    const Source object = Source::ImageObject(48, 0x10000, -1);
    cache.AddSource(object, 1800 * 2700, Built(1800, 2700, 700), {{310, 2}});
    cache.AddSource(Source::ImageObject(49, 0x10000, -1), 99'999, Built(300, 300, 50), {});
    ASSERT_EQ(cache.Size(), 1u);

    const auto found = cache.FindSource(object);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->record.Bytes(), std::vector<std::uint8_t>(700, 0x5A));
    EXPECT_EQ(found->record.id, 0);
    EXPECT_EQ(found->record.useCount, 0);
    EXPECT_EQ(found->record.fileWritten, 0);
    EXPECT_EQ(found->counted, (ImageRecordCache::Counts{{310, 2}}));
    EXPECT_FALSE(cache.FindSource(Source::ImageObject(48, 0x8000, -1)));  // drawn half opaque
    EXPECT_FALSE(cache.FindSource(Source::ImageObject(48, 0x10000, 4)));  // a kind that builds otherwise
    EXPECT_FALSE(cache.FindSource(Source::ImageObject(49, 0x10000, -1)));
    Source region{Source::kDrawnRegion, {}};
    region.values[0] = 48;
    region.values[1] = 0x10000;
    region.values[2] = -1;
    EXPECT_FALSE(cache.FindSource(region));
    // Neither kind of entry answers for the other.
    EXPECT_FALSE(cache.Find(ImageRecordCache::Settings{}, {}, {}));

    // Records kept by their pixels and by their source share one budget.
    const ImageRecordCache::Settings pixels{-1, 24, -1, 0, 0, true, 300, -1};
    cache.Add(pixels, Pixels(ImageRecordCache::kBudget - 500, 1), {}, Built(2550, 3300, 10));
    EXPECT_FALSE(cache.FindSource(object));
    EXPECT_LE(cache.Bytes(), ImageRecordCache::kBudget);
}


// A bitmap record of an image object (its samples unpacked) is kept only when they came
// through a slow decoder; compressed records are kept either way, and a drawn region's
// record whatever its form.
TEST(ImageRecordCache, KeepsAnObjectsBitmapOnlyWhenItsDecoderIsSlow)
{
    using Source = ImageRecordCache::Source;
    Source region{Source::kDrawnRegion, {}};
    region.values[0] = 5;
    const struct {
        Source source;
        int format;
        bool slowDecoder;
        bool kept;
    } cases[] = {
        {Source::ImageObject(48, 0x10000, -1), kImageDib, false, false},  // a one-bit CCITT scan
        {Source::ImageObject(48, 0x10000, -1), kImageDib, true, true},    // JBIG2
        {Source::ImageObject(48, 0x10000, -1), kImagePng, false, true},
        {Source::ImageObject(48, 0x10000, -1), kImageJpeg, false, true},
        {region, kImageDib, false, true},
    };
    for (const auto& c : cases) {
        ImageRecordCache cache;
        cache.AddSource(c.source, 1652 * 2655, Built(1652, 2655, 548'000, c.format), {}, c.slowDecoder);
        EXPECT_EQ(cache.FindSource(c.source).has_value(), c.kept) << c.format << " " << c.slowDecoder;
    }
}

// A deferred record kept while its inputs are small counts its bytes once a writer made
// them: the budget holds what the entries hold now.
TEST(ImageRecordCache, ADeferredRecordCountsItsBytesOnceMade)
{
    ImageRecordCache cache;
    using Source = ImageRecordCache::Source;
    const std::size_t made = ImageRecordCache::kBudget / 2 + 1;
    PDF_IMAGE_DATA deferred = Built(1800, 2700, 0);
    deferred.DeferBytes([made] { return std::vector<std::uint8_t>(made, 0x5A); }, 1000);
    const Source scan = Source::ImageObject(48, 0x10000, -1);
    cache.AddSource(scan, 1800 * 2700, deferred, {});
    ASSERT_EQ(cache.Bytes(), 1000u);
    // The writer asks the page's copy, which shares the kept entry's encoding.
    ASSERT_EQ(deferred.Bytes().size(), made);

    const Source next = Source::ImageObject(49, 0x10000, -1);
    cache.AddSource(next, 1800 * 2700, Built(1800, 2700, made), {});
    EXPECT_FALSE(cache.FindSource(scan));
    EXPECT_TRUE(cache.FindSource(next));
    EXPECT_LE(cache.Bytes(), ImageRecordCache::kBudget);
}
