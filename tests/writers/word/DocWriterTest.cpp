#include "writers/word/DocWriter.h"

#include "tests/platform/olestorage/RunProgram.h"
#include "writers/word/FormattedPages.h"
#include "writers/word/WordColors.h"
#include "platform/olestorage/OleStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The operand of the first sprm op in the list (its count byte or word included for
// variable operands), or nothing.
std::optional<std::vector<std::uint8_t>> FindSprm(const SprmList& list, std::uint16_t op)
{
    static constexpr std::size_t kSize[8] = {1, 1, 2, 4, 2, 2, 0, 3};
    const auto& b = list.Bytes();
    for (std::size_t at = 0; at + 2 <= b.size();) {
        const auto sprm = static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
        at += 2;
        std::size_t size = kSize[sprm >> 13];
        if (size == 0)
            size = sprm == 0xD608 ? 2 + static_cast<std::size_t>(b[at] | b[at + 1] << 8) - 1 : 1 + b[at];
        if (sprm == op)
            return std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(at),
                                             b.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    return std::nullopt;
}

// The property list of the main story's last run.
const SprmList& LastRunSprms(const DocWriter& w)
{
    const DocWriterText& story = w.Story(DocWriter::kMainStory);
    return story.RunSprms(story.Runs().back());
}

class DocWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() /
                ("folvane-docw-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // An open writer on a page inside a text area.
    void OpenOnPage(DocWriter& writer, bool textArea = true)
    {
        ASSERT_TRUE(writer.Open((m_dir / "t.doc").u16string(), 0));
        writer.BeginPage(12240, 15840, 1440, 1440, 1440, 1440);
        if (textArea)
            writer.BeginTextArea(1440, 1440, 10800, 14400);
    }

    static MSWordCharFormat Arial()
    {
        MSWordCharFormat f;
        f.SetFaceName("Arial");
        f.size = 24;
        return f;
    }

    static MSWordParagraphFormat Frame(int left, int top, int right, int bottom)
    {
        MSWordParagraphFormat p;
        p.left = left;
        p.top = top;
        p.right = right;
        p.bottom = bottom;
        return p;
    }

    fs::path m_dir;
};

}  // namespace

TEST_F(DocWriterTest, SameFormatMakesOneRunAndMarksNeverMerge)
{
    DocWriter w;
    OpenOnPage(w);
    ASSERT_TRUE(w.BeginParagraph(Frame(1440, 1440, 5000, 1700)));
    w.SetCharFormat(Arial());
    w.WriteText(u"ab");
    w.WriteText(u"cd");
    w.EndParagraph(false);
    ASSERT_TRUE(w.BeginParagraph(Frame(1440, 1800, 5000, 2100)));
    w.WriteText(u"ef");
    // "abcd" and its mark share one run; the run after the mark starts anew.
    const auto& runs = w.Story(DocWriter::kMainStory).Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].end - runs[0].start, 5);
    EXPECT_TRUE(runs[0].paragraphMark);
    EXPECT_EQ(runs[1].end - runs[1].start, 2);
    EXPECT_FALSE(runs[1].paragraphMark);
}

// One letter a run, each run's format differing from the one before (letter spacing,
// size, colour, bold, a face, a return to an earlier format): every run gets the
// property list that its format gives when it is the first a fresh writer meets.
TEST_F(DocWriterTest, RunsOfChangingFormatsGetTheListsAFreshWriterMakes)
{
    std::vector<MSWordCharFormat> formats;
    for (const int spacing : {0, -12, 7, -12, 0, 30}) {
        MSWordCharFormat f = Arial();
        f.spacing = spacing;
        formats.push_back(f);
    }
    MSWordCharFormat changed = Arial();
    changed.bold = true;
    changed.color = 0x0000FF;
    changed.size = 31;
    changed.baselineShift = -4;
    formats.push_back(changed);
    changed.SetFaceName("Courier New");
    changed.italic = true;
    changed.horizontalScale = 80;
    formats.push_back(changed);
    formats.push_back(formats.front());

    DocWriter w;
    OpenOnPage(w);
    ASSERT_TRUE(w.BeginParagraph(Frame(1440, 1440, 9000, 1700)));
    for (const MSWordCharFormat& f : formats) {
        w.SetCharFormat(f);
        w.WriteText(u"x");
    }
    const DocWriterText& story = w.Story(DocWriter::kMainStory);
    const auto runs = story.Runs();
    ASSERT_EQ(runs.size(), formats.size());
    for (std::size_t i = 0; i < formats.size(); ++i) {
        SCOPED_TRACE(i);
        DocWriter fresh;
        ASSERT_TRUE(fresh.Open((m_dir / ("fresh" + std::to_string(i) + ".doc")).u16string(), 0));
        fresh.BeginPage(12240, 15840, 1440, 1440, 1440, 1440);
        fresh.BeginTextArea(1440, 1440, 10800, 14400);
        ASSERT_TRUE(fresh.BeginParagraph(Frame(1440, 1440, 9000, 1700)));
        // The faces met before, so the face gets the same number in the font table.
        for (std::size_t j = 0; j < i; ++j)
            fresh.SetCharFormat(formats[j]);
        fresh.SetCharFormat(formats[i]);
        fresh.WriteText(u"x");
        EXPECT_EQ(story.RunSprms(runs[i]), LastRunSprms(fresh));
    }
}

