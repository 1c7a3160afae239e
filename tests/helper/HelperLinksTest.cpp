// Hyperlinks of a printed document: runs in a link's marker colour are drawn in the link's
// own colour and carry link annotations (URI or a destination inside the document, also
// across pages and before their targets), read back through qpdf's JSON and pdfinfo.

#include "creator/HyperlinkFile.h"
#include "helper/CHelperApp.h"
#include "tests/helper/EmfTextRecords.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

using helper::test::EmfPageBuilder;
using helper::test::FontRecord;
using helper::test::Ints32;
using helper::test::SpoolFileBuilder;
using helper::test::TextRecord;

constexpr uint32_t kWebMarker = 0x00010203, kLinkMarker = 0x00040506, kTargetMarker = 0x00070809;
constexpr uint32_t kBackMarker = 0x000A0B0C, kBackTargetMarker = 0x000D0E0F;

std::vector<HyperlinkRecord> Records()
{
    HyperlinkRecord web;
    web.address = "https://example.org/folvane?a=1";
    web.textColor = 0x000000FF;  // red
    web.markerColor = kWebMarker;
    HyperlinkRecord ahead;  // a link on page 1 to a bookmark on page 2
    ahead.internal = 1;
    ahead.markerColor = kLinkMarker;
    ahead.targetMarkerColor = kTargetMarker;
    HyperlinkRecord back;  // a link on page 2 to a bookmark on page 1
    back.internal = 1;
    back.markerColor = kBackMarker;
    back.targetMarkerColor = kBackTargetMarker;
    return {web, ahead, back};
}

// A page with 24-point bold Arial runs of 14-unit characters on baselines 300, 400, ...
EmfPageBuilder Page(std::initializer_list<std::pair<uint32_t, std::u16string_view>> runs)
{
    EmfPageBuilder page(21000, 29700);
    page.Record(82, FontRecord(5, {.height = -24, .weight = 700, .face = u"Arial"}))
        .Record(37, Ints32({5}))
        .Record(22, Ints32({24}));  // TA_BASELINE
    int32_t y = 300;
    for (const auto& [colour, text] : runs) {
        page.Record(24, Ints32({static_cast<int32_t>(colour)})).Record(84, TextRecord(100, y, text, 14));
        y += 100;
    }
    return page;
}

struct Link {
    int page = 0;
    double left = 0, bottom = 0, right = 0, top = 0;
    std::string action;
};

// The lines of link_annotations.py; a line that does not parse fails the test.
std::vector<Link> ParseLinks(const std::string& links)
{
    std::vector<Link> found;
    std::istringstream lines(links);
    for (std::string text; std::getline(lines, text);) {
        Link link;
        int used = 0;
        if (std::sscanf(text.c_str(), "page %d link [%lf %lf %lf %lf] border 0 %n", &link.page, &link.left,
                        &link.bottom, &link.right, &link.top, &used) != 5) {
            ADD_FAILURE() << "not a link: " << text;
            continue;
        }
        link.action = text.substr(static_cast<std::size_t>(used));
        found.push_back(link);
    }
    return found;
}

class HelperLinksTest : public ::testing::Test {
protected:
    ScopedTempFolder m_folder;
    ScopedEnvironment m_cache {"XDG_CACHE_HOME", m_folder.Path().string()};
    ScopedEnvironment m_runtime {"XDG_RUNTIME_DIR", m_folder.Path().string()};
    std::string m_pdf = (m_folder.Path() / "links.pdf").string();
    std::string m_side = (m_folder.Path() / "job.tmp").string();

    bool Convert(const SpoolFileBuilder& spool, bool withSide = true)
    {
        const std::string path = (m_folder.Path() / "job.spl").string();
        spool.Write(path);
        return ConvertSpoolFileToPdf(path, m_pdf, PrintPdfSettings(), withSide ? &m_side : nullptr, nullptr);
    }
    std::string Links() const
    {
        return RunCommand("python3 '" FOLVANE_SOURCE_DIR "/tests/support/link_annotations.py' '" + m_pdf + "'").output;
    }
    SpoolFileBuilder TwoPages() const
    {
        SpoolFileBuilder spool(u"links");
        spool.Page(Page({{kWebMarker, u"Hello"}, {kLinkMarker, u"ahead"}, {kBackTargetMarker, u"Start"}, {0x00FF0000, u"blue"}}))
            .Page(Page({{kTargetMarker, u"Target"}, {kBackMarker, u"back"}, {kTargetMarker, u"again"}}));
        return spool;
    }
};

