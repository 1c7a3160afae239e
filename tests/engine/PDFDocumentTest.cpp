/*
 * Checks how a PDF document opens, closes and reports its page count, title and progress, how it
 * measures a quad, and how gray bitmaps are told from colored ones. The tests that open files hold
 * a library session and use a stored sample or a one-page file written on the spot with chosen
 * Info entries. The two tests at the end work on numbers and bytes in memory and use no session.
 */
#include "engine/PDFDocument.h"

#include "engine/PdfLibrarySession.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class PDFDocumentTest : public ::testing::Test {
protected:
    // Made before the test body and destroyed after it, so the documents of a test live inside the
    // session.
    PdfLibrarySession m_session;
    ScopedTempFolder m_folder;
};

// A one-page PDF with the given Info entries; its cross-reference table is left for
// the reader to rebuild.
std::filesystem::path WritePdfWithInfo(const std::filesystem::path& folder, const char* name, const std::string& info)
{
    std::filesystem::path path = folder / name;
    // The entries go into the dictionary as they are, so they must be valid PDF syntax, such as
    // /Title (One). The file is closed when the statement ends, and the caller can open it at
    // once.
    std::ofstream(path, std::ios::binary)
        << "%PDF-1.4\n"
           "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n"
           "4 0 obj << "
        << info
        << " >> endobj\n"
           "trailer << /Root 1 0 R /Info 4 0 R /Size 5 >>\n%%EOF\n";
    return path;
}

} // namespace

TEST_F(PDFDocumentTest, OpensAndClosesAFile)
{
    PDFDocument document;
    EXPECT_EQ(document.GetPageCount(), -1);
    EXPECT_EQ(document.GetKind(), kDocumentNone);
    ASSERT_TRUE(document.Open(ToU16(EngineFixture("two-pages.pdf"))));
    EXPECT_EQ(document.GetPageCount(), 2);
    EXPECT_EQ(document.GetBaseName(), u"two-pages");
    EXPECT_EQ(document.GetFolder(), ToU16(EngineFixture("two-pages.pdf").parent_path()) + u"/");
    EXPECT_EQ(document.GetTitle(), u"two-pages"); // no Title: the file name
    ASSERT_TRUE(document.GetProducer().has_value());
    document.Close();
    EXPECT_EQ(document.GetPageCount(), -1);
    EXPECT_FALSE(document.IsOpen());
    EXPECT_EQ(document.GetPath(), u"");
}

TEST_F(PDFDocumentTest, OpeningASecondFileClosesTheFirst)
{
    PDFDocument document;
    auto single = WritePdfWithInfo(m_folder.Path(), "single.pdf", "/Title (One)");
    ASSERT_TRUE(document.Open(ToU16(EngineFixture("two-pages.pdf"))));
    ASSERT_TRUE(document.Open(ToU16(single)));
    EXPECT_EQ(document.GetPageCount(), 1);
    EXPECT_EQ(document.GetTitle(), u"One");
}

TEST_F(PDFDocumentTest, BrokenOrMissingFilesFailToOpen)
{
    const std::filesystem::path cases[] = {EngineFixture("truncated.pdf"), m_folder.Path() / "missing.pdf",
                                           m_folder.Path()};
    for (const auto& path : cases) {
        SCOPED_TRACE(path.string());
        PDFDocument document;
        EXPECT_FALSE(document.Open(ToU16(path)));
        EXPECT_EQ(document.GetPageCount(), -1);
        EXPECT_EQ(document.GetPath(), u"");
    }
}

