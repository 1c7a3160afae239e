#include "pdfmodel/objects/PDF_IMAGE_DATA.h"

#include "platform/imaging/CxImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// A record whose bytes are deferred encodes once, on the first request, for itself and
// all its copies; its inputs count as its memory until then.
TEST(PDF_IMAGE_DATA, DeferredBytesAreMadeOnceWhenFirstAskedFor)
{
    int encodings = 0;
    PDF_IMAGE_DATA record;
    EXPECT_TRUE(record.LacksBytes());
    record.DeferBytes(
        [&encodings] {
            ++encodings;
            return std::vector<std::uint8_t>{1, 2, 3};
        },
        1000);
    EXPECT_FALSE(record.LacksBytes());
    EXPECT_TRUE(record.BytesDeferred());
    EXPECT_EQ(record.HeldBytes(), 1000u);
    const PDF_IMAGE_DATA copy = record;
    EXPECT_EQ(encodings, 0);

    EXPECT_EQ(copy.Bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(record.DataSize(), 3);
    EXPECT_EQ(encodings, 1);
    EXPECT_FALSE(record.BytesDeferred());
    EXPECT_EQ(record.HeldBytes(), 3u);

    // New bytes replace the deferred ones of this record only.
    record.SetBytes({9});
    EXPECT_EQ(record.Bytes(), std::vector<std::uint8_t>{9});
    EXPECT_EQ(copy.Bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(encodings, 1);
}

// An encoding that fails leaves the record without bytes, which writers skip.
TEST(PDF_IMAGE_DATA, AFailedDeferredEncodingLeavesNoBytes)
{
    PDF_IMAGE_DATA record;
    record.DeferBytes([] { return std::vector<std::uint8_t>{}; }, 10);
    EXPECT_FALSE(record.LacksBytes());  // not known before encoding
    EXPECT_TRUE(record.Bytes().empty());
    EXPECT_EQ(record.DataSize(), 0);
    EXPECT_EQ(record.HeldBytes(), 0u);
}

// Threads asking at once get the one encoding.
TEST(PDF_IMAGE_DATA, DeferredBytesAskedFromSeveralThreadsAreMadeOnce)
{
    std::atomic<int> encodings{0};
    PDF_IMAGE_DATA record;
    record.DeferBytes(
        [&encodings] {
            ++encodings;
            return std::vector<std::uint8_t>(100000, 7);
        },
        1);
    std::vector<std::thread> threads;
    std::atomic<int> sizes{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { sizes += record.DataSize(); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(encodings.load(), 1);
    EXPECT_EQ(sizes.load(), 400000);
}

// Deferred pixels are made from the record's inputs without making its bytes, for the
// record and its copies alike (which share one identity); once the bytes are made, the
// pixels are no longer offered (their inputs are let go), and a record without them has
// no identity.
TEST(PDF_IMAGE_DATA, DeferredPixelsAreMadeWithoutTheBytesUntilTheBytesAreMade)
{
    int encodings = 0;
    int pixelMakings = 0;
    PDF_IMAGE_DATA record;
    record.DeferBytes(
        [&encodings] {
            ++encodings;
            return std::vector<std::uint8_t>{1, 2, 3};
        },
        1000, [&pixelMakings](imaging::CxImage& image) {
            ++pixelMakings;
            return image.Create(3, 2, 24);
        });
    const PDF_IMAGE_DATA copy = record;
    ASSERT_NE(record.DeferredIdentity(), nullptr);
    EXPECT_EQ(record.DeferredIdentity(), copy.DeferredIdentity());

    imaging::CxImage image;
    EXPECT_TRUE(record.DeferredPixels(image));
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_TRUE(copy.DeferredPixels(image));
    EXPECT_EQ(pixelMakings, 2);
    EXPECT_EQ(encodings, 0);
    EXPECT_TRUE(record.BytesDeferred());

    EXPECT_EQ(copy.Bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(record.DeferredPixels(image));
    EXPECT_EQ(record.DeferredIdentity(), nullptr);
    EXPECT_EQ(pixelMakings, 2);

    PDF_IMAGE_DATA withoutPixels;
    withoutPixels.DeferBytes([] { return std::vector<std::uint8_t>{4}; }, 1);
    EXPECT_FALSE(withoutPixels.DeferredPixels(image));
    EXPECT_EQ(withoutPixels.DeferredIdentity(), nullptr);
    EXPECT_EQ(PDF_IMAGE_DATA().DeferredIdentity(), nullptr);
}
