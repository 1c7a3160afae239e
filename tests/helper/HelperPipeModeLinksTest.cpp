// The pipe mode against an independent peer playing the main program: the job's hyperlink
// side file, named from a job name with path separators in it, becomes links; progress
// records arrive page by page and the finished record last.

#include "creator/HyperlinkFile.h"
#include "tests/helper/EmfTextRecords.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using helper::test::EmfPageBuilder;
using helper::test::FontRecord;
using helper::test::Ints32;
using helper::test::SpoolFileBuilder;
using helper::test::TextRecord;

TEST(HelperPipeModeLinksTest, TheSideFileOfAJobNamedWithSeparatorsGivesItsLinks)
{
    ScopedTempFolder folder;
    ScopedEnvironment runtime {"XDG_RUNTIME_DIR", folder.Path().string()};
    ScopedEnvironment config {"XDG_CONFIG_HOME", folder.Path().string()};
    ScopedEnvironment cache {"XDG_CACHE_HOME", folder.Path().string()};
    ScopedEnvironment display {"DISPLAY", ""};
    const std::u16string job = u"Reports/../Q3 report.doc";
    const auto side = GetHyperlinkFilePath(job);
    ASSERT_TRUE(side);
    EXPECT_EQ(std::filesystem::path(*side).parent_path(), folder.Path() / "brenvik");
    EXPECT_EQ(std::filesystem::path(*side).filename(), "Reports_.._Q3 report.tmp");
    HyperlinkRecord link;
    link.address = "https://example.org/q3";
    link.markerColor = 0x00010203;
    ASSERT_TRUE(WriteHyperlinkFile(*side, {link}));

    EmfPageBuilder page(21000, 29700);
    page.Record(82, FontRecord(1, {.face = u"Arial"}))
        .Record(37, Ints32({1}))
        .Record(24, Ints32({0x00010203}))
        .Record(84, TextRecord(100, 300, u"Quarter", 14));
    const std::string spool = (folder.Path() / "job.spl").string();
    SpoolFileBuilder(u"Q3 report").Page(page).Page(EmfPageBuilder(21000, 29700)).Write(spool);
    const std::string pdf = (folder.Path() / "out.pdf").string();
    const std::string ipc = (folder.Path() / "brenvik").string();
    const std::string peer = RunCommand(
        "python3 '" FOLVANE_SOURCE_DIR "/tests/helper/main_program_peer.py' '" + ipc + "' '" + pdf + "' > '" + ipc +
        ".log' & while ! grep -q listening '" + ipc + ".log' 2>/dev/null; do sleep 0.05; done; '" FOLVANE_BIN_DIR
        "/folvane-helper' '" + spool + "' 'Reports/../Q3 report.doc'; echo status=$?; wait; cat '" + ipc + ".log'").output;
    EXPECT_NE(peer.find("status=0\n"), std::string::npos) << peer;
    EXPECT_NE(peer.find("progress 0 1 2\nprogress 0 2 2\nprogress 1 0 0\nprinter client connected\n"), std::string::npos)
        << peer;
    EXPECT_FALSE(std::filesystem::exists(*side));
    const std::string links =
        RunCommand("python3 '" FOLVANE_SOURCE_DIR "/tests/support/link_annotations.py' '" + pdf + "'").output;
    EXPECT_NE(links.find("page 1 link ["), std::string::npos) << links;
    EXPECT_NE(links.find("uri https://example.org/q3\n"), std::string::npos) << links;
}

// A job of another program (printed to the queue while Folvane waits for its own) is not
// the waiting program's: it hangs up without an answer. The helper then goes on as if no
// program waited (here: no display to ask, so it says so and fails), and does not tell the
// waiting program that a job of its has finished.
TEST(HelperPipeModeLinksTest, AJobTheWaitingProgramDidNotPrintIsConvertedAsIfNoneWaited)
{
    ScopedTempFolder folder;
    ScopedEnvironment runtime {"XDG_RUNTIME_DIR", folder.Path().string()};
    ScopedEnvironment config {"XDG_CONFIG_HOME", folder.Path().string()};
    ScopedEnvironment cache {"XDG_CACHE_HOME", folder.Path().string()};
    ScopedEnvironment display {"DISPLAY", ""};
    ScopedEnvironment wayland {"WAYLAND_DISPLAY", ""};
    ScopedEnvironment platform {"QT_QPA_PLATFORM", ""};
    const std::string spool = (folder.Path() / "job.spl").string();
    SpoolFileBuilder(u"Letter").Page(EmfPageBuilder(21000, 29700)).Write(spool);
    const std::string pdf = (folder.Path() / "out.pdf").string();
    const std::string ipc = (folder.Path() / "brenvik").string();
    const std::string peer = RunCommand(
        "python3 '" FOLVANE_SOURCE_DIR "/tests/helper/main_program_peer.py' '" + ipc + "' '" + pdf + "' --not-mine > '" +
        ipc + ".log' & while ! grep -q listening '" + ipc + ".log' 2>/dev/null; do sleep 0.05; done; '" FOLVANE_BIN_DIR
        "/folvane-helper' '" + spool + "' 'Letter' 2>&1; echo status=$?; wait; cat '" + ipc + ".log'").output;
    EXPECT_NE(peer.find("no display to ask where to save it"), std::string::npos) << peer;
    EXPECT_EQ(peer.find("status=0\n"), std::string::npos) << peer;
    EXPECT_NE(peer.find("printer client left alone"), std::string::npos) << peer;
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

} // namespace
