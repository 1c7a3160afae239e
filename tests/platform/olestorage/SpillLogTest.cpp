#include "platform/olestorage/SpillLog.h"

#include "platform/olestorage/OleStorageError.h"
#include "tests/platform/olestorage/ScratchFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

using olestorage::SpillLog;

namespace {

std::vector<std::uint8_t> Joined(const SpillLog& log)
{
    std::vector<std::uint8_t> bytes;
    log.ForEachPiece([&](std::span<const std::uint8_t> piece) { bytes.insert(bytes.end(), piece.begin(), piece.end()); });
    return bytes;
}

}  // namespace

// Bytes appended one by one and in runs across chunk ends come back in order, and from
// any place, whether the chunks went to a scratch file or (no file can be made) stayed
// in memory; the scratch file never has a name in the temporary folder; Clear empties
// the log for reuse.
TEST(SpillLog, GivesBackWhatWasAppendedWithOrWithoutAScratchFile)
{
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "scratch file available" : "no scratch file can be made");
        ScratchFolder scratch;
        if (!writable)
            std::filesystem::permissions(scratch.Folder(), std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_exec);
        std::vector<std::uint8_t> model;
        {
            SpillLog log;
            for (std::size_t i = 0; i < 3 * SpillLog::kChunkSize + 5; ++i) {
                model.push_back(static_cast<std::uint8_t>(i * 31));
                log.Append(model.back());
            }
            std::vector<std::uint8_t> run(2 * SpillLog::kChunkSize + 77);
            for (std::size_t i = 0; i < run.size(); ++i)
                run[i] = static_cast<std::uint8_t>(i * 7 + 1);
            log.Append(run);
            model.insert(model.end(), run.begin(), run.end());
            EXPECT_EQ(log.Size(), model.size());
            EXPECT_EQ(Joined(log), model);
            EXPECT_EQ(Joined(log), model);  // read back as often as asked
            // Any stretch reads back, across the file's end, the chunks and the tail.
            for (const auto& [from, count] : {std::pair<std::size_t, std::size_t>{0, 10},
                                              {SpillLog::kChunkSize - 3, 7},
                                              {SpillLog::kChunkSize * 3 - 100, SpillLog::kChunkSize * 2},
                                              {model.size() - 5, 5},
                                              {17, model.size() - 17}}) {
                std::vector<std::uint8_t> piece(count);
                log.ReadAt(from, piece);
                EXPECT_TRUE(std::equal(piece.begin(), piece.end(), model.begin() + static_cast<std::ptrdiff_t>(from)))
                    << from << "+" << count;
            }
            std::vector<std::uint8_t> beyond(2);
            EXPECT_THROW(log.ReadAt(model.size() - 1, beyond), olestorage::OleStorageError);
            EXPECT_TRUE(scratch.IsEmpty());
            log.Clear();
            EXPECT_EQ(log.Size(), 0u);
            EXPECT_TRUE(Joined(log).empty());
            log.Append(std::uint8_t{9});
            EXPECT_EQ(Joined(log), std::vector<std::uint8_t>{9});
        }
        EXPECT_TRUE(scratch.IsEmpty());
    }
}
