#pragma once
// Crash-report tests: a probe runs in a child copy of the test program (FOLVANE_CRASH_PROBE
// names what it does), faults on purpose, and the test reads what the crash report left:
// the exit status, ERRORLOG.TXT and the summary the reporter Halvesk wrote.

#include "foundation/CrashReportWriter.h"
#include "foundation/ProgramDiagnostics.h"
#include "platform/os/Process.h"
#include "platform/os/SpecialFolders.h"
#include "tests/foundation/LogTestSupport.h"
#include "tests/support/ScopedTempFolder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace crash_probe {

inline const char* ProbeKind()
{
    return std::getenv("FOLVANE_CRASH_PROBE");
}

// Recurses until the stack runs out (depth never comes back to -1).
inline int Recurse(int depth)
{
    if (depth == -1) {
        return 0;
    }
    volatile char frame[512];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    return Recurse(depth + 1) + frame[0];
}

struct Result {
    std::optional<int> exitCode;
    std::string report;          // ERRORLOG.TXT as UTF-8
    std::string reporterSummary; // report.txt the reporter wrote, empty when it did not run
};

class Fixture : public ::testing::Test {
protected:
    ScopedTempFolder m_folder;
    ScopedEnvironment m_config {"XDG_CONFIG_HOME", m_folder / "config"};
    ScopedEnvironment m_state {"XDG_STATE_HOME", m_folder / "state"};

    Result RunProbe(const char* kind, bool expectReporter = true)
    {
        using namespace std::chrono_literals;
        ScopedEnvironment probe("FOLVANE_CRASH_PROBE", kind);
        // The child's own crash handling must not be taken over by the sanitizer's.
        ScopedEnvironment asan("ASAN_OPTIONS", "detect_leaks=0:allow_user_segv_handler=1");
        const std::string arguments[] = {"--gtest_filter=CrashProbe.Run"};
        os::ChildProcess child = os::SpawnProcess(os::GetProgramPath(), arguments);
        Result result;
        result.exitCode = child.Wait(120s);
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

    // The report of a stack overflow on a worker: exit status 255, the report, the reporter.
    void ExpectWorkerOverflowReported(const char* kind, const std::string& program)
    {
        const Result result = RunProbe(kind);
        EXPECT_EQ(result.exitCode, 255);
        EXPECT_EQ(result.report.rfind(program + " caused a Stack Overflow (signal 11", 0), 0u)
            << result.report.substr(0, 200);
        EXPECT_NE(result.report.find("\n===== [end of "), std::string::npos);
        EXPECT_FALSE(result.reporterSummary.empty());
    }
};

// Registers the probe test CrashProbe.Run, in the child only: it starts the program's
// diagnostics (crash report included) and runs `body` with the probe's kind.
inline bool Register(void (*body)(const std::string& kind))
{
    if (ProbeKind() == nullptr) {
        return false;
    }
    static void (*probeBody)(const std::string&) = body;
    class ProbeTest : public ::testing::Test {
    public:
        void TestBody() override
        {
            const auto timer = StartProgramDiagnostics();
            CrashReportWriter::SetReporterPath(u"" FOLVANE_BIN_DIR "/Halvesk");
            probeBody(ProbeKind());
        }
    };
    ::testing::RegisterTest("CrashProbe", "Run", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new ProbeTest; });
    return true;
}

} // namespace crash_probe
