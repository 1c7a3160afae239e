/*
 * Crashes a child process on purpose and checks what the crash handler leaves behind. A test
 * passes a probe name to RunProbe, RunCrashProbe picks the fault by that name in the child, and
 * the test then examines the exit code, the report and the reporter's summary. The names in the
 * tests must match those compared in RunCrashProbe, because an unknown name crashes nothing; the
 * start-up test relies on that. The tests of the system name and of ModuleVersionInfo need no
 * child and call the functions directly.
 */
#include "foundation/CrashReportWriter.h"

#include "foundation/Log.h"
#include "foundation/ModuleVersionInfo.h"
#include "foundation/OrderedWork.h"
#include "tests/support/CrashProbe.h"

#include <csignal>
#include <algorithm>
#include <filesystem>
#include <stdexcept>

using crash_probe::Recurse;

namespace {

// Reads address 0 for real; the undefined-behaviour checker would stop the program first.
__attribute__((no_sanitize_undefined)) int ReadNull()
{
    // Pointing at a volatile int obliges the compiler to perform the read, although nothing else
    // depends on it.
    volatile int* nowhere = nullptr;
    return *nowhere;
}

void Throw()
{
    throw std::runtime_error("probe failure");
}

// An exception that meets a noexcept boundary ends in std::terminate.
void ThrowThroughNoexcept() noexcept
{
    // The pointer itself is volatile, so the compiler cannot know that it leads to Throw and has
    // to make a real call.
    void (*volatile thrower)() = Throw;
    thrower();
}

// Returns without doing anything. If it did receive the fault, the failing read would simply be
// run again and no report would be written.
void IgnoreSignal(int) {}

// The probe crashes on purpose, so it exists only in the child a crash-report test starts.
void RunCrashProbe(const std::string& probe)
{
    // The name "diagnostics" matches no branch below, so this line is all that probe does, and its
    // test looks for it in the log.
    Log("probe %s", probe.c_str());
    if (probe == "segv") {
        // Handing the value to exit makes use of the read, and ends the child even if the read
        // should return.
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
            // An alternate signal stack belongs to one thread, so the worker has to make this call
            // itself, and before it recurses: once its normal stack is full, a handler has no room
            // there.
            CrashReportWriter::ProtectThread();
            std::exit(Recurse(0));
        });
        worker.join();
    }
    if (probe == "pool-overflow") {
        // Only i == 3 overflows; the other items return their own number. Unlike the worker above,
        // the work function does not call ProtectThread, so a report depends on the pool having
        // protected its threads.
        ordered_work::RunOrdered<int>(4, 2, [](int, int i) { return i == 3 ? Recurse(0) : i; }, [](int, int) { return true; });
    }
    if (probe == "replaced-handler") {
        // Code loaded later tries to take the fault over, both ways; the report still comes.
        struct sigaction ignore {};
        ignore.sa_handler = IgnoreSignal;
        ::sigaction(SIGSEGV, &ignore, nullptr);
        // The second way: with the default action in force, the fault would end the child without
        // a report.
        std::signal(SIGSEGV, SIG_DFL);
        std::exit(ReadNull());
    }
    if (probe == "terminate") {
        ThrowThroughNoexcept();
    }
}

// The constant exists for its initialiser, which registers the probe while static data is set up,
// before main runs any test.
const bool kCrashProbeRegistered = crash_probe::Register(RunCrashProbe);

using CrashReportTest = crash_probe::Fixture;
using ProbeResult = crash_probe::Result;

} // namespace

TEST_F(CrashReportTest, AccessViolationWritesTheReportAndStartsTheReporter)
{
    const ProbeResult result = RunProbe("segv");
    EXPECT_EQ(result.exitCode, 255);
    const std::string& report = result.report;
    // "<no BOM>" is what the report reads as when none was written. Stopping here avoids a long
    // list of failed searches.
    ASSERT_NE(report, "<no BOM>");
    // rfind with position 0 can only match at the very start, so this is a prefix test that does
    // not scan the rest of the report.
    EXPECT_EQ(report.rfind("foundation_tests caused an Access Violation (signal 11", 0), 0u) << report.substr(0, 200);
    // Each piece is searched from the beginning, so the loop proves that the pieces are present
    // but not that they come in this order.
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
    // The line about the address read belongs to memory faults and must not appear for other
    // signals.
    EXPECT_EQ(result.report.find("caused an access violation"), std::string::npos);
}

TEST_F(CrashReportTest, StackOverflowIsReportedFromTheAlternateStack)
{
    const ProbeResult result = RunProbe("overflow");
    EXPECT_EQ(result.exitCode, 255);
    // An overflow arrives as signal 11, just like the null read, so the handler has to tell the
    // two apart and name this one differently.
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

TEST_F(CrashReportTest, StackOverflowOnAWorkerOfTheOrderedWorkPoolIsReported)
{
    ExpectWorkerOverflowReported("pool-overflow", "foundation_tests");
}

TEST_F(CrashReportTest, HandlersCannotBeReplacedOnceInstalled)
{
    const ProbeResult result = RunProbe("replaced-handler");
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.report.rfind("foundation_tests caused an Access Violation (signal 11", 0), 0u)
        << result.report.substr(0, 200);
}

// The text of the report's module entry whose path ends with `file` (from "Module n" to the
// blank line after it); empty when there is none.
std::string ModuleEntry(const std::string& report, const std::string& file)
{
    // The slash before and the line feed after make the whole file name match: "libc.so.6" does
    // not find a path ending in "libc.so.6.1". From there the search goes back to the nearest
    // "Module " heading.
    const size_t path = report.find("/" + file + "\n");
    const size_t start = path == std::string::npos ? path : report.rfind("Module ", path);
    if (start == std::string::npos) {
        return {};
    }
    // If no blank line follows, find gives npos and the length becomes huge, which substr cuts
    // down to the end of the report.
    return report.substr(start, report.find("\n\n", path) - start);
}

