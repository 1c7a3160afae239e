// Scanned documents: the decision whether a converted document is a scan, the hand-over
// of its pages to the OCR plug-in (a stand-in plug-in that reports the page pictures it is
// given), the OCR settings, and the real plug-in reading a scanner's pages.

#include "engine/PDFDocument.h"

#include "engine/EngineStatistics.h"
#include "engine/PdfLibrarySession.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestResources.h"
#include "tests/platform/olestorage/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const std::string kFakePlugin = std::string(FOLVANE_TEST_BIN_DIR) + "/ocrplugins/libfake_ocr_good.so";
const std::string kRealPlugin = std::string(FOLVANE_BIN_DIR) + "/libBrenvikOCRConsole.so";

// A document whose OCR plug-in is the one the test names; counts the questions for it.
class PluginDocument : public PDFDocument {
public:
    explicit PluginDocument(std::string library) : m_library(std::move(library)) {}
    bool GetOcrPluginPaths(std::u16string& workFolder, std::u16string& library, int) override
    {
        ++asked;
        workFolder.clear();
        library = ToU16(m_library);
        return true;
    }
    int asked = 0;

private:
    std::string m_library;
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool IsWordFile(const std::string& bytes) { return bytes.rfind("\xD0\xCF\x11\xE0", 0) == 0; }

class ScannedDocument : public ::testing::Test {
protected:
    // Converts file (under the engine fixtures) to DOC with the OCR setting; the output.
    std::string Convert(PluginDocument& document, const char* file, int ocrSetting,
                        std::vector<PDFDocument::PageRange> ranges = {{1, 0}})
    {
        EXPECT_TRUE(document.Open(ToU16(EngineFixture(file))));
        document.SetOptions(PDFDocumentOptions{}, 0, ocrSetting, 0);
        const fs::path out = m_folder.Path() / (std::string(file) + ".doc");
        EXPECT_TRUE(document.ExportDoc(ToU16(out), ranges));
        return ReadFile(out);
    }