// A run's character list, sprm by sprm in its fixed order: a format with every property
// (the longest list a run can have) and one with none.
TEST_F(DocWriterTest, CharacterPropertiesGiveTheirSprmsInOrder)
{
    MSWordCharFormat every = Arial();
    every.bold = true;
    every.italic = true;
    every.underline = 1;
    every.strike = true;
    every.shadow = true;
    every.smallCaps = true;
    every.allCaps = true;
    every.spacing = -12;
    every.color = 0x0000FF;  // red: index 6
    every.size = 31;
    every.baselineShift = -4;
    every.superscript = true;
    every.horizontalScale = 80;
    MSWordCharFormat none = Arial();
    none.size = MSWordCharFormat::kSizeNotSet;
    none.color = -1;

    DocWriter w;
    OpenOnPage(w);
    ASSERT_TRUE(w.BeginParagraph(Frame(1440, 1440, 9000, 1700)));
    w.SetCharFormat(every);
    w.WriteText(u"x");
    const SprmList everyList = LastRunSprms(w);
    w.SetCharFormat(none);
    w.WriteText(u"y");
    const SprmList noneList = LastRunSprms(w);

    const auto font = FindSprm(everyList, 0x4A4F);
    ASSERT_TRUE(font.has_value());
    const std::uint32_t fontNumber = (*font)[0] | (*font)[1] << 8;
    SprmList expected;
    for (const auto& [op, value] : std::initializer_list<std::pair<std::uint16_t, std::uint32_t>>{
             {0x0835, 0x81}, {0x0836, 0x81}, {0x2A3E, 1}, {0x0837, 0x81}, {0x0839, 0x81}, {0x083A, 0x81},
             {0x083B, 0x81}, {0x8840, static_cast<std::uint32_t>(-12)}, {0x2A42, 6}, {0x4A43, 31},
             {0x4845, static_cast<std::uint32_t>(-4)}, {0x2A48, 1}, {0x085C, 0x81}, {0x085D, 0x81}, {0x4A61, 31},
             {0x4A4F, fontNumber}, {0x4A51, fontNumber}, {0x4852, 80}, {0x6870, 0x0000FF}})
        expected.Add(op, value);
    EXPECT_EQ(everyList, expected);
    EXPECT_EQ(everyList.Size(), 67U);

    SprmList plain;
    plain.Add(0x4A4F, fontNumber);
    plain.Add(0x4A51, fontNumber);
    plain.Add(0x6870, 0xFF000000);  // automatic colour
    EXPECT_EQ(noneList, plain);
}

TEST_F(DocWriterTest, SoftHyphenAloneBecomesOptionalHyphenAndControlsBecomeSpaces)
{
    DocWriter w;
    OpenOnPage(w);
    ASSERT_TRUE(w.BeginParagraph(Frame(1440, 1440, 5000, 1700)));
    w.WriteText(u"a\tb");
    w.WriteText(u"\u00AD");
    w.WriteText(u"x\u00ADy");
    EXPECT_EQ(w.Story(DocWriter::kMainStory).Text(), u"a b\u001Fx\u00ADy");
}

TEST_F(DocWriterTest, ColoursGiveIndexedAndExactColourSprms)
{
    const struct {
        std::int32_t color;
        int ico;
    } cases[] = {{0x00102030, 1}, {0x00808080, 15}, {0x00C06040, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color);
        DocWriter w;
        OpenOnPage(w);
        ASSERT_TRUE(w.BeginParagraph(Frame(1440, 1440, 5000, 1700)));
        MSWordCharFormat f = Arial();
        f.color = c.color;
        w.SetCharFormat(f);
        w.WriteText(u"x");
        const SprmList& chpx = LastRunSprms(w);
        const auto ico = FindSprm(chpx, 0x2A42);
        EXPECT_EQ(ico.has_value(), c.ico != 0);
        if (ico) {
            EXPECT_EQ((*ico)[0], c.ico);
        }
        const auto exact = FindSprm(chpx, 0x6870);
        ASSERT_TRUE(exact);
        EXPECT_EQ(*exact, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.color), static_cast<std::uint8_t>(c.color >> 8),
                                                     static_cast<std::uint8_t>(c.color >> 16), 0}));
    }
    bool exact = false;
    EXPECT_EQ(GetWordColorIndex(0x00102030, &exact), 1);
    EXPECT_FALSE(exact);
    EXPECT_EQ(GetWordColorIndex(0x00808080, &exact), 15);
    EXPECT_TRUE(exact);
}

