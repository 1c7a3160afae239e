/*
 * Drives EpubWriter through whole books: a path is opened, pages are replayed through the writer
 * interface, Close packs the archive, and the result is read back with unzip and epubcheck. The
 * fixture points the temporary folder at a private one, so a work folder left behind by a success,
 * a failure or an abandoned book shows up. Content calls come between Open and Close, and one
 * writer may make several books in turn. The checks cover the archive's layout, the cutting into
 * content files, what carries over between books, and targets that cannot be written.
 */
#include "writers/epub/EpubWriter.h"

#include "tests/writers/epub/BookTestSupport.h"
#include "tests/support/WithoutPermissionOverride.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace booktest;

namespace {

// Turns a path into the UTF-16 name that Open takes. A lead byte 0xC3 and its follower make one
// character from U+00C0 to U+00FF: C3 BC gives 0xC0 + (0xBC & 0x3F) = 0xC0 + 0x3C = 0xFC. Every
// other byte becomes one unit of its own, so names outside ASCII and that range must not be used
// in these tests.
std::u16string Utf16(const fs::path& path)
{
    const std::string text = path.string();
    std::u16string result;
    // Test paths are built from the ASCII and Latin-1 names below, given in UTF-8.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0xC3 && i + 1 < text.size())
            result += static_cast<char16_t>(0xC0 + (static_cast<unsigned char>(text[++i]) & 0x3F));
        else
            result += static_cast<char16_t>(byte);
    }
    return result;
}

// The search resumes one character after the start of a match, not after its end, so overlapping
// matches count as well: "aa" occurs twice in "aaa".
std::size_t Count(const std::string& text, std::string_view what)
{
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

bool IsSevenBit(const std::string& text)
{
    // The cast matters where char is signed: a byte above 127 would be negative there and would
    // pass the comparison.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
}

// Upper-case hexadecimal in 8-4-4-4-12 groups, version 4, variant 1.
bool IsRandomUuid(const std::string& id)
{
    // The length is checked first because the index reads at 14 and 19 below depend on it.
    if (id.size() != 36)
        return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        // The hyphens follow from the group lengths: 8, then 8 + 1 + 4 = 13, then 18 and 23.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = id[i];
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    // Index 14 is the first digit of the third group and holds the version; index 19 is the first
    // of the fourth group, where variant 1 leaves only 8, 9, A or B.
    return id[14] == '4' && std::string_view("89AB").find(id[19]) != std::string_view::npos;
}

// The order of the members is needed. The temporary folder exists before TMPDIR is pointed at it,
// and the writer is destroyed first, while TMPDIR still leads there; only then is the old value
// restored and are the folders removed.
class EpubWriterTest : public testing::Test {
protected:
    TempFolder folder;
    TempFolder temp;  // the writer's temporary folder, to see its work folders
    ScopedTempDir scopedTemp{temp.Path()};
    EpubWriter writer;

    // An iterator on an empty folder equals the end iterator, so any entry at all, file or folder,
    // counts as a remainder.
    bool WorkFoldersRemain() const { return fs::directory_iterator(temp.Path()) != fs::directory_iterator(); }
};

}  // namespace

