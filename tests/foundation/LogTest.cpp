/*
 * Exercises the program log from opening to closing, and the message boxes and error reports built
 * on it. The tests write through the log's free functions, read the UTF-16 file back as UTF-8 and
 * compare its lines after the banner. The log, its switches and the reporter path are shared by
 * the whole process, so the fixture resets them around each of its tests. Sending a report closes
 * the log before the reporter starts, and a reporter that cannot start gets the log reopened.
 */
#include "foundation/Log.h"

#include "platform/os/SpecialFolders.h"
#include "platform/ui/MessageBox.h"
#include "tests/foundation/LogTestSupport.h"
#include "tests/support/ScopedTempFolder.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnableLogElapsedTime(false);
        SetReporterPath(u"");
    }
    void TearDown() override
    {
        // Runs before m_folder is destroyed, so the log file is closed by the time its folder goes
        // away.
        CloseLog();
        EnableLogElapsedTime(false);
        SetReporterPath(u"");
    }

    std::u16string LogPath() const { return Utf8ToUtf16(m_folder / "Folvane.log"); }
    std::string Text() const { return ReadUtf16File(m_folder / "Folvane.log"); }

    ScopedTempFolder m_folder;
};

// Lines of the text without the banner line.
std::vector<std::string> BodyLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = text.find("\r\n");
    // start sits on the CRLF that ends the previous line, so the next line begins two characters
    // on. For "B\r\nx\r\n" start is 1, end is 4 and "x" is taken; then 4 + 2 equals the size and
    // the loop stops. A last line without CRLF makes end npos, which takes the rest of the text
    // and ends the loop.
    while (start != std::string::npos && start + 2 < text.size()) {
        size_t end = text.find("\r\n", start + 2);
        lines.push_back(text.substr(start + 2, end - start - 2));
        start = end;
    }
    return lines;
}

} // namespace

TEST_F(LogTest, WritesUtf16WithBannerAndCrLfLines)
{
    ASSERT_TRUE(OpenLog(LogPath()));
    Log("value %d of %s", 3, "Grüße");
    const std::string text = Text();
    ASSERT_NE(text, "<no BOM>");
    // rfind with position 0 tests for a prefix. This prefix is 25 characters long, which is why
    // the time stamp is cut out from index 25.
    EXPECT_EQ(text.rfind(" --------- Log Started - ", 0), 0u) << text;
    EXPECT_EQ(BodyLines(text), (std::vector<std::string> {"value 3 of Grüße"}));
    // Banner time "dd.mm.yyyy HH:MM:SS".
    const std::string stamp = text.substr(25, 19);
    EXPECT_EQ(stamp[2], '.');
    EXPECT_EQ(stamp[5], '.');
    EXPECT_EQ(stamp[13], ':');
    CloseLog();
    EXPECT_NE(Text().find(" --------- Log Stopped - "), std::string::npos);
}

TEST_F(LogTest, WritesNothingWithoutAnOpenLog)
{
    Log("before open");
    EXPECT_FALSE(IsLogOpen());
    // The parent folder does not exist and must not be created by the attempt. After the failure
    // Log stays harmless and there is no path to copy.
    EXPECT_FALSE(OpenLog(Utf8ToUtf16(m_folder / "missing/folder/log.txt")));
    Log("after failed open");
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing"));
    EXPECT_FALSE(CopyLogFilePath());
}

TEST_F(LogTest, PrefixesElapsedTimeWhenSwitchedOn)
{
    ASSERT_TRUE(OpenLog(LogPath()));
    EnableLogElapsedTime(true);
    Log("timed");
    const std::vector<std::string> lines = BodyLines(Text());
    ASSERT_EQ(lines.size(), 1u);
    // "00:00:00.000'123 - timed"
    ASSERT_EQ(lines[0].size(), 16u + 3 + 5) << lines[0];
    // The digits depend on the machine's speed, so only the length and the fixed punctuation are
    // compared.
    EXPECT_EQ(lines[0].substr(8, 1), ".");
    EXPECT_EQ(lines[0].substr(12, 1), "'");
    EXPECT_EQ(lines[0].substr(16), " - timed");
}

