#include "platform/olestorage/OleStream.h"

#include "tests/platform/olestorage/ScratchFolder.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

using olestorage::OleStream;

namespace {

// What the stream must hold: a plain vector written the same way.
struct Model {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;

    void Write(const std::vector<std::uint8_t>& data)
    {
        if (position + data.size() > bytes.size())
            bytes.resize(position + data.size(), 0);
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(position));
        position += data.size();
    }
    void PadTo(std::size_t boundary)
    {
        if (bytes.size() % boundary != 0)
            bytes.resize(bytes.size() + boundary - bytes.size() % boundary, 0);
        position = bytes.size();
    }
};

std::vector<std::uint8_t> Filled(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(seed + i * 7);
    return data;
}

}  // namespace

TEST(OleStream, KeepsWhatAVectorWouldAcrossItsBlocks)
{
    constexpr std::size_t kBlock = OleStream::kBlockSize;
    struct Step {
        const char* what;
        std::size_t seek;  // SIZE_MAX: stay where the last step left the position
        std::size_t size;  // bytes written; 0 with pad > 0: PadTo(pad)
        std::size_t pad = 0;
    };
    constexpr std::size_t kStay = SIZE_MAX;
    const std::vector<Step> steps = {
        {"a few bytes", kStay, 5},
        {"up to one byte short of the first block", kStay, kBlock - 6},
        {"across the first block's end", kStay, 3},
        {"a write longer than two blocks", kStay, 2 * kBlock + 100},
        {"padded to a sector", 0, 0, 512},
        {"overwritten at the start, across a block end", kBlock - 2, 10},
        {"written past the end: the gap is zeros", 5 * kBlock + 17, 4},
        {"overwritten at the very start", 0, 4},
        {"padded to a block", 0, 0, kBlock},
        {"one byte in a fresh block", kStay, 1},
        {"an empty write past the end still extends it", 7 * kBlock + 3, 0},
    };
    OleStream stream;
    Model model;
    std::uint8_t seed = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.seek != kStay) {
            stream.Seek(step.seek);
            model.position = step.seek;
        }
        if (step.pad > 0) {
            stream.PadTo(step.pad);
            model.PadTo(step.pad);
        } else {
            const auto data = Filled(step.size, seed++);
            stream.Write(data);
            model.Write(data);
        }
        ASSERT_EQ(stream.Length(), model.bytes.size());
        ASSERT_EQ(stream.Tell(), model.position);
        ASSERT_EQ(stream.CopyBytes(), model.bytes);

        // The pieces are the blocks: every one but the last is whole.
        std::vector<std::size_t> sizes;
        std::vector<std::uint8_t> joined;
        stream.ForEachPiece([&](std::span<const std::uint8_t> piece) {
            sizes.push_back(piece.size());
            joined.insert(joined.end(), piece.begin(), piece.end());
        });
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
            EXPECT_EQ(sizes[i], kBlock) << "piece " << i;
        EXPECT_EQ(joined, model.bytes);
    }
}

TEST(OleStream, AnEmptyStreamHasNoPieces)
{
    OleStream stream;
    EXPECT_EQ(stream.Length(), 0u);
    int pieces = 0;
    stream.ForEachPiece([&](std::span<const std::uint8_t>) { ++pieces; });
    EXPECT_EQ(pieces, 0);
    EXPECT_TRUE(stream.CopyBytes().empty());
    stream.PadTo(512);  // nothing to pad
    EXPECT_EQ(stream.Length(), 0u);
    stream.WriteU16(0x0201);
    stream.WriteU32(0x06050403);
    EXPECT_EQ(stream.CopyBytes(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}


// A long stream keeps only its last blocks in memory; the rest go to a scratch file that
// has no name, so nothing shows in the temporary folder at any time, and writes into the
// spilled part (a header rewritten at the end) land where they belong.
TEST(OleStream, ALongStreamSpillsItsOldBlocksToANamelessScratchFile)
{
    constexpr std::size_t kBlock = OleStream::kBlockSize;
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "scratch file available" : "no scratch file can be made");
        ScratchFolder scratch;
        if (!writable)
            std::filesystem::permissions(scratch.Folder(), std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_exec);
        Model model;
        {
            OleStream stream;
            const auto body = Filled(12 * kBlock + 300, 3);
            stream.Write(body);
            model.Write(body);
            const auto header = Filled(kBlock + 10, 9);  // over the first two blocks
            stream.Seek(kBlock / 2);
            model.position = kBlock / 2;
            stream.Write(header);
            model.Write(header);
            // Root writes into the read-only folder all the same.
            if (writable) {
                EXPECT_EQ(stream.SpilledBlocks(), 13u - OleStream::kBlocksInMemory);
            } else if (::geteuid() != 0) {
                EXPECT_EQ(stream.SpilledBlocks(), 0u);
            }
            EXPECT_TRUE(scratch.IsEmpty());
            EXPECT_EQ(stream.CopyBytes(), model.bytes);
            OleStream moved = std::move(stream);
            EXPECT_EQ(moved.CopyBytes(), model.bytes);
        }
        EXPECT_TRUE(scratch.IsEmpty());
    }
}
