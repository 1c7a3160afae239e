// A page region given to folvane-convert limits every page of the conversion to what lies
// wholly inside it: on both pages of the two-page fixture only the words inside stay.

#include "platform/os/Process.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path Tool() { return fs::path(FOLVANE_BIN_DIR) / "folvane-convert"; }

int RunProgram(const std::string& program, const std::vector<std::string>& arguments, const fs::path& output)
{
    os::SpawnOptions options;
    options.outputFile = output.string();
    os::ChildProcess child = os::SpawnProcess(program, arguments, options);
    if (!child.IsStarted())
        return -1;
    const std::optional<int> status = child.Wait(std::chrono::seconds(120));
    return status ? *status : -1;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The words of the book's pages, markup left out.
std::string BookText(const fs::path& epub, const fs::path& folder)
{
    const fs::path listing = folder / "pages.txt";
    if (RunProgram("unzip", {"-p", epub.string(), "OEBPS/Text/*.xhtml"}, listing) != 0)
        return {};
    std::string text;
    bool inTag = false;
    for (const char c : ReadFile(listing)) {
        if (c == '<' || c == '>')
            inTag = c == '<', text += ' ';
        else if (!inTag)
            text += c;
    }
    return text;
}

TEST(RegionSelectionTool, RegionLimitsEveryPageOfTheBook)
{
    ScopedTempFolder folder;
    const fs::path epub = folder.Path() / "region.epub";
    const fs::path pdf = EngineFixture("two-pages.pdf");
    // "Page one" and "Page two" lie inside; "of the engine fixture." outside, on both pages.
    ASSERT_EQ(RunProgram(Tool().string(),
                  {"--quiet", "--format", "epub", "--region", "134,740,60,700", "-o", epub.string(), pdf.string()},
                  folder.Path() / "convert.txt"),
              0)
        << ReadFile(folder.Path() / "convert.txt");
    const std::string text = BookText(epub, folder.Path());
    EXPECT_NE(text.find("one"), std::string::npos) << text;
    EXPECT_NE(text.find("two"), std::string::npos) << text;
    EXPECT_EQ(text.find("engine"), std::string::npos) << text;
    EXPECT_EQ(text.find("fixture"), std::string::npos) << text;

    // Without the region every word is there.
    const fs::path whole = folder.Path() / "whole.epub";
    ASSERT_EQ(RunProgram(Tool().string(), {"--quiet", "--format", "epub", "-o", whole.string(), pdf.string()},
                  folder.Path() / "convert.txt"),
              0);
    EXPECT_NE(BookText(whole, folder.Path()).find("engine"), std::string::npos);
}

TEST(RegionSelectionTool, MalformedRegionIsAUsageError)
{
    ScopedTempFolder folder;
    const fs::path pdf = EngineFixture("two-pages.pdf");
    for (const char* region : {"1,2,3", "1,2,3,x", "1,2,3,4,5", "nan,0,1,1", "1e9,0,1,1"}) {
        EXPECT_EQ(RunProgram(Tool().string(),
                      {"--format", "epub", "--region", region, "-o", (folder.Path() / "x.epub").string(), pdf.string()},
                      folder.Path() / "convert.txt"),
                  2)
            << region;
    }
    EXPECT_FALSE(fs::exists(folder.Path() / "x.epub"));
}

} // namespace
