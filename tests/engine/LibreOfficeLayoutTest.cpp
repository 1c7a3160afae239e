// Word-processor documents laid out again by LibreOffice (printed to PDF) read as the
// original reads: every line pdftotext finds on the original pages stands, with the same
// words, on LibreOffice's pages (lines compared as a multiset, so the right column read
// before the left still counts), and the words of whole corpus files reach a word F1 of
// 0.98 against pdftotext's, for the DOC as for the EPUB.

#include "CorpusTextSupport.h"

#include "platform/office/OfficeConverter.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace corpus_text;

const std::filesystem::path kConverter = std::filesystem::path(FOLVANE_BIN_DIR) / "folvane-convert";

bool HaveReaders()
{
    return HaveTool("pdftotext") && office::FindOfficeProgram().has_value();
}

// pages "" for the whole file, else "first-last".
bool Convert(const std::filesystem::path& pdf, const std::string& pages, const std::string& format,
             const std::filesystem::path& out)
{
    std::vector<std::string> argv = {kConverter.string(), "--format", format, "--quiet", "-o", out.string()};
    if (!pages.empty()) {
        argv.push_back("--pages");
        argv.push_back(pages);
    }
    argv.push_back(pdf.string());
    return Spawn(argv, out.string() + ".log") == 0;
}

// The document laid out by LibreOffice, as a PDF beside it; false when LibreOffice failed.
bool LayOut(const std::filesystem::path& document, const std::filesystem::path& pdf)
{
    try {
        office::ConvertToPdf(document.string(), pdf.string());
    } catch (const std::exception&) {
        return false;
    }
    return std::filesystem::exists(pdf);
}

// raw: pdftotext -raw, which keeps the words in drawing order and does not glue letters set
// apart by visible gaps.
std::string PdfText(const std::filesystem::path& pdf, const std::string& pages, const std::filesystem::path& out,
                    bool raw = false)
{
    std::vector<std::string> argv = {"pdftotext", "-enc", "UTF-8"};
    if (raw)
        argv.push_back("-raw");
    if (!pages.empty()) {
        const std::size_t dash = pages.find('-');
        argv.insert(argv.end(), {"-f", pages.substr(0, dash), "-l", pages.substr(dash + 1)});
    }
    argv.insert(argv.end(), {pdf.string(), "-"});
    Spawn(argv, out);
    return ReadAll(out);
}

// The lines of a text that hold words, each as its words joined by single blanks.
std::vector<std::string> WordLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::string joined;
        for (const std::string& w : Words(line))
            joined += (joined.empty() ? "" : " ") + w;
        if (!joined.empty())
            lines.push_back(joined);
    }
    return lines;
}

// pdftotext leaves Word's Symbol bullet as Office wrote it, U+F0B7 (byte B7 of the Symbol
// font); the converter reads that byte through the Symbol encoding, a bullet.
std::string WithSymbolBullets(std::string text)
{
    const std::string privateUse = "\uF0B7", bullet = "\u2022";
    for (std::size_t at = 0; (at = text.find(privateUse, at)) != std::string::npos; at += bullet.size())
        text.replace(at, privateUse.size(), bullet);
    return text;
}

struct LineCase {
    const char* file;  // below corpus-dev, or "sample" for the shipped sample
    const char* pages;
    const char* format;
    double minimum;  // share of the original's lines LibreOffice must show unbroken
};

class LibreOfficeLines : public ::testing::TestWithParam<LineCase> {};

