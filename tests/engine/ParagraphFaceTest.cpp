// A paragraph in another face than the one before it is written in its own face: bold
// sans-serif headings over serif body paragraphs (a LibreOffice export, both faces
// embedded), read back from the RTF's font table and \f codes, from LibreOffice's reading
// of the DOC, and from the EPUB's style sheet.

#include "CorpusTextSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace corpus_text;

struct FaceCase {
    const char* format;
    const char* tool;  // reader the check needs besides python3
};

class ParagraphFaces : public ::testing::TestWithParam<FaceCase> {};

TEST_P(ParagraphFaces, EveryParagraphKeepsItsFace)
{
    const FaceCase& c = GetParam();
    if (!HaveTool("python3") || (c.tool != nullptr && !HaveTool(c.tool)))
        GTEST_SKIP() << "python3 or " << (c.tool ? c.tool : "") << " missing";
    ScopedConfigHome config;
    ScopedTempFolder folder;
    const std::filesystem::path out = folder.Path() / (std::string("out.") + c.format);
    const std::filesystem::path tool = std::filesystem::path(FOLVANE_BIN_DIR) / "folvane-convert";
    ASSERT_EQ(Spawn({tool.string(), "--format", c.format, "--quiet", "-o", out.string(),
                     EngineFixture("heading-faces.pdf").string()},
                    folder.Path() / "convert.log"),
              0);
    const std::filesystem::path words = folder.Path() / "faces.txt";
    const std::filesystem::path script = std::filesystem::path(FOLVANE_SOURCE_DIR) / "tests/engine/faces_check.py";
    ASSERT_EQ(Spawn({"/usr/bin/python3", script.string(), c.format, out.string()}, words), 0);

    // "Heading" (capital H) stands in the headings only; "body" and "heading" (small h)
    // in the body paragraphs after them.
    int headings = 0, bodies = 0;
    std::istringstream lines(ReadAll(words));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        const std::string word = line.substr(0, tab), face = line.substr(tab + 1);
        if (word == "Heading") {
            ++headings;
            EXPECT_EQ(face, "Liberation Sans") << word;
        } else if (word == "body" || word == "heading") {
            ++bodies;
            EXPECT_EQ(face, "Liberation Serif") << word;
        }
    }
    EXPECT_EQ(headings, 2);
    EXPECT_EQ(bodies, 6);
}

INSTANTIATE_TEST_SUITE_P(Writers, ParagraphFaces,
                         ::testing::Values(FaceCase{"rtf", nullptr}, FaceCase{"doc", "soffice"},
                                           FaceCase{"epub", nullptr}),
                         [](const ::testing::TestParamInfo<FaceCase>& info) { return std::string(info.param.format); });

}  // namespace
