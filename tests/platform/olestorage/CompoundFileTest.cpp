/*
 * Writes OLE compound files and has them read back by an independent reader, the Python package
 * olefile, so that writer and checks do not share the same mistakes. A CompoundFile collects
 * streams and property sets, and the target appears when Commit succeeds; without it, or when it
 * fails, the folder must look as before. Further tests compare the in-memory layout with the
 * committed bytes and try stream sizes around the format's limits. Tests that need a folder create
 * their own and remove it at the end.
 */
#include "platform/olestorage/CompoundFile.h"

#include "platform/olestorage/OleStorageError.h"
#include "tests/platform/olestorage/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;
using olestorage::CompoundFile;
using olestorage::OleStorageError;

namespace {

fs::path MakeTempFolder()
{
    // The process id separates parallel runs and the test name separates tests in one run. The
    // name comes from the running test, so this must be called from within a test body.
    fs::path dir = fs::temp_directory_path() / ("folvane-ole-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left, since some tests count
    // the entries of the folder.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Lists streams with sizes and a checksum, then the summary properties, as olefile reads them.
const char* kListScript = R"(
import sys, olefile, zlib
ole = olefile.OleFileIO(sys.argv[1])
for entry in sorted(ole.listdir()):
    name = '/'.join(entry)
    data = ole.openstream(entry).read()
    print('%r %d %08x' % (name, len(data), zlib.crc32(data)))
meta = ole.get_metadata()
print('title=%r author=%r pages=%r app=%r company=%r' % (meta.title, meta.author, meta.num_pages, meta.creating_application, meta.company))
)";

}  // namespace

TEST(CompoundFile, WritesStreamsAndPropertySetsThatOlefileReads)
{
    const fs::path dir = MakeTempFolder();
    const fs::path target = dir / "out.doc";
    {
        CompoundFile file(target);
        file.CreateStream("Small").Write("abc", 3);
        olestorage::OleStream& big = file.CreateStream("Big");
        for (int i = 0; i < 3000; ++i)
            big.WriteU32(static_cast<std::uint32_t>(i));  // 12000 bytes: in the big-sector area
        // Going back and writing 2 bytes must not cut the stream: the listing still has to show
        // 3000 * 4 = 12000 bytes.
        big.Seek(0);
        big.WriteU16(0xA5EC);  // rewriting in place keeps the length
        file.CreateStream("Gone").Write("x", 1);
        // A removed stream must leave no trace in the directory, which the search for its name
        // checks below.
        file.RemoveStream("Gone");
        auto& summary = file.CreatePropertySet(olestorage::kSummaryInformationStream,
                                               olestorage::kFmtidSummaryInformation);
        // The numbers are property ids. In the listing, 2 comes back as the title, 4 as the
        // author, 14 as the page count and 18 as the application.
        summary.SetString(2, "A title");
        summary.SetString(4, "Somebody");
        summary.SetString(18, "Folvane 6.3.0");
        summary.SetInt(14, 3);
        summary.SetFileTime(12, olestorage::FileTimeNow());
        auto& doc = file.CreatePropertySet(olestorage::kDocSummaryInformationStream,
                                           olestorage::kFmtidDocSummaryInformation);
        doc.SetString(15, "");
        file.Commit();
    }
    const fs::path script = dir / "list.py";
    std::ofstream(script) << kListScript;
    const auto result = testsupport::RunProgram({"/usr/bin/python3", script.string(), target.string()});
    ASSERT_EQ(result.status, 0) << result.output;
    // The space after the number belongs to the match, so that a size such as 30 would not pass
    // for 3.
    EXPECT_NE(result.output.find("'Small' 3 "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("'Big' 12000 "), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Gone"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("title=b'A title' author=b'Somebody' pages=3 app=b'Folvane 6.3.0' company=b''"),
              std::string::npos)
        << result.output;
    // Nothing but the target is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // target + script
    fs::remove_all(dir);
}

TEST(CompoundFile, LeavesNoFileWhenNotCommitted)
{
    const fs::path dir = MakeTempFolder();
    {
        CompoundFile file(dir / "never.doc");
        file.CreateStream("WordDocument").Write("x", 1);
    }
    // The file object is already destroyed here, so this also covers temporary files it may have
    // used.
    EXPECT_TRUE(fs::is_empty(dir));
    fs::remove_all(dir);
}

TEST(CompoundFile, KeepsAnExistingTargetUntilCommit)
{
    const fs::path dir = MakeTempFolder();
    const fs::path target = dir / "keep.doc";
    std::ofstream(target) << "old";
    {
        CompoundFile file(target);
        file.CreateStream("S").Write("new", 3);
    }
    // Read after the block, so that both the writing and the destruction without Commit have had
    // their chance to touch the file.
    std::ifstream in(target);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "old");
    fs::remove_all(dir);
}

TEST(CompoundFile, FailsAtOnceInAMissingFolder)
{
    try {
        // The error has to come from the constructor, before a caller spends work on filling
        // streams that could not be saved.
        CompoundFile file("/nonexistent-folvane-folder/out.doc");
        FAIL() << "no error";
    } catch (const OleStorageError& e) {
        EXPECT_EQ(e.Code(), olestorage::OleStorageErrorCode::kCreate);
    }
}

TEST(CompoundFile, RefusesBadStreamNames)
{
    const fs::path dir = MakeTempFolder();
    CompoundFile file(dir / "names.doc");
    // The last name has 34 characters, while a directory entry has room for 31 and a NUL. The
    // slash and the colon are not allowed in entry names.
    for (const char* name : {"", "a/b", "has:colon", "0123456789012345678901234567890123"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(file.CreateStream(name), OleStorageError);
    }
    // A leading control character is allowed. The literal is split because C is a hex digit and
    // would otherwise become part of the escape.
    EXPECT_NO_THROW(file.CreateStream("\x01" "CompObj"));
    fs::remove_all(dir);
}

TEST(CompoundFile, FailedCommitThrowsAndLeavesNoTemporaryFile)
{
    // A target whose folder accepts the temporary file but whose rename fails: a folder
    // in place of the target name.
    const fs::path dir = MakeTempFolder();
    const fs::path target = dir / "blocked.doc";
    // The inner folder keeps the target from being empty, so that it cannot simply be replaced.
    fs::create_directories(target / "inside");
    {
        CompoundFile file(target);
        file.CreateStream("S").Write("data", 4);
        EXPECT_THROW(file.Commit(), OleStorageError);
    }
    EXPECT_TRUE(fs::is_directory(target));
    // The one entry left is the blocking folder itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST(CompoundFile, InMemoryLayoutEqualsTheCommittedFile)
{
    const fs::path dir = MakeTempFolder();
    // Both files are filled by the same code, so a difference in the bytes can only come from the
    // way they are laid out or written.
    const auto fill = [](olestorage::CompoundFile& file) {
        // 5000 bytes lie above the 4096-byte cut-off and go to normal sectors; the 300 bytes of
        // the next stream lie below it and go to the mini stream. The comparison covers both
        // areas.
        file.CreateStream("WordDocument").Write(std::vector<std::uint8_t>(5000, 0x41));
        file.CreateStream("1Table").Write(std::vector<std::uint8_t>(300, 0x07));
    };
    olestorage::CompoundFile onDisk(dir / "a.doc");
    fill(onDisk);
    onDisk.Commit();
    olestorage::CompoundFile inMemory;
    fill(inMemory);
    const std::string bytes = inMemory.Layout();
    std::ifstream in(dir / "a.doc", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), written.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full; the size
    // check above already gives readable numbers.
    EXPECT_TRUE(bytes == written);
    EXPECT_THROW(inMemory.Commit(), olestorage::OleStorageError) << "a file in memory has nowhere to go";
    fs::remove_all(dir);
}

namespace {

// Reads the file with olefile refusing any incorrect structure, and lists the streams in
// the directory tree's order (walked left, node, right) with their sizes and checksums.
const char* kStrictListScript = R"(
import sys, olefile, zlib
ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
def walk(sid):
    if sid == olefile.NOSTREAM:
        return
    entry = ole.direntries[sid]
    walk(entry.sid_left)
    data = ole.openstream(entry.name).read()
    print('%s %d %08x' % (entry.name, len(data), zlib.crc32(data)))
    walk(entry.sid_right)
walk(ole.root.sid_child)
print('clsid', ole.root.clsid)
)";

// Must give the same values as zlib.crc32 in the script, because the two are compared as text. For
// no bytes the start value is inverted straight back to 0, which is also zlib's result for empty
// data.
std::uint32_t Crc32(const std::vector<std::uint8_t>& bytes)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        // The subtraction gives all ones when the lowest bit is set and 0 otherwise, so the
        // polynomial is applied just for set bits, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

}  // namespace

// Sizes on both sides of the mini-stream cut-off, empty streams, many small streams, and
// a file past the 109 allocation-table sectors the header lists (about 7 MB), whose
// further table sectors are chained.
TEST(CompoundFile, LaysOutEverySizeSoThatAStrictReaderReadsIt)
{
    struct Case {
        const char* label;
        std::vector<std::size_t> sizes;
    };
    // 63, 64 and 65 surround the 64-byte mini sector as 4095 to 4097 surround the cut-off. In the
    // last case 8 MiB fill 16384 sectors of 512 bytes; at 128 entries a table sector that takes at
    // least 128 table sectors, more than the header's 109.
    const std::vector<Case> cases = {
        {"empty file", {}},
        {"one empty stream", {0}},
        {"cut-off", {4095, 4096, 4097, 63, 64, 65, 1}},
        {"many small", std::vector<std::size_t>(40, 100)},
        {"past 109 table sectors", {8u << 20, 10, 5000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The test name is the same in all rounds, so the path is too; the removal at the end of a
        // round and the one inside MakeTempFolder give the next case a fresh start.
        const fs::path dir = MakeTempFolder();
        const fs::path target = dir / "sizes.doc";
        std::vector<std::string> expected;
        {
            CompoundFile file(target);
            file.SetRootClassId(olestorage::OleGuid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
            for (std::size_t i = 0; i < c.sizes.size(); ++i) {
                const std::string name = "S" + std::to_string(i);
                std::vector<std::uint8_t> bytes(c.sizes[i]);
                // Adding the stream's number gives streams of equal size different contents, so
                // data stored under the wrong name changes the checksum.
                for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k * 7 + i);
                file.CreateStream(name).Write(bytes.data(), bytes.size());
                char line[64];
                // Must match the script's print format character by character: name, size, then
                // eight hex digits.
                std::snprintf(line, sizeof line, "%s %zu %08x", name.c_str(), bytes.size(), Crc32(bytes));
                expected.push_back(line);
            }
            file.Commit();
        }
        const fs::path script = dir / "list.py";
        std::ofstream(script) << kStrictListScript;
        const auto result = testsupport::RunProgram({"/usr/bin/python3", script.string(), target.string()});
        ASSERT_EQ(result.status, 0) << result.output;
        // The directory's order: shorter names first, then by name.
        std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
            const std::string x = a.substr(0, a.find(' '));
            const std::string y = b.substr(0, b.find(' '));
            return x.size() != y.size() ? x.size() < y.size() : x < y;
        });
        std::string listed;
        for (const std::string& line : expected) listed += line + "\n";
        // The bytes 1 to 16 set above, shown as a GUID: the first three fields are little-endian,
        // so 1, 2, 3, 4 reads 04030201, while the last eight bytes keep their order. For the file
        // without streams this is the whole listing.
        listed += "clsid 04030201-0605-0807-090A-0B0C0D0E0F10\n";
        EXPECT_EQ(result.output, listed);
        fs::remove_all(dir);
    }
}
