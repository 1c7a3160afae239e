#include "writers/OutputFile.h"

#include "tests/writers/epub/BookTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t CountEntries(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(OutputFile, ReplacesTheTargetOnlyAtCommit)
{
    booktest::TempFolder folder;
    const fs::path target = folder.Path() / "out.bin";
    std::ofstream(target) << "old";
    auto file = OutputFile::Create(target);
    ASSERT_TRUE(file);
    file->Write(std::string_view("new "));
    file->Write(std::string_view("content"));
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(CountEntries(folder.Path()), 2u);
    ASSERT_TRUE(file->Commit());
    EXPECT_EQ(ReadFile(target), "new content");
    EXPECT_EQ(CountEntries(folder.Path()), 1u);
    EXPECT_FALSE(file->Commit());  // once only
}

TEST(OutputFile, FlushedOnOneThreadCommittedOnAnother)
{
    booktest::TempFolder folder;
    const fs::path target = folder.Path() / "out.bin";
    std::optional<OutputFile> file;
    std::thread([&] {
        file = OutputFile::Create(target);
        ASSERT_TRUE(file);
        file->Write(std::string_view("page"));
        EXPECT_TRUE(file->Flush());
    }).join();
    ASSERT_TRUE(file);
    EXPECT_FALSE(fs::exists(target));  // flushed, not yet in place
    file->Write(std::string_view(" 2"));
    ASSERT_TRUE(file->Commit());
    EXPECT_EQ(ReadFile(target), "page 2");
    EXPECT_FALSE(file->Flush());  // committed: nothing left to flush
}

TEST(OutputFile, AnUncommittedFileLeavesNothing)
{
    booktest::TempFolder folder;
    const fs::path target = folder.Path() / "out.bin";
    {
        auto file = OutputFile::Create(target);
        ASSERT_TRUE(file);
        file->Write(std::string_view("partial"));
    }
    EXPECT_EQ(CountEntries(folder.Path()), 0u);
}

TEST(OutputFile, RefusesTargetsThatCannotBeWritten)
{
    booktest::TempFolder folder;
    EXPECT_FALSE(OutputFile::Create(folder.Path() / "missing" / "out.bin"));
    EXPECT_FALSE(OutputFile::Create(folder.Path()));  // a folder stands there
    EXPECT_FALSE(OutputFile::Create(fs::path()));
}

}  // namespace
