/*
 * Checks how ConvertSpoolFile walks a print spool file, without drawing anything or writing a PDF.
 * A test puts a file together with the builders, and the fixture writes it to a temporary folder
 * and converts it into a recording sink. The sink logs the calls it gets, so the tests can compare
 * their order: create the document, then begin, play and end each page, then save and close. Other
 * tests cover page sizes, progress numbers, a requested stop and damaged or cut-off input.
 * MulDiv's rounding is tested on its own at the end.
 */
#include "helper/spool/EmfSpoolReader.h"

#include "tests/helper/spool/SpoolFileBuilder.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace helper;
using namespace helper::test;

namespace {

// Records what the page loop asks of the renderer.
class RecordingSink : public EmfPageSink {
public:
    // One entry per logged call, in order. FlushBitmapStrips adds none, so the expected lists say
    // nothing about it.
    std::vector<std::string> calls;
    std::vector<std::pair<int32_t, int32_t>> pageSizes;
    // Copies of the played records, in the same order as the "record N" entries of calls and
    // running on across pages.
    std::vector<std::vector<uint8_t>> records;
    std::u16string savedName;
    bool createResult = true;
    bool saveResult = true;

    bool CreateDocument() override
    {
        calls.push_back("create");
        return createResult;
    }
    bool BeginPage(int32_t width, int32_t height) override
    {
        calls.push_back("begin");
        pageSizes.emplace_back(width, height);
        return true;
    }
    void EndPage() override { calls.push_back("end"); }
    void FlushBitmapStrips(uint32_t, std::span<const uint8_t>) override {}
    bool PlayRecord(uint32_t type, std::span<const uint8_t> record) override
    {
        calls.push_back("record " + std::to_string(type));
        records.emplace_back(record.begin(), record.end());
        // A refused record must not end the page: the test of page order expects record 14 to be
        // played after a refused 70.
        return type != 70;  // comments have no handler
    }
    void CloseDocument() override { calls.push_back("close"); }
    bool SaveDocument(const std::string&, const std::u16string& name) override
    {
        calls.push_back("save");
        savedName = name;
        return saveResult;
    }
};

class EmfSpoolReaderTest : public ::testing::Test {
protected:
    ScopedTempFolder m_folder;
    ScopedEnvironment m_cache {"XDG_CACHE_HOME", m_folder.Path().string()};
    std::string m_spool = (m_folder.Path() / "job.spl").string();
    std::string m_pdf = (m_folder.Path() / "out.pdf").string();
    RecordingSink m_sink;