TEST_F(LogTest, FormatsElapsedTime)
{
    const uint64_t frequency = GetLogCounterFrequency();
    // One hour, two minutes and 3.004005 seconds in microseconds, times the counter ticks per
    // microsecond. The result is exact when the frequency is a whole multiple of one million.
    const uint64_t difference = (3600ull * 1'000'000 + 2 * 60'000'000ull + 3'004'005ull) * (frequency / 1'000'000);
    char buffer[64];
    EXPECT_EQ(FormatElapsedTime(buffer, difference), 16u);
    EXPECT_STREQ(buffer, "01:02:03.004'005");
    // Refused with 0 although the 16 characters would fit in 25, so a caller has to bring more
    // room than the text itself takes.
    EXPECT_EQ(FormatElapsedTime(std::span(buffer, 25), difference), 0u);
    // 120 hours: more hour digits, and no overflow of the arithmetic.
    EXPECT_EQ(FormatElapsedTime(buffer, 120ull * 3600 * frequency), 17u);
    EXPECT_STREQ(buffer, "120:00:00.000'000");
}

TEST_F(LogTest, CutsOverlongLinesButEndsThemProperly)
{
    ASSERT_TRUE(OpenLog(LogPath()));
    const std::string huge(20000, 'x');
    Log("%s", huge.c_str());
    // Each "é" is two bytes in UTF-8 but one UTF-16 unit. Read back as UTF-8, the 10,239
    // characters that are kept take 20,478 bytes.
    std::string accents;
    for (int i = 0; i < 20000; ++i) {
        accents += "é";
    }
    Log("%s", accents.c_str());
    Log("next");
    const std::vector<std::string> lines = BodyLines(Text());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 10239u);
    // Cut at 10,239 characters, not bytes, and never inside a character.
    EXPECT_EQ(lines[1].size(), 2u * 10239);
    // These bytes are U+FFFD, the replacement character, which a conversion would typically leave
    // where a cut had split a character.
    EXPECT_EQ(lines[1].find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(lines[2], "next");
}

TEST_F(LogTest, LinesFromManyThreadsNeverInterleave)
{
    ASSERT_TRUE(OpenLog(LogPath()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) {
                Log("thread %d line %d %s", t, i, "payload payload payload");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Read only after all threads are joined: 8 threads with 100 lines each give 800. A line
    // broken up by another thread would change the count or lose its 23-character ending.
    const std::vector<std::string> lines = BodyLines(Text());
    ASSERT_EQ(lines.size(), 800u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.substr(line.size() - 23), "payload payload payload") << line;
    }
}

TEST_F(LogTest, KeepsTheLastMessageUnlessSwitchedOff)
{
    ASSERT_TRUE(OpenLog(LogPath()));
    Log("first");
    // Switches off only the keeping of the last message; "second" still goes to the file and is
    // one of the four lines counted below.
    EnableLogLastMessage(false);
    Log("second");
    EnableLogLastMessage(true);
    EXPECT_EQ(GetLastLogMessage(), "first");
    {
        ScopedLogTimer timer("Application: %s", "Test");
    }
    EXPECT_EQ(GetLastLogMessage(), "Application: Test"); // the timer's end line is not kept
    const std::vector<std::string> lines = BodyLines(Text());
    ASSERT_EQ(lines.size(), 4u);
    // The prefix stops after the tens digit of the seconds, so any run of less than ten seconds
    // matches.
    EXPECT_EQ(lines[3].rfind("End Application: Test - 00:00:0", 0), 0u) << lines[3];
}

TEST_F(LogTest, MessageBoxesAreLoggedAndOfferReportsOnlyWithAReporter)
{
    ASSERT_TRUE(OpenLog(LogPath()));
    ui::ScopedMessageBoxAnswers answers({ui::IDOK, ui::IDNO});
    EXPECT_EQ(LogMessageBox("Disk %s is full", "/out"), ui::IDOK);
    // Setting a path is enough to get the question added; whether the program exists does not
    // matter until a report is sent. The log keeps the message without the question.
    SetReporterPath(Utf8ToUtf16(m_folder / "no-such-reporter"));
    EXPECT_EQ(LogMessageBox("Failed"), ui::IDNO);
    const auto requests = answers.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, u"Disk /out is full");
    EXPECT_EQ(requests[0].type, unsigned(ui::MB_OK));
    EXPECT_EQ(requests[1].text, u"Failed\nDo you want to send an error report?");
    EXPECT_EQ(requests[1].type, unsigned(ui::MB_YESNO | ui::MB_ICONSTOP));
    EXPECT_EQ(BodyLines(Text()), (std::vector<std::string> {"MessageBox: Disk /out is full", "MessageBox: Failed"}));
    EXPECT_TRUE(IsLogOpen()); // No does not send a report
}