TEST_F(EpubWriterTest, SyntheticDocumentMakesValidBook)
{
    const fs::path book = folder.Path() / "sample.epub";
    ASSERT_TRUE(writer.Open(Utf16(book), 0x10));
    WriteSampleDocument(writer, 3);
    EXPECT_TRUE(writer.IsWithinLimits());
    ASSERT_TRUE(writer.Close());
    EXPECT_FALSE(WorkFoldersRemain());

    EXPECT_EQ(EpubCheckErrors(book), "");
    // The whole listing is compared, order included: mimetype leads, the folder entries come next,
    // and the files follow.
    EXPECT_EQ(ListEntries(book), "mimetype\nMETA-INF/\nOEBPS/\nOEBPS/Images/\nOEBPS/Text/\nMETA-INF/container.xml\n"
                                 "OEBPS/content.opf\nOEBPS/toc.ncx\nOEBPS/Text/stylesheet.css\n"
                                 "OEBPS/Text/content0.xhtml\nOEBPS/Images/image0.png\n")
        << "the picture placed on each of the three pages is stored once";

    const std::string content = ReadEntry(book, "OEBPS/Text/content0.xhtml");
    // Characters beyond ASCII have to be written as numeric references, as the title's &#233;
    // below shows, so the stored file has no byte above 127.
    EXPECT_TRUE(IsSevenBit(content));
    EXPECT_NE(content.find("\r\n"), std::string::npos);
    EXPECT_NE(content.find("<title>Caf&#233; &amp; &lt;Friends&gt;</title>"), std::string::npos);
    EXPECT_NE(content.find("<meta name=\"version\" content=\"6.3.0\" />"), std::string::npos);
    // The character is U+1D11E, two code units in UTF-16 but 119070 as one number. Two references,
    // one per surrogate, would not be valid; three matches mean one for each page.
    EXPECT_EQ(Count(content, "&#119070;"), 3u) << "one reference per character beyond the basic plane";
    EXPECT_EQ(Count(content, "&#128512;"), 3u);
    EXPECT_EQ(Count(content, "<a href=\"https://example.com/?q=1&amp;r=2\">"), 3u);
    // Every page's first text carries its anchor; links to a page point at it.
    EXPECT_EQ(Count(content, "<a href=\"#bkmpage0\">"), 3u);
    // An id may occur only once in an XHTML file, so each page's anchor is counted by itself and
    // not just found.
    for (const char* anchor : {"<span id=\"bkmpage0\"></span>", "<span id=\"bkmpage1\"></span>",
                               "<span id=\"bkmpage2\"></span>"})
        EXPECT_EQ(Count(content, anchor), 1u) << anchor;
    EXPECT_EQ(Count(content, "<a href=\"http://example.org/picture\"><img"), 1u);
    EXPECT_EQ(Count(content, "src=\"../Images/image0.png\""), 3u);
    EXPECT_EQ(Count(content, "<span class=\"italic\">"), 6u);
    EXPECT_EQ(Count(content, "<table border=\"1\" cellspacing=\"0\">"), 3u);
    EXPECT_EQ(Count(content, "<td>"), 18u);
    EXPECT_NE(content.find("Boxed note"), std::string::npos);
    EXPECT_EQ(Count(content, "rotated"), 0u);

    const std::string opf = ReadEntry(book, "OEBPS/content.opf");
    EXPECT_NE(opf.find("<dc:creator>A. N. Author</dc:creator>"), std::string::npos);
    EXPECT_NE(opf.find("<dc:subject>Tests</dc:subject>"), std::string::npos);
    EXPECT_NE(opf.find("<item id=\"image0.png\" href=\"Images/image0.png\" media-type=\"image/png\"/>"),
              std::string::npos);
    EXPECT_EQ(Count(opf, "media-type=\"image/png\""), 1u);
    // The prefix "urn:uuid:" has 9 characters and the UUID 36, hence the offset 9 here and the 45
    // characters compared with the navigation file below.
    const auto id = opf.find("urn:uuid:");
    ASSERT_NE(id, std::string::npos);
    EXPECT_TRUE(IsRandomUuid(opf.substr(id + 9, 36))) << opf.substr(id, 60);
    EXPECT_NE(ReadEntry(book, "OEBPS/toc.ncx").find("content=\"" + opf.substr(id, 45) + "\""), std::string::npos)
        << "the navigation file names the package's identifier";
    const std::string css = ReadEntry(book, "OEBPS/Text/stylesheet.css");
    EXPECT_NE(css.find(".style0\r\n{\r\n\tcolor: #000000;\r\n\tfont-size: 133.3%;\r\n\tfont-family: \"Liberation "
                       "Serif\";\r\n}"),
              std::string::npos)
        << css;
}

// Replays enough pages to pass the size limit and checks the cuts. The number of files is taken
// from the spine and not fixed, so the test survives changes in the markup's size.
TEST_F(EpubWriterTest, LongDocumentIsCutIntoContentFilesAtPageEnds)
{
    const fs::path book = folder.Path() / "long.epub";
    ASSERT_TRUE(writer.Open(Utf16(book), 0));
    WriteSampleDocument(writer, 40);
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(EpubCheckErrors(book), "");

    const std::string opf = ReadEntry(book, "OEBPS/content.opf");
    const std::size_t files = Count(opf, "<itemref ");
    // At least two files are needed, or the loop below would check nothing.
    EXPECT_GE(files, 2u);
    const std::string ncx = ReadEntry(book, "OEBPS/toc.ncx");
    EXPECT_EQ(Count(ncx, "<navPoint "), files);
    EXPECT_NE(ncx.find("<text>section" + std::to_string(files) + "</text>"), std::string::npos);
    // The last file is left out because it holds only what remained after the last cut and may be
    // of any size.
    for (std::size_t i = 0; i + 1 < files; ++i) {
        const std::string content = ReadEntry(book, "OEBPS/Text/content" + std::to_string(i) + ".xhtml");
        EXPECT_GT(content.size(), XhtmlBuilder::kFullFileSize);
        EXPECT_EQ(Count(content, "<h1"), 0u);
        // Equal counts of opening and closing tags show that no cut fell inside a table.
        EXPECT_EQ(Count(content, "<table"), Count(content, "</table>"));
    }
}