TEST_F(DocWriterTest, ExactLineSpacingIsNegative)
{
    DocWriter w;
    OpenOnPage(w);
    MSWordParagraphFormat p = Frame(1440, 1440, 5000, 1740);
    p.lineSpacing = 300;
    p.lineSpacingBase = 0;
    ASSERT_TRUE(w.BeginParagraph(p));
    w.WriteText(u"x");
    w.EndParagraph(false);
    const DocWriterText& main = w.Story(DocWriter::kMainStory);
    const auto operand = FindSprm(main.ParagraphSprms(*main.LastParagraph()), 0x6412);
    ASSERT_TRUE(operand);
    EXPECT_EQ(*operand, (std::vector<std::uint8_t>{0xD4, 0xFE, 0x00, 0x00}));  // {-300, 0}
}

TEST_F(DocWriterTest, FramesWhollyOffThePageAreRefused)
{
    DocWriter w;
    OpenOnPage(w, false);
    const struct {
        MSWordParagraphFormat frame;
        int direction;
        bool accepted;
    } cases[] = {
        {Frame(13000, 1000, 14000, 1300), 0, false},  // right of the page
        {Frame(12000, 1000, 13000, 1300), 0, true},   // straddles the right edge
        {Frame(-900, 1000, -100, 1300), 0, false},    // left of the page
        {Frame(1000, 16000, 3000, 16300), 1, false},  // below, turned
        {Frame(1000, 1000, 3000, 1300), 3, false},    // no such direction
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame.left);
        MSWordParagraphFormat f = c.frame;
        f.direction = c.direction;
        EXPECT_EQ(w.BeginParagraph(f), c.accepted);
    }
}

TEST_F(DocWriterTest, PageLinkBecomesAHyperlinkFieldToThePageBookmark)
{
    DocWriter w;
    OpenOnPage(w);
    ASSERT_TRUE(w.BeginParagraph(Frame(1440, 1440, 5000, 1700)));
    MSWordCharFormat f = Arial();
    f.hyperlink = "bkm://bkmpage0";
    w.SetCharFormat(f);
    w.WriteText(u"page");
    w.WriteText(u" one");
    w.EndParagraph(false);
    EXPECT_EQ(w.Story(DocWriter::kMainStory).Text(), u"\x13 HYPERLINK \\l \"bkmpage0\" \x14page one\x15\r");
}

TEST_F(DocWriterTest, OddPapxIsStoredWithRoundedUpCount)
{
    DocWriterText story;
    story.AppendText(u"x\r", false);
    story.Pending().sprms.Add(0x2403, 1);  // istd 2 + 3 bytes = 5
    story.FinishParagraph();
    olestorage::OleStream document, data;
    const auto bins = WriteParagraphPages(document, data, std::span<const DocWriterText>(&story, 1), 1024);
    ASSERT_EQ(bins.size(), 1u);
    const auto bytes = document.CopyBytes();
    ASSERT_EQ(bytes.size(), 512u);
    const std::size_t offset = 2 * bytes[8];  // first entry after the two FCs
    EXPECT_EQ(bytes[offset], 3);
    EXPECT_EQ(bytes[offset + 3], 0x03);  // the sprm's low byte after istd
    EXPECT_EQ(bytes[511], 1);
    EXPECT_EQ(data.Length(), 0u);
}

TEST_F(DocWriterTest, EmptyTextBoxStillGetsAParagraphMark)
{
    DocWriter w;
    OpenOnPage(w, false);
    MSWordTextBox box;
    box.left = box.innerLeft = 1000;
    box.top = box.innerTop = 1000;
    box.right = box.innerRight = 3000;
    box.bottom = box.innerBottom = 2000;
    const int id = w.BeginTextBox(box);
    EXPECT_EQ(id, 1026);
    w.EndTextBox();
    EXPECT_EQ(w.Story(DocWriter::kTextBoxStory).Text(), u"\r\r");
    EXPECT_EQ(w.Story(DocWriter::kMainStory).Text(), u"\x08");
    box.shapeId = id;  // text written later reuses the shape
    EXPECT_EQ(w.BeginTextBox(box), id);
    w.EndTextBox();
    EXPECT_EQ(w.Story(DocWriter::kMainStory).Text(), u"\x08");
}