    // Results pile up in m_sink from one call to the next, so a test that converts in a loop
    // assigns a new sink before each round.
    bool Convert(const SpoolFileBuilder& spool, const SpoolFileCallbacks& callbacks = {})
    {
        spool.Write(m_spool);
        return ConvertSpoolFile(m_spool, m_pdf, m_sink, callbacks);
    }
};

// A4 frame in 0.01 mm: 595.28 x 841.89 points as truncated 16.16 fixed point.
constexpr int32_t kA4Width = 39011981;
// 29700 * 72 / 2540 is 841.88976 points, and times 65536 that is 55174087.56; the fraction is cut
// off, not rounded up to 88.
constexpr int32_t kA4Height = 55174087;

TEST_F(EmfSpoolReaderTest, PageSizeFromFrameOrPrinterResolution)
{
    struct Case {
        const char* what;
        // Only the last entry counts: when it is unusable, the size comes from the frame and not
        // from the good entry before it.
        std::vector<std::array<int, 3>> devModes;  // dmSize, dmPrintQuality, dmYResolution
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {
        {"no device mode", {}, kA4Width, kA4Height},
        {"600 dpi within 1 mm of the frame", {{220, 600, 600}}, 39007027, 55176069},
        {"last device mode too short", {{220, 600, 600}, {100, 600, 600}}, kA4Width, kA4Height},
        {"last device mode without y resolution", {{220, 600, 600}, {220, 600, 0}}, kA4Width, kA4Height},
        {"print-quality code instead of a resolution", {{220, -4, 600}}, kA4Width, kA4Height},
        {"device far from the frame", {{220, 300, 300}}, kA4Width, kA4Height},
    };
    for (const Case& c : cases) {
        SpoolFileBuilder spool(u"doc");
        for (const auto& d : c.devModes) {
            spool.DevMode(static_cast<uint16_t>(d[0]), static_cast<int16_t>(d[1]), static_cast<int16_t>(d[2]));
        }
        spool.Page(EmfPageBuilder(21000, 29700, 4960, 7016).Record(14));
        // Drops the page size recorded for the previous case, so that index 0 belongs to this one.
        m_sink = RecordingSink();
        ASSERT_TRUE(Convert(spool)) << c.what;
        ASSERT_EQ(m_sink.pageSizes.size(), 1u) << c.what;
        EXPECT_EQ(m_sink.pageSizes[0].first, c.width) << c.what;
        EXPECT_EQ(m_sink.pageSizes[0].second, c.height) << c.what;
    }
}

TEST_F(EmfSpoolReaderTest, PlaysEveryPageInOrderAndSavesWithTheDocumentName)
{
    SpoolFileBuilder spool(u"C:\\Users\\ann\\Documents\\report.doc");
    spool.Record(99, {1, 2, 3})  // an unknown spool record is stepped over
        .Page(EmfPageBuilder(21000, 29700).Record(27, std::vector<uint8_t>(8)).Record(70).Record(14))
        .Page(EmfPageBuilder(10000, 10000).Record(83, std::vector<uint8_t>(4)).Record(14));
    std::vector<std::pair<int, int>> progress;
    SpoolFileCallbacks callbacks;
    callbacks.progress = [&](int total, int number) { progress.emplace_back(total, number); };
    ASSERT_TRUE(Convert(spool, callbacks));
    // The header is played as record 1 like the others, and the document is saved before it is
    // closed.
    const std::vector<std::string> expected = {
        "create", "begin", "record 1", "record 27", "record 70", "record 14", "end",
        "begin",  "record 1", "record 14", "end", "save", "close",  // EMR_EXTTEXTOUTA is stepped over
    };
    EXPECT_EQ(m_sink.calls, expected);
    // Only the part after the last backslash is kept, with its extension.
    EXPECT_EQ(m_sink.savedName, u"report.doc");
    // The total is already 2 in the first report, so the pages must be counted before the first
    // one is played.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{2, 1}, {2, 2}}));
}

// A missing name is no failure: the conversion succeeds and saves with an empty name.
TEST_F(EmfSpoolReaderTest, DocumentNameAbsentWhenOffsetUnusable)
{
    ASSERT_TRUE(Convert(SpoolFileBuilder(u"ignored", false).Page(EmfPageBuilder(21000, 29700))));
    EXPECT_EQ(m_sink.savedName, u"");
}

// A stop counts as success: the call returns true and acknowledges the stop, and the document is
// closed without a save.
TEST_F(EmfSpoolReaderTest, StopBeforeTheFirstPageWritesNothing)
{
    bool acknowledged = false;
    SpoolFileCallbacks callbacks;
    callbacks.stopRequested = [] { return true; };
    callbacks.stopAcknowledged = [&] { acknowledged = true; };
    EXPECT_TRUE(Convert(SpoolFileBuilder(u"doc").Page(EmfPageBuilder(21000, 29700)), callbacks));
    EXPECT_EQ(m_sink.calls, (std::vector<std::string>{"create", "close"}));
    EXPECT_TRUE(acknowledged);
}

// The false result comes from the save, which is tried even with no pages, and the document is
// still closed afterwards.
TEST_F(EmfSpoolReaderTest, NoPagesStillAttemptsTheSave)
{
    m_sink.saveResult = false;
    EXPECT_FALSE(Convert(SpoolFileBuilder(u"doc")));
    EXPECT_EQ(m_sink.calls, (std::vector<std::string>{"create", "save", "close"}));
}

// All three inputs fail before a document is created. The sink is not renewed in between, so the
// last check covers them together.
TEST_F(EmfSpoolReaderTest, UnreadableFilesAndHeadersFail)
{
    EXPECT_FALSE(ConvertSpoolFile((m_folder.Path() / "missing.spl").string(), m_pdf, m_sink));
    EXPECT_FALSE(ConvertSpoolFile(m_folder.Path().string(), m_pdf, m_sink));  // a folder
    EXPECT_FALSE(Convert(SpoolFileBuilder::FromBytes({0, 0, 1, 0, 8, 0, 0, 0})));
    EXPECT_TRUE(m_sink.calls.empty());
}

TEST_F(EmfSpoolReaderTest, PageWithoutEmfHeaderIsLeftOutButCounted)
{
    EmfPageBuilder notEmf(21000, 29700);
    std::vector<uint8_t> bytes = notEmf.Bytes();
    bytes[0] = 2;  // first record is not EMR_HEADER
    SpoolFileBuilder spool(u"doc");
    // Added as a raw record of type 12, which the reader counts as a page, because its bytes were
    // changed after building.
    spool.Record(12, bytes).Page(EmfPageBuilder(21000, 29700));
    std::vector<int> numbers;
    SpoolFileCallbacks callbacks;
    callbacks.progress = [&](int, int number) { numbers.push_back(number); };
    ASSERT_TRUE(Convert(spool, callbacks));
    EXPECT_EQ(m_sink.pageSizes.size(), 1u);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2}));
}

