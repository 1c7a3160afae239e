#include "writers/OutputFile.h"

#include "tests/writers/epub/BookTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A device or a named pipe given as the target (-o /dev/null, a pipe to another program)
// takes the bytes as it stands: renaming a file over it would put a plain file in its
// place, which for /dev/null breaks every program of the machine.
TEST(OutputFile, WritesIntoAPipeWithoutReplacingIt)
{
    booktest::TempFolder folder;
    const fs::path pipe = folder.Path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The test holds the pipe open for writing until the file is committed, so that the
    // reader's end sees the end of the data then, and not before (nor never, were the
    // pipe replaced).
    const int holder = ::open(pipe.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    const int readEnd = ::open(pipe.c_str(), O_RDONLY);
    ASSERT_GE(readEnd, 0);
    std::string received;
    std::thread reader([&] {
        char buffer[256];
        for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<std::size_t>(n));
    });
    {
        std::optional<OutputFile> file = OutputFile::Create(pipe);
        EXPECT_TRUE(file);
        if (file) {
            file->Write(std::string_view("the whole document"));
            EXPECT_TRUE(file->Commit());
        }
    }
    ::close(holder);
    reader.join();
    ::close(readEnd);
    EXPECT_EQ(received, "the whole document");
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(CountEntries(folder.Path()), 1u);  // no temporary file beside it
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_EQ(entry.path().filename().string().rfind(".pipe.", 0), std::string::npos) << entry.path();
}

}  // namespace
