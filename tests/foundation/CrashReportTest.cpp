#include "foundation/CrashReportWriter.h"

#include "foundation/Log.h"
#include "foundation/ProgramDiagnostics.h"
#include "platform/os/Process.h"
#include "platform/os/SpecialFolders.h"
#include "tests/foundation/LogTestSupport.h"
#include "tests/support/ScopedTempFolder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The probe runs in a child copy of this test program, chosen by FOLVANE_CRASH_PROBE.
const char* ProbeKind()
{
    return std::getenv("FOLVANE_CRASH_PROBE");
}

// Reads address 0 for real; the undefined-behaviour checker would stop the program first.
__attribute__((no_sanitize_undefined)) int ReadNull()
{
    volatile int* nowhere = nullptr;
    return *nowhere;
}

// Recurses until the stack runs out (depth never comes back to -1).
int Recurse(int depth)
{
    if (depth == -1) {
        return 0;
    }
    volatile char frame[512];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    return Recurse(depth + 1) + frame[0];
}

void Throw()
{
    throw std::runtime_error("probe failure");
}

// An exception that meets a noexcept boundary ends in std::terminate.
void ThrowThroughNoexcept() noexcept
{
    void (*volatile thrower)() = Throw;
    thrower();
}

struct ProbeResult {
    std::optional<int> exitCode;
    std::string report;         // ERRORLOG.TXT as UTF-8
    std::string reporterSummary; // report.txt the reporter wrote, empty when it did not run
};

class CrashReportTest : public ::testing::Test {
protected:
    ScopedTempFolder m_folder;
    ScopedEnvironment m_config {"XDG_CONFIG_HOME", m_folder / "config"};
    ScopedEnvironment m_state {"XDG_STATE_HOME", m_folder / "state"};

    ProbeResult RunProbe(const char* kind, bool expectReporter = true)
    {
        ScopedEnvironment probe("FOLVANE_CRASH_PROBE", kind);
        // The child's own crash handling must not be taken over by the sanitizer's.
        ScopedEnvironment asan("ASAN_OPTIONS", "detect_leaks=0:allow_user_segv_handler=1");
        const std::string arguments[] = {"--gtest_filter=CrashProbe.Run"};
        os::ChildProcess child = os::SpawnProcess(os::GetProgramPath(), arguments);
        ProbeResult result;
        result.exitCode = child.Wait(60s);
        result.report = ReadUtf16File(m_folder / "config/Folvane/ERRORLOG.TXT");
        const std::filesystem::path reports = m_folder.Path() / "state/brenvik/reports";
        const int attempts = expectReporter ? 1500 : 1;
        for (int i = 0; i < attempts && result.reporterSummary.empty(); ++i) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(reports, error)) {
                result.reporterSummary = ReadBytes((entry.path() / "report.txt").string());
            }
            if (result.reporterSummary.empty()) {
                std::this_thread::sleep_for(10ms);
            }
        }
        return result;
    }
};

// The probe crashes on purpose, so it exists only in the child a crash-report test starts
// (registered there alone, not listed among the suite's tests).
void RunCrashProbe()
{
    const std::string probe = ProbeKind();
    const auto timer = StartProgramDiagnostics();
    CrashReportWriter::SetReporterPath(u"" FOLVANE_BIN_DIR "/Halvesk");
    Log("probe %s", probe.c_str());
    if (probe == "segv") {
        std::exit(ReadNull());
    }
    if (probe == "sigsys") {
        std::raise(SIGSYS);
    }
    if (probe == "overflow") {
        std::exit(Recurse(0));
    }
    if (probe == "worker-overflow") {
        std::thread worker([] {
            CrashReportWriter::ProtectThread();
            std::exit(Recurse(0));
        });
        worker.join();
    }
    if (probe == "terminate") {
        ThrowThroughNoexcept();
    }
}

class CrashProbeTest : public ::testing::Test {
public:
    void TestBody() override { RunCrashProbe(); }
};

const bool kCrashProbeRegistered = ProbeKind() != nullptr &&
    (::testing::RegisterTest("CrashProbe", "Run", nullptr, nullptr, __FILE__, __LINE__,
                             []() -> ::testing::Test* { return new CrashProbeTest; }),
     true);

} // namespace

