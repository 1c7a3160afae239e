/*
 * Checks a memory-mapped file against the bytes written to it. Each test makes its own temporary
 * folder, writes there through WriteFile and opens the result with Open, which gives an optional.
 * The first test follows one mapping through page release, move construction and move assignment;
 * the second takes the inputs for which Open must return nothing.
 */
#include "platform/os/MappedFile.h"

#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST(MappedFile, ShowsTheFileBeforeAndAfterItsPagesAreReleasedAndWhenMoved)
{
    ScopedTempFolder folder;
    std::vector<std::uint8_t> bytes(3 * 4096 + 17);  // pages and a part
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    WriteFile(folder / "data.bin", bytes);

    std::optional<os::MappedFile> file = os::MappedFile::Open(folder / "data.bin");
    ASSERT_TRUE(file);
    const auto same = [&](const os::MappedFile& mapped) {
        return std::vector<std::uint8_t>(mapped.Bytes().begin(), mapped.Bytes().end()) == bytes;
    };
    EXPECT_TRUE(same(*file));
    file->ReleaseReadPages();
    EXPECT_TRUE(same(*file));  // read again from the file

    os::MappedFile moved = std::move(*file);
    // The optional still holds the moved-from object, which must now show no bytes, since the
    // mapping belongs to moved alone.
    EXPECT_TRUE(file->Bytes().empty());
    EXPECT_TRUE(same(moved));
    os::MappedFile assigned = *os::MappedFile::Open(folder / "data.bin");
    assigned = std::move(moved);  // the first mapping is let go
    EXPECT_TRUE(same(assigned));
}

TEST(MappedFile, RefusesWhatIsNoFileWithBytes)
{
    ScopedTempFolder folder;
    WriteFile(folder / "empty.bin", {});
    // An empty file exists and can be read, yet it counts as a failure to open, just like a
    // missing one.
    EXPECT_FALSE(os::MappedFile::Open(folder / "empty.bin"));
    EXPECT_FALSE(os::MappedFile::Open(folder / "missing.bin"));
    EXPECT_FALSE(os::MappedFile::Open(folder.Path()));  // a folder
}