TEST_F(DocWriterTest, TableRowDefinitionCarriesMergesBordersAndColours)
{
    DocWriter w;
    OpenOnPage(w, false);
    w.BeginTable(1000, 2000);
    w.BeginRow();
    MSWordTableCell first;
    first.left = 0;
    first.right = 2000;
    first.rowSpan = 3;
    MSWordTableCell second;
    second.left = 2000;
    second.right = 5000;
    second.mergedContinuation = true;
    for (auto* cell : {&first, &second}) {
        for (std::size_t side = 0; side < 4; ++side) {
            cell->hasBorder[side] = true;
            cell->borderWidth[side] = 15;
            cell->borderColor[side] = 0x000000FF;  // exact red
        }
        w.BeginCell();
        w.EndCell(*cell);
    }
    w.EndRow(400, true);
    w.EndTable();
    const DocWriterText& main = w.Story(DocWriter::kMainStory);
    const SprmList& row = main.ParagraphSprms(*main.LastParagraph());
    const auto def = FindSprm(row, 0xD608);
    ASSERT_TRUE(def);
    const auto& d = *def;
    EXPECT_EQ(d[2], 2);  // cells
    const std::size_t tc = 3 + 3 * 2;
    EXPECT_EQ(d[tc] | d[tc + 1] << 8, 0x0660);
    EXPECT_EQ(d[tc + 2] | d[tc + 3] << 8, 2000);
    EXPECT_EQ(d[tc + 4], 6);  // 15 twips = 6 eighths of a point
    EXPECT_EQ(d[tc + 6], 6);  // red
    EXPECT_EQ(d[tc + 20] | d[tc + 21] << 8, 0x0620);
    for (std::uint16_t sprm : {0xD61A, 0xD61B, 0xD61C, 0xD61D})
        EXPECT_FALSE(FindSprm(row, sprm)) << std::hex << sprm;
    const auto height = FindSprm(row, 0x9407);
    ASSERT_TRUE(height);
    EXPECT_EQ(static_cast<std::int16_t>((*height)[0] | (*height)[1] << 8), -400);
    EXPECT_EQ(w.Story(DocWriter::kMainStory).Text(), u"\x07\x07\x07");
}

TEST_F(DocWriterTest, PicturesLieBehindTheTextUnlessAboveIt)
{
    DocWriter w;
    OpenOnPage(w);
    const std::uint8_t data[] = {0xFF, 0xD8, 0xFF, 0xD9};
    MSWordPicture picture;
    picture.left = 2000;
    picture.top = 3000;
    picture.right = 4000;
    picture.bottom = 5000;
    picture.encoding = MSWordPicture::kJpeg;
    picture.data = data;
    picture.dataSize = sizeof data;
    w.AddPicture(picture, nullptr);
    EXPECT_TRUE(picture.behindText);
    EXPECT_TRUE(picture.isInline);  // inside a text area
    EXPECT_EQ(picture.flowY, 1440);
    picture.aboveText = true;
    w.AddPicture(picture, nullptr);
    EXPECT_FALSE(picture.behindText);
    picture.data = nullptr;
    w.AddPicture(picture, nullptr);
    EXPECT_EQ(w.Story(DocWriter::kMainStory).Text(), u"\x08\x08");
}

TEST_F(DocWriterTest, ArialAloneKeepsTheThreeStartingFonts)
{
    DocWriter w;
    OpenOnPage(w);
    ASSERT_TRUE(w.BeginParagraph(Frame(1440, 1440, 5000, 1700)));
    w.SetCharFormat(Arial());
    w.WriteText(u"x");
    const auto font = FindSprm(LastRunSprms(w), 0x4A4F);
    ASSERT_TRUE(font);
    EXPECT_EQ((*font)[0], 2);
    MSWordCharFormat symbol = Arial();
    symbol.SetFaceName("Wingdings");
    w.SetCharFormat(symbol);
    w.WriteText(u"y");
    const auto symbolFont = FindSprm(LastRunSprms(w), 0x4A4F);
    ASSERT_TRUE(symbolFont);
    EXPECT_EQ((*symbolFont)[0], 3);
}