// The book's files are compressed on several threads when asked: the book holds the same
// entries, in the same order, with the same text as one packed on one thread (its random
// identifier aside), and passes the checker.
TEST_F(EpubWriterTest, BookPackedOnSeveralThreadsHoldsWhatOneThreadPacks)
{
    std::vector<fs::path> books;
    // Both books come from the fixture's one writer, with the thread count set before each Open,
    // so the second pass also runs on a writer that has already finished a book.
    for (const int threads : {1, 4}) {
        books.push_back(folder.Path() / ("threads" + std::to_string(threads) + ".epub"));
        writer.SetPackingThreads(threads);
        ASSERT_TRUE(writer.Open(Utf16(books.back()), 0));
        WriteSampleDocument(writer, 40);
        ASSERT_TRUE(writer.Close());
    }
    EXPECT_EQ(EpubCheckErrors(books[1]), "");
    const std::string entries = ListEntries(books[0]);
    EXPECT_EQ(ListEntries(books[1]), entries);
    // "content" also matches content.opf, so three matches stand for at least two content files.
    // With fewer there would be little to pack side by side.
    EXPECT_GE(Count(entries, "content"), 3u);
    // The package and navigation files are not compared: they carry the random identifier, which
    // differs between the two books.
    for (const std::string name : {"OEBPS/Text/content0.xhtml", "OEBPS/Text/content1.xhtml",
                                   "OEBPS/Text/stylesheet.css", "META-INF/container.xml"})
        EXPECT_EQ(ReadEntry(books[1], name), ReadEntry(books[0], name)) << name;
}

TEST_F(EpubWriterTest, EmptyDocumentHasOneContentFile)
{
    const fs::path book = folder.Path() / "empty.epub";
    ASSERT_TRUE(writer.Open(Utf16(book), 0));
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(EpubCheckErrors(book), "");
    // Without a picture there is no Images folder entry either, unlike the sample document's
    // listing.
    EXPECT_EQ(ListEntries(book), "mimetype\nMETA-INF/\nOEBPS/\nOEBPS/Text/\nMETA-INF/container.xml\n"
                                 "OEBPS/content.opf\nOEBPS/toc.ncx\nOEBPS/Text/stylesheet.css\n"
                                 "OEBPS/Text/content0.xhtml\n");
    // XHTML 1.1 does not allow an empty body, so a book without text still gets one paragraph with
    // a no-break space.
    EXPECT_NE(ReadEntry(book, "OEBPS/Text/content0.xhtml").find("<body>\r\n<p>&nbsp;</p>\r\n</body>"),
              std::string::npos);
    const std::string opf = ReadEntry(book, "OEBPS/content.opf");
    // A package must have a title, so a default one is written, while the creator and subject
    // elements are left out when nothing was given.
    EXPECT_NE(opf.find("<dc:title>Unknown</dc:title>"), std::string::npos);
    EXPECT_EQ(opf.find("<dc:creator>"), std::string::npos);
    EXPECT_EQ(opf.find("<dc:subject>"), std::string::npos);
    EXPECT_EQ(Count(ReadEntry(book, "OEBPS/toc.ncx"), "<navPoint "), 1u);
}