    PdfLibrarySession m_session;
    ScopedTempFolder m_folder;
};

struct DecisionCase {
    const char* file;
    bool scanned;
};

class ScannedDecision : public ScannedDocument, public ::testing::WithParamInterface<DecisionCase> {};

// Pages all empty or one picture each (not all empty), or a scanner's file with no text
// region: the plug-in's document replaces the writer's.
TEST_P(ScannedDecision, ScansGoToThePlugin)
{
    PluginDocument document(kFakePlugin);
    const std::string output = Convert(document, GetParam().file, 0);
    EXPECT_EQ(document.IsScannedDocument(), GetParam().scanned);
    if (GetParam().scanned) {
        EXPECT_EQ(output.rfind("page 0 ", 0), 0u) << output.substr(0, 80);
    } else {
        EXPECT_TRUE(IsWordFile(output));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ScannedDecision,
                         ::testing::Values(DecisionCase{"scan-three-pages.pdf", true},
                                           DecisionCase{"picture-only.pdf", true},
                                           DecisionCase{"scanner-creator.pdf", true},
                                           DecisionCase{"empty-pages.pdf", false},
                                           DecisionCase{"two-pages.pdf", false},
                                           DecisionCase{"shapes.pdf", false},
                                           // A searchable scan converts from its own text
                                           // layer, unless the layer is mostly noise.
                                           DecisionCase{"searchable-scan.pdf", false},
                                           DecisionCase{"searchable-spaced.pdf", false},
                                           DecisionCase{"searchable-noise.pdf", true}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The plug-in is handed the selected pages in order; each picture is a PNG named after the
// input and the page's number.
TEST_F(ScannedDocument, PagePicturesAreTheSelectedPages)
{
    PluginDocument document(kFakePlugin);
    const std::string output = Convert(document, "scan-three-pages.pdf", 1, {{2, 3}});
    std::istringstream lines(output);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) got.push_back(line.substr(0, line.rfind(' ')));
    EXPECT_EQ(got, (std::vector<std::string>{"page 0 scan-three-pages_0002.png png",
                                             "page 1 scan-three-pages_0003.png png"}));
}

// Setting 1 recognises even a document with text; setting 2 never asks for the plug-in.
TEST_F(ScannedDocument, TheOcrSettingDecides)
{
    PluginDocument always(kFakePlugin);
    EXPECT_EQ(Convert(always, "two-pages.pdf", 1).rfind("page 0 ", 0), 0u);
    PluginDocument never(kFakePlugin);
    EXPECT_TRUE(IsWordFile(Convert(never, "scan-three-pages.pdf", 2)));
    EXPECT_EQ(never.asked, 0);
}

// Without a plug-in that loads, the writer's document stays.
TEST_F(ScannedDocument, AMissingPluginKeepsTheWritersDocument)
{
    PluginDocument document("/nonexistent/libBrenvikOCRConsole.so");
    EXPECT_TRUE(IsWordFile(Convert(document, "scan-three-pages.pdf", 0)));
}

// A page without a word stays a picture in the plug-in's document.
TEST_F(ScannedDocument, APageWithoutWordsStaysAPicture)
{
    PluginDocument document(kRealPlugin);
    const std::string output = Convert(document, "picture-only.pdf", 1);
    ASSERT_TRUE(IsWordFile(output));
    EXPECT_NE(output.find("\x89PNG"), std::string::npos);
}

// A searchable scan's invisible text layer is its text: the page converts to those words in
// their lines, the page picture they replace goes, the photograph no word covers stays, and
// the page is not handed to the plug-in. Invisible text on a page without a scan stays out.
TEST_F(ScannedDocument, ASearchableScanConvertsToItsTextLayer)
{
    PluginDocument document(kFakePlugin);
    const std::string output = Convert(document, "searchable-scan.pdf", 0);
    ASSERT_TRUE(IsWordFile(output));
    EXPECT_FALSE(document.IsScannedDocument());
    EXPECT_EQ(document.asked, 0);
    EXPECT_EQ(document.GetStatistics().Get(kStatImageScanLayer), 1);
    EXPECT_GT(document.GetStatistics().Get(kStatCharTextLayer), 0);
    EXPECT_GT(document.GetStatistics().Get(kStatCharInvisible), 0);
    const auto text = testsupport::RunProgram(
        {"antiword", "-w", "0", (m_folder.Path() / "searchable-scan.pdf.doc").string()});
    ASSERT_EQ(text.status, 0) << text.output;
    const std::size_t first = text.output.find("Searchable scans keep their words");
    const std::size_t second = text.output.find("in the lines of the page.");
    ASSERT_NE(first, std::string::npos) << text.output;
    ASSERT_NE(second, std::string::npos) << text.output;
    EXPECT_LT(first, second);
    EXPECT_NE(text.output.find("A plain page of text."), std::string::npos) << text.output;
    EXPECT_EQ(text.output.find("Hidden"), std::string::npos) << text.output;
}

// The EPUB of a searchable scan: the words as text, the photograph its only picture.
TEST_F(ScannedDocument, ASearchableScanKeepsOnlyItsPhotographInAnEbook)
{
    PluginDocument document(kFakePlugin);
    ASSERT_TRUE(document.Open(ToU16(EngineFixture("searchable-scan.pdf"))));
    document.SetOptions(PDFDocumentOptions{}, 0, 0, 0);
    const fs::path book = m_folder.Path() / "scan.epub";
    const std::vector<PDFDocument::PageRange> first{{1, 1}};
    ASSERT_TRUE(document.ExportEpub(ToU16(book), first));
    const auto listing = testsupport::RunProgram({"unzip", "-Z1", book.string()});
    ASSERT_EQ(listing.status, 0) << listing.output;
    int pictures = 0;
    std::istringstream names(listing.output);
    for (std::string name; std::getline(names, name);) {
        if (name.ends_with(".png") || name.ends_with(".jpg") || name.ends_with(".jpeg") || name.ends_with(".gif"))
            ++pictures;
    }
    EXPECT_EQ(pictures, 1) << listing.output;
    const auto content = testsupport::RunProgram({"sh", "-c", "unzip -p '" + book.string() + "' '*.xhtml'"});
    EXPECT_NE(content.output.find("Searchable scans keep their words"), std::string::npos) << content.output;
    EXPECT_EQ(document.asked, 0);
}

// A layer that fits its words to the scan with character spacing wider than a blank gives
// whole words, not letters; a layer of noise is set aside and the page stays its picture.
TEST_F(ScannedDocument, ALayersWordsStayWholeAndItsNoiseStaysOut)
{
    PluginDocument spaced(kFakePlugin);
    Convert(spaced, "searchable-spaced.pdf", 0);
    EXPECT_EQ(spaced.GetStatistics().Get(kStatPageTextLayerPoor), 0);
    const auto text = testsupport::RunProgram(
        {"antiword", "-w", "0", (m_folder.Path() / "searchable-spaced.pdf.doc").string()});
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find("American President Lines"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("APL Co."), std::string::npos) << text.output;

    PluginDocument noise(kFakePlugin);
    Convert(noise, "searchable-noise.pdf", 0);
    EXPECT_EQ(noise.GetStatistics().Get(kStatPageTextLayerPoor), 1);
    EXPECT_EQ(noise.GetStatistics().Get(kStatCharTextLayer), 0);
    EXPECT_EQ(noise.GetStatistics().Get(kStatImageScanLayer), 0);
    EXPECT_EQ(noise.asked, 1);
}

// Words of a text, lower-cased, letters and digits only.
std::multiset<std::string> Words(const std::string& text)
{
    std::multiset<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            if (word.size() > 1) words.insert(word);
            word.clear();
        }
    }
    return words;
}

double F1(const std::multiset<std::string>& ours, const std::multiset<std::string>& reference)
{
    std::multiset<std::string> common;
    std::set_intersection(ours.begin(), ours.end(), reference.begin(), reference.end(),
                          std::inserter(common, common.begin()));
    if (ours.empty() || reference.empty()) return 0;
    const double precision = double(common.size()) / ours.size(), recall = double(common.size()) / reference.size();
    return precision + recall == 0 ? 0 : 2 * precision * recall / (precision + recall);
}

// A scanner's page (CCITT, /Rotate an indirect object) without a text layer converts to a
// Word document whose words are those Tesseract reads from poppler's rendering of the page.
TEST_F(ScannedDocument, TheRealPluginReadsAScannersPage)
{
    const fs::path pdf = EngineFixture("scanner-page.pdf");
    PluginDocument document(kRealPlugin);
    ASSERT_TRUE(document.Open(ToU16(pdf)));
    document.SetOptions(PDFDocumentOptions{}, 0, 0, 0);
    const fs::path out = m_folder.Path() / "scan.doc";
    const std::vector<PDFDocument::PageRange> first{{1, 1}};
    ASSERT_TRUE(document.ExportDoc(ToU16(out), first));
    const auto ours = testsupport::RunProgram({"antiword", "-w", "0", out.string()});
    ASSERT_EQ(ours.status, 0) << ours.output;
    const fs::path picture = m_folder.Path() / "page";
    ASSERT_EQ(testsupport::RunProgram({"pdftoppm", "-r", "300", "-gray", "-png", "-singlefile", "-f", "1", "-l", "1",
                                       pdf.string(), picture.string()}).status, 0);
    const auto reference = testsupport::RunProgram(
        {"env", "OMP_THREAD_LIMIT=1", "tesseract", picture.string() + ".png", "-", "-l", "eng"});
    ASSERT_EQ(reference.status, 0);
    const double f1 = F1(Words(ours.output), Words(reference.output));
    EXPECT_GE(f1, 0.9) << ours.output.substr(0, 400);
}

}  // namespace