TEST_F(DocWriterTest, EmptyDocumentIsValidAndOversizedRowsUseTheDataStream)
{
    const fs::path empty = m_dir / "empty.doc";
    const fs::path wide = m_dir / "wide.doc";
    {
        DocWriter w;
        ASSERT_TRUE(w.Open(empty.u16string(), 0));
        w.SetTitle(u"T\u00e9st");
        EXPECT_TRUE(w.Close());
        EXPECT_FALSE(w.Close());  // nothing open any more
        // The same writer makes a second file from a clean state.
        ASSERT_TRUE(w.Open(wide.u16string(), 0));
        w.BeginPage(12240, 15840, 720, 720, 720, 720);
        w.BeginTable(720, 720);
        w.BeginRow();
        for (int i = 0; i < 30; ++i) {
            MSWordTableCell cell;
            cell.left = i * 300;
            cell.right = cell.left + 300;
            w.BeginCell();
            w.EndCell(cell);
        }
        w.EndRow(300, true);
        w.EndTable();
        w.EndPage(true);
        EXPECT_TRUE(w.Close());
    }
    const fs::path script = m_dir / "fib.py";
    std::ofstream(script) << R"(
import sys, struct, olefile
for path in sys.argv[1:]:
    ole = olefile.OleFileIO(path)
    fib = ole.openstream('WordDocument').read(1024)
    ccpText, = struct.unpack_from('<I', fib, 76)
    fc, lcb = struct.unpack_from('<II', fib, 154 + 8 * 32)
    table = ole.openstream('1Table').read()
    assoc = table[fc:fc + lcb]
    at, strings = 6, []
    for i in range(struct.unpack_from('<H', assoc, 2)[0]):
        n, = struct.unpack_from('<H', assoc, at)
        strings.append(assoc[at + 2:at + 2 + 2 * n].decode('utf-16-le'))
        at += 2 + 2 * n
    title = strings[2]
    print('%s ccpText=%d data=%s title=%s summary=%s' % (path.split('/')[-1], ccpText, ole.exists('Data'), title, ole.get_metadata().title))
)";
    const auto result =
        testsupport::RunProgram({"/usr/bin/python3", script.string(), empty.string(), wide.string()});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("empty.doc ccpText=1 data=False title=T\u00e9st summary=b'T\\xe9st'"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("wide.doc ccpText=32 data=True title= "), std::string::npos) << result.output;
}

TEST_F(DocWriterTest, OpenFailsInAMissingFolder)
{
    DocWriter w;
    EXPECT_FALSE(w.Open(u"/nonexistent-folvane/x.doc", 0));
    EXPECT_FALSE(w.Close());
}

