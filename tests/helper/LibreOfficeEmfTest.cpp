// EMF files exported by LibreOffice Draw and by Inkscape (independent producers) from small
// drawings (fixtures/libreoffice/*.svg): shapes with dashes and curves, pictures with and
// without transparency, text in several faces (bold, italic, underlined, turned; Inkscape
// writes its text as outlines), a clip path and arcs. Each is drawn by the printer helper
// and compared with LibreOffice's own rendering of the same EMF, pixel by pixel within a
// tolerance, by tools/helper/emf-compare.py; the text is read back with pdftotext.

#include "tests/support/RunCommand.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

struct Drawing {
    const char* name;
    std::vector<const char*> words;  // read back from our PDF
};

// Runs the comparison over the drawings of one producer's folder: each may differ from
// LibreOffice's rendering in fewer than `limit` per cent of its pixels.
void ExpectMatches(const std::string& producer, const std::vector<Drawing>& drawings, double limit)
{
    if (!folvane::testing::HaveProgram("soffice") || !folvane::testing::HaveProgram("python3")) {
        FOLVANE_SKIP_UNLESS_REQUIRED("soffice (with Draw) and python3 are needed");
    }
    ScopedTempFolder folder;
    const std::string fixtures = std::string(FOLVANE_SOURCE_DIR) + "/tests/helper/fixtures/" + producer + "/";
    std::string command = "python3 '" + std::string(FOLVANE_SOURCE_DIR) + "/tools/helper/emf-compare.py' '" +
                          FOLVANE_BIN_DIR + "' '" + folder.Path().string() + "'";
    for (const Drawing& drawing : drawings) {
        command += " '" + fixtures + drawing.name + ".emf'";
    }
    const CommandResult result = RunCommand(command);
    ASSERT_EQ(result.status, 0) << result.output;
    // One line per drawing: "NAME.emf differing=P% text='...'".
    std::istringstream lines(result.output);
    std::string line;
    std::size_t seen = 0;
    while (std::getline(lines, line)) {
        for (const Drawing& drawing : drawings) {
            if (line.rfind(std::string(drawing.name) + ".emf ", 0) != 0) continue;
            ++seen;
            const auto at = line.find("differing=");
            ASSERT_NE(at, std::string::npos) << line;
            EXPECT_LT(std::atof(line.c_str() + at + 10), limit) << line;
            for (const char* word : drawing.words) {
                EXPECT_NE(line.find(word), std::string::npos) << word << " in " << line;
            }
        }
    }
    EXPECT_EQ(seen, drawings.size()) << result.output;
}

TEST(LibreOfficeEmfTest, DrawingsMatchLibreOfficesRendering)
{
    ExpectMatches("libreoffice",
                  {{"shapes", {"Folvane EMF"}},
                   {"pictures", {}},
                   {"text", {"Serif text", "Bold sans", "Mono italic", "Underlined"}},
                   {"clip", {}}},
                  3.0);
}

TEST(LibreOfficeEmfTest, InkscapeDrawingsMatchLibreOfficesRendering)
{
    ExpectMatches("inkscape", {{"shapes", {}}, {"pictures", {}}, {"text", {}}, {"clip", {}}}, 4.0);
}

} // namespace