TEST_F(EmfSpoolReaderTest, DamagedRecordsStayInsideThePage)
{
    // A type-0 record moves four bytes on; a record claiming more than the page holds is
    // handed over only as far as the page goes, with its size field saying so; a record
    // with size 0 ends the page.
    std::vector<uint8_t> typeZero = {0, 0, 0, 0};
    // Type 27 with a claimed size of 1000000, though only three 32-bit values, 12 bytes, are
    // there.
    std::vector<uint8_t> runsPast;
    AppendU32(runsPast, 27);
    AppendU32(runsPast, 1000000);
    AppendU32(runsPast, 7);
    SpoolFileBuilder spool(u"doc");
    // Neither page depends on a closing record: the first ends where its bytes do. In the second,
    // the record of size 0 is not played and neither is the 14 behind it, but the page is still
    // ended properly.
    spool.Page(EmfPageBuilder(21000, 29700).Raw(typeZero).Record(24, std::vector<uint8_t>(4)).Raw(runsPast))
        .Page(EmfPageBuilder(21000, 29700).Raw({5, 0, 0, 0, 0, 0, 0, 0}).Record(14));
    ASSERT_TRUE(Convert(spool));
    const std::vector<std::string> expected = {"create", "begin", "record 1", "record 0", "record 24", "record 27",
                                               "end",    "begin", "record 1", "end",      "save",      "close"};
    EXPECT_EQ(m_sink.calls, expected);
    // Index 3 follows the header, the type-0 record and record 24.
    const auto& clipped = m_sink.records[3];
    ASSERT_EQ(clipped.size(), 12u);
    // Byte 4 is the lowest byte of the little-endian size field, which comes after the four bytes
    // of the type.
    EXPECT_EQ(clipped[4], 12);  // size field rewritten to what exists
}

// Cuts the file at every length from 0 to one byte short of whole. The result of the conversion is
// left open, as it may differ from cut to cut; what must hold is that no more than the two real
// pages begin and that no record is longer than the file.
TEST_F(EmfSpoolReaderTest, EveryTruncationEndsCleanly)
{
    SpoolFileBuilder spool(u"doc");
    spool.DevMode(220, 600, 600)
        .Page(EmfPageBuilder(21000, 29700, 4960, 7016).Record(27, std::vector<uint8_t>(8)).Record(14))
        .Page(EmfPageBuilder(21000, 29700).Record(54, std::vector<uint8_t>(8)).Record(14));
    const std::vector<uint8_t> whole = spool.Bytes();
    for (std::size_t length = 0; length < whole.size(); ++length) {
        m_sink = RecordingSink();
        Convert(SpoolFileBuilder::FromBytes({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)}));
        EXPECT_LE(m_sink.pageSizes.size(), 2u);
        for (const auto& record : m_sink.records) {
            EXPECT_LE(record.size(), whole.size());
        }
    }
}

// Halves move away from zero: 5 / 2 gives 3 and -5 / 2 gives -3. A zero divisor and a result too
// large for 32 bits both give -1, which an ordinary calculation can give too, so the value alone
// does not prove an error.
TEST(MulDivTest, RoundsToNearestAwayFromZero)
{
    EXPECT_EQ(MulDiv(4960, 2540, 600), 20997);
    EXPECT_EQ(MulDiv(5, 1, 2), 3);
    EXPECT_EQ(MulDiv(-5, 1, 2), -3);
    EXPECT_EQ(MulDiv(5, 1, -2), -3);
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    EXPECT_EQ(MulDiv(0x7FFFFFFF, 4, 1), -1);
}

} // namespace