TEST_F(DocWriterTest, CloseFailsAndLeavesNothingWhenTheTargetCannotBeReplaced)
{
    const fs::path target = m_dir / "blocked.doc";
    DocWriter w;
    ASSERT_TRUE(w.Open(target.u16string(), 0));
    w.BeginPage(12240, 15840, 720, 720, 720, 720);
    w.EndPage(true);
    fs::create_directories(target / "occupied");  // a folder now stands where the file goes
    EXPECT_FALSE(w.Close());
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

TEST_F(DocWriterTest, ManyRunsAndParagraphsSpreadOverSeveralPropertyPages)
{
    const fs::path target = m_dir / "long.doc";
    DocWriter w;
    ASSERT_TRUE(w.Open(target.u16string(), 0));
    w.BeginPage(12240, 15840, 720, 720, 720, 720);
    w.BeginTextArea(720, 720, 11520, 15120);
    constexpr int kParagraphs = 300;
    for (int p = 0; p < kParagraphs; ++p) {
        MSWordParagraphFormat format = Frame(720, 720 + p * 40, 11520, 760 + p * 40);
        format.leftIndent = p;  // every paragraph its own properties
        ASSERT_TRUE(w.BeginParagraph(format));
        for (int r = 0; r < 4; ++r) {
            MSWordCharFormat f = Arial();
            f.bold = r % 2 == 1;
            f.size = 20 + (p % 7);
            w.SetCharFormat(f);
            w.WriteText(r == 0 ? u"word" + std::u16string(1, static_cast<char16_t>(u'A' + p % 26)) : u" run");
        }
        w.EndParagraph(false);
    }
    w.EndTextArea();
    w.EndPage(true);
    ASSERT_TRUE(w.Close());

    const fs::path script = m_dir / "bins.py";
    std::ofstream(script) << R"(
import sys, struct, olefile
ole = olefile.OleFileIO(sys.argv[1])
fib = ole.openstream('WordDocument').read(1024)
table = ole.openstream('1Table').read()
for index in (12, 13):
    fc, lcb = struct.unpack_from('<II', fib, 154 + 8 * index)
    print('pages=%d' % ((lcb - 4) // 8))
)";
    const auto bins = testsupport::RunProgram({"/usr/bin/python3", script.string(), target.string()});
    ASSERT_EQ(bins.status, 0) << bins.output;
    EXPECT_EQ(std::count(bins.output.begin(), bins.output.end(), '\n'), 2);
    EXPECT_EQ(bins.output.find("pages=1\n"), std::string::npos) << bins.output;  // both tables span pages
    const auto text = testsupport::RunProgram({"antiword", "-w", "0", target.string()});
    ASSERT_EQ(text.status, 0) << text.output;
    std::size_t words = 0;
    for (std::size_t at = 0; (at = text.output.find("word", at)) != std::string::npos; ++at)
        ++words;
    EXPECT_EQ(words, static_cast<std::size_t>(kParagraphs));
    EXPECT_NE(text.output.find("wordZ run run run"), std::string::npos);
}

// Every text-box shape has its own entry in the text-box story: a line at a quarter turn
// becomes such a box (its text written after the other boxes'), and a box made in the flow
// whose text never comes gets an empty entry. A box without one is shown by readers with
// the first box's text.
TEST_F(DocWriterTest, TurnedLinesAndBoxesLeftEmptyHaveTheirOwnTextBoxStories)
{
    const fs::path target = m_dir / "t.doc";
    std::vector<int> boxes;
    {
        DocWriter w;
        OpenOnPage(w);
        MSWordTextBox box;
        box.left = box.innerLeft = 2000;
        box.top = box.innerTop = 2000;
        box.right = box.innerRight = 5000;
        box.bottom = box.innerBottom = 3000;
        ASSERT_TRUE(w.BeginParagraph(Frame(1440, 1440, 10800, 1700)));
        boxes.push_back(w.BeginTextBox(box));  // in the flow: its text would come later
        w.SetCharFormat(Arial());
        w.WriteText(u"host");
        w.EndParagraph(false);
        w.AddRotatedText(300, 2000, 500, 6000, Arial(), 270 * 0x10000, 0, u"side stamp", nullptr);
        w.AddRotatedText(300, 7000, 500, 9000, Arial(), 45 * 0x10000, 0, u"tilted", nullptr);  // text art
        w.EndTextArea();
        box.left = box.innerLeft = 6000;
        box.right = box.innerRight = 9000;
        boxes.push_back(w.BeginTextBox(box));  // a box on the page, written at once
        ASSERT_TRUE(w.BeginParagraph(Frame(6000, 2000, 9000, 2300)));
        w.SetCharFormat(Arial());
        w.WriteText(u"boxed");
        w.EndParagraph(false);
        w.EndTextBox();
        w.EndPage(true);
        ASSERT_TRUE(w.Close());
    }
    ASSERT_GE(boxes[0], 1026);
    ASSERT_GE(boxes[1], 1026);
    const fs::path script = m_dir / "boxes.py";
    std::ofstream(script) << R"(
import sys, struct, olefile
ole = olefile.OleFileIO(sys.argv[1])
w = ole.openstream('WordDocument').read()
csw, = struct.unpack_from('<H', w, 32)
at = 34 + 2 * csw
cslw, = struct.unpack_from('<H', w, at)
lw = struct.unpack_from('<%di' % cslw, w, at + 2)
at += 2 + 4 * cslw
pairs = struct.unpack_from('<%dI' % (2 * struct.unpack_from('<H', w, at)[0]), w, at + 2)
table = ole.openstream('1Table' if struct.unpack_from('<H', w, 10)[0] & 0x200 else '0Table').read()
fc, lcb = pairs[2 * 56], pairs[2 * 56 + 1]
n = (lcb - 4) // 26
lids = sorted(struct.unpack_from('<i', table, fc + 4 * (n + 1) + 22 * i + 14)[0] for i in range(n))
text = w.decode('utf-16-le', 'replace')
print('ccpTxbx=%d lids=%s stamp=%s' % (lw[9], [l for l in lids if l], 'side stamp\r' in text))
)";
    const auto result = testsupport::RunProgram({"/usr/bin/python3", script.string(), target.string()});
    ASSERT_EQ(result.status, 0) << result.output;
    // Three boxes: the flow box (empty), the page box, the turned line's box, in the
    // order of their stories; the turned line's shape comes between the other two.
    const std::string lids = "lids=[" + std::to_string(boxes[0]) + ", " + std::to_string(boxes[0] + 1) + ", " +
                             std::to_string(boxes[1]) + "]";
    EXPECT_NE(result.output.find(lids), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("stamp=True"), std::string::npos) << result.output;
}

TEST(DocWriterText, LongTextReachesTheStreamWholeAfterWhatItHolds)
{
    // Lengths around the pieces the text is written in, filtered and not.
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                     std::size_t{4097}, std::size_t{10000}}) {
        SCOPED_TRACE(length);
        DocWriterText story;
        std::u16string expected;
        for (std::size_t i = 0; i < length; ++i) {
            const auto unit = static_cast<char16_t>(i % 7 == 0 ? u'\t' : u'a' + i % 26);
            const bool filter = i % 2 == 0;
            ASSERT_TRUE(story.AppendText(std::u16string_view(&unit, 1), filter));
            expected.push_back(filter && unit < u' ' ? u' ' : unit);
        }
        EXPECT_EQ(story.Text(), expected);
        EXPECT_EQ(story.Count(), static_cast<std::int32_t>(length));

        olestorage::OleStream stream;
        stream.Write("head", 4);
        story.WriteText(stream);
        const auto bytes = stream.CopyBytes();
        ASSERT_EQ(bytes.size(), 4 + 2 * length);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 4, "head"));
        for (std::size_t i = 0; i < length; ++i) {
            const auto unit = static_cast<char16_t>(bytes[4 + 2 * i] | bytes[5 + 2 * i] << 8);
            ASSERT_EQ(unit, expected[i]) << "at " << i;
        }

        // Once written, the text may go; the story keeps its length for the CPs.
        story.DropText();
        EXPECT_EQ(story.Count(), static_cast<std::int32_t>(length));
        EXPECT_TRUE(story.Text().empty());
        story.Rebase(5);
        EXPECT_EQ(story.Count(), static_cast<std::int32_t>(length));
        story.Clear();
        EXPECT_EQ(story.Count(), 0);
    }
}