// Reads the raw bytes instead of using unzip, because the place of the first entry is what counts:
// readers recognise an EPUB by finding the media type at a fixed offset.
TEST_F(EpubWriterTest, MimetypeIsFirstStoredAndWithoutExtraField)
{
    const fs::path book = folder.Path() / "first.epub";
    ASSERT_TRUE(writer.Open(Utf16(book), 0));
    ASSERT_TRUE(writer.Close());
    std::ifstream in(book, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A local file header takes 30 bytes, the name "mimetype" 8 and its contents 20, together 58.
    // The assertion also guards the index reads below.
    ASSERT_GT(bytes.size(), 58u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\3\4"));
    EXPECT_EQ(bytes[8], 0);   // stored
    EXPECT_EQ(bytes[28], 0);  // no extra field
    // The name directly follows the header and the contents follow the name at offset 38, which
    // holds only when the extra field is empty and the data is not compressed.
    EXPECT_EQ(bytes.substr(30, 28), "mimetypeapplication/epub+zip");
}

TEST_F(EpubWriterTest, NamesWithSpecialCharactersAreKept)
{
    // The literal is split after \xBC because the "c" that follows is a hexadecimal digit and
    // would otherwise be read as part of the escape. Quotes, blanks, & and # are characters that a
    // shell or XML would treat specially.
    const fs::path book = folder.Path() / "B\xC3\xBC" "cher & \"Notes\" 'n' #1 (draft).epub";
    ASSERT_TRUE(writer.Open(Utf16(book), 0));
    WriteSampleDocument(writer, 1);
    ASSERT_TRUE(writer.Close());
    EXPECT_TRUE(fs::is_regular_file(book));
    EXPECT_EQ(ReadEntry(book, "mimetype"), "application/epub+zip");
}

TEST_F(EpubWriterTest, ExistingBookIsReplaced)
{
    const fs::path book = folder.Path() / "again.epub";
    // The stream is a temporary object, so it is flushed and closed at the end of this statement,
    // before the writer opens the same path.
    std::ofstream(book) << "old contents";
    ASSERT_TRUE(writer.Open(Utf16(book), 0));
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(ReadEntry(book, "mimetype"), "application/epub+zip");
}

TEST_F(EpubWriterTest, FailedCloseLeavesNoFileAndNoWorkFolder)
{
    const fs::path target = folder.Path() / "gone";
    fs::create_directory(target);
    const fs::path book = target / "book.epub";
    ASSERT_TRUE(writer.Open(Utf16(book), 0));
    WriteSampleDocument(writer, 2);
    fs::remove_all(target);  // the target folder vanishes before the book is packed
    // Open succeeded while the folder was there, so the failure can only be reported here. Close
    // must return false and still clear away its work folder.
    EXPECT_FALSE(writer.Close());
    EXPECT_FALSE(fs::exists(book));
    EXPECT_FALSE(WorkFoldersRemain());

}

TEST_F(EpubWriterTest, OpenFailsWhenTargetFolderCannotTakeTheBook)
{
    const fs::path file = folder.Path() / "plain-file";
    std::ofstream(file) << "x";
    const fs::path occupied = folder.Path() / "occupied.epub";
    fs::create_directory(occupied);
    // The entry inside makes the folder non-empty, and the check after the loop shows that a
    // refused Open did not clear it to make room for the book.
    fs::create_directory(occupied / "inside");
    // Four ways a target can be unusable: its folder does not exist, its parent is a plain file,
    // the path itself is a folder, and the path is empty.
    for (const fs::path& target : {folder.Path() / "missing" / "book.epub", file / "book.epub", occupied, fs::path()}) {
        SCOPED_TRACE(target.string());
        EXPECT_FALSE(writer.Open(Utf16(target), 0));
        // A failed Open leaves nothing to finish, so Close reports failure too instead of writing
        // a book.
        EXPECT_FALSE(writer.Close());
    }
    EXPECT_TRUE(fs::is_directory(occupied / "inside"));
    // The two entries are the plain file and the occupied folder made above; a file left over from
    // trying the target would make a third.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 2);
    EXPECT_FALSE(WorkFoldersRemain());
}

TEST_F(EpubWriterTest, OpenFailsForReadOnlyFolder)
{
    const fs::path locked = folder.Path() / "locked";
    fs::create_directory(locked);
    // Read and execute without write: the folder can be listed and entered, but no entry can be
    // created in it.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // As root the check runs without the capabilities that override permissions.
    ASSERT_TRUE(folvane::testing::RunWithoutPermissionOverride(
        [&] { EXPECT_FALSE(writer.Open(Utf16(locked / "book.epub"), 0)); }));
    // Write permission is given back so that the fixture can remove whatever the folder holds.
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(locked / "book.epub"));
}

// Makes two books with one writer. Author and generator version, set while the first is written,
// stay for the second, but text, title and pictures must not.
TEST_F(EpubWriterTest, WriterIsReusableAndKeepsAuthorAndGenerator)
{
    const fs::path first = folder.Path() / "first.epub";
    ASSERT_TRUE(writer.Open(Utf16(first), 0));
    WriteSampleDocument(writer, 1);
    ASSERT_TRUE(writer.Close());
    EXPECT_FALSE(writer.Close()) << "closing a closed writer does nothing";

    const fs::path second = folder.Path() / "second.epub";
    ASSERT_TRUE(writer.Open(Utf16(second), 0));
    writer.SetTitle(u" \t ");  // blank: stays "Unknown"
    // A name without a blank yields no version, so the 6.3.0 of the first book is expected again
    // below.
    writer.SetApplication(u"NoBlankHere");
    ASSERT_TRUE(writer.Close());
    const std::string opf = ReadEntry(second, "OEBPS/content.opf");
    EXPECT_NE(opf.find("<dc:title>Unknown</dc:title>"), std::string::npos);
    EXPECT_NE(opf.find("<dc:creator>A. N. Author</dc:creator>"), std::string::npos);
    const std::string content = ReadEntry(second, "OEBPS/Text/content0.xhtml");
    EXPECT_NE(content.find("content=\"6.3.0\""), std::string::npos);
    EXPECT_EQ(content.find("Chapter"), std::string::npos);
    EXPECT_EQ(ReadEntry(second, "OEBPS/Images/image0.png"), "");
}

TEST_F(EpubWriterTest, DestroyingAnOpenWriterAbandonsTheBookAndCloseFinishesOne)
{
    const fs::path book = folder.Path() / "destroyed.epub";
    // The abandoned pass must come first: both passes use the same path, and a book written by the
    // closing pass would make the check for its absence fail.
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close);
        {
            // A writer of its own and not the fixture's, so that its destructor runs at the end of
            // this block and its effects can be checked right after.
            EpubWriter local;
            ASSERT_TRUE(local.Open(Utf16(book), 0));
            // Sizes are in twips, 1440 to the inch: a page of 8.5 by 11 inches with margins of one
            // inch.
            local.BeginPage(12240, 15840, 1440, 1440, 1440, 1440);
            MSWordParagraphFormat paragraph;
            ASSERT_TRUE(local.BeginParagraph(paragraph));
            local.WriteText(u"left open");  // no EndParagraph, no EndPage
            if (close) {
                ASSERT_TRUE(local.Close());
            }
        }
        EXPECT_FALSE(WorkFoldersRemain());
        EXPECT_EQ(fs::exists(book), close);
    }
    // Only the closed writer wrote a book, its open paragraph ended.
    EXPECT_NE(ReadEntry(book, "OEBPS/Text/content0.xhtml").find(">left open</p></body>"), std::string::npos);
}

