// The progress window: its place, texts and bar, and the conversion on a worker thread
// reporting to it, driven under Qt's offscreen platform.

#include "helper/CHelperApp.h"
#include "helper/ProgressWindow.h"
#include "tests/helper/spool/SpoolFileBuilder.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScopedTempFolder.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class ProgressWindowTest : public ::testing::Test {
protected:
    // Set while the fixture is constructed, so the platform is chosen before a test body makes any
    // Qt object.
    ScopedEnvironment m_platform {"QT_QPA_PLATFORM", "offscreen"};
};

TEST_F(ProgressWindowTest, WorkRunsOnAWorkerWhileTheBarFollowsItsPages)
{
    // Filled by the slot below and read only after RunWithProgressWindow has returned.
    std::vector<std::pair<int, int>> seen;  // (maximum, value) as the window showed them
    ProgressWindow* shownWindow = nullptr;
    const auto mainThread = std::this_thread::get_id();
    std::thread::id workThread;
    const bool result = RunWithProgressWindow(
        [&](const ProgressCallback& report) {
            workThread = std::this_thread::get_id();
            for (int page = 1; page <= 3; ++page) report(3, page);
            return true;
        },
        [&](ProgressWindow& window) {
            // Kept only to show that this callback ran; after the call the pointer is compared
            // with null and not followed.
            shownWindow = &window;
            EXPECT_TRUE(window.isVisible());
            EXPECT_EQ(window.GetText()->text(), "Converting...");
            EXPECT_EQ(window.size(), QSize(200, 60));
            EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            // QRect::right() is left + width - 1, so adding 1 gives the true edge. With an
            // available area 800 pixels wide from 0, x is 799 + 1 - 202 = 598, and the 200 pixel
            // window leaves a gap of 2 at the right; the 62 does the same below its height of 60.
            EXPECT_EQ(window.pos(), QPoint(area.right() + 1 - 202, area.bottom() + 1 - 62));
            // The maximum is read at the moment the value changes, so the pair {3, 1} also shows
            // that the maximum was set before the first value.
            QObject::connect(window.GetBar(), &QProgressBar::valueChanged, [&, bar = window.GetBar()](int value) {
                seen.emplace_back(bar->maximum(), value);
            });
        });
    EXPECT_TRUE(result);
    ASSERT_NE(shownWindow, nullptr);
    EXPECT_NE(workThread, mainThread);
    // All three reports must have reached the bar by the time the call returns, even though the
    // work finishes right after sending them; none may be dropped or merged.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>> {{3, 1}, {3, 2}, {3, 3}}));
}

TEST_F(ProgressWindowTest, TheWorksResultAndFailuresComeBack)
{
    EXPECT_FALSE(RunWithProgressWindow([](const ProgressCallback&) { return false; }));
    // An exception that leaves a std::thread's function ends the process, so a failure of the work
    // has to be caught on the worker and thrown again in the caller.
    EXPECT_THROW(RunWithProgressWindow([](const ProgressCallback&) -> bool { throw std::runtime_error("fails"); }),
                 std::runtime_error);
}

TEST_F(ProgressWindowTest, ASpoolFileConvertsWithTheWindowShown)
{
    ScopedTempFolder folder;
    ScopedEnvironment cache {"XDG_CACHE_HOME", folder.Path().string()};
    ScopedEnvironment runtime {"XDG_RUNTIME_DIR", folder.Path().string()};
    const std::string spool = (folder.Path() / "job.spl").string();
    const std::string pdf = (folder.Path() / "job.pdf").string();
    helper::test::SpoolFileBuilder(u"progress")
        .Page(helper::test::EmfPageBuilder(21000, 29700))
        .Page(helper::test::EmfPageBuilder(21000, 29700))
        .Write(spool);
    ASSERT_TRUE(ConvertSpoolFileToPdf(spool, pdf, PrintPdfSettings(), nullptr, nullptr));
    EXPECT_EQ(RunCommand("qpdf --show-npages '" + pdf + "'").output, "2\n");
}

TEST_F(ProgressWindowTest, CalledOffTheApplicationsThreadTheWorkGoesOnWithoutAWindow)
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both must
    // outlive it; static storage ensures that.
    static int argc = 1;
    static char name[] = "helper_tests";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    bool shown = false;
    bool result = false;
    // The application belongs to the test's thread, which sits in join() without running an event
    // loop. Waiting for that thread to show a window would therefore hang, and the work has to run
    // on the calling thread.
    std::thread dialogWorker([&] {
        const auto here = std::this_thread::get_id();
        result = RunWithProgressWindow(
            [&](const ProgressCallback& report) {
                report(1, 1);
                return std::this_thread::get_id() == here;
            },
            [&](ProgressWindow&) { shown = true; });
    });
    // The join also makes the plain bools written by the other thread readable here without a
    // lock.
    dialogWorker.join();
    EXPECT_TRUE(result);
    EXPECT_FALSE(shown);
}

// Does not use the fixture, which would name the offscreen platform and so make a window possible.
TEST(ProgressWindowHeadlessTest, WithoutADisplayTheWorkRunsHereAndNoWindowIsMade)
{
    ScopedEnvironment platform {"QT_QPA_PLATFORM", ""};
    ScopedEnvironment display {"DISPLAY", ""};
    ScopedEnvironment wayland {"WAYLAND_DISPLAY", ""};
    EXPECT_FALSE(CanShowProgressWindow());
    const auto here = std::this_thread::get_id();
    bool shown = false;
    EXPECT_TRUE(RunWithProgressWindow(
        [&](const ProgressCallback& report) {
            report(2, 1);
            return std::this_thread::get_id() == here;
        },
        [&](ProgressWindow&) { shown = true; }));
    EXPECT_FALSE(shown);
}

} // namespace
