/*
 * Starts the application object with command line arguments and checks the exit status, the launch
 * mode and the files it would open. Before a test body runs, the fixture stores an output folder
 * and a format in a private settings home and swaps the file opener for one that records paths.
 * Batch runs go through -w and need no answer from a person, as message boxes and pages are
 * answered by the test. The interrupt test works on process-wide state, a signal and the stop
 * flag, and has to clear the flag for the tests after it.
 */
#include "ui/CBrenvikPdfConverterApp.h"

#include "engine/ConversionSettings.h"
#include "foundation/CRegistryHelper.h"
#include "foundation/TextConversions.h"
#include "platform/ui/MessageBox.h"
#include "engine/StopFlag.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/LongPdf.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/CPageRtf.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Hides every way to reach a window system for the scope.
class ScopedNoDisplay {
public:
    ScopedNoDisplay()
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // An unset variable is stored as an empty optional, so that it is not later restored
            // as an empty string.
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~ScopedNoDisplay()
    {
        // Names without a saved value are passed over, since they were unset before and still are.
        for (const auto& [name, value] : m_saved)
            if (value)
                ::setenv(name, value->c_str(), 1);
    }

private:
    static constexpr const char* kNames[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    // The name pointers refer to string literals and stay valid for the life of the object.
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

class BatchModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These settings go in before a test calls Run, so that a batch writes into the test's
        // folder and not the user's. Both Exchange calls take a variable, hence the named locals.
        CRegistryHelper key(ConversionSettings::kRegistryKey, HKEY_CURRENT_USER, true);
        std::u16string folder = ToU16(m_outputs.Path());
        ASSERT_TRUE(key.ExchangeString(u"ConverterOutputFolder", folder));
        int epub = OF_EPUB;
        ASSERT_TRUE(key.ExchangeInt(u"Output Format", epub));
        m_app.SetFileOpener([this](const std::u16string& path) { m_opened.push_back(path); });
    }

    int Run(std::vector<const char*> arguments) { return m_app.InitInstance(arguments); }

    // Declared before the application, so the private settings home is in place when the
    // application is built and is still there when it is destroyed.
    ScopedConfigHome m_home;
    ScopedTempFolder m_outputs;
    CBrenvikPdfConverterApp m_app;
    std::vector<std::u16string> m_opened;
};

} // namespace

TEST_F(BatchModeTest, WithoutADisplayTheNormalModeEndsWithAnError)
{
    ScopedNoDisplay noDisplay;
    // A bare file name without -w asks for the window, which cannot open here; the mode is still
    // recorded.
    EXPECT_NE(Run({"a.pdf"}), 0);
    EXPECT_EQ(m_app.GetLaunchMode(), LM_NORMAL);
}

TEST_F(BatchModeTest, ClientModesAreRefusedWithAnError)
{
    EXPECT_NE(Run({"-preprocess", "job.ini"}), 0);
    EXPECT_NE(Run({"-printerclient", "job.ini"}), 0);
}

