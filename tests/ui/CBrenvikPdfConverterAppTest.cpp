#include "ui/CBrenvikPdfConverterApp.h"

#include "engine/ConversionSettings.h"
#include "foundation/CRegistryHelper.h"
#include "platform/ui/MessageBox.h"
#include "engine/StopFlag.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/LongPdf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Hides every way to reach a window system for the scope.
class ScopedNoDisplay {
public:
    ScopedNoDisplay()
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~ScopedNoDisplay()
    {
        for (const auto& [name, value] : m_saved)
            if (value)
                ::setenv(name, value->c_str(), 1);
    }

private:
    static constexpr const char* kNames[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

class BatchModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CRegistryHelper key(ConversionSettings::kRegistryKey, HKEY_CURRENT_USER, true);
        std::u16string folder = ToU16(m_outputs.Path());
        ASSERT_TRUE(key.ExchangeString(u"ConverterOutputFolder", folder));
        int epub = OF_EPUB;
        ASSERT_TRUE(key.ExchangeInt(u"Output Format", epub));
        m_app.SetFileOpener([this](const std::u16string& path) { m_opened.push_back(path); });
    }

    int Run(std::vector<const char*> arguments) { return m_app.InitInstance(arguments); }

    ScopedConfigHome m_home;
    ScopedTempFolder m_outputs;
    CBrenvikPdfConverterApp m_app;
    std::vector<std::u16string> m_opened;
};

} // namespace

TEST_F(BatchModeTest, WithoutADisplayTheNormalModeEndsWithAnError)
{
    ScopedNoDisplay noDisplay;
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
    const std::string missing = (m_outputs.Path() / "missing.pdf").string();
    EXPECT_NE(Run({"-w", missing.c_str()}), 0);
    EXPECT_EQ(m_app.GetLaunchMode(), LM_BATCH);
    ASSERT_EQ(answers.Requests().size(), 1u);
    EXPECT_EQ(answers.Requests()[0].text, u"Could not open file " + ToU16(missing));
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(BatchModeTest, HelpIdsOpenTheirPages)
{
    ScopedNoDisplay noDisplay;
    Run({"a.pdf"}); // start-up sets the help file
    const std::u16string file = m_app.GetHelpPath(0);
    ASSERT_TRUE(file.ends_with(u"/Folvane.chm"));
    const std::pair<unsigned, std::u16string> cases[] = {
        {41, file + u"::/advanced.htm"},     {35, file + u"::/advanced.htm"}, {0x10000 + 60, file + u"::/advanced.htm"},
        {88, file + u"::/pdfprops.htm"},     {42, file},
    };
    for (const auto& [id, path] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(m_app.GetHelpPath(id), path);
    }
}

// Ctrl-C during "folvane -w" stops the list like the Stop button: the running file is
// abandoned, no temporary file is left and the program ends with 128 + the signal.
TEST_F(BatchModeTest, AnInterruptedBatchLeavesNoFileBehind)
{
    ui::ScopedMessageBoxAnswers answers;
    ScopedTempFolder inputs;
    const std::filesystem::path pdf = inputs.Path() / "long.pdf";
    WriteLongPdf(pdf, 400);
    int status = -1;
    std::thread batch([&] { status = Run({"-w", pdf.c_str()}); });
    bool writing = false;
    for (int i = 0; i < 6000 && !writing; ++i) {
        writing = std::filesystem::directory_iterator(m_outputs.Path()) != std::filesystem::directory_iterator();
        if (!writing)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(writing);
    ::kill(::getpid(), SIGINT);
    batch.join();
    GetStopFlag().store(false);  // the flag is the process's; later tests start afresh
    EXPECT_EQ(status, 128 + SIGINT);
    EXPECT_EQ(std::filesystem::directory_iterator(m_outputs.Path()), std::filesystem::directory_iterator());
    EXPECT_TRUE(m_opened.empty());
}