TEST(DocWriterText, PackedRunsReadBackAsAddedAcrossRebases)
{
    // Runs as the writer may hand them: contiguous, with a gap, overlapping the one
    // before, empty, long, with a mark, with positions far apart; a Rebase between them
    // moves those added before it as well as the open last run.
    struct Added {
        std::int32_t start;
        std::int32_t end;
        std::uint8_t sprm;  // property list: one toggle of this value
        bool mark;
        std::int32_t rebaseBefore;  // 0: none
    };
    const Added added[] = {
        {0, 3, 1, false, 0},        {3, 5, 2, false, 0},         {5, 9, 3, true, 0},
        {9, 9, 1, false, 0},        {12, 20, 1, false, 0},       {15, 16, 3, false, 0},
        {16, 200000, 4, false, 0},  {200000, 200001, 5, true, 7}, {300000, 1 << 30, 1, false, 0},
        {(1 << 30) + 1, (1 << 30) + 3, 2, false, -3},
    };
    DocWriterText story;
    std::vector<DocWriterText::StoredRun> expected;
    std::int32_t base = 0;
    for (const Added& run : added) {
        if (run.rebaseBefore != 0) {
            base += run.rebaseBefore;
            story.Rebase(base);
            for (auto& earlier : expected) {
                earlier.start += run.rebaseBefore;
                earlier.end += run.rebaseBefore;
            }
        }
        SprmList sprms;
        sprms.Add(0x0835, run.sprm);
        story.AddCharRun(sprms, run.start + base, run.end + base, run.mark);
        DocWriterText::StoredRun stored;
        stored.paragraphMark = run.mark ? 1 : 0;
        stored.start = run.start + base;
        stored.end = run.end + base;
        expected.push_back(stored);
    }
    story.Rebase(base + 11);
    for (auto& run : expected) {
        run.start += 11;
        run.end += 11;
    }
    const std::vector<DocWriterText::StoredRun> runs = story.Runs();
    ASSERT_EQ(runs.size(), expected.size());
    EXPECT_EQ(story.RunCount(), expected.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].start, expected[i].start);
        EXPECT_EQ(runs[i].end, expected[i].end);
        EXPECT_EQ(runs[i].paragraphMark, expected[i].paragraphMark);
        const auto operand = FindSprm(story.RunSprms(runs[i]), 0x0835);
        ASSERT_TRUE(operand.has_value());
        EXPECT_EQ((*operand)[0], added[i].sprm);
    }
    // Equal properties continuing the last run extend it instead of adding one.
    SprmList same;
    same.Add(0x0835, 2);
    const std::int32_t end = expected.back().end;
    story.AddCharRun(same, end, end + 4, false);
    ASSERT_EQ(story.RunCount(), expected.size());
    EXPECT_EQ(story.Runs().back().end, end + 4);
    story.Clear();
    EXPECT_EQ(story.RunCount(), 0u);
    EXPECT_TRUE(story.Runs().empty());
}

// Property lists met again and again among many others (more than the recent lists keep,
// so their slots are shared): each run reads back the list it was given, lists of the
// same bytes share one number, lists of other bytes never do, and a cleared story
// starts its numbers anew.
TEST(DocWriterText, RunListsKeepTheirOwnNumbersAmongManyLists)
{
    const auto list = [](int spacing, bool bold) {
        SprmList sprms;
        if (bold)
            sprms.Add(0x0835, 1);
        sprms.Add(0x8840, static_cast<std::uint32_t>(spacing));
        sprms.Add(0x4A43, 24);
        return sprms;
    };
    std::vector<SprmList> given;
    for (int round = 0; round < 3; ++round)
        for (int spacing = -150; spacing <= 150; spacing += 3)
            given.push_back(list(round == 1 ? -spacing : spacing, spacing % 2 != 0));
    given.push_back(SprmList{});  // no properties at all
    DocWriterText story;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 1)
            std::reverse(given.begin(), given.end());  // other numbers for the same lists
        for (std::size_t i = 0; i < given.size(); ++i)
            // A gap between runs: no run extends the one before.
            story.AddCharRun(given[i], static_cast<std::int32_t>(2 * i), static_cast<std::int32_t>(2 * i + 1), false);
        const std::vector<DocWriterText::StoredRun> runs = story.Runs();
        ASSERT_EQ(runs.size(), given.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(story.RunSprms(runs[i]), given[i]) << i;
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_EQ(runs[i].props == runs[j].props, given[i] == given[j]) << i << " " << j;
        }
        story.Clear();
        EXPECT_EQ(story.RunCount(), 0u);
    }
}

