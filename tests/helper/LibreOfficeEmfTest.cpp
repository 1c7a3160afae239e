// EMF files exported by LibreOffice Draw (an independent producer) from small drawings:
// shapes with dashes and curves, pictures with and without transparency, text in several
// faces (bold, italic, underlined, turned), a clip path and arcs. Each is drawn by the
// printer helper and compared with LibreOffice's own rendering of the same EMF, pixel by
// pixel within a tolerance, by tools/helper/emf-compare.py; the text is read back with
// pdftotext.

#include "tests/support/RunCommand.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace {

TEST(LibreOfficeEmfTest, DrawingsMatchLibreOfficesRendering)
{
    if (!folvane::testing::HaveProgram("soffice") || !folvane::testing::HaveProgram("python3")) {
        FOLVANE_SKIP_UNLESS_REQUIRED("soffice (with Draw) and python3 are needed");
    }
    ScopedTempFolder folder;
    const std::string fixtures = std::string(FOLVANE_SOURCE_DIR) + "/tests/helper/fixtures/libreoffice/";
    std::string command = "python3 '" + std::string(FOLVANE_SOURCE_DIR) + "/tools/helper/emf-compare.py' '" +
                          FOLVANE_BIN_DIR + "' '" + folder.Path().string() + "'";
    for (const char* name : {"shapes", "pictures", "text", "clip"}) {
        command += " '" + fixtures + name + ".emf'";
    }
    const CommandResult result = RunCommand(command);
    ASSERT_EQ(result.status, 0) << result.output;
    // One line per drawing: "NAME.emf differing=P% text='...'".
    const std::pair<const char*, std::vector<const char*>> expected[] = {
        {"shapes.emf", {"Folvane EMF"}},
        {"pictures.emf", {}},
        {"text.emf", {"Serif text", "Bold sans", "Mono italic", "Underlined"}},
        {"clip.emf", {}},
    };
    std::istringstream lines(result.output);
    std::string line;
    int seen = 0;
    while (std::getline(lines, line)) {
        for (const auto& [name, words] : expected) {
            if (line.rfind(name, 0) != 0) continue;
            ++seen;
            const auto at = line.find("differing=");
            ASSERT_NE(at, std::string::npos) << line;
            EXPECT_LT(std::atof(line.c_str() + at + 10), 3.0) << line;  // per cent of the pixels
            for (const char* word : words) {
                EXPECT_NE(line.find(word), std::string::npos) << word << " in " << line;
            }
        }
    }
    EXPECT_EQ(seen, 4) << result.output;
}

} // namespace