bool AllHex(std::string_view text)
{
    // Empty text counts as false, so a missing id cannot pass. Upper-case digits are refused too.
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST_F(CrashReportTest, ModuleLinesCarryBuildIdFileAndVersion)
{
    const ProbeResult result = RunProbe("segv");
    // The test program itself: this product's module, with its build id and file facts.
    const std::string program = ModuleEntry(result.report, "foundation_tests");
    ASSERT_EQ(program.rfind("Module 1\n/", 0), 0u) << result.report.substr(0, 2000);
    const size_t id = program.find("\nBuild ID:   ");
    ASSERT_NE(id, std::string::npos) << program;
    // 13 is the length of the label just found, including its line feed and three blanks. The 40
    // characters after it are the digits of a 20-byte id; a shorter id would bring a line feed
    // into the range and fail.
    EXPECT_TRUE(AllHex(std::string_view(program).substr(id + 13, 40))) << program;
    EXPECT_NE(program.find("\nImage Base: 0x"), std::string::npos);
    // The child runs the same program file as this test, so the expected size can be taken from
    // this process's own path.
    EXPECT_NE(program.find("\nFile Size:  " + std::to_string(std::filesystem::file_size(os::GetProgramPath()))),
              std::string::npos)
        << program;
    EXPECT_NE(program.find("  File Time:  "), std::string::npos) << program;
    EXPECT_NE(program.find("\nVersion Information:\n   Company:    Brenvik\n   Product:    Folvane\n"
                           "   FileDesc:   Folvane PDF converter\n   FileVer:    6.3.0.495\n   ProdVer:    6.3.0.495"),
              std::string::npos)
        << program;
    // Each module once, however many pieces its code is mapped in.
    EXPECT_EQ(result.report.find("/libc.so.6\n", result.report.find("/libc.so.6\n") + 1), std::string::npos);
    // The C library: described by the package that installed it.
    if (std::filesystem::exists("/var/lib/dpkg/status")) {
        const std::string libc = ModuleEntry(result.report, "libc.so.6");
        EXPECT_NE(libc.find("\n   Product:    libc6\n"), std::string::npos) << libc;
        // Only the leading "2." is compared, so the check holds across updates of the installed
        // package.
        EXPECT_NE(libc.find("\n   FileVer:    2."), std::string::npos) << libc;
    }
    std::string name, version, servicePack;
    // Asked for in this process and compared with what the child wrote, so the test holds on
    // whatever system it runs.
    GetSystemVersionName(name, version, servicePack);
    EXPECT_NE(result.report.find("Operating system:  " + name + " (" + version + ").\nService Pack:  " + servicePack +
                                 ".\n"),
              std::string::npos);
}

TEST(SystemVersionName, NamesTheSystemAndTheKernelNumbers)
{
    std::string name, version, servicePack;
    GetSystemVersionName(name, version, servicePack);
    EXPECT_FALSE(name.empty());
    // Two dots and nothing but digits means exactly the numeric part: a kernel release with a
    // suffix such as "-generic" has to come back without it.
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
}

TEST(ModuleVersionInfo, DescribesThisProductsModulesAndPackagedOnes)
{
    const ModuleVersionInfo own("/opt/folvane/bin/folvane", "/opt/folvane/bin");
    EXPECT_TRUE(own.HasVersionInfo());
    EXPECT_STREQ(own.GetProductName(), "Folvane");
    // Index 3 is the last of the four parts of 6.3.0.495.
    EXPECT_EQ(own.GetFileVersion()[3], 495);
    const ModuleVersionInfo unknown("/nowhere/libnothing.so", "/opt/folvane/bin");
    EXPECT_FALSE(unknown.HasVersionInfo());
    // Without version information the name has to be an empty string, not a null pointer, which
    // EXPECT_STREQ would tell apart.
    EXPECT_STREQ(unknown.GetCompanyName(), "");
    if (std::filesystem::exists("/var/lib/dpkg/info/coreutils.list")) {
        const ModuleVersionInfo packaged("/usr/bin/ls");
        EXPECT_TRUE(packaged.HasVersionInfo());
        EXPECT_STREQ(packaged.GetProductName(), "coreutils");
        // The installed version differs between systems, so only a non-zero first part is asked
        // for.
        EXPECT_GT(packaged.GetFileVersion()[0], 0);
    }
}

TEST_F(CrashReportTest, UncaughtExceptionIsReportedWithItsMessage)
{
    const ProbeResult result = RunProbe("terminate");
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.report.rfind("foundation_tests caused an Unhandled C++ Exception", 0), 0u)
        << result.report.substr(0, 200);
    EXPECT_NE(result.report.find("Exception handler called in terminate handler.\n"), std::string::npos);
    // The text comes from the runtime_error in Throw, so the handler must still be able to reach
    // the exception after it met the noexcept boundary.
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
    // The log ends its lines with a carriage return and line feed, whereas the crash report uses
    // plain line feeds.
    std::vector<std::string> expected = {" --------- Log Started - ", " - Application: Folvane 6.3.0.495\r\n",
                                         " - Product Version: 6.3.0.495\r\n", " - --- OS Version Info ---\r\n",
                                         " - --- Memory info ---\r\n", " - BuildWithLineInfo\r\n",
                                         " - probe diagnostics\r\n", " - End Application: Folvane 6.3.0.495 - "};
    size_t at = 0;
    for (const std::string& line : expected) {
        size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " in\n" << log;
        // Each search starts at the last line found, so the lines must come in this order. A
        // missing line leaves the position alone, and the remaining ones are still checked.
        at = found == std::string::npos ? at : found;
    }
}