// The engine hands a line's letters of one format over in one WriteLetters (JoinsTexts):
// for each case, the letters written one call each, the format set and the line and fill
// styles changed before every letter as the page emitter does, give the stories (text,
// runs and their property lists, link fields) that WriteLetters gives, and that one
// WriteText gives but for a lone soft hyphen (it becomes an optional hyphen, so
// WriteLetters writes it on its own); the files then differ only in their time stamps.
TEST_F(DocWriterTest, OneTextWritesWhatItsLettersWriteOneByOne)
{
    struct Case {
        const char* name;
        std::u16string text;
        const char* link;
        bool inTextBox;
        bool same;
    };
    const Case cases[] = {
        {"plain", u"Justified words", nullptr, false, true},
        {"controls", u"a\tb\nc\rd", nullptr, false, true},
        {"surrogate pair", u"x\U0001F600y", nullptr, false, true},
        {"page link", u"see page 3", "bkm://bkmpage3", false, true},
        {"address with a quote", u"here", "http://x.y/\"q\"", false, true},
        {"in a text box", u"boxed text", nullptr, true, true},
        {"linked in a text box", u"boxed link", "http://x.y/", true, true},
        {"soft hyphen", u"hy\u00ADphen", nullptr, false, false},
        {"soft hyphens at both ends", u"\u00ADab\u00AD\u00ADc\u00AD", nullptr, false, false},
    };
    ASSERT_TRUE(DocWriter().JoinsTexts());
    // A story as text and runs, each run with its property list's bytes.
    const auto dump = [](const DocWriterText& story) {
        std::u16string out = story.Text() + u"|";
        for (const auto& run : story.Runs()) {
            out += std::u16string(1, static_cast<char16_t>(run.start)) + static_cast<char16_t>(run.end) +
                   static_cast<char16_t>(run.paragraphMark);
            for (const std::uint8_t b : story.RunSprms(run).Bytes())
                out += static_cast<char16_t>(b);
            out += u';';
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Letters one call each, one WriteText, one WriteLetters.
        std::u16string stories[3];
        for (const int way : {0, 1, 2}) {
            const bool joined = way != 0;
            DocWriter w;
            ASSERT_TRUE(w.Open((m_dir / ("way" + std::to_string(way) + ".doc")).u16string(), 0));
            w.BeginPage(12240, 15840, 1440, 1440, 1440, 1440);
            MSWordTextBox box;
            box.left = box.innerLeft = 1440;
            box.top = box.innerTop = 1440;
            box.right = box.innerRight = 6000;
            box.bottom = box.innerBottom = 3000;
            if (c.inTextBox)
                w.BeginTextBox(box);
            else
                w.BeginTextArea(1440, 1440, 10800, 14400);
            ASSERT_TRUE(w.BeginParagraph(Frame(1440, 1440, 6000, 1700)));
            // A text of another format before, so the case's format is a change.
            w.SetCharFormat(Arial());
            w.WriteText(u"Before ");
            MSWordCharFormat format = Arial();
            format.spacing = 12;
            format.hyperlink = c.link;
            // Every letter's styles are set either way; joined, the text follows them.
            for (std::size_t i = 0; i < c.text.size(); ++i) {
                w.SetLineStyle(static_cast<int>(i), 0, 1, 2, 0x80000, i % 2 == 0, 0x112233, 0x10000);
                w.SetFillStyle(i % 2 == 1, 0x445566, 0x10000, 0, 0, 2, {});
                if (!joined) {
                    w.SetCharFormat(format);
                    w.WriteText(std::u16string_view(&c.text[i], 1));
                }
            }
            if (joined) {
                w.SetCharFormat(format);
                if (way == 1)
                    w.WriteText(c.text);
                else
                    w.WriteLetters(c.text);
            }
            w.SetCharFormat(Arial());
            w.WriteText(u" after");
            w.EndParagraph(false);
            if (c.inTextBox)
                w.EndTextBox();
            else
                w.EndTextArea();
            w.EndPage(true);
            stories[way] = dump(w.Story(DocWriter::kMainStory)) + u"#" + dump(w.Story(DocWriter::kTextBoxStory));
            EXPECT_TRUE(w.Close());
        }
        EXPECT_EQ(stories[0] == stories[1], c.same);
        EXPECT_EQ(stories[0], stories[2]);
    }
}