TEST_F(BatchModeTest, FailedFilesAreReportedAndNotOpened)
{
    ui::ScopedMessageBoxAnswers answers;
    // Kept in a named string because the argument list holds only a pointer to its characters.
    const std::string missing = (m_outputs.Path() / "missing.pdf").string();
    EXPECT_NE(Run({"-w", missing.c_str()}), 0);
    EXPECT_EQ(m_app.GetLaunchMode(), LM_BATCH);
    // ASSERT stops the test here, since the next line reads the first request.
    ASSERT_EQ(answers.Requests().size(), 1u);
    EXPECT_EQ(answers.Requests()[0].text, u"Could not open file " + ToU16(missing));
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(BatchModeTest, HelpIdsOpenTheirPages)
{
    ScopedNoDisplay noDisplay;
    // The result is ignored: without a display the run fails, but by then the help file is known.
    Run({"a.pdf"}); // start-up sets the help file
    // Several numbers share a page, and 42 gets the same index page as 0. 0x10000 + 60 is 65596,
    // which shows that numbers beyond 16 bits are accepted.
    const std::pair<unsigned, std::u16string_view> cases[] = {
        {0, u"index.html"},       {41, u"advanced.html"}, {35, u"advanced.html"}, {0x10000 + 60, u"advanced.html"},
        {88, u"pdfprops.html"},   {87, u"pdfprops.html"}, {42, u"index.html"},
    };
    for (const auto& [id, page] : cases) {
        SCOPED_TRACE(id);
        const std::u16string path = m_app.GetHelpPath(id);
        EXPECT_TRUE(path.ends_with(u"/help/" + std::u16string(page))) << Utf16ToUtf8(path);
        // A page of ours that the browser can open, not a name of a missing file.
        EXPECT_TRUE(std::filesystem::is_regular_file(Utf16ToUtf8(path))) << Utf16ToUtf8(path);
    }
}

// Ctrl-C during "folvane -w" stops the list like the Stop button: the running file is
// abandoned, no temporary file is left and the program ends with 128 + the signal.
TEST_F(BatchModeTest, AnInterruptedBatchLeavesNoFileBehind)
{
    ui::ScopedMessageBoxAnswers answers;
    ScopedTempFolder inputs;
    const std::filesystem::path pdf = inputs.Path() / "long.pdf";
    // The document must be long enough for the signal to arrive while it is still being converted.
    WriteLongPdf(pdf, 400);
    int status = -1;
    // The batch runs on its own thread, so this one can watch the folder and send the signal. The
    // status is read only after join, so the two threads never touch it together.
    std::thread batch([&] { status = Run({"-w", pdf.c_str()}); });
    bool writing = false;
    for (int i = 0; i < 6000 && !writing; ++i) {
        // A directory iterator equals the default one when there is nothing to list, so this turns
        // true with the first file in the output folder. The loop gives up after 6000 waits of 5
        // ms, about 30 seconds.
        writing = std::filesystem::directory_iterator(m_outputs.Path()) != std::filesystem::directory_iterator();
        if (!writing)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Without a file begun, the signal would not test the removal of a partial output.
    EXPECT_TRUE(writing);
    ::kill(::getpid(), SIGINT);
    batch.join();
    GetStopFlag().store(false);  // the flag is the process's; later tests start afresh
    // SIGINT is 2 on Linux, so the expected status is 130.
    EXPECT_EQ(status, 128 + SIGINT);
    EXPECT_EQ(std::filesystem::directory_iterator(m_outputs.Path()), std::filesystem::directory_iterator());
    EXPECT_TRUE(m_opened.empty());
}

// "folvane -w" with the Word options set to be shown first: the page is shown, Cancel
// converts nothing, OK converts every file to a Word document and opens it.
TEST_F(BatchModeTest, TheWordOptionsPageIsShownAndABatchRunConvertsAndOpens)
{
    {
        CRegistryHelper key(ConversionSettings::kRegistryKey, HKEY_CURRENT_USER, true);
        int show = 1;
        ASSERT_TRUE(key.ExchangeInt(u"Show Rtf", show));
    }
    ScopedTempFolder inputs;
    const std::filesystem::path pdf = inputs.Path() / "report.pdf";
    std::filesystem::copy_file(std::filesystem::path(FOLVANE_SOURCE_DIR) / "resources/samples/sample.pdf", pdf);
    // Cancel goes first and both rounds share the list of opened files. A single entry at the end
    // therefore proves that Cancel produced nothing and OK one document.
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        // The page blocks the run until it is closed, so the watcher that closes it is set up
        // before Run.
        std::unique_ptr<WhenShown> page(WhenShown::Watch<CPageRtf>([accept](CPageRtf* shown) {
            if (accept)
                shown->accept();
            else
                shown->reject();
        }));
        EXPECT_EQ(Run({"-w", pdf.c_str()}), 0);
        EXPECT_EQ(page->Count(), 1);
    }
    const std::filesystem::path doc = m_outputs.Path() / "report.doc";
    ASSERT_EQ(m_opened, std::vector<std::u16string> {ToU16(doc)});
    std::ifstream in(doc, std::ios::binary);
    // Zeroed, so a file shorter than four bytes fails the comparison and leaves nothing undefined
    // to read.
    char magic[4] = {};
    in.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), std::string("\xD0\xCF\x11\xE0", 4)); // a Word 97-2003 file
}
