#include "writers/mobi/MobiWriter.h"

#include "tests/platform/olestorage/FileSizeLimit.h"
#include "tests/platform/olestorage/ScratchFolder.h"
#include "tests/writers/ContinuedParagraphCases.h"
#include "tests/writers/epub/BookTestSupport.h"
#include "tests/writers/rtf/RandomWriterCalls.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace booktest;

namespace {

constexpr int kWidth = 12240;
constexpr int kHeight = 15840;
constexpr std::string_view kHead = "<html><head><guide></guide></head><body>";

struct Book {
    std::map<std::string, std::string> values;
    std::vector<std::string> errors;
    std::string text;
};

// Reads the book with the independent Python reader.
Book ReadBook(const fs::path& file)
{
    const fs::path textFile = file.string() + ".txt";
    const std::string script = std::string(FOLVANE_SOURCE_DIR) + "/tests/writers/mobi/mobi_check.py";
    std::istringstream lines(
        RunCommand("/usr/bin/python3 " + Quote(script) + " book " + Quote(file) + " " + Quote(textFile) + " 2>&1"));
    Book book;
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            book.errors.push_back(line);
            continue;
        }
        const auto key = line.substr(0, equals);
        if (key == "error")
            book.errors.push_back(line.substr(equals + 1));
        else
            book.values[key] = line.substr(equals + 1);
    }
    std::ifstream in(textFile, std::ios::binary);
    book.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return book;
}

std::u16string PathText(const fs::path& path)
{
    const std::string text = path.string();
    return {text.begin(), text.end()};  // test paths are ASCII
}

MSWordCharFormat Format(int halfPoints, bool bold, const char* link = nullptr)
{
    MSWordCharFormat format;
    format.size = halfPoints;
    format.bold = bold;
    format.hyperlink = link;
    return format;
}

void Page(MobiWriter& writer) { writer.BeginPage(kWidth, kHeight, 1440, 1440, 1440, 1440); }

// A line in the middle of the page: no running head or foot.
MSWordParagraphFormat MidPage()
{
    MSWordParagraphFormat format;
    format.left = 1440;
    format.top = 7200;
    format.right = 10800;
    format.bottom = 7440;
    return format;
}

void Paragraph(MobiWriter& writer, std::u16string_view text, const MSWordCharFormat& format)
{
    ASSERT_TRUE(writer.BeginParagraph(MidPage()));
    writer.SetCharFormat(format);
    for (const char16_t c : text)
        writer.WriteText(std::u16string_view(&c, 1));
    writer.EndParagraph(false);
}