TEST_F(PDFDocumentTest, InfoTextsAreDecodedBlankedAndTrimmed)
{
    struct Case {
        std::string info;
        std::u16string title;
    };
    // FEFF marks UTF-16: 00C9 0074 0065 gives three letters, and the three 0020 behind them are
    // trimmed. A title of blanks counts as none, so the file name takes over, "blank" from
    // blank.pdf. Tab and line feed turn into spaces. EFBBBF marks UTF-8, where C3BC is one letter.
    const Case cases[] = {
        {"/Title <FEFF00C900740065002000200020>", u"\u00c9te"},
        {"/Title (   )", u"blank"},
        {"/Title (a\\tb\\nc )", u"a b c"},
        {"/Title <EFBBBF4772C3BC6E>", u"Gr\u00fcn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        PDFDocument document;
        ASSERT_TRUE(document.Open(ToU16(WritePdfWithInfo(m_folder.Path(), "blank.pdf", c.info))));
        EXPECT_EQ(document.GetTitle(), c.title);
    }
}

TEST_F(PDFDocumentTest, ProgressIsNotReportedWhileSuppressed)
{
    PDFDocument document;
    int calls = 0;
    // The callback counts its calls through the data pointer and returns false, which
    // ReportProgress hands on. While suppressed, ReportProgress returns true without calling it.
    document.SetProgressCallback([](void* data, int, int, bool) {
        ++*static_cast<int*>(data);
        return false;
    }, &calls);
    document.SuppressProgress();
    EXPECT_TRUE(document.ReportProgress(1, 2, false));
    EXPECT_EQ(calls, 0);
    document.ResumeProgress();
    EXPECT_FALSE(document.ReportProgress(1, 2, false));
    EXPECT_EQ(calls, 1);
}

TEST(PDFDocument, QuadGeometryGivesAngleLengthsAndMirroring)
{
    struct Case {
        pdfl::ASFixedMatrix m;
        int angle;
        int mirrored;
        bool perpendicular;
    };
    const int one = pdfl::kASFixedOne;
    // Angles are fixed-point degrees, so 0x5A0000 is 90. The determinant is negative in the
    // mirrored rows: row 1 gives 0*0 - 1*(-1) = 1, row 2 gives 1*(-1) - 0*0 = -1. In row 4 the
    // axes (1, 0) and (1, 1) have a dot product of 1, so they are not perpendicular.
    const Case cases[] = {
        {{0, one, -one, 0, 0, 0}, 0x5A0000, 0, true},
        {{one, 0, 0, -one, 0, 0}, 0, 1, true},
        {{-one, 0, 0, one, 0, 0}, 180 * one, 1, true},
        {{one, 0, one, one, 0, 0}, 0, 0, false},
    };
    PDFDocument document;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        int angle = -1, width = 0, height = 0, mirrored = -1;
        EXPECT_EQ(document.GetQuadGeometry(&c.m, &angle, &width, &height, &mirrored), c.perpendicular);
        EXPECT_EQ(angle, c.angle);
        EXPECT_EQ(mirrored, c.mirrored);
        // The first axis has length 1 in every row. The height is not compared, as the second axis
        // of row 4 is longer.
        EXPECT_EQ(width, one);
    }
}

TEST(PDFDocument, GrayBitmapTestLooksAtEveryPixel)
{
    // 2 x 2 pixels, rows padded from 6 to 8 bytes.
    std::vector<std::uint8_t> gray = {0, 0, 0, 255, 255, 255, 9, 9, 255, 255, 255, 0, 0, 0, 1, 2};
    bool blackAndWhite = false;
    // The padding bytes 9, 9 and 1, 2 would spoil the black and white answer if they were read as
    // pixels.
    EXPECT_TRUE(IsGrayBitmap(gray, 2, 2, &blackAndWhite));
    EXPECT_TRUE(blackAndWhite);
    // Bytes 8 to 10 are the first pixel of the second row. Equal channels keep it gray, but it is
    // no longer black or white.
    gray[8] = 128;
    gray[9] = 128;
    gray[10] = 128;
    EXPECT_TRUE(IsGrayBitmap(gray, 2, 2, &blackAndWhite));
    EXPECT_FALSE(blackAndWhite);
    // Byte 11 opens the last pixel, now 7, 0, 0, so a test that stopped early would miss the
    // color.
    gray[11] = 7;
    EXPECT_FALSE(IsGrayBitmap(gray, 2, 2, &blackAndWhite));
    // Two rows of 8 bytes do not fit into 10, so the short buffer is refused.
    EXPECT_FALSE(IsGrayBitmap(std::span(gray).first(10), 2, 2, &blackAndWhite));
}