std::string LineCaseName(const ::testing::TestParamInfo<LineCase>& info)
{
    std::string name = std::filesystem::path(info.param.file).stem().string() + "_" + info.param.format;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

TEST_P(LibreOfficeLines, EveryLineOfThePageKeepsItsWords)
{
    const LineCase& c = GetParam();
    const bool sample = std::string(c.file) == "sample";
    const std::filesystem::path corpus = folvane::testing::CorpusDir();
    if (!HaveReaders() || (!sample && corpus.empty()))
        FOLVANE_SKIP_UNLESS_REQUIRED("corpus-dev, pdftotext or LibreOffice missing");
    const std::filesystem::path pdf = sample ? std::filesystem::path(FOLVANE_SOURCE_DIR) / "resources/samples/sample.pdf"
                                             : corpus / c.file;
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path document = folder.Path() / (std::string("out.") + c.format);
    ASSERT_TRUE(Convert(pdf, c.pages, c.format, document)) << ReadAll(document.string() + ".log");
    const std::filesystem::path rendered = folder.Path() / "rendered.pdf";
    ASSERT_TRUE(LayOut(document, rendered));

    std::map<std::string, int> available;
    for (const std::string& line : WordLines(PdfText(rendered, "", folder.Path() / "rendered.txt")))
        ++available[line];
    const std::vector<std::string> original =
        WordLines(WithSymbolBullets(PdfText(pdf, c.pages, folder.Path() / "original.txt")));
    ASSERT_FALSE(original.empty());
    std::string lost;
    std::size_t kept = 0;
    for (const std::string& line : original) {
        if (available[line]-- > 0)
            ++kept;
        else
            lost += "\n  " + line;
    }
    EXPECT_GE(static_cast<double>(kept) / original.size(), c.minimum)
        << kept << " of " << original.size() << " lines kept; broken or lost:" << lost;
}

INSTANTIATE_TEST_SUITE_P(
    Writers, LibreOfficeLines,
    ::testing::Values(LineCase{"sample", "", "doc", 1.0}, LineCase{"sample", "", "rtf", 1.0},
                      // Word's non-embedded Arial and Times New Roman
                      LineCase{"prose/word2010.pdf", "3-4", "doc", 1.0},
                      // Non-embedded standard fonts (Times, Helvetica, Courier) and Computer
                      // Modern Type 1 subsets, lines set with narrowed word spaces, kerned
                      // letters and an arrow the Times face lacks. The boxed note is written
                      // upside down: in the Word file it is still text art, which LibreOffice
                      // draws as outlines (59 of 60 lines), in RTF a turned text box. In
                      // groff's pages a raised mark stands on a line of its own in
                      // pdftotext's reading only, and in type1's display formulas pdftotext
                      // reads the columns of the original apart ("[ref] ty", "⇒"), 8 of its
                      // 102 lines, which the rendering keeps whole in one line (94 kept).
                      LineCase{"fonts/std14-reportlab.pdf", "10-11", "doc", 0.98},
                      LineCase{"fonts/std14-reportlab.pdf", "10-11", "rtf", 1.0},
                      LineCase{"fonts/type1-notounicode.pdf", "8-9", "rtf", 0.92},
                      LineCase{"fonts/type1-notounicode.pdf", "8-9", "doc", 0.92},
                      LineCase{"prose/groff-gs.pdf", "3-4", "doc", 0.98},
                      // Justified two-column lines keep their last word.
                      LineCase{"prose/latex-2col.pdf", "2", "doc", 0.98}),
    LineCaseName);

// A class diagram in small letter-tracked type (Word's Arial drawn at 4.43 points, written
// as 4): one line of 127 stays broken where LibreOffice's grid widens a letter's gap
// ("Limi t").
INSTANTIATE_TEST_SUITE_P(Diagrams, LibreOfficeLines,
                         ::testing::Values(LineCase{"prose/word2010.pdf", "10-10", "doc", 0.99}), LineCaseName);

// The attribute lines of an office program's class diagram, each glyph placed on its own
// with a tracking that varies from letter to letter by the device's rounding, in type of
// 4.43 points (written as 4 points, scaled). LibreOffice places each portion of equal
// spacing on its own grid, and a gap so widened read as a word break ("Defi ni ti on",
// "CL_Shorel ine"): every line of the original stands in LibreOffice's rendering whole.
TEST(LibreOfficeTracking, LettersPlacedOneByOneStayOneWord)
{
    if (!HaveReaders())
        FOLVANE_SKIP_UNLESS_REQUIRED("pdftotext or LibreOffice missing");
    const std::filesystem::path pdf = EngineFixture("letter-tracking.pdf");
    for (const char* format : {"doc", "rtf"}) {
        SCOPED_TRACE(format);
        ScopedConfigHome config;
        ScopedTempFolder folder;
        const std::filesystem::path document = folder.Path() / (std::string("out.") + format);
        ASSERT_TRUE(Convert(pdf, "", format, document)) << ReadAll(document.string() + ".log");
        const std::filesystem::path rendered = folder.Path() / "rendered.pdf";
        ASSERT_TRUE(LayOut(document, rendered));
        const std::vector<std::string> original = WordLines(PdfText(pdf, "", folder.Path() / "original.txt"));
        const std::vector<std::string> shown = WordLines(PdfText(rendered, "", folder.Path() / "rendered.txt"));
        ASSERT_EQ(original.size(), 18u);
        EXPECT_EQ(shown, original);
    }
}

struct TurnedCase {
    const char* file;
    const char* pages;
    const char* format;
    const char* line;  // the turned line's words, as WordLines gives them
};

class LibreOfficeTurnedLines : public ::testing::TestWithParam<TurnedCase> {};

// A line turned a quarter (or, in RTF, half) turn is written as a text box, not text art,
// which LibreOffice draws as outlines or fills with the first text box's text: its words
// must reach LibreOffice's pages as one line of text.
TEST_P(LibreOfficeTurnedLines, TurnedLineIsReadAsText)
{
    const TurnedCase& c = GetParam();
    const std::filesystem::path corpus = folvane::testing::CorpusDir();
    if (corpus.empty() || !HaveReaders())
        FOLVANE_SKIP_UNLESS_REQUIRED("corpus-dev, pdftotext or LibreOffice missing");
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path document = folder.Path() / (std::string("out.") + c.format);
    ASSERT_TRUE(Convert(corpus / c.file, c.pages, c.format, document)) << ReadAll(document.string() + ".log");
    const std::filesystem::path rendered = folder.Path() / "rendered.pdf";
    ASSERT_TRUE(LayOut(document, rendered));
    const std::string text = PdfText(rendered, "", folder.Path() / "rendered.txt");
    const std::vector<std::string> lines = WordLines(text);
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(c.line)), lines.end()) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Writers, LibreOfficeTurnedLines,
    ::testing::Values(TurnedCase{"prose/latex-2col.pdf", "1-1", "doc", "arxiv 1601 03642v1 cs cv 12 jan 2016"},
                      TurnedCase{"prose/latex-2col.pdf", "1-1", "rtf", "arxiv 1601 03642v1 cs cv 12 jan 2016"},
                      TurnedCase{"prose/fedreg-3col.pdf", "2-2", "doc", "jbell on dskjlsw7x2prod with proposals"},
                      TurnedCase{"prose/fedreg-3col.pdf", "2-2", "rtf", "jbell on dskjlsw7x2prod with proposals"},
                      // The boxed label written upside down on a picture.
                      TurnedCase{"fonts/std14-reportlab.pdf", "11-11", "rtf", "note"}),
    [](const ::testing::TestParamInfo<TurnedCase>& info) {
        std::string name = std::filesystem::path(info.param.file).stem().string() + "_" + info.param.format;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

double F1(const Comparison& c)
{
    return c.precision + c.recall > 0 ? 2 * c.precision * c.recall / (c.precision + c.recall) : 0.0;
}

struct WordCase {
    const char* file;
    const char* pages;  // "" for the whole file; a long file is read in part to keep the case short
    // The EPUB's words are held to pdftotext -raw's: lines of letter samples set apart
    // ("б г д") come out of pdftotext's default reading glued into one word ("бгд"), which
    // the EPUB rightly keeps apart. The DOC laid out by LibreOffice is read by the default
    // reading on both sides, so its gluing applies to both.
    bool epubAgainstRaw = false;
};

class LibreOfficeWords : public ::testing::TestWithParam<WordCase> {};

TEST_P(LibreOfficeWords, DocAndEpubWordsMatchPdftotext)
{
    const WordCase& c = GetParam();
    const std::filesystem::path corpus = folvane::testing::CorpusDir();
    if (corpus.empty() || !HaveReaders() || !HaveTool("unzip"))
        FOLVANE_SKIP_UNLESS_REQUIRED("corpus-dev, pdftotext, unzip or LibreOffice missing");
    const std::filesystem::path pdf = corpus / c.file;
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::vector<std::string> expected = Words(PdfText(pdf, c.pages, folder.Path() / "original.txt"));

    const std::filesystem::path doc = folder.Path() / "out.doc";
    ASSERT_TRUE(Convert(pdf, c.pages, "doc", doc)) << ReadAll(doc.string() + ".log");
    const std::filesystem::path rendered = folder.Path() / "rendered.pdf";
    ASSERT_TRUE(LayOut(doc, rendered));
    const Comparison fromDoc = Compare(expected, Words(PdfText(rendered, "", folder.Path() / "rendered.txt")));
    std::string extra;
    for (const std::string& w : fromDoc.extra)
        extra += w + " ";
    EXPECT_GE(F1(fromDoc), 0.98) << "DOC; words pdftotext does not read: " << extra;

    const std::filesystem::path epub = folder.Path() / "out.epub";
    ASSERT_TRUE(Convert(pdf, c.pages, "epub", epub)) << ReadAll(epub.string() + ".log");
    std::string text;
    for (const std::string& page : EpubPages(epub, folder.Path()))
        text += MarkupText(page) + " ";
    const Comparison fromEpub =
        Compare(c.epubAgainstRaw ? Words(PdfText(pdf, c.pages, folder.Path() / "original-raw.txt", true)) : expected,
                Words(text));
    extra.clear();
    for (const std::string& w : fromEpub.extra)
        extra += w + " ";
    EXPECT_GE(F1(fromEpub), 0.98) << "EPUB; words pdftotext does not read: " << extra;
}

INSTANTIATE_TEST_SUITE_P(Corpus, LibreOfficeWords,
                         ::testing::Values(WordCase{"prose/distiller-scotus.pdf", ""},
                                           // Font-feature samples, letters with many diacritics.
                                           WordCase{"prose/cairo-doc.pdf", "", true},
                                           // Side stamps turned up the margin on every page.
                                           WordCase{"prose/fedreg-3col.pdf", ""},
                                           WordCase{"prose/groff-gs.pdf", ""},
                                           WordCase{"prose/latex-2col.pdf", ""},
                                           WordCase{"prose/word2010.pdf", ""},
                                           WordCase{"prose/xetex-faq.pdf", "1-12"},
                                           WordCase{"fonts/std14-reportlab.pdf", "1-20"},
                                           WordCase{"fonts/type1-notounicode.pdf", ""}),
                         [](const ::testing::TestParamInfo<WordCase>& info) {
                             std::string name = std::filesystem::path(info.param.file).stem().string();
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