TEST_F(LogTest, SendingAReportClosesTheLogAndStartsTheReporter)
{
    const std::string reporter = m_folder / "reporter.sh";
    const std::string arguments = m_folder / "arguments.txt";
    std::ofstream(reporter) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"" << arguments << ".part\"\nmv \"" << arguments
                            << ".part\" \"" << arguments << "\"\n";
    ::chmod(reporter.c_str(), 0700);
    ASSERT_TRUE(OpenLog(LogPath()));
    SetReporterPath(Utf8ToUtf16(reporter));
    SetReportApplicationName(u"Folvane 6.3.0.495");
    AddReportAttachment(u"/tmp/extra.txt");
    ui::ScopedMessageBoxAnswers answers({ui::IDYES});
    EXPECT_EQ(LogMessageBox("Broken"), ui::IDYES);
    EXPECT_FALSE(IsLogOpen());
    // Taken after the log was closed; the same bytes after another Log call prove that nothing
    // more is written.
    const std::string closed = ReadBytes(m_folder / "Folvane.log");
    Log("after the report");
    EXPECT_EQ(ReadBytes(m_folder / "Folvane.log"), closed);
    EXPECT_NE(ReadUtf16File(m_folder / "Folvane.log").find("--- Memory info ---"), std::string::npos);

    // The script runs as a separate process and may still be busy when LogMessageBox returns, so
    // it gets about five seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(arguments); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadBytes(arguments), "Folvane 6.3.0.495|/s|" + (m_folder / "Folvane.log") + "|/tmp/extra.txt|");
}

TEST_F(LogTest, AReporterThatCannotStartReopensTheLog)
{
    ASSERT_TRUE(OpenLog(LogPath()));
    SetReporterPath(Utf8ToUtf16(m_folder / "no-such-reporter"));
    // True although nothing could be started; the result is false further down, where no reporter
    // path is set.
    EXPECT_TRUE(SendProblemReport());
    EXPECT_TRUE(IsLogOpen());
    Log("still logging");
    EXPECT_NE(Text().find("still logging"), std::string::npos);
    SetReporterPath(u"");
    EXPECT_FALSE(SendProblemReport());
}

TEST_F(LogTest, SystemInformationBlocksAreLogged)
{
    ASSERT_TRUE(OpenLog(LogPath()));
    LogSystemInfo();
    const std::string text = Text();
    for (const char* heading : {"--- OS Version Info ---", "\tOperating system: ", "--- Processor info ---",
                                "\tNumber of processors: ", "--- Display info ---", "--- Memory info ---",
                                "\tTotal Physical Memory: "}) {
        // The values differ between machines, so only the headings and labels are looked for.
        EXPECT_NE(text.find(heading), std::string::npos) << heading;
    }
}

TEST(LogErrorText, NamesKnownAndUnknownErrors)
{
    EXPECT_EQ(GetSystemErrorText(2), u"No such file or directory");
    // The code is shown as eight hex digits, and the number in brackets is its low 16 bits: 0x2345
    // is 9029.
    EXPECT_EQ(GetSystemErrorText(0x12345), u"Unknown error: 00012345 (9029)");
}

TEST_F(LogTest, DefaultPathFollowsTheProgram)
{
    ASSERT_TRUE(OpenLog());
    const std::optional<std::u16string> path = CopyLogFilePath();
    CloseLog();
    ASSERT_TRUE(path);
    const std::string expected = os::GetProgramPath() + "_log.txt";
    EXPECT_EQ(Utf16ToUtf8(*path), expected);
    // This log lies beside the program and not in m_folder, so the test has to delete it itself.
    std::filesystem::remove(expected);
}