TEST(MobiWriter, SampleBookReadsBackWithItsMetadataTextAndPictures)
{
    TempFolder folder;
    const fs::path file = folder.Path() / "sample book.mobi";
    MobiWriter writer;
    ASSERT_TRUE(writer.Open(PathText(file), 0));
    WriteSampleDocument(writer, 3);
    ASSERT_TRUE(writer.Close());

    const Book book = ReadBook(file);
    EXPECT_TRUE(book.errors.empty()) << ::testing::PrintToString(book.errors);
    const auto& v = book.values;
    EXPECT_EQ(v.at("name"), "sample book");
    EXPECT_EQ(v.at("type"), "BOOK");
    EXPECT_EQ(v.at("creator"), "MOBI");
    EXPECT_EQ(v.at("seed"), v.at("records"));
    EXPECT_EQ(v.at("compression"), "2");
    EXPECT_EQ(v.at("headerLength"), "228");
    EXPECT_EQ(v.at("extraFlags"), "1");
    EXPECT_EQ(v.at("exthFlags"), "64");
    EXPECT_EQ(v.at("title"), "Caf&#233; &amp; &lt;Friends&gt;");
    // In the order first set: subject, author, generator.
    EXPECT_EQ(v.at("exth"), "105:Tests;100:A. N. Author;101:6.3.0");
    EXPECT_EQ(v.at("firstImage"), std::to_string(std::stoi(v.at("textRecords")) + 1));
    EXPECT_EQ(v.at("imageKinds"), "8950");  // the PNG placed on three pages, stored once
    EXPECT_EQ(std::to_string(book.text.size()), v.at("textLength"));

    EXPECT_EQ(book.text.substr(0, kHead.size()), kHead);
    EXPECT_NE(book.text.find("<mbp:pagebreak/></body></html>"), std::string::npos);
    // Characters beyond the basic plane as one reference of their code point.
    EXPECT_NE(book.text.find("&#119070;"), std::string::npos);
    EXPECT_NE(book.text.find("&#128512;"), std::string::npos);
    EXPECT_EQ(book.text.find("&#55348;"), std::string::npos);  // no surrogate
    std::size_t references = 0;
    for (auto at = book.text.find("<img recindex=\"00001\""); at != std::string::npos;
         at = book.text.find("<img recindex=\"00001\"", at + 1))
        ++references;
    EXPECT_EQ(references, 3u);
    EXPECT_EQ(book.text.find("<img recindex=\"00002\""), std::string::npos);
    EXPECT_NE(book.text.find("<a href=\"https://example.com/?q=1&amp;r=2\">"), std::string::npos);
    // 16-point bold heading: one set of elements around the whole run.
    EXPECT_NE(book.text.find("<b><span style=\"font-size: 266.7%;\"><font face=\"Liberation Serif\">Chapter 1</font></span></b>"),
              std::string::npos);
    // The page link points at the first page, just after the head.
    EXPECT_NE(book.text.find("<a filepos=" + std::string(10 - 2, '0') + std::to_string(kHead.size()) + ">"),
              std::string::npos);
    EXPECT_NE(book.text.find("<table border=\"1\" cellspacing=\"0\"><tr><td>"), std::string::npos);
}

TEST(MobiWriter, BookWithoutTextHasOneTextRecordAndFiveRecords)
{
    TempFolder folder;
    const fs::path file = folder.Path() / "empty.mobi";
    MobiWriter writer;
    ASSERT_TRUE(writer.Open(PathText(file), 0));
    ASSERT_TRUE(writer.Close());
    const Book book = ReadBook(file);
    EXPECT_TRUE(book.errors.empty()) << ::testing::PrintToString(book.errors);
    EXPECT_EQ(book.values.at("records"), "5");
    EXPECT_EQ(book.values.at("textRecords"), "1");
    EXPECT_EQ(book.values.at("firstNonBook"), "2");
    EXPECT_EQ(book.values.at("firstImage"), "2");
    EXPECT_EQ(book.values.at("title"), "Unknown");
    EXPECT_EQ(book.values.at("record1Gap"), std::to_string(244 + 12 + 2048));
    EXPECT_EQ(book.text, std::string(kHead) + "<mbp:pagebreak/></body></html>");
}

// Page links are patched with the byte position of their page, also where the digits
// run across two text records; a link past the last page stays unresolved.
TEST(MobiWriter, PageLinksPointAtTheirPagesAcrossRecordBoundaries)
{
    TempFolder folder;
    const fs::path file = folder.Path() / "links.mobi";
    MobiWriter writer;
    ASSERT_TRUE(writer.Open(PathText(file), 0));
    Page(writer);
    ASSERT_TRUE(writer.BeginParagraph(MSWordParagraphFormat{}));
    // Head (40) + "<p>" (3) + filler + "<a filepos=" (11): digits from 4090 to 4099.
    writer.WriteText(std::u16string(4036, u'x'));
    writer.SetCharFormat(Format(0, false, "bkm://bkmpage1"));
    writer.WriteText(u"next");
    writer.SetCharFormat(Format(0, false, "bkm://bkmpage7"));
    writer.WriteText(u"nowhere");
    writer.SetCharFormat(Format(0, false, "bkm://elsewhere"));
    writer.WriteText(u"bookmark");
    writer.EndParagraph(false);
    writer.EndPage(false);
    Page(writer);
    Paragraph(writer, u"Second page", Format(0, false));
    writer.EndPage(true);
    ASSERT_TRUE(writer.Close());

    const Book book = ReadBook(file);
    EXPECT_TRUE(book.errors.empty()) << ::testing::PrintToString(book.errors);
    const auto first = book.text.find("<a filepos=");
    ASSERT_EQ(first, 4079u);
    const auto position = std::stoul(book.text.substr(first + 11, 10));
    EXPECT_EQ(book.text.substr(position, 14), "<p>Second page");
    EXPECT_NE(book.text.find("<a filepos=0000000000>nowhere"), std::string::npos);
    EXPECT_NE(book.text.find("</a>bookmark</p>"), std::string::npos);  // no anchor for other bookmarks
}

