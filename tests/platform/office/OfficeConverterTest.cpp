/*
 * Runs documents through the PDF conversion and inspects the result from outside, with pdftotext
 * for the text and pdfinfo for the links. Source documents are first made by LibreOffice from flat
 * fixtures, so those tests need a working installation. The failure tests use a broken file and a
 * shell script in place of the office program, and check the kind of error, the output path and
 * the processes left behind.
 */
#include "platform/office/OfficeConverter.h"

#include "platform/office/OfficeError.h"
#include "tests/platform/office/OfficeTestSupport.h"
#include "tests/platform/olestorage/RunProgram.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::string ReadText(const std::string& path)
{
    // A file that cannot be opened gives an empty string, so a missing output shows up as a failed
    // comparison.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A stand-in for LibreOffice that leaves a helper behind and never finishes, as a hung
// launcher does. The helper's process id goes to `pidFile`.
std::string WriteHangingOffice(const ScopedTempFolder& folder, const std::string& pidFile)
{
    const std::string script = folder / "soffice";
    // The first sleep is the helper, and $! is its process id; the second keeps the script itself
    // alive. The temporary stream closes at the end of the statement, so the script is complete
    // before it is run.
    std::ofstream(script) << "#!/bin/sh\nsleep 300 &\necho $! > '" << pidFile << "'\nsleep 300\n";
    ::chmod(script.c_str(), 0755);
    return script;
}

} // namespace

TEST(OfficeConverter, WordDocumentKeepsTextAndLinks)
{
    ScopedTempFolder folder;
    const std::string docx = MakeOfficeDocument(folder, "links.fodt", "docx");
    ASSERT_FALSE(docx.empty());
    const std::string pdf = folder / "out.pdf";
    office::ConvertToPdf(docx, pdf);
    EXPECT_EQ(ReadText(pdf).substr(0, 4), "%PDF");
    // The dash sends the text to standard output, where RunProgram collects it.
    auto text = testsupport::RunProgram({"pdftotext", pdf, "-"});
    EXPECT_NE(text.output.find("Folvane office check"), std::string::npos);
    EXPECT_NE(text.output.find("the project page"), std::string::npos);
    auto urls = testsupport::RunProgram({"pdfinfo", "-url", pdf});
    EXPECT_NE(urls.output.find("https://example.org/folvane"), std::string::npos) << urls.output;
}

TEST(OfficeConverter, WorkbookPrintsEverySheetWithLinks)
{
    ScopedTempFolder folder;
    const std::string xlsx = MakeOfficeDocument(folder, "two-sheets.fods", "xlsx");
    ASSERT_FALSE(xlsx.empty());
    // A name that would be an option or a URL to LibreOffice stays a file name.
    const std::string odd = folder / "-macro:a b.xlsx";
    std::filesystem::copy_file(xlsx, odd);
    const std::string pdf = folder / "sheets.pdf";
    office::ConvertToPdf(odd, pdf);
    auto text = testsupport::RunProgram({"pdftotext", pdf, "-"});
    // Both sheets are checked because a conversion of the active sheet alone would still give a
    // valid PDF.
    EXPECT_NE(text.output.find("Alpha sheet"), std::string::npos);
    EXPECT_NE(text.output.find("Beta sheet"), std::string::npos);
    auto urls = testsupport::RunProgram({"pdfinfo", "-url", pdf});
    EXPECT_NE(urls.output.find("https://example.org/sheet"), std::string::npos) << urls.output;
}

TEST(OfficeConverter, UnreadableDocumentFailsAndKeepsOldOutput)
{
    ScopedTempFolder folder;
    const std::string broken = folder / "broken.xlsx";
    // The first four bytes are the signature of a ZIP file, so the file starts like a real
    // workbook and fails on its content.
    std::ofstream(broken, std::ios::binary) << "PK\x03\x04 this is not a workbook";
    const std::string pdf = folder / "broken.pdf";
    // An earlier output at the target path must survive a failed conversion.
    std::ofstream(pdf) << "old";
    try {
        office::ConvertToPdf(broken, pdf);
        FAIL() << "converted a broken workbook";
    } catch (const office::OfficeError& error) {
        EXPECT_EQ(error.Kind(), office::OfficeErrorKind::LoadFailed);
        EXPECT_NE(std::string(error.what()).find("broken.xlsx"), std::string::npos);
    }
    EXPECT_EQ(ReadText(pdf), "old");
    EXPECT_THROW(office::ConvertToPdf(folder / "missing.docx", pdf), office::OfficeError);
}

TEST(OfficeConverter, HangingOfficeIsEndedWithItsWholeGroup)
{
    ScopedTempFolder folder;
    const std::string pidFile = folder / "helper.pid";
    // Must be set before the conversions below, so that they start the script instead of
    // LibreOffice.
    ScopedEnvironment fake("FOLVANE_SOFFICE", WriteHangingOffice(folder, pidFile));
    const std::string doc = folder / "a.docx";
    // The content does not matter, since the script never opens the document.
    std::ofstream(doc) << "x";

    auto start = std::chrono::steady_clock::now();
    try {
        office::ConvertToPdf(doc, folder / "a.pdf", {500ms, nullptr});
        FAIL() << "a hanging office finished";
    } catch (const office::OfficeError& error) {
        EXPECT_EQ(error.Kind(), office::OfficeErrorKind::TimedOut);
    }
    // Far below the 300 seconds the script sleeps, so passing means it was ended and not waited
    // for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // The script writes this file right after starting the helper, well within the 500 ms; an
    // empty file would make stoi throw.
    int helper = std::stoi(ReadText(pidFile));
    // The helper left behind was killed too (it may linger as a zombie of init briefly).
    for (int i = 0; i < 100 && ::kill(helper, 0) == 0; ++i) {
        // Signal 0 also succeeds for a zombie, so the state has to be read from /proc. The line
        // starts with the id, the name in brackets and the state; "(sleep)" has no space, so three
        // reads reach the state. The loop gives up after 100 rounds of 20 ms, about 2 seconds.
        std::ifstream status("/proc/" + std::to_string(helper) + "/stat");
        std::string pid, comm, state;
        status >> pid >> comm >> state;
        if (state == "Z" || !status)
            break;
        std::this_thread::sleep_for(20ms);
    }
    std::ifstream status("/proc/" + std::to_string(helper) + "/stat");
    std::string pid, comm, state;
    status >> pid >> comm >> state;
    // Either the entry is gone, so the reads failed, or the process is dead and waits to be
    // reaped.
    EXPECT_TRUE(!status || state == "Z") << state;

    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop = true;
    });
    try {
        // With a limit of 60 seconds, the flag set after 200 ms is what must end this run, and the
        // error has to say so.
        office::ConvertToPdf(doc, folder / "a.pdf", {60s, &stop});
        FAIL() << "a stopped conversion finished";
    } catch (const office::OfficeError& error) {
        EXPECT_EQ(error.Kind(), office::OfficeErrorKind::Stopped);
    }
    stopper.join();
    // Neither the timed-out nor the stopped run may leave an output file.
    EXPECT_FALSE(std::filesystem::exists(folder / "a.pdf"));
}
