/*
 * Checks how font dictionaries are read into widths, advances, encodings, metrics and Unicode
 * text. A test takes a dictionary from a fixture file or from a small PDF built in memory, passes
 * it to PDFontFromCosObj or PDEFontCreateFromCosObj, and compares the answers with figures known
 * from the file or the font program. Fonts are kept while their document is open, so several tests
 * look at lifetime and identity instead: the same encoding array pointer means the same reading of
 * the font. The last tests cover composite fonts, whose codes become CIDs before a width is found,
 * and dictionaries full of impossible values.
 */
#include "platform/pdfl/PDFont.h"

#include "platform/pdfl/CosCacheKey.h"
#include "platform/pdfl/PDEFont.h"
#include "platform/pdfl/PdflError.h"
#include "tests/platform/pdfl/FontTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pdfl {
namespace {

using testing::FindPageFont;
using testing::PdfFixture;
using testing::Stream;

// Takes int so that values above 0x7F and characters such as 'H' can stand in one list without
// casts at the call; the conversion keeps the low eight bits.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// GoogleTest builds a new fixture object for each test, so the session starts before the body runs
// and ends after the documents local to the body are gone.
class PDFontTest : public ::testing::Test {
protected:
    PdflSession m_session;
};

TEST_F(PDFontTest, ReadsLibreOfficeTrueTypeFontWithToUnicode) {
    PDDoc doc = PDDocOpenEx(PdfFixture("fonts-libreoffice-truetype.pdf"));
    const PDFont font = PDFontFromCosObj(FindPageFont(doc, "DejaVuSans"));
    // The subset prefix before the plus sign stays part of the name.
    EXPECT_EQ(PDFontGetName(font), "BAAAAA+DejaVuSans");
    EXPECT_EQ(PDFontGetSubtype(font), "TrueType");
    EXPECT_TRUE(PDFontIsEmbedded(font));
    EXPECT_FALSE(PDFontIsMultiByte(font));
    std::array<std::int16_t, 256> widths{};
    PDFontGetWidths(font, widths);
    EXPECT_EQ(widths[1], 684);  // as the Widths array of the file gives them
    EXPECT_EQ(widths[2], 634);
    // Codes 1 and 2 are the subset's own numbering, not ASCII, so "Ab" can only come from the
    // ToUnicode map.
    EXPECT_EQ(PDFontXlateToUnicode(font, Bytes({1, 2})), u"Ab");
    PDDocClose(doc);
}

TEST_F(PDFontTest, KeepsSurrogatePairOfToUnicodeMap) {
    PDDoc doc = PDDocOpenEx(PdfFixture("fonts-libreoffice-truetype.pdf"));
    const PDFont font = PDFontFromCosObj(FindPageFont(doc, "DejaVuMathTeXGyre-Regular"));
    const auto code = Bytes({1});
    // The size is asked first with no buffer, then filled: big-endian UTF-16.
    ASSERT_EQ(PDFontXlateToUCS(font, code, {}), 4u);
    // The buffer is exactly the size the first call returned, so the second call must fit without
    // room to spare.
    std::array<std::uint8_t, 4> out{};
    ASSERT_EQ(PDFontXlateToUCS(font, code, out), 4u);
    // U+1D400 less 0x10000 is 0xD400. Its upper ten bits, 0x35, give the high surrogate 0xD835;
    // its lower ten are zero and give 0xDC00. The high byte of each unit comes first.
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0xD8, 0x35, 0xDC, 0x00}));
    EXPECT_EQ(PDFontXlateToUnicode(font, code), u"\U0001D400");
    PDDocClose(doc);
}

TEST_F(PDFontTest, ReadsCairoIdentityHCidFont) {
    PDDoc doc = PDDocOpenEx(PdfFixture("fonts-cairo-cid.pdf"));
    const PDEFont pde = PDEFontCreateFromCosObj(FindPageFont(doc, "DejaVuMathTeXGyre-Regular"));
    ASSERT_NE(pde, nullptr);
    EXPECT_TRUE(PDEFontIsMultiByte(pde));
    const PDFont font = PDEFontGetPDFont(pde);
    // An encoding array has one glyph name per byte value, which cannot describe two-byte codes,
    // so a composite font gives null and callers must check for it.
    EXPECT_EQ(PDFontAcquireEncodingArray(font), nullptr);
    // Two codes of two bytes each. PDEFontNextCharCode takes just the first, hence length 2 from
    // four bytes, while PDFontXlateToUnicode below goes through both.
    const auto text = Bytes({0x00, 0x01, 0x00, 0x01});
    const CharCode first = PDEFontNextCharCode(pde, text);
    EXPECT_EQ(first.length, 2);
    EXPECT_EQ(first.value, 1u);
    EXPECT_EQ(PDFontGetCID(font, first), 1u);
    // The W entry starts at CID 0, so 364 belongs to CID 0 and 955 to CID 1; the advance is in em,
    // 955 / 1000.
    EXPECT_DOUBLE_EQ(PDEFontGetCharAdvance(pde, first), 0.955);  // W [0 [364 955]]
    EXPECT_EQ(PDFontXlateToUnicode(font, text), u"\U0001D400\U0001D400");
    PDDocClose(doc);
}

