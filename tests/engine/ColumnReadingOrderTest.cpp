// A two-column page from Ghostscript whose left column opens with a figure and so holds
// fewer lines than the right one. A book reads the left column (figure caption, then its
// text) before the right one; the Word document keeps the right column flowing and the
// left one whole in its box, as before. And a diagram a book read out of order, after the whole
// page rather than between the paragraphs around it, a chart's turned axis label, a
// fraction set in a line of a column, and the boxes of diagrams beside the flow, read after
// the page's foot.

#include "CorpusTextSupport.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace corpus_text;

// The place of text in s, or npos.
std::size_t At(const std::string& s, const char* text) { return s.find(text); }

// The markup of the book made of page PAGE of PDF, its pages one after another; empty when
// the conversion fails.
std::string Book(const std::filesystem::path& pdf, int page)
{
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path epub = folder.Path() / "out.epub";
    if (!ConvertToEpub(pdf, page, page, epub))
        return {};
    std::string book;
    for (const std::string& p : EpubPages(epub, folder.Path()))
        book += p;
    return book;
}

// The text of a book's markup, each run of white space one space.
std::string PlainText(const std::string& book)
{
    std::string text;
    for (const char ch : MarkupText(book))
        if (ch != ' ' && ch != '\n' && ch != '\t' && ch != '\r')
            text += ch;
        else if (!text.empty() && text.back() != ' ')
            text += ' ';
    return text;
}

TEST(ColumnReadingOrder, BookReadsTheLeftColumnBeforeTheFullerRightOne)
{
    if (!HaveTool("unzip"))
        GTEST_SKIP() << "unzip missing";
    const std::string book = Book(EngineFixture("figure-column.pdf"), 1);
    ASSERT_FALSE(book.empty());

    const std::size_t caption = At(book, "Figure 1: A grey box stands for the picture.");
    const std::size_t leftFirst = At(book, "Left 01");
    const std::size_t leftLast = At(book, "Left 16");
    const std::size_t rightFirst = At(book, "Right 01");
    const std::size_t rightLast = At(book, "Right 40");
    ASSERT_NE(caption, std::string::npos) << book;
    ASSERT_NE(leftLast, std::string::npos) << book;
    ASSERT_NE(rightLast, std::string::npos) << book;
    EXPECT_LT(caption, leftFirst);
    EXPECT_LT(leftFirst, leftLast);
    EXPECT_LT(leftLast, rightFirst) << "the right column is read before the left one";
    EXPECT_LT(rightFirst, rightLast);
}

// A diagram between two paragraphs whose labels the page's flow cannot take in (two boxes
// side by side): a book reads them where they stand, not after the whole page.
TEST(ColumnReadingOrder, BookReadsADiagramBetweenTheParagraphsAroundIt)
{
    if (!HaveTool("unzip"))
        GTEST_SKIP() << "unzip missing";
    const std::string book = Book(EngineFixture("boxed-labels.pdf"), 1);
    ASSERT_FALSE(book.empty());
    std::size_t from = 0;
    for (const char* words : {"First foxtrot golf hotel india juliet kilo lima mike november line 6", "Upstream gauge",
                              "Downstream gauge", "reach: Text", "Second alpha"}) {
        const std::size_t at = book.find(words, from);
        ASSERT_NE(at, std::string::npos) << words << "\n" << book;
        from = at;
    }
}

// A chart's axis label turned down the page inside the text's width is the chart's: a book
// reads it with the chart, before the paragraph after it, not after the running foot as a
// stamp in the margin is. And the labels of two boxes set apart on one baseline stay each
// with its own box.
TEST(ColumnReadingOrder, BookReadsFigureLabelsWithTheirFigures)
{
    if (!HaveTool("unzip"))
        GTEST_SKIP() << "unzip missing";
    const std::string book = Book(EngineFixture("figure-labels.pdf"), 1);
    ASSERT_FALSE(book.empty());
    std::size_t from = 0;
    for (const char* words : {"First alpha", "Quantity of phenomenon", "Number of characteristics",
                              "Figure 1 - Expansion", "Second alpha", "Upper", "Network", "Upper", "Events",
                              "Figure 2 - Packages", "Third alpha", "Running foot"}) {
        const std::size_t at = book.find(words, from);
        ASSERT_NE(at, std::string::npos) << words << "\n" << book;
        from = at + 1;
    }
    EXPECT_EQ(book.find("Upper Upper"), std::string::npos) << book;
}

// A fraction set in a line of the right column (inline-fraction.pdf): its numerator and
// denominator, small type raised and lowered into a hole of the line, are read in the line,
// numerator first, and the line goes on after them. The numerator was read as a paragraph
// of its own after the whole page.
TEST(ColumnReadingOrder, BookReadsAFractionInItsLine)
{
    if (!HaveTool("unzip"))
        GTEST_SKIP() << "unzip missing";
    const std::string book = Book(EngineFixture("inline-fraction.pdf"), 1);
    ASSERT_FALSE(book.empty());
    const std::string text = PlainText(book);
    EXPECT_NE(text.find("one such function is f(x) = 1 1+e . It squeezes every sum one before"), std::string::npos)
        << text;
    EXPECT_LT(text.find("Left column"), text.find("Right column")) << text;
}