TEST(MobiWriter, OptionsLeaveOutMarkupLinksAndPictures)
{
    struct Case {
        int options;
        std::vector<std::string> absent;
        std::vector<std::string> present;
    };
    const std::vector<Case> cases = {
        {MobiWriter::kPlainText, {"<b>", "<span", "<a filepos", "<a href=\"https://example.com"}, {"Chapter 1", "<img"}},
        {MobiWriter::kNoLinks, {"<a "}, {"<b>", "<img"}},
        {MobiWriter::kNoImages, {"<img", "<div"}, {"<a ", "<b>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        TempFolder folder;
        const fs::path file = folder.Path() / "options.mobi";
        MobiWriter writer;
        ASSERT_TRUE(writer.Open(PathText(file), c.options));
        WriteSampleDocument(writer, 1);
        ASSERT_TRUE(writer.Close());
        const Book book = ReadBook(file);
        EXPECT_TRUE(book.errors.empty()) << ::testing::PrintToString(book.errors);
        for (const auto& text : c.absent)
            EXPECT_EQ(book.text.find(text), std::string::npos) << text;
        for (const auto& text : c.present)
            EXPECT_NE(book.text.find(text), std::string::npos) << text;
        if (c.options == MobiWriter::kNoImages) {
            EXPECT_EQ(book.values.at("images"), "");
        }
    }
}

TEST(MobiWriter, FormatsOpenAndCloseOnlyAtChanges)
{
    TempFolder folder;
    const fs::path file = folder.Path() / "formats.mobi";
    MobiWriter writer;
    ASSERT_TRUE(writer.Open(PathText(file), 0));
    Page(writer);
    ASSERT_TRUE(writer.BeginParagraph(MSWordParagraphFormat{}));
    auto caps = Format(24, true);
    caps.allCaps = true;
    writer.SetCharFormat(caps);
    writer.WriteText(u"ab");
    writer.SetCharFormat(caps);  // unchanged: the elements stay open
    writer.WriteText(u"c\u00E9");
    writer.SetCharFormat(Format(0, false));
    writer.WriteText(u"plain");
    writer.EndParagraph(false);
    ASSERT_TRUE(writer.BeginParagraph(MSWordParagraphFormat{}));
    writer.EndParagraph(false);
    ASSERT_TRUE(writer.Close());
    const Book book = ReadBook(file);
    EXPECT_NE(book.text.find("<p><b><span style=\"font-size: 200.0%;\">ABC&#233;</span></b>plain</p><p>&nbsp;</p>"),
              std::string::npos)
        << book.text;
}

TEST(MobiWriter, FailuresLeaveNoFileAndReportFalse)
{
    TempFolder folder;
    MobiWriter writer;
    EXPECT_FALSE(writer.Close());  // nothing open
    const fs::path missing = folder.Path() / "no such folder" / "book.mobi";
    EXPECT_FALSE(writer.Open(PathText(missing), 0));
    EXPECT_FALSE(writer.Close());
    EXPECT_FALSE(fs::exists(missing));

    // A reused writer starts afresh; no temporary file stays behind.
    const fs::path file = folder.Path() / "again.mobi";
    ASSERT_TRUE(writer.Open(PathText(file), 0));
    Page(writer);
    Paragraph(writer, u"first", Format(0, false));
    ASSERT_TRUE(writer.Open(PathText(file), 0));
    Paragraph(writer, u"second", Format(0, false));
    ASSERT_TRUE(writer.Close());
    const Book book = ReadBook(file);
    EXPECT_EQ(book.text.find("first"), std::string::npos);
    EXPECT_NE(book.text.find("second"), std::string::npos);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        files += entry.path().extension() == ".mobi" || entry.path().filename().string().front() == '.';
    EXPECT_EQ(files, 1u);
}

}  // namespace

namespace {

TEST(MobiWriter, AnyCallOrderGivesAReadableBook)
{
    TempFolder folder;
    for (unsigned seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE(seed);
        const fs::path file = folder.Path() / "random.mobi";
        MobiWriter writer;
        ASSERT_TRUE(writer.Open(PathText(file), 0));
        writertest::RandomCalls(writer, seed);
        ASSERT_TRUE(writer.Close());
        const Book book = ReadBook(file);
        EXPECT_TRUE(book.errors.empty()) << ::testing::PrintToString(book.errors);
    }
}

// A bare DIB becomes a BMP file, which readers open; a DIB too short for its header is dropped.
TEST(MobiWriter, DibPicturesBecomeBmpFiles)
{
    TempFolder folder;
    const fs::path file = folder.Path() / "dib.mobi";
    MobiWriter writer;
    ASSERT_TRUE(writer.Open(PathText(file), 0));
    Page(writer);
    // 1 x 1 pixel, 24 bits: header (40) and one row of 4 bytes.
    std::vector<std::uint8_t> dib(44, 0);
    dib[0] = 40;
    dib[4] = 1;
    dib[8] = 1;
    dib[12] = 1;
    dib[14] = 24;
    MSWordPicture picture;
    picture.right = 1000;
    picture.bottom = 1000;
    picture.encoding = MSWordPicture::kDib;
    picture.data = dib.data();
    picture.dataSize = static_cast<int>(dib.size());
    writer.AddPicture(picture, nullptr);
    picture.dataSize = 20;
    writer.AddPicture(picture, nullptr);
    ASSERT_TRUE(writer.Close());
    const Book book = ReadBook(file);
    EXPECT_TRUE(book.errors.empty()) << ::testing::PrintToString(book.errors);
    EXPECT_EQ(book.values.at("imageKinds"), "424d");  // "BM"
    EXPECT_EQ(book.values.at("images"), std::to_string(14 + 44 + 1));  // + the zero byte after the last
}

}  // namespace

namespace {

// A title longer than the full name area is cut so record 1 still starts 2048 bytes
// after the EXTH block; the cut never splits a character reference.
TEST(MobiWriter, OverlongTitlesAreCutToTheFullNameArea)
{
    TempFolder folder;
    const fs::path file = folder.Path() / "title.mobi";
    MobiWriter writer;
    ASSERT_TRUE(writer.Open(PathText(file), 0));
    writer.SetTitle(std::u16string(2037, u'x') + u"\u00E9\u00E9");  // the first reference runs past 2040
    ASSERT_TRUE(writer.Close());
    const Book book = ReadBook(file);
    EXPECT_TRUE(book.errors.empty()) << ::testing::PrintToString(book.errors);
    EXPECT_EQ(book.values.at("title"), std::string(2037, 'x'));
    EXPECT_EQ(book.values.at("record1Gap"), std::to_string(244 + 12 + 2048));
}

}  // namespace

// The markup rules EPUB and MOBI share: a change of face or colour alone starts new
// markup, and a paragraph that a page break cut goes on unless its text ended a sentence.
TEST(MobiWriter, FaceAndColourChangesAndParagraphsAcrossPagesFollowTheSharedRules)
{
    TempFolder folder;
    const fs::path file = folder.Path() / "shared.mobi";
    MobiWriter writer;
    ASSERT_TRUE(writer.Open(PathText(file), 0));
    MSWordCharFormat plain = Format(24, false);
    plain.SetFaceName("Liberation Serif");
    MSWordCharFormat red = plain;
    red.color = 0x0000FF;
    MSWordCharFormat sans = plain;
    sans.SetFaceName("Liberation Sans");
    Page(writer);
    ASSERT_TRUE(writer.BeginParagraph(MSWordParagraphFormat{}));
    for (const auto& [format, text] : {std::pair{plain, u"black "}, std::pair{red, u"red "}, std::pair{sans, u"sans"}}) {
        writer.SetCharFormat(format);
        writer.WriteText(text);
    }
    writer.EndParagraph(false);
    Paragraph(writer, u"A sentence cut by the", plain);
    writer.EndPage(false);
    Page(writer);
    Paragraph(writer, u"page break goes on.", plain);
    writer.EndPage(false);
    Page(writer);
    Paragraph(writer, u"A new paragraph after a full stop", plain);
    writer.EndPage(true);
    ASSERT_TRUE(writer.Close());

    const Book book = ReadBook(file);
    EXPECT_TRUE(book.errors.empty()) << ::testing::PrintToString(book.errors);
    const std::string& text = book.text;
    EXPECT_NE(text.find("<font face=\"Liberation Serif\">black </font></span>"
                        "<span style=\"font-size: 200.0%;\"><font face=\"Liberation Serif\" color=\"#ff0000\">red </font></span>"
                        "<span style=\"font-size: 200.0%;\"><font face=\"Liberation Sans\">sans</font>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(">A sentence cut by the</font></span> <span style=\"font-size: 200.0%;\">"
                        "<font face=\"Liberation Serif\">page break goes on.</font></span></p><p>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("goes on.</font></span></p><p><span"), std::string::npos) << text;
}

// The book joins the paragraphs the EPUB joins (the cases both writers share), with the
// running heads, feet and notes between the halves after the joined paragraph.
TEST(MobiWriter, ParagraphCutByColumnOrPageBreakGoesOnAsInTheEpub)
{
    using namespace continuedcases;
    TempFolder folder;
    for (const Case& c : Cases()) {
        const fs::path file = folder.Path() / "cut.mobi";
        MobiWriter writer;
        ASSERT_TRUE(writer.Open(PathText(file), 0));
        writer.BeginPage(kPageWidth, kPageHeight, 1440, 1440, 1440, 1440);
        for (const PlacedParagraph& placed : c.paragraphs) {
            if (placed.newPage) {
                writer.EndPage(false);
                writer.BeginPage(kPageWidth, kPageHeight, 1440, 1440, 1440, 1440);
            }
            ASSERT_TRUE(writer.BeginParagraph(placed.Format()));
            for (const char16_t ch : placed.text) {
                writer.SetCharFormat(placed.CharFormat(ch));
                writer.WriteText(std::u16string_view(&ch, 1));
            }
            writer.EndParagraph(false);
        }
        writer.EndPage(true);
        ASSERT_TRUE(writer.Close());
        const Book book = ReadBook(file);
        EXPECT_TRUE(book.errors.empty()) << c.name << ::testing::PrintToString(book.errors);
        EXPECT_EQ(ParagraphTexts(book.text), c.expected) << c.name;
    }
}

namespace {

// A long book: every page links to another, before or after it; every tenth page shows
// one of two pictures, so most are stored once and placed again.
void WriteLongBook(MobiWriter& writer, int pages)
{
    std::vector<std::uint8_t> pictures[2] = {std::vector<std::uint8_t>(3000, 0x11), std::vector<std::uint8_t>(70000)};
    for (std::size_t i = 0; i < pictures[1].size(); ++i)
        pictures[1][i] = static_cast<std::uint8_t>(i * 13);
    for (int page = 0; page < pages; ++page) {
        Page(writer);
        const std::string target = "bkm://bkmpage" + std::to_string((page * 7 + 3) % pages);
        ASSERT_TRUE(writer.BeginParagraph(MidPage()));
        writer.SetCharFormat(Format(0, false, target.c_str()));
        writer.WriteText(u"to another page");
        writer.SetCharFormat(Format(0, page % 3 == 0));
        const std::string line = "Page " + std::to_string(page) + std::string(900, 'a' + page % 26) + ".";
        writer.WriteText(std::u16string(line.begin(), line.end()));
        writer.EndParagraph(false);
        if (page % 10 == 0) {
            auto& bytes = pictures[page % 20 == 0 ? 0 : 1];
            MSWordPicture picture;
            picture.right = 1000;
            picture.bottom = 1000;
            picture.encoding = MSWordPicture::kJpeg;
            picture.data = bytes.data();
            picture.dataSize = static_cast<int>(bytes.size());
            writer.AddPicture(picture, nullptr);
        }
        writer.EndPage(page + 1 == pages);
    }
}

std::vector<std::uint8_t> FileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes that differ between two writes of one book: the times and the unique id.
void MaskTimesAndId(std::vector<std::uint8_t>& book)
{
    ASSERT_GT(book.size(), 82u);
    std::fill(book.begin() + 36, book.begin() + 44, 0);
    const std::size_t record0 =
        (std::size_t{book[78]} << 24) | (std::size_t{book[79]} << 16) | (std::size_t{book[80]} << 8) | book[81];
    ASSERT_GT(book.size(), record0 + 36);
    std::fill(book.begin() + static_cast<std::ptrdiff_t>(record0 + 32),
              book.begin() + static_cast<std::ptrdiff_t>(record0 + 36), 0);
}

// A long book's text and pictures go to scratch files as the pages come; the book has
// the bytes of the same book kept in memory (no scratch file can be made), its page
// links filled in across records, each picture stored once, and no scratch file keeps
// a name.
TEST(MobiWriter, ALongBookOnScratchFilesHasTheBytesOfTheBookKeptInMemory)
{
    TempFolder folder;
    constexpr int kPages = 300;
    std::vector<std::uint8_t> books[2];
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "scratch files" : "in memory");
        ScratchFolder scratch;
        if (!writable)
            fs::permissions(scratch.Folder(), fs::perms::owner_read | fs::perms::owner_exec);
        // One name: the database name comes from it.
        const fs::path file = folder.Path() / (writable ? "spilled" : "kept") / "book.mobi";
        fs::create_directories(file.parent_path());
        MobiWriter writer;
        ASSERT_TRUE(writer.Open(PathText(file), 0));
        WriteLongBook(writer, kPages);
        EXPECT_TRUE(scratch.IsEmpty());
        ASSERT_TRUE(writer.Close());
        books[writable ? 0 : 1] = FileBytes(file);
        MaskTimesAndId(books[writable ? 0 : 1]);

        const Book book = ReadBook(file);
        EXPECT_TRUE(book.errors.empty()) << ::testing::PrintToString(book.errors);
        EXPECT_EQ(book.values.at("images"), "3000,70001");  // + the zero byte after the last
        // Every page link leads to its page's text.
        std::size_t links = 0;
        for (auto at = book.text.find("<a filepos="); at != std::string::npos;
             at = book.text.find("<a filepos=", at + 1), ++links) {
            const auto position = std::stoul(book.text.substr(at + 11, 10));
            // The page starts with its paragraph: the link, then "Page n" and its letters.
            const int page = static_cast<int>(links * 7 + 3) % kPages;
            const std::string start = book.text.substr(position, 80);
            EXPECT_TRUE(start.starts_with("<p><a filepos=")) << links;
            EXPECT_NE(start.find("Page " + std::to_string(page) + std::string(1, static_cast<char>('a' + page % 26))),
                      std::string::npos)
                << links << ": " << start;
        }
        EXPECT_EQ(links, static_cast<std::size_t>(kPages));
    }
    EXPECT_TRUE(books[0] == books[1]);
}

// A scratch file that cannot be written (here: past the process's file size cap, which
// the finished book, compressed, stays under) fails the book, and nothing stands under
// its name.
TEST(MobiWriter, AScratchFileThatCannotBeWrittenFailsTheBook)
{
    TempFolder folder;
    ScratchFolder scratch;
    const fs::path file = folder.Path() / "capped.mobi";
    MobiWriter writer;
    ASSERT_TRUE(writer.Open(PathText(file), 0));
    {
        FileSizeLimit cap(200 * 1024);
        for (int page = 0; page < 300; ++page) {
            Page(writer);
            ASSERT_TRUE(writer.BeginParagraph(MidPage()));
            writer.WriteText(std::u16string(1000, u'z'));
            writer.EndParagraph(false);
            writer.EndPage(page == 299);
        }
        EXPECT_FALSE(writer.Close());
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}

}  // namespace