TEST_F(PDFontTest, ReadsGhostscriptType1CFontWithWinAnsiEncoding) {
    PDDoc doc = PDDocOpenEx(PdfFixture("fonts-gs-type1.pdf"));
    const PDFont font = PDFontFromCosObj(FindPageFont(doc, "NimbusRoman-Regular"));
    EXPECT_TRUE(PDFontIsEmbedded(font));
    std::array<std::int16_t, 256> widths{};
    PDFontGetWidths(font, widths);
    EXPECT_EQ(widths['H'], 722);
    EXPECT_EQ(widths['W'], 944);
    EXPECT_EQ(widths[' '], 250);
    const auto encoding = PDFontAcquireEncodingArray(font);
    ASSERT_NE(encoding, nullptr);
    EXPECT_EQ((*encoding)['H'], "H");
    // 0x80 tells WinAnsi from the standard encoding, which has no glyph there; the letters alone
    // would pass with either.
    EXPECT_EQ((*encoding)[0x80], "Euro");
    EXPECT_EQ(PDFontXlateToUnicode(font, Bytes({'H', 'e', 'l', 'l', 'o', ',', ' ', 'W'})), u"Hello, W");
    PDFontMetrics metrics;
    PDFontGetMetrics(font, metrics);
    EXPECT_NE(metrics.ascent, 0);
    PDDocClose(doc);
}

TEST_F(PDFontTest, ClosingADocumentFreesTheFontsKeptForIt) {
    // A weak pointer watches the encoding array without keeping it alive, so it can tell whether
    // anything else still does.
    std::weak_ptr<const std::array<std::string, 256>> encoding;
    {
        PDDoc doc = PDDocOpenEx(PdfFixture("fonts-standard14-type3.pdf"));
        const CosObj dict = FindPageFont(doc, "Helvetica");
        // This local pointer owns the array too. The inner block has to end before the check for
        // expiry, otherwise the test itself would hold what it expects to be freed.
        const PDFontEncodingArray first = PDFontAcquireEncodingArray(PDFontFromCosObj(dict));
        ASSERT_NE(first, nullptr);
        // While the document is open, its font is read once and kept for the next ask.
        EXPECT_EQ(PDFontAcquireEncodingArray(PDFontFromCosObj(dict)), first);
        encoding = first;
        PDDocClose(doc);
    }
    // Nothing holds the font now: a closed document's fonts are not kept.
    EXPECT_TRUE(encoding.expired());
}

// Page workers read the converted file each on its own, on threads of their own: the
// same font of the same file is read once, and each reading keeps its own objects.
TEST_F(PDFontTest, ReadingsOfOneFileOnOtherThreadsShareAFont) {
    PDDoc doc = PDDocOpenEx(PdfFixture("fonts-libreoffice-truetype.pdf"));
    const CosObj dict = FindPageFont(doc, "DejaVuSans");
    const PDFont font = PDFontFromCosObj(dict);
    const std::optional<CosShareKey> key = CosShareKeyOf(dict);
    // Without a value here the comparison of keys after the join could pass on two empty optionals
    // and prove nothing.
    ASSERT_TRUE(key.has_value());
    std::optional<CosShareKey> workerKey;
    // Declared outside the thread so that the array outlives the worker's document. The later
    // pointer comparison then sees two live arrays, not an address that was freed and used again.
    PDFontEncodingArray workerEncoding;
    bool ownDictionary = false;
    std::thread worker([&] {
        // The worker opens a session of its own, as the fixture's belongs to the main thread, and
        // closes its document before that session ends.
        PdflSession session;
        PDDoc reading = PDDocOpenEx(PdfFixture("fonts-libreoffice-truetype.pdf"));
        const CosObj workerDict = FindPageFont(reading, "DejaVuSans");
        workerKey = CosShareKeyOf(workerDict);
        const PDFont workerFont = PDFontFromCosObj(workerDict);
        workerEncoding = PDFontAcquireEncodingArray(workerFont);
        // The encoding may be shared between readings, but the dictionary a font hands back must
        // belong to the reading that asked. Otherwise the worker would be following objects of the
        // main thread's document.
        ownDictionary = CosCacheKeyOf(PDFontGetCosObj(workerFont)) == CosCacheKeyOf(workerDict);
        EXPECT_EQ(PDFontXlateToUnicode(workerFont, Bytes({1, 2})), u"Ab");
        PDDocClose(reading);
    });
    // The variables captured by reference are written without a lock; joining first makes them
    // complete and visible here. The main thread's document stays open meanwhile, so its font is
    // still there to be shared.
    worker.join();
    EXPECT_EQ(workerKey, key);
    // Pointer equality, not equal contents: two separate readings would give arrays with the same
    // names and still fail here.
    EXPECT_EQ(workerEncoding, PDFontAcquireEncodingArray(font));
    EXPECT_TRUE(ownDictionary);
    PDDocClose(doc);
}