// Pages of class diagrams whose boxes on the right stand beside the flow's lines, columns the
// flow cannot take in, and whose running foot the flow ends in: a book reads the boxes after
// the flow's lines above the foot and the foot last, not the boxes after the foot.
struct DiagramFootCase {
    int page;
    const char* flowLine;  // a line of the flow above the boxes
    const char* boxLabel;  // the last label of a box beside the flow
};

class DiagramFoot : public ::testing::TestWithParam<DiagramFootCase> {};

TEST_P(DiagramFoot, BookReadsTheBoxesBeforeThePagesFoot)
{
    const DiagramFootCase& c = GetParam();
    const std::filesystem::path pdf = CorpusFile("prose/word2010.pdf");
    if (!std::filesystem::exists(pdf) || !HaveTool("unzip"))
        GTEST_SKIP() << "corpus file or unzip missing";
    const std::string book = Book(pdf, c.page);
    ASSERT_FALSE(book.empty());
    const std::size_t flowLine = At(book, c.flowLine);
    const std::size_t boxLabel = At(book, c.boxLabel);
    const std::size_t foot = At(book, "GeoBase");
    ASSERT_NE(flowLine, std::string::npos) << book;
    ASSERT_NE(boxLabel, std::string::npos) << book;
    ASSERT_NE(foot, std::string::npos) << book;
    EXPECT_LT(flowLine, boxLabel);
    EXPECT_LT(boxLabel, foot) << "a box beside the flow is read after the page's foot";
}

INSTANTIATE_TEST_SUITE_P(Word2010, DiagramFoot,
                         ::testing::Values(DiagramFootCase{10, "Updated:", "Pond = 9"},
                                           DiagramFootCase{17, "Updated:", "Abandoned = 2"}),
                         [](const ::testing::TestParamInfo<DiagramFootCase>& info) {
                             return "Page" + std::to_string(info.param.page);
                         });

// Pages of class diagrams whose classes are boxes drawn round their text: a book reads each
// class whole, its name and then its attributes, with no line of a class beside it or of a
// label outside it among them.
struct DiagramBoxCase {
    int page;
    const char* box;  // a class's name and attributes, as the book reads them
};

class DiagramBoxes : public ::testing::TestWithParam<DiagramBoxCase> {};

TEST_P(DiagramBoxes, BookReadsEachClassWhole)
{
    const DiagramBoxCase& c = GetParam();
    const std::filesystem::path pdf = CorpusFile("prose/word2010.pdf");
    if (!std::filesystem::exists(pdf) || !HaveTool("unzip"))
        GTEST_SKIP() << "corpus file or unzip missing";
    const std::string book = Book(pdf, c.page);
    ASSERT_FALSE(book.empty());
    const std::string text = PlainText(book);
    EXPECT_NE(text.find(c.box), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Word2010, DiagramBoxes,
    ::testing::Values(DiagramBoxCase{14, "ManMadeHydrographicEntity - ManMadeType: CL_Manmade Type - ManMadeStatus: CL_Manmade Status"},
                      DiagramBoxCase{14, "Coastline - ShorelineWaterLevel: CL_Shoreline Water Level"},
                      DiagramBoxCase{10, "NetworkComponent + nid: DT_UUID"},
                      DiagramBoxCase{13, "ManMadeLineEv ent - HydrographicEntityClassName: char - ManMadeHydrographicEntityNID: UUID"}),
    [](const ::testing::TestParamInfo<DiagramBoxCase>& info) {
        return "Page" + std::to_string(info.param.page) + "_" + std::to_string(info.index);
    });

TEST(ColumnReadingOrder, WordDocumentKeepsBothColumnsWhole)
{
    if (!HaveTool("antiword"))
        GTEST_SKIP() << "antiword missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    std::string text;
    ASSERT_TRUE(ConvertToDocText(EngineFixture("figure-column.pdf"), folder.Path(), &text));
    // Every line of each column in its order, and no line of one column joined to a line
    // of the other.
    const auto expectLabelsInOrder = [&text](const std::string& column, int lines) {
        std::size_t from = 0;
        for (int n = 1; n <= lines; ++n) {
            const std::string label = column + (n < 10 ? " 0" : " ") + std::to_string(n);
            const std::size_t at = text.find(label, from);
            ASSERT_NE(at, std::string::npos) << label << "\n" << text;
            from = at;
        }
    };
    expectLabelsInOrder("Right", 40);
    expectLabelsInOrder("Left", 16);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        EXPECT_FALSE(line.find("Left") != std::string::npos && line.find("Right") != std::string::npos) << line;
        start = end + 1;
    }
}

}  // namespace
