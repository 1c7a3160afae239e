// The writing side: documents and pages made here, content built from elements (text in
// installed fonts, paths with clips, images from samples), Info, and the save rules.
// Checked with qpdf, pdfinfo and pdftotext, and by reading the result back.

#include "platform/pdfl/PDDocWrite.h"
#include "platform/pdfl/PDEContentWrite.h"
#include "platform/pdfl/PDEFontWrite.h"
#include "platform/pdfl/PDPageWrite.h"
#include "platform/pdfl/PdflError.h"
#include "tests/engine/PdfToolsTestSupport.h"
#include "tests/platform/pdfl/PdflTestSupport.h"
#include "tests/support/ScopedTempFolder.h"

#include <sys/stat.h>

namespace pdfl::testing {
namespace {

using pdftools_testing::PageCount;
using pdftools_testing::QpdfCheck;
using pdftools_testing::RunProgram;
using pdftools_testing::Text;

// The members run left, top, right, bottom, so this page is 298 points wide and 420 high with its
// origin at the lower left.
constexpr ASFixedRect kA6{0, ASInt32ToFixed(420), ASInt32ToFixed(298), 0};

ASFixedMatrix Translate(int x, int y) { return {kASFixedOne, 0, 0, kASFixedOne, ASInt32ToFixed(x), ASInt32ToFixed(y)}; }

// Walks the installed fonts until one has exactly this PostScript name. The callback returns true
// to go on and false to stop. With no match the default-made font comes back, so callers must ask
// IsValid before using it.
PDSysFont FindSysFont(std::string_view postScriptName)
{
    PDSysFont found;
    PDEnumSysFonts([&](const PDSysFont& font) {
        PDSysFontAttrs attrs;
        PDSysFontGetAttrs(font, attrs);
        if (attrs.postScriptName != postScriptName) return true;
        found = font;
        return false;
    });
    return found;
}

// Sets nothing but the target path and leaves the other parameters at their defaults. A PdflError
// from the save passes straight through, which the failed-save test depends on.
void Save(const PDDoc& doc, const std::string& path)
{
    PDDocSaveParams params;
    params.newPath = path;
    PDDocSaveWithParams(doc, params);
}

// GoogleTest makes a new fixture for each test, so each one has a folder of its own. The last
// check of the overwriting test lists that folder and needs it free of other tests' files.
class PDDocWriteTest : public PdflTest {
protected:
    ScopedTempFolder m_folder;
};

TEST_F(PDDocWriteTest, TextInInstalledFontsIsExtractedAgain)
{
    PDDoc doc = PDDocCreate();
    PDPage page = PDDocCreatePage(doc, PDBeforeFirstPage, kA6);
    PDEContent content = PDEContentCreate();
    PDETextState state;
    state.fontSize = ASInt32ToFixed(14);
    // Picks the text for the current font and also its row: the baselines lie at 380, 340 and 300
    // points. The list of fonts must therefore be no longer than texts.
    int line = 0;
    const std::u16string texts[] = {u"Hello Folvane", u"Grüße aus Łódź", u"Ελληνικά και кириллица"};
    for (const char* name : {"LiberationSans", "LiberationSerif-Bold", "DejaVuSans"}) {
        const PDSysFont sys = FindSysFont(name);
        ASSERT_TRUE(sys.IsValid()) << name;
        PDEFont font = PDEFontCreateFromSysFont(doc, sys, kPDEFontCreateEmbedded);
        // Starts at -1 so that the zero expected below can only come from the encoder having
        // written it.
        int32_t missing = -1;
        const std::string codes = PDEFontEncodeUnicode(font, texts[line], &missing);
        EXPECT_EQ(missing, 0) << name;
        PDEText text = PDETextCreate();
        // The bytes are codes of this one font, not characters, so the run must be added with the
        // same font that encoded them.
        PDETextAdd(text, kPDETextRun, kPDEAfterLast, std::span(reinterpret_cast<const uint8_t*>(codes.data()), codes.size()),
                   font, PDEDefaultGState(), state, Translate(20, 380 - 40 * line));
        PDEContentAddElem(content, kPDEAfterLast, text);
        ++line;
    }
    PDPageSetPDEContent(page, content);
    PDDocSetInfo(doc, "Title", PDTextStringFromUTF16(u"Schrift – Test"));
    const std::string out = m_folder / "fonts.pdf";
    Save(doc, out);
    // Closed before the checks, so what follows looks at the file on disk alone.
    PDDocClose(doc);

    EXPECT_TRUE(QpdfCheck(out));
    const std::string text = Text(out);
    for (const std::u16string& expected : texts) {
        std::string utf8;
        // Builds the UTF-8 that pdftotext prints. Each char16_t is taken as a whole code point, so
        // the texts have to stay within the basic plane. For example ü, U+00FC, takes the second
        // branch and gives C3 BC.
        for (char16_t c : expected) {
            if (c < 0x80) {
                utf8 += static_cast<char>(c);
            } else if (c < 0x800) {
                utf8 += static_cast<char>(0xC0 | (c >> 6));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                utf8 += static_cast<char>(0xE0 | (c >> 12));
                utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        EXPECT_NE(text.find(utf8), std::string::npos) << utf8 << " in\n" << text;
    }
    // Embedded, and the Info title survives.
    const auto fonts = RunProgram({"pdffonts", out});
    int embedded = 0;
    // Part of a pdffonts row: the encoding, then the embedded, subset and Unicode-map columns. The
    // run of blanks is part of the match.
    const std::string subset = "Identity-H       yes yes yes";
    for (size_t at = fonts.out.find(subset); at != std::string::npos; at = fonts.out.find(subset, at + 1))
        ++embedded;
    EXPECT_EQ(embedded, 3) << fonts.out;
    // Subsets: three fonts of several hundred kilobytes each make a small file, which
    // poppler draws without a complaint.
    EXPECT_LT(std::filesystem::file_size(out), 60u * 1024);
    const auto drawn = RunProgram({"pdftoppm", "-r", "50", "-png", out, m_folder / "drawn"});
    EXPECT_EQ(drawn.status, 0);
    EXPECT_EQ(drawn.out, "");
    EXPECT_NE(RunProgram({"pdfinfo", out}).out.find("Schrift – Test"), std::string::npos);
}

TEST_F(PDDocWriteTest, PathsClipsAndImagesReadBackAsWritten)
{
    PDDoc doc = PDDocCreate();
    PDPage page = PDDocCreatePage(doc, PDBeforeFirstPage, kA6);
    PDEContent content = PDEContentCreate();

    PDEPath square = PDEPathCreate();
    PDEPathAddSegment(square, kPDERect, ASInt32ToFixed(10), ASInt32ToFixed(10), ASInt32ToFixed(100), ASInt32ToFixed(50));
    PDEPathSetPaintOp(square, kPDEFill | kPDEStroke);
    PDEGraphicState red = PDEDefaultGState();
    red.fillColorSpec.space = PDEColorSpaceCreateFromName(ASAtomFromString("DeviceRGB"));
    red.fillColorSpec.value.color = {kASFixedOne, 0, 0};
    red.lineWidth = 3 * kASFixedOne;
    PDEElementSetGState(square, red);
    PDEClip clip = PDEClipCreate();
    PDEPath clipPath = PDEPathCreate();
    // The rectangle's numbers are x, y, width and height. The square spans x from 10 to 110 and
    // this clip ends at 60, so only its left half shows when drawn.
    PDEPathAddSegment(clipPath, kPDERect, 0, 0, ASInt32ToFixed(60), ASInt32ToFixed(400));
    // A clip path is never painted; its paint operation tells the winding rule, here nonzero.
    PDEPathSetPaintOp(clipPath, kPDEFill);
    PDEClipAddElem(clip, kPDEAfterLast, clipPath);
    PDEElementSetClip(square, clip);
    PDEContentAddElem(content, kPDEAfterLast, square);

    // A 2 x 2 RGB image, stretched over 100 x 100 points.
    const uint8_t samples[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    PDEImageAttrs attrs;
    attrs.width = 2;
    attrs.height = 2;
    attrs.bitsPerComponent = 8;
    // An image fills the unit square, so the matrix alone gives its size and place: x from 150 to
    // 250 and y from 200 to 300.
    const ASFixedMatrix placed{ASInt32ToFixed(100), 0, 0, ASInt32ToFixed(100), ASInt32ToFixed(150), ASInt32ToFixed(200)};
    PDEImage image = PDEImageCreate(doc, attrs, placed, PDEColorSpaceCreateFromName(ASAtomFromString("DeviceRGB")), samples);
    PDEContentAddElem(content, kPDEAfterLast, image);
    PDPageSetPDEContent(page, content);
    const std::string out = m_folder / "drawing.pdf";
    Save(doc, out);
    PDDocClose(doc);
    EXPECT_TRUE(QpdfCheck(out));

    // Read back with our own reader.
    PDDoc back = PDDocOpenEx(out);
    PDEContent read = PDPageAcquirePDEContent(PDDocAcquirePage(back, 0));
    ASSERT_EQ(PDEContentGetNumElems(read), 2);
    PDEPath path = PDEElementAsPath(PDEContentGetElem(read, 0));
    ASSERT_TRUE(path);
    EXPECT_EQ(PDEPathGetPaintOp(path), kPDEFill | kPDEStroke);
    // The two iterators come from separate calls, so this relies on both calls giving a view of
    // the same stored words.
    const std::vector<int32_t> data(PDEPathGetData(path).begin(), PDEPathGetData(path).end());
    EXPECT_EQ(data, (std::vector<int32_t>{kPDERect, ASInt32ToFixed(10), ASInt32ToFixed(10), ASInt32ToFixed(100), ASInt32ToFixed(50)}));
    PDEGraphicState gs;
    ASSERT_TRUE(PDEElementHasGState(PDEContentGetElem(read, 0), &gs));
    EXPECT_EQ(gs.lineWidth, 3 * kASFixedOne);
    EXPECT_EQ(gs.fillColorSpec.value.color, (std::vector<ASFixed>{kASFixedOne, 0, 0}));
    PDEClip readClip = PDEElementGetClip(PDEContentGetElem(read, 0));
    ASSERT_TRUE(readClip);
    EXPECT_EQ(PDEClipGetNumElems(readClip), 1);
    PDEImage readImage = PDEElementAsImage(PDEContentGetElem(read, 1));
    ASSERT_TRUE(readImage);
    EXPECT_EQ(PDEElementGetMatrix(readImage), placed);
    const auto pixels = PDEImageGetData(readImage);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.end()), std::vector<uint8_t>(std::begin(samples), std::end(samples)));
}

TEST_F(PDDocWriteTest, PagesAreCreatedInsertedAndDeletedInPlace)
{
    PDDoc doc = PDDocCreate();
    for (int i : {1, 2, 3}) {
        // The heights 100, 200 and 300 tell the pages apart after they have been moved.
        PDPage page = PDDocCreatePage(doc, PDLastPage, {0, ASInt32ToFixed(100 * i), ASInt32ToFixed(100), 0});
        if (i == 2) PDPageSetRotate(page, 90);
    }
    // Pushes the others back by one: the heights are now 50, 100, 200, 300, and the turned page
    // has index 2.
    PDDocCreatePage(doc, PDBeforeFirstPage, {0, ASInt32ToFixed(50), ASInt32ToFixed(50), 0});
    ASSERT_EQ(PDDocGetNumPages(doc), 4);
    EXPECT_EQ(PDPageGetMediaBox(PDDocAcquirePage(doc, 0)).top, ASInt32ToFixed(50));
    EXPECT_EQ(PDPageGetRotate(PDDocAcquirePage(doc, 2)), 90);
    // The range is zero-based and includes both ends, so the pages of height 100 and 200 go and 50
    // and 300 stay.
    PDDocDeletePages(doc, 1, 2);
    ASSERT_EQ(PDDocGetNumPages(doc), 2);
    EXPECT_EQ(PDPageGetMediaBox(PDDocAcquirePage(doc, 1)).top, ASInt32ToFixed(300));
    // Only indexes 0 and 1 are left. The refused call must delete nothing, not even page 1, as the
    // page count of the saved file shows later.
    EXPECT_THROW(PDDocDeletePages(doc, 1, 5), PdflError);
    // A rotation has to be a multiple of 90 degrees.
    EXPECT_THROW(PDPageSetRotate(PDDocAcquirePage(doc, 0), 45), PdflError);
    const std::string out = m_folder / "pages.pdf";
    Save(doc, out);
    EXPECT_EQ(PageCount(out), 2);
    EXPECT_TRUE(QpdfCheck(out));
}

TEST_F(PDDocWriteTest, SavingOverAnInputKeepsItReadableAndAFailedSaveLeavesNothing)
{
    const std::string source = m_folder / "source.pdf";
    pdftools_testing::WriteFile(source, pdftools_testing::MultiPagePdf(4));
    PDDoc in = PDDocOpenEx(source);
    PDDoc doc = PDDocCreate();
    // Takes the second and third of the four pages, which is why "Page 3" is looked for in the
    // result.
    PDDocInsertPages(doc, PDLastPage, in, 1, 2, PDInsertBookmarks | PDInsertThreads);
    // The inserted pages must outlive the document they came from, since the save happens after
    // this.
    PDDocClose(in);
    Save(doc, source);  // the pages were read from this very file
    PDDocClose(doc);
    EXPECT_EQ(PageCount(source), 2);
    EXPECT_TRUE(QpdfCheck(source));
    EXPECT_NE(Text(source).find("Page 3"), std::string::npos);

    PDDoc again = PDDocOpenEx(source);
    EXPECT_THROW(Save(again, m_folder / "missing/out.pdf"), PdflError);
    ::chmod(m_folder.Path().c_str(), 0500);
    // Root is not held back by the folder's mode, so the refusal can be tested only as another
    // user.
    if (::geteuid() != 0) {
        try {
            Save(again, m_folder / "out.pdf");
            // A non-fatal failure, so the test still reaches the line that makes the folder
            // writable again; without that its contents could not be removed.
            ADD_FAILURE() << "saved into a read-only folder";
        } catch (const PdflError& error) {
            EXPECT_EQ(error.Code(), kErrFileWrite);
        }
    }
    ::chmod(m_folder.Path().c_str(), 0700);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) names.push_back(entry.path().filename().string());
    // The exact list shows that neither failed save left a partial or temporary file behind.
    EXPECT_EQ(names, std::vector<std::string>{"source.pdf"});
}

TEST_F(PDDocWriteTest, SecurityDataIsCheckedBeforeSaving)
{
    PDDoc doc = PDDocCreate();
    // Without a crypt handler there is no security data to fill in, so the handler has to be set
    // first.
    EXPECT_EQ(PDDocNewSecurityData(doc), nullptr);
    PDDocSetNewCryptHandler(doc, ASAtomFromString("Standard"));
    auto data = PDDocNewSecurityData(doc);
    ASSERT_NE(data, nullptr);
    data->revision = 4;
    data->keyLength = 5;
    EXPECT_THROW(PDDocSetNewSecurityData(doc, *data), PdflError);
    // Put right before the password is changed, so that the length refused above is not what trips
    // the next check.
    data->keyLength = 16;
    data->userPW = std::string(300, 'x');
    EXPECT_THROW(PDDocSetNewSecurityData(doc, *data), PdflError);
    EXPECT_THROW(PDDocSetNewCryptHandler(doc, ASAtomFromString("Other")), PdflError);
}

}  // namespace
}  // namespace pdfl::testing