TEST_F(CrashReportTest, AccessViolationWritesTheReportAndStartsTheReporter)
{
    const ProbeResult result = RunProbe("segv");
    EXPECT_EQ(result.exitCode, 255);
    const std::string& report = result.report;
    ASSERT_NE(report, "<no BOM>");
    EXPECT_EQ(report.rfind("foundation_tests caused an Access Violation (signal 11", 0), 0u) << report.substr(0, 200);
    for (const char* expected : {"\nin module foundation_tests at 0x", "Exception handler called in signal handler.\n",
                                 "Error occurred at ", " processor(s), type ", "% memory in use.\n",
                                 "Read from location 0000000000000000 caused an access violation.\n",
                                 "\nBytes at instruction pointer:\n", "\nModules:\nModule 1\n", "\nBacktrace:\n#0 0x",
                                 "\n\nStack:\n0x", "\n===== [end of "}) {
        EXPECT_NE(report.find(expected), std::string::npos) << expected;
    }
    EXPECT_EQ(report.find('\r'), std::string::npos); // plain line feeds
    EXPECT_NE(result.reporterSummary.find("Folvane 6.3.0.495: crash report\n"), std::string::npos)
        << result.reporterSummary;
    EXPECT_NE(result.reporterSummary.find("attached: " + (m_folder / "config/Folvane/ERRORLOG.TXT")),
              std::string::npos);
    EXPECT_NE(result.reporterSummary.find("attached: " + (m_folder / "config/Folvane/Folvane.log")),
              std::string::npos);
}

TEST_F(CrashReportTest, SignalsWithoutANameAreAnUnknownExceptionType)
{
    const ProbeResult result = RunProbe("sigsys");
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.report.rfind("foundation_tests caused an Unknown exception type (signal 31", 0), 0u)
        << result.report.substr(0, 200);
    EXPECT_EQ(result.report.find("caused an access violation"), std::string::npos);
}

TEST_F(CrashReportTest, StackOverflowIsReportedFromTheAlternateStack)
{
    const ProbeResult result = RunProbe("overflow");
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.report.rfind("foundation_tests caused a Stack Overflow (signal 11", 0), 0u)
        << result.report.substr(0, 200);
    EXPECT_NE(result.report.find("\n===== [end of "), std::string::npos);
    EXPECT_FALSE(result.reporterSummary.empty());
}

TEST_F(CrashReportTest, StackOverflowOnAProtectedWorkerThreadIsReported)
{
    const ProbeResult result = RunProbe("worker-overflow");
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.report.rfind("foundation_tests caused a Stack Overflow (signal 11", 0), 0u)
        << result.report.substr(0, 200);
    EXPECT_FALSE(result.reporterSummary.empty());
}

TEST_F(CrashReportTest, UncaughtExceptionIsReportedWithItsMessage)
{
    const ProbeResult result = RunProbe("terminate");
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.report.rfind("foundation_tests caused an Unhandled C++ Exception", 0), 0u)
        << result.report.substr(0, 200);
    EXPECT_NE(result.report.find("Exception handler called in terminate handler.\n"), std::string::npos);
    EXPECT_NE(result.report.find("Exception message: probe failure\n"), std::string::npos);
    EXPECT_FALSE(result.reporterSummary.empty());
}

TEST_F(CrashReportTest, StartUpDiagnosticsOpenTheProgramLog)
{
    const ProbeResult result = RunProbe("diagnostics", false);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.report, "<no BOM>"); // no crash, no report
    EXPECT_TRUE(result.reporterSummary.empty());
    const std::string log = ReadUtf16File(m_folder / "config/Folvane/Folvane.log");
    std::vector<std::string> expected = {" --------- Log Started - ", " - Application: Folvane 6.3.0.495\r\n",
                                         " - Product Version: 6.3.0.495\r\n", " - --- OS Version Info ---\r\n",
                                         " - --- Memory info ---\r\n", " - BuildWithLineInfo\r\n",
                                         " - probe diagnostics\r\n", " - End Application: Folvane 6.3.0.495 - "};
    size_t at = 0;
    for (const std::string& line : expected) {
        size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " in\n" << log;
        at = found == std::string::npos ? at : found;
    }
}