TEST_F(HelperLinksTest, MarkerColouredRunsBecomeLinksOverTheirText)
{
    ASSERT_TRUE(WriteHyperlinkFile(m_side, Records()));
    ASSERT_TRUE(Convert(TwoPages()));
    EXPECT_FALSE(std::filesystem::exists(m_side));  // the side file is consumed
    ASSERT_EQ(RunCommand("qpdf --check '" + m_pdf + "'").status, 0);
    const std::string links = Links();
    // Page 1: the web link, the link ahead (its destination set when page 2 drew the target);
    // page 2: the link back to the target on page 1 drawn earlier. The blue run is no link,
    // and the target drawn twice keeps its first place.
    const std::vector<Link> found = ParseLinks(links);
    ASSERT_EQ(found.size(), 3u) << links;
    // Baseline 300 on a page 841.89 points high, 24-point Arial (ascent 0.905, descent 0.212).
    const double page = 841.89;
    EXPECT_EQ(found[0].page, 1);
    EXPECT_NEAR(found[0].left, 100, 0.01);
    EXPECT_NEAR(found[0].bottom, page - 300 - 0.212 * 24, 0.1);
    EXPECT_NEAR(found[0].right, 170, 0.01);
    EXPECT_NEAR(found[0].top, page - 300 + 0.905 * 24, 0.1);
    EXPECT_EQ(found[0].action, "uri https://example.org/folvane?a=1");
    EXPECT_EQ(found[1].page, 1);
    EXPECT_NEAR(found[1].bottom, page - 400 - 0.212 * 24, 0.1);
    // The target "Target" on page 2: left 100, top = its box's top, truncated.
    const int targetTop = static_cast<int>(page - 300 + 0.905 * 24);
    EXPECT_EQ(found[1].action, "dest page 2 /XYZ 100 " + std::to_string(targetTop) + " 0");
    EXPECT_EQ(found[2].page, 2);
    const int startTop = static_cast<int>(page - 500 + 0.905 * 24);
    EXPECT_EQ(found[2].action, "dest page 1 /XYZ 100 " + std::to_string(startTop) + " 0");
    EXPECT_NE(RunCommand("pdfinfo -url '" + m_pdf + "'").output.find("https://example.org/folvane?a=1"), std::string::npos);
    // The link text is drawn in its own colour (red), not in its marker colour.
    const std::string pixel =
        RunCommand("pdftoppm -r 72 -f 1 -l 1 -x 103 -y 295 -W 1 -H 1 '" + m_pdf + "' | tail -c 3 | od -An -tu1").output;
    EXPECT_EQ(pixel, " 255   0   0\n");
    // Each character stands at its 14-unit advance, wider than the narrow letters of the face,
    // so the reader may see gaps inside the words: the letters count, in order.
    std::string text = RunCommand("pdftotext '" + m_pdf + "' -").output;
    std::erase_if(text, [](char c) { return c == ' '; });
    EXPECT_NE(text.find("Hello"), std::string::npos) << text;
}

TEST_F(HelperLinksTest, ALinkBoxTurnsWithItsText)
{
    // "Hello" turned a quarter counter-clockwise runs up the page from its reference point;
    // its link box stands upright over it: as wide as the font is high, as high as the run
    // is long.
    ASSERT_TRUE(WriteHyperlinkFile(m_side, Records()));
    EmfPageBuilder page(21000, 29700);
    page.Record(82, FontRecord(5, {.height = -24, .weight = 700, .face = u"Arial", .escapement = 900}))
        .Record(37, Ints32({5}))
        .Record(22, Ints32({24}))  // TA_BASELINE
        .Record(24, Ints32({static_cast<int32_t>(kWebMarker)}))
        .Record(84, TextRecord(100, 300, u"Hello", 14));
    SpoolFileBuilder spool(u"turned");
    spool.Page(page);
    ASSERT_TRUE(Convert(spool));
    const std::vector<Link> found = ParseLinks(Links());
    ASSERT_EQ(found.size(), 1u);
    const double pageHeight = 841.89;
    EXPECT_NEAR(found[0].left, 100 - 0.905 * 24, 0.1);
    EXPECT_NEAR(found[0].right, 100 + 0.212 * 24, 0.1);
    EXPECT_NEAR(found[0].bottom, pageHeight - 300, 0.1);
    EXPECT_NEAR(found[0].top, pageHeight - 300 + 5 * 14, 0.1);
    EXPECT_EQ(found[0].action, "uri https://example.org/folvane?a=1");
}

TEST_F(HelperLinksTest, DamagedOrForeignSideFilesGiveNoLinksAndAreStillConsumed)
{
    const auto records = Records();
    std::vector<std::pair<const char*, std::function<void()>>> cases;
    cases.emplace_back("truncated", [&] {
        ASSERT_TRUE(WriteHyperlinkFile(m_side, records));
        std::filesystem::resize_file(m_side, 4 + HyperlinkRecord::kSize + 10);
    });
    cases.emplace_back("count far beyond the file", [&] {
        ASSERT_TRUE(WriteHyperlinkFile(m_side, records));
        std::FILE* file = std::fopen(m_side.c_str(), "r+b");
        const uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};
        std::fwrite(huge, 1, 4, file);
        std::fclose(file);
    });
    cases.emplace_back("shorter than its count", [&] {
        std::FILE* file = std::fopen(m_side.c_str(), "wb");
        std::fwrite("\x02", 1, 1, file);
        std::fclose(file);
    });
    const std::string elsewhere = (m_folder.Path() / "elsewhere.tmp").string();
    cases.emplace_back("a link to another file", [&] {
        ASSERT_TRUE(WriteHyperlinkFile(elsewhere, records));
        std::filesystem::create_symlink(elsewhere, m_side);
    });
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        make();
        ASSERT_TRUE(Convert(TwoPages()));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(m_side)));
        EXPECT_EQ(RunCommand("qpdf --check '" + m_pdf + "'").status, 0);
        EXPECT_EQ(Links(), "");
        EXPECT_NE(RunCommand("pdftotext '" + m_pdf + "' -").output.find("ahead"), std::string::npos);
    }
    EXPECT_TRUE(std::filesystem::exists(elsewhere));  // only the link was removed
    // No side file at all: no links either.
    ASSERT_TRUE(Convert(TwoPages(), false));
    EXPECT_EQ(Links(), "");
}

} // namespace