// A reading of the file as it is now never takes a font read from what the file was, nor
// does a reading that nothing tells apart from another (a document in memory).
TEST_F(PDFontTest, ReadingsOfAChangedFileOrOfMemoryDoNotShareFonts) {
    // The process id keeps test processes running side by side from overwriting each other's copy.
    const std::filesystem::path copy =
        std::filesystem::temp_directory_path() / ("pdfont-share-" + std::to_string(::getpid()) + ".pdf");
    std::filesystem::copy_file(PdfFixture("fonts-libreoffice-truetype.pdf"), copy,
                               std::filesystem::copy_options::overwrite_existing);
    PDDoc before = PDDocOpenEx(copy);
    const CosObj beforeDict = FindPageFont(before, "DejaVuSans");
    const PDFontEncodingArray first = PDFontAcquireEncodingArray(PDFontFromCosObj(beforeDict));
    // Only the time changes; the bytes stay the same. A key made from path and contents alone
    // would still match, and five seconds is wide enough for file systems that store times
    // coarsely.
    std::filesystem::last_write_time(copy, std::filesystem::last_write_time(copy) + std::chrono::seconds(5));
    PDDoc after = PDDocOpenEx(copy);
    const CosObj afterDict = FindPageFont(after, "DejaVuSans");
    EXPECT_NE(CosShareKeyOf(afterDict), CosShareKeyOf(beforeDict));
    // The first document is still open and its array still held, so the old font is there to be
    // taken by mistake, and a new array cannot land on its address.
    EXPECT_NE(PDFontAcquireEncodingArray(PDFontFromCosObj(afterDict)), first);
    PDDocClose(after);
    PDDocClose(before);
    std::filesystem::remove(copy);

    std::ifstream in(PdfFixture("fonts-libreoffice-truetype.pdf"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PDDoc one = PDDocOpenFromMemory(bytes);
    // The same bytes are opened twice and both documents stay open, so neither equal contents nor
    // equal object numbers may lead to a shared font.
    PDDoc two = PDDocOpenFromMemory(bytes);
    const CosObj oneDict = FindPageFont(one, "DejaVuSans");
    EXPECT_FALSE(CosShareKeyOf(oneDict).has_value());
    EXPECT_NE(PDFontAcquireEncodingArray(PDFontFromCosObj(oneDict)),
              PDFontAcquireEncodingArray(PDFontFromCosObj(FindPageFont(two, "DejaVuSans"))));
    PDDocClose(two);
    PDDocClose(one);
}

TEST_F(PDFontTest, GivesStandard14MetricsWhenThePdfHasNone) {
    PDDoc doc = PDDocOpenEx(PdfFixture("fonts-standard14-type3.pdf"));
    const PDFont font = PDFontFromCosObj(FindPageFont(doc, "Helvetica"));
    EXPECT_FALSE(PDFontIsEmbedded(font));
    std::array<std::int16_t, 256> widths{};
    PDFontGetWidths(font, widths);
    // Helvetica's own widths: A 667, V 667, space 278, bullet (WinAnsi 0x95) 350.
    EXPECT_EQ(widths['A'], 667);
    EXPECT_EQ(widths['V'], 667);
    EXPECT_EQ(widths[' '], 278);
    EXPECT_EQ(widths[0x95], 350);
    PDFontMetrics metrics;
    PDFontGetMetrics(font, metrics);
    EXPECT_EQ(metrics.flags & 0x20, 0x20u);  // non-symbolic
    // Ascent, descent and cap height are fixed-point numbers in thousandths of an em. Descent lies
    // below the baseline and is negative, so its bound is an upper one.
    EXPECT_GT(ASFixedToFloat(metrics.ascent), 650);
    EXPECT_LT(ASFixedToFloat(metrics.descent), -150);
    EXPECT_GT(ASFixedToFloat(metrics.capHeight), 700);
    EXPECT_EQ(PDFontXlateToUnicode(font, Bytes({'A', 0x80, 0x95})), u"A\u20AC\u2022");
    PDDocClose(doc);
}

TEST_F(PDFontTest, ReadsType3FontMatrixWidthsAndDifferences) {
    PDDoc doc = PDDocOpenEx(PdfFixture("fonts-standard14-type3.pdf"));
    const PDFont font = PDFontFromCosObj(FindPageFont(doc, "T3"));
    ASFixedMatrix matrix;
    PDFontGetFontMatrix(font, matrix);
    // 0.002 has no exact binary fixed-point form, so the expected value goes through the same
    // conversion instead of being written as a fraction.
    EXPECT_EQ(matrix.a, ASFloatToFixed(0.002));
    std::array<std::int16_t, 256> widths{};
    PDFontGetWidths(font, widths);
    EXPECT_EQ(widths[1], 1000);  // 500 glyph units x 0.002 x 1000
    EXPECT_EQ(widths[2], 500);
    // The matrix is applied to the advance as well: 500 x 0.002 = 1 em, not the 0.5 em that the
    // usual thousandth would give.
    EXPECT_DOUBLE_EQ(PDFontGetCharAdvance(font, CharCode{1, 1}), 1.0);
    const auto encoding = PDFontAcquireEncodingArray(font);
    ASSERT_NE(encoding, nullptr);
    EXPECT_EQ((*encoding)[1], "square");
    EXPECT_EQ((*encoding)[2], "A");
    // The text comes from the glyph names in Differences: "square" is U+25A1 and "A" is the
    // letter, whatever the codes 1 and 2 mean elsewhere.
    EXPECT_EQ(PDFontXlateToUnicode(font, Bytes({1, 2})), u"\u25A1A");
    PDDocClose(doc);
}

TEST_F(PDFontTest, SimpleAdvancesAreEveryOneByteCodesAdvance) {
    struct Case {
        const char* fixture;
        const char* font;
        bool simple;
    };
    // Widths array, font matrix of Type 3, the standard 14 metrics, composite.
    const Case cases[] = {
        {"fonts-libreoffice-truetype.pdf", "DejaVuSans", true},
        {"fonts-standard14-type3.pdf", "T3", true},
        {"fonts-standard14-type3.pdf", "Helvetica", true},
        {"fonts-cairo-cid.pdf", "DejaVuMathTeXGyre-Regular", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        PDDoc doc = PDDocOpenEx(PdfFixture(c.fixture));
        const PDFont font = PDFontFromCosObj(FindPageFont(doc, c.font));
        const std::array<double, 256>* advances = PDFontSimpleAdvances(font);
        // A null table is the answer for a composite font, whose codes are not single bytes. The
        // assertion stops the test if null and the expected kind disagree, and the loop below is
        // skipped for null.
        ASSERT_EQ(advances != nullptr, c.simple);
        for (std::uint32_t code = 0; advances != nullptr && code < 256; ++code) {
            // The very value, not a near one: the content parser takes it instead.
            EXPECT_EQ((*advances)[code], PDFontGetCharAdvance(font, CharCode{code, 1})) << code;
        }
        PDDocClose(doc);
    }
}

TEST_F(PDFontTest, StepsToUnicodeRangeBeyondTheBasicPlane) {
    PDDoc doc = PDDocOpenEx(PdfFixture("fonts-standard14-type3.pdf"));
    const PDFont font = PDFontFromCosObj(FindPageFont(doc, "Times-Bold"));
    // bfrange <61> <62> <D83DDE00>: a is U+1F600, b steps to U+1F601.
    EXPECT_EQ(PDFontXlateToUnicode(font, Bytes({'a', 'b'})), u"\U0001F600\U0001F601");
    // Codes outside the map fall back to the standard encoding.
    EXPECT_EQ(PDFontXlateToUnicode(font, Bytes({'Z'})), u"Z");
    std::array<std::int16_t, 256> widths{};
    PDFontGetWidths(font, widths);
    EXPECT_EQ(widths['a'], 500);  // Times-Bold a
    PDDocClose(doc);
}

TEST_F(PDFontTest, ReadsEveryDingbatsNameThroughTheZapfDingbatsEncoding) {
    // Without /Encoding a Dingbats font's codes follow Zapf Dingbats' built-in encoding
    // whatever name the producer gave it; TrueType fonts and other names keep theirs.
    struct Case {
        const char* dict;
        const char16_t* text;
    };
    const Case cases[] = {
        {"/Subtype /Type1 /BaseFont /ZapfDingbats", u"\u25A0"},
        {"/Subtype /Type1 /BaseFont /D050000L", u"\u25A0"},
        {"/Subtype /Type1 /BaseFont /Dingbats", u"\u25A0"},
        {"/Subtype /Type1 /BaseFont /Helvetica", u"n"},
        {"/Subtype /TrueType /BaseFont /Dingbats", u"n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        // PdfWithObjects numbers the objects it is given from 4 on, and CatalogObject counts the
        // same list from 0: index 0 is object 4. References such as "5 0 R" in the tests below
        // rest on this.
        PDDoc doc = PDDocOpenFromMemory(testing::PdfWithObjects({std::string("<< /Type /Font ") + c.dict + " >>"}));
        const PDFont font = PDFontFromCosObj(testing::CatalogObject(doc, 0));
        EXPECT_EQ(PDFontXlateToUnicode(font, Bytes({'n'})), c.text);
        PDDocClose(doc);
    }
}

TEST_F(PDFontTest, RefusesWhatIsNotAFont) {
    PDDoc doc = PDDocOpenEx(PdfFixture("fonts-standard14-type3.pdf"));
    // Written out as try and catch because the error code matters here; EXPECT_THROW below checks
    // the type alone.
    try {
        PDFontFromCosObj(PDDocGetCatalog(doc));
        FAIL() << "a catalog read as a font";
    } catch (const PdflError& error) {
        EXPECT_EQ(error.Code(), kErrBadFont);
    }
    EXPECT_THROW(PDFontFromCosObj(CosNewNull()), PdflError);
    PDDocClose(doc);
}

TEST_F(PDFontTest, DoesNotMixUpFontsOfSuccessiveDocuments) {
    // Both documents keep their font at object 4; the second must not get the first's.
    for (const char* name : {"Helvetica", "Courier", "Times-Roman"}) {
        SCOPED_TRACE(name);
        // Closing one document before opening the next lets the new one reuse memory as well as
        // object numbers, the case in which a font kept too long would be taken for the new one.
        PDDoc doc = PDDocOpenFromMemory(testing::PdfWithObjects(
            {std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + name + " >>"}));
        EXPECT_EQ(PDFontGetName(PDFontFromCosObj(testing::CatalogObject(doc, 0))), name);
        PDDocClose(doc);
    }
}

TEST_F(PDFontTest, MeasuresTheEmbeddedProgramWhenWidthsAreMissing) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing file does not make the stream throw, it only yields an empty string; the assertion
    // makes the need for this system font plain.
    ASSERT_FALSE(program.empty());
    PDDoc doc = PDDocOpenFromMemory(testing::PdfWithObjects({
        "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding "
        "/FontDescriptor << /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontFile2 5 0 R >> >>",
        Stream("", program),
    }));
    const PDFont font = PDFontFromCosObj(testing::CatalogObject(doc, 0));
    std::array<std::int16_t, 256> widths{};
    PDFontGetWidths(font, widths);
    EXPECT_EQ(widths['A'], 684);  // DejaVu Sans, as LibreOffice writes it into Widths
    // One more than the 634 that the LibreOffice fixture's Widths array gives for the same letter,
    // so this figure is measured from the program.
    EXPECT_EQ(widths['b'], 635);
    // The advance follows the whole-number width, 684 / 1000, so both ways of asking agree.
    EXPECT_DOUBLE_EQ(PDFontGetCharAdvance(font, CharCode{'A', 1}), 0.684);
    PDDocClose(doc);
}

// A composite font without ToUnicode or a known collection gives the text of its glyphs
// by its program's own Unicode map, read when the text is first asked for; a program
// FreeType cannot open gives no text and no error.
TEST_F(PDFontTest, GivesCompositeTextByTheProgramsUnicodeMap) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(program.empty());
    // The argument is the object number of the font program, which is all that differs between the
    // good font and the broken one.
    const auto type0 = [](int programObject) {
        return "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [<< "
               "/Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
               "/FontDescriptor << /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontFile2 " +
               std::to_string(programObject) + " 0 R >> >>] >>";
    };
    // Objects 4 and 5 are the fonts, 6 the real program and 7 the text that is no program.
    PDDoc doc = PDDocOpenFromMemory(testing::PdfWithObjects({
        type0(6),
        type0(7),
        Stream("", program),
        Stream("", "not a font program"),
    }));
    // Identity-H makes each byte pair a CID, and with no CIDToGIDMap the CID is the glyph number:
    // 0x0024 is glyph 36. These are not character codes, so the text must come from the program.
    const auto glyphs = Bytes({0x00, 0x24, 0x00, 0x5D});  // DejaVu Sans's glyphs of A and z
    const PDFont font = PDFontFromCosObj(testing::CatalogObject(doc, 0));
    EXPECT_TRUE(PDFontIsEmbedded(font));
    EXPECT_EQ(PDFontXlateToUnicode(font, glyphs), u"Az");
    EXPECT_EQ(PDFontXlateToUnicode(font, glyphs), u"Az");  // the program is read once, then kept
    const PDFont broken = PDFontFromCosObj(testing::CatalogObject(doc, 1));
    // Being embedded depends on the descriptor pointing to a program, not on whether that program
    // can be opened.
    EXPECT_TRUE(PDFontIsEmbedded(broken));
    EXPECT_EQ(PDFontXlateToUnicode(broken, glyphs), u"");
    PDDocClose(doc);
}

TEST_F(PDFontTest, ReadsVerticalMetricsOfIdentityVFonts) {
    PDDoc doc = PDDocOpenFromMemory(testing::PdfWithObjects({
        "<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V /DescendantFonts [<< /Subtype "
        "/CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
        "/DW2 [880 -900] /W2 [5 [-500 250 880] 10 20 -800 500 880] >>] >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /H /Encoding /Identity-H /DescendantFonts [<< /Subtype "
        "/CIDFontType2 /W2 [5 [-500 250 880]] >>] >>",
    }));
    // In W2, CID 5 has the advance -500 followed by its origin (250, 880), and CIDs 10 to 20 share
    // -800. So 15 takes the range, and 30, in neither entry, takes the second number of DW2.
    const PDFont vertical = PDFontFromCosObj(testing::CatalogObject(doc, 0));
    EXPECT_TRUE(PDFontIsVertical(vertical));
    EXPECT_DOUBLE_EQ(PDFontGetCharVerticalAdvance(vertical, CharCode{5, 2}), -0.5);
    EXPECT_DOUBLE_EQ(PDFontGetCharVerticalAdvance(vertical, CharCode{15, 2}), -0.8);
    EXPECT_DOUBLE_EQ(PDFontGetCharVerticalAdvance(vertical, CharCode{30, 2}), -0.9);  // DW2
    const PDFont horizontal = PDFontFromCosObj(testing::CatalogObject(doc, 1));
    EXPECT_FALSE(PDFontIsVertical(horizontal));
    // This font has a W2 entry for CID 5 too, but its encoding writes horizontally, so the entry
    // does not count and the vertical advance is 0.
    EXPECT_EQ(PDFontGetCharVerticalAdvance(horizontal, CharCode{5, 2}), 0.0);
    PDDocClose(doc);
}

// A composite font's advances come from a table made when the font is read; each must
// equal what W and DW give, as the range search over W gives it.
TEST_F(PDFontTest, GivesCompositeAdvancesAsWAndDwDo) {
    // The codespace makes 0x20 a whole code and 0x81 the first half of one. The range sends 0x20
    // to CID 1 and 0x7E to 1 + 0x5E = 95, and 0x8140 goes to CID 633; 0x21 becomes CID 2, which
    // has no width of its own and takes DW.
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "2 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange\n"
        "1 begincidrange <20> <7E> 1 endcidrange\n"
        "1 begincidchar <8140> 633 endcidchar\nendcmap end end\n";
    // Builds one range over CIDs 0 to 1000 with width 400, then single widths 101 to 120 for CIDs
    // 1 to 20. CID 5 gives 105. From CID 30, sixteen steps back reach only the entries for CIDs 20
    // to 5, so the wide range is not found and the default 1000 applies.
    std::string shadowing = "/W [0 1000 400 1 [";
    for (int i = 1; i <= 20; ++i) shadowing += std::to_string(100 + i) + " ";
    shadowing += "]]";
    auto type0 = [](const std::string& encoding, const std::string& cidFont) {
        return "<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding " + encoding +
               " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 " + cidFont + " >>] >>";
    };
    PDDoc doc = PDDocOpenFromMemory(testing::PdfWithObjects({
        // 0: disjoint ranges, the last running past the table's bound
        type0("/Identity-H", "/DW 600 /W [1 [250 500] 10 20 700 30 [0 -100.5] 100 65535 900]"),
        // 1: the same widths written vertically
        type0("/Identity-V", "/DW 600 /W [1 [250 500] 10 20 700]"),
        // 2: overlapping ranges: the one starting last wins
        type0("/Identity-H", "/W [0 100 400 5 [800] 50 60 300]"),
        // 3: a wide range followed by more than 16 single widths: the search looks back
        // over at most 16 ranges, so a CID of the wide range past them takes DW
        type0("/Identity-H", shadowing),
        // 4: a map of one- and two-byte codes to other CIDs
        type0("10 0 R", "/DW 333 /W [1 [111] 95 [222] 633 [444]]"),
        // 5: neither W nor DW
        type0("/Identity-H", ""),
        Stream("", cmap),
    }));
    struct Case {
        // Index into the list of objects above, not an object number.
        int font;
        std::vector<std::uint8_t> bytes;
        CharCode code;
        double width;  // in 1/1000 em
    };
    // For font 2, CID 5 takes 800 from the later entry, 6 falls back to the wide range's 400, 55
    // takes 300, 70 is 400 again, and 101 lies past it all and gets 1000, the default when DW is
    // absent.
    const Case cases[] = {
        {0, Bytes({0, 0}), {0, 2}, 600},         {0, Bytes({0, 1}), {1, 2}, 250},
        {0, Bytes({0, 2}), {2, 2}, 500},         {0, Bytes({0, 3}), {3, 2}, 600},
        {0, Bytes({0, 9}), {9, 2}, 600},         {0, Bytes({0, 10}), {10, 2}, 700},
        {0, Bytes({0, 20}), {20, 2}, 700},       {0, Bytes({0, 21}), {21, 2}, 600},
        {0, Bytes({0, 30}), {30, 2}, 0},         {0, Bytes({0, 31}), {31, 2}, -100.5},
        {0, Bytes({0, 99}), {99, 2}, 600},       {0, Bytes({0, 100}), {100, 2}, 900},
        {0, Bytes({0x20, 0}), {8192, 2}, 900},   {0, Bytes({0xFF, 0xFF}), {65535, 2}, 900},
        {0, Bytes({7}), {7, 1}, 600},            // a lone last byte has no CID
        {1, Bytes({0, 2}), {2, 2}, 500},         {1, Bytes({0, 15}), {15, 2}, 700},
        {1, Bytes({0, 40}), {40, 2}, 600},
        {2, Bytes({0, 4}), {4, 2}, 400},         {2, Bytes({0, 5}), {5, 2}, 800},
        {2, Bytes({0, 6}), {6, 2}, 400},         {2, Bytes({0, 55}), {55, 2}, 300},
        {2, Bytes({0, 70}), {70, 2}, 400},       {2, Bytes({0, 101}), {101, 2}, 1000},
        {3, Bytes({0, 0}), {0, 2}, 400},         {3, Bytes({0, 5}), {5, 2}, 105},
        {3, Bytes({0, 20}), {20, 2}, 120},       {3, Bytes({0, 30}), {30, 2}, 1000},
        {4, Bytes({0x20}), {0x20, 1}, 111},      {4, Bytes({0x7E}), {0x7E, 1}, 222},
        {4, Bytes({0x21}), {0x21, 1}, 333},      {4, Bytes({0x81, 0x40}), {0x8140, 2}, 444},
        {4, Bytes({0x81, 0x41}), {0x8141, 2}, 333},
        {5, Bytes({0, 1}), {1, 2}, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes) + " of font " + std::to_string(c.font));
        const PDEFont font = PDEFontCreateFromCosObj(testing::CatalogObject(doc, c.font));
        const CharCode code = PDEFontNextCharCode(font, c.bytes);
        EXPECT_EQ(code.value, c.code.value);
        EXPECT_EQ(code.length, c.code.length);
        // Compared exactly, not within a tolerance: the table must hold the same double as the
        // width divided by 1000.
        EXPECT_EQ(PDEFontGetCharAdvance(font, code), c.width / 1000.0);
    }
    // Every code of the first font, at and between the ranges' edges.
    const PDFont font = PDFontFromCosObj(testing::CatalogObject(doc, 0));
    // Restates the W array of font 0 as plain conditions, later ones overriding, so that the gaps
    // 3 to 9, 21 to 29 and 32 to 99 are checked for DW as well. ASSERT stops at the first wrong
    // CID instead of printing thousands.
    for (std::uint32_t cid = 0; cid <= 0xFFFF; ++cid) {
        double width = 600;
        if (cid == 1) width = 250;
        if (cid == 2) width = 500;
        if (cid >= 10 && cid <= 20) width = 700;
        if (cid == 30) width = 0;
        if (cid == 31) width = -100.5;
        if (cid >= 100) width = 900;
        ASSERT_EQ(PDFontGetCharAdvance(font, CharCode{cid, 2}), width / 1000.0) << cid;
    }
    EXPECT_EQ(PDFontGetCharAdvance(font, CharCode{0x10000, 2}), 0.6);  // no CID
    // CID 1 has a width of 250, but only as a two-byte code; with length 3 the value must not be
    // looked up, and DW's 600 applies.
    EXPECT_EQ(PDFontGetCharAdvance(font, CharCode{1, 3}), 0.6);
    PDDocClose(doc);
}

TEST_F(PDFontTest, SurvivesHostileFontDictionaries) {
    const std::string garbage(3000, 'x');
    // Each font carries values that break careless arithmetic: a FirstChar at the lowest int,
    // Differences codes below 0 and above 255, numbers too big for a 16-bit width, a descendant
    // that is a simple font, and a lone surrogate in ToUnicode. Objects 10 to 12 are the streams:
    // an overlong CIDToGIDMap, the ToUnicode map and the font program.
    PDDoc doc = PDDocOpenFromMemory(testing::PdfWithObjects({
        "<< /Type /Font /Subtype /Type1 /BaseFont /A /FirstChar -2147483648 /Widths [1 2 3 (x) /n 1e300] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /B /Encoding << /Differences [-5 /a 300 /b 2147483647 /c 65 /A 1e30 /d] >> >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 "
        "/W [0 [500] 10 4294967295 7 -3 [1 2] 65000 [1 2 3 4 5 6 7 8] 5 70000 9] /DW 1e308 /CIDToGIDMap 10 0 R >>] >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /D /DescendantFonts [4 0 R] /Encoding /../../../etc/passwd >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /E /ToUnicode 11 0 R /FontDescriptor << /FontFile 12 0 R /Flags 4 >> >>",
        "<< /Type /Font /Subtype /Type3 /FontMatrix [1e30 0 0 1e30 0 0] /FontBBox [0 0 1 1] /Widths [1e10] /FirstChar 0 >>",
        Stream("", std::string(200000, '\xff')),
        Stream("", "1 beginbfrange <00> <FF> [<0041> <0042>] endbfrange 1 beginbfchar <41> <D800> endbfchar"),
        Stream("", garbage),
    }));
    // Only the first six objects are fonts; the three streams after them are reached through
    // references.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        try {
            const PDFont font = PDFontFromCosObj(testing::CatalogObject(doc, i));
            std::array<std::int16_t, 256> widths{};
            PDFontGetWidths(font, widths);
            PDFontMetrics metrics;
            PDFontGetMetrics(font, metrics);
            ASFixedMatrix matrix;
            PDFontGetFontMatrix(font, matrix);
            std::vector<std::uint8_t> all;
            // Every byte value once: 256 codes to a simple font, 128 pairs to a two-byte one. The
            // text itself is not checked, only that translating it returns.
            for (int c = 0; c < 256; ++c) all.push_back(static_cast<std::uint8_t>(c));
            PDFontXlateToUnicode(font, all);
            const CharCode code = PDFontNextCharCode(font, all);
            // A code of length 0 would leave a loop that steps through a string standing still, so
            // at least one byte must be taken even from a damaged font.
            EXPECT_GE(code.length, 1);
            // Widths such as 1e10 under a matrix of 1e30, or a DW of 1e308, must still end in a
            // finite number, since one infinite advance would spoil the positions of the text
            // after it.
            EXPECT_TRUE(std::isfinite(PDFontGetCharAdvance(font, code)));
        } catch (const PdflError& error) {
            EXPECT_EQ(error.Code(), kErrBadFont);  // refusing is fine, crashing is not
        }
    }
    PDDocClose(doc);
}

}  // namespace
}  // namespace pdfl
