#include "platform/olestorage/CompoundFile.h"

#include "platform/olestorage/OleStorageError.h"
#include "tests/platform/olestorage/RunProgram.h"

#include <gtest/gtest.h>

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
    fs::path dir = fs::temp_directory_path() / ("folvane-ole-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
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
        big.Seek(0);
        big.WriteU16(0xA5EC);  // rewriting in place keeps the length
        file.CreateStream("Gone").Write("x", 1);
        file.RemoveStream("Gone");
        auto& summary = file.CreatePropertySet(olestorage::kSummaryInformationStream,
                                               olestorage::kFmtidSummaryInformation);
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
    std::ifstream in(target);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "old");
    fs::remove_all(dir);
}

TEST(CompoundFile, FailsAtOnceInAMissingFolder)
{
    try {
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
    for (const char* name : {"", "a/b", "has:colon", "0123456789012345678901234567890123"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(file.CreateStream(name), OleStorageError);
    }
    EXPECT_NO_THROW(file.CreateStream("\x01" "CompObj"));
    fs::remove_all(dir);
}

TEST(CompoundFile, FailedCommitThrowsAndLeavesNoTemporaryFile)
{
    // A target whose folder accepts the temporary file but whose rename fails: a folder
    // in place of the target name.
    const fs::path dir = MakeTempFolder();
    const fs::path target = dir / "blocked.doc";
    fs::create_directories(target / "inside");
    {
        CompoundFile file(target);
        file.CreateStream("S").Write("data", 4);
        EXPECT_THROW(file.Commit(), OleStorageError);
    }
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST(CompoundFile, InMemoryLayoutEqualsTheCommittedFile)
{
    const fs::path dir = MakeTempFolder();
    const auto fill = [](olestorage::CompoundFile& file) {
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
    EXPECT_TRUE(bytes == written);
    EXPECT_THROW(inMemory.Commit(), olestorage::OleStorageError) << "a file in memory has nowhere to go";
    fs::remove_all(dir);
}
