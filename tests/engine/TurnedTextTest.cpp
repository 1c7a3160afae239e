// A line set up the side of the page (the identifier arXiv stamps up the left margin of a
// paper) stands in no text column. It must still reach every flowing output whole: as a
// paragraph of the book or a row of the worksheet, as turned text in Word and RTF
// documents and in HTML.

#include "CorpusTextSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace corpus_text;

constexpr char kStamp[] = "arXiv:1601.03642v1 [cs.CV] 12 Jan 2016";

struct TurnedCase {
    const char* format;
};

class TurnedText : public ::testing::TestWithParam<TurnedCase> {};

// The output's text as this test can search it: the book's pages and the HTML as text, a
// Word file's UTF-16 text narrowed to its low bytes, a workbook's strings (8-bit or
// UTF-16) likewise, an RTF file as it stands.
std::string SearchableText(const std::string& format, const std::filesystem::path& out,
                           const std::filesystem::path& folder)
{
    if (format == "epub") {
        std::string text;
        for (const std::string& page : EpubPages(out, folder))
            text += MarkupText(page) + "\n";
        return text;
    }
    std::string bytes = ReadAll(out);
    if (format == "html") {
        // The page's spans sit inside words ("12 <SPAN>J</SPAN>an"): tags go without a trace.
        std::string text;
        bool inTag = false;
        for (const char c : bytes) {
            if (c == '<' || c == '>')
                inTag = c == '<';
            else if (!inTag)
                text += c;
        }
        return text;
    }
    if (format == "doc" || format == "xls") {
        std::string narrow;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            narrow += bytes[i + 1] == '\0' ? bytes[i] : '\x01';
        // Text may start at an odd offset: look at the other phase too.
        for (std::size_t i = 1; i + 1 < bytes.size(); i += 2)
            narrow += bytes[i + 1] == '\0' ? bytes[i] : '\x01';
        return format == "xls" ? bytes + narrow : narrow;
    }
    return bytes;
}

TEST_P(TurnedText, MarginStampReachesTheOutputWhole)
{
    const std::string format = GetParam().format;
    const std::filesystem::path pdf = CorpusFile("prose/latex-2col.pdf");
    if (!std::filesystem::exists(pdf) || (format == "epub" && !HaveTool("unzip")))
        GTEST_SKIP() << "corpus file or unzip missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path out = folder.Path() / ("out." + format);
    const std::filesystem::path tool = std::filesystem::path(FOLVANE_BIN_DIR) / "folvane-convert";
    ASSERT_EQ(Spawn({tool.string(), "--format", format, "--quiet", "--pages", "1", "-o", out.string(), pdf.string()},
                    folder.Path() / "log"),
              0);
    const std::string text = SearchableText(format, out, folder.Path());
    EXPECT_NE(text.find(kStamp), std::string::npos);
    // Its neighbours on the page are still there.
    EXPECT_NE(text.find("high-level"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Formats, TurnedText,
                         ::testing::Values(TurnedCase{"epub"}, TurnedCase{"doc"}, TurnedCase{"rtf"},
                                           TurnedCase{"html"}, TurnedCase{"xls"}),
                         [](const ::testing::TestParamInfo<TurnedCase>& info) { return std::string(info.param.format); });

}  // namespace