TEST_F(EpubWriterTest, FullFileAtLastPageEndStillGetsClosingContentFile)
{
    const fs::path book = folder.Path() / "full.epub";
    ASSERT_TRUE(writer.Open(Utf16(book), 0));
    writer.BeginPage(12240, 15840, 1440, 1440, 1440, 1440);
    const std::u16string text(1000, u'w');
    // 61 paragraphs of 1000 letters give 61000 characters before any markup, so that the body is
    // past the full size when the page ends.
    for (int i = 0; i < 61; ++i) {
        ASSERT_TRUE(writer.BeginParagraph(MSWordParagraphFormat{}));
        writer.WriteText(text);
        writer.EndParagraph(false);
    }
    // The cut falls at this page end although nothing follows. Close then still adds a last
    // content file, which holds only the blank paragraph.
    writer.EndPage(true);
    ASSERT_TRUE(writer.Close());
    const std::string opf = ReadEntry(book, "OEBPS/content.opf");
    EXPECT_NE(opf.find("<itemref idref=\"content0.xhtml\"/>\r\n\t\t<itemref idref=\"content1.xhtml\"/>\r\n\t</spine>"),
              std::string::npos)
        << opf;
    EXPECT_NE(ReadEntry(book, "OEBPS/Text/content1.xhtml").find("<body>\r\n<p>&nbsp;</p>\r\n</body>"),
              std::string::npos);
}

TEST_F(EpubWriterTest, PlainTextOptionWritesBareValidText)
{
    const fs::path book = folder.Path() / "plain.epub";
    // Three option bits together. The builder's own tests show that plain text alone keeps
    // pictures, so their absence here rests on the combination.
    ASSERT_TRUE(writer.Open(Utf16(book), 0x02 | 0x04 | 0x08));
    WriteSampleDocument(writer, 2);
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(EpubCheckErrors(book), "");
    const std::string content = ReadEntry(book, "OEBPS/Text/content0.xhtml");
    EXPECT_EQ(Count(content, "<span"), 0u);
    EXPECT_EQ(Count(content, "<a "), 0u);
    EXPECT_EQ(Count(content, "<img"), 0u);
    // Only the markup goes: the words of the italic text and of both links stay in the running
    // text.
    EXPECT_NE(content.find("Plain text with italic a web link a page link, musical symbol &#119070;"),
              std::string::npos)
        << content;
    EXPECT_EQ(ListEntries(book).find("Images"), std::string::npos);
}
