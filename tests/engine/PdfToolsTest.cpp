// The eight PDF tools through the developer tool (and the task itself for Stop), checked
// with qpdf, pdfinfo and pdftotext.

#include "PdfToolsTestSupport.h"

#include "engine/PDFDocument.h"
#include "engine/PasswordCallbackClass.h"
#include "engine/PasswordMemory.h"
#include "engine/PdfToolsTask.h"
#include "foundation/Log.h"
#include "engine/Receiver.h"
#include "engine/StopFlag.h"
#include "platform/pdfl/PdflSession.h"
#include "foundation/TextConversions.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace pdftools_testing;
namespace fs = std::filesystem;

// Gives each test its own folder holding two inputs, six.pdf with six pages and three.pdf with
// three. Most tests run the tool as a child process through RunTool and then judge the written
// files with outside programs, so the tool's own reading code never vouches for its writing code.
// The tests that need Stop or the password prompt start a task thread in this process instead.
// Outputs tells what a run left behind, and PagesShown turns extracted text into page numbers that
// can be compared.
class PdfToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_six = m_folder / "six.pdf";
        m_three = m_folder / "three.pdf";
        WriteFile(m_six, MultiPagePdf(6));
        WriteFile(m_three, MultiPagePdf(3));
    }

    // The arguments come in by value, so the caller's list stays as it was when the program path
    // goes in front. XDG_CONFIG_HOME points into the test folder, which keeps the settings of the
    // user who runs the tests out of the result.
    RunResult RunTool(std::vector<std::string> args)
    {
        args.insert(args.begin(), pdftools_testing::ToolPath());
        return RunProgram(args, {{"XDG_CONFIG_HOME", m_folder / "config"}});
    }

    // Every file of the folder but the inputs.
    std::set<std::string> Outputs()
    {
        std::set<std::string> names;
        // Only regular files directly in the folder count. Subfolders and what they hold are not
        // seen, so tests that write into a subfolder have to look there themselves.
        for (const auto& entry : fs::directory_iterator(m_folder.Path()))
            if (entry.is_regular_file() && entry.path() != fs::path(m_six) && entry.path() != fs::path(m_three))
                names.insert(entry.path().filename().string());
        return names;
    }

    // "Page n" lines of the text, in order.
    static std::vector<int> PagesShown(const std::string& text)
    {
        std::vector<int> pages;
        // The match may stand anywhere in the text, not just at a line start, and stoi reads the
        // digits after the five characters of "Page ". "Page 2\nPage 3" gives {2, 3}. Text without
        // a number after "Page " makes stoi throw, which fails the test.
        for (size_t at = text.find("Page "); at != std::string::npos; at = text.find("Page ", at + 1))
            pages.push_back(std::stoi(text.substr(at + 5)));
        return pages;
    }

    ScopedTempFolder m_folder;
    std::string m_six, m_three;
};

TEST_F(PdfToolsTest, ExtractRemoveAndInsertKeepThePagesInOrderWithTheirBoxes)
{
    struct Case {
        std::vector<std::string> args;
        // Page numbers expected in the output's text, in output order.
        std::vector<int> pages;
    };
    const std::string out = m_folder / "out.pdf";
    // A page list is a set: "5-6, 1-2" still gives 1, 2, 5, 6 in document order. A range past the
    // end is cut, so "4-15" of six pages gives 4 to 6, and an insert position past the end, 99,
    // appends. For insert, --pages selects from the inserted file: pages 2 and 3 of three.pdf
    // after page 2 give 1, 2, 2, 3, 3, 4, 5, 6.
    const std::vector<Case> cases{
        {{"extract", "--pages", "5-6, 1-2", "-o", out, m_six}, {1, 2, 5, 6}},
        {{"extract", "--pages", "4-15", "-o", out, m_six}, {4, 5, 6}},
        {{"remove", "--pages", "2, 4-6", "-o", out, m_six}, {1, 3}},
        {{"remove", "--pages", "9", "-o", out, m_six}, {1, 2, 3, 4, 5, 6}},  // selects nothing, removes nothing
        {{"insert", "--from", m_three, "--at-start", "-o", out, m_six}, {1, 2, 3, 1, 2, 3, 4, 5, 6}},
        {{"insert", "--from", m_three, "--after", "2", "--pages", "2-3", "-o", out, m_six}, {1, 2, 2, 3, 3, 4, 5, 6}},
        {{"insert", "--from", m_three, "--after", "99", "-o", out, m_six}, {1, 2, 3, 4, 5, 6, 1, 2, 3}},
        {{"insert", "--from", m_six, "--at-end", "-o", out, m_three}, {1, 2, 3, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        // The cases share one output path. Without this, a run that wrote nothing could pass on
        // the file of the case before.
        fs::remove(out);
        const RunResult run = RunTool(c.args);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(QpdfCheck(out));
        EXPECT_EQ(PagesShown(Text(out)), c.pages);
        // Counted apart from the text, because a surplus page without text would not show up in
        // PagesShown.
        EXPECT_EQ(PageCount(out), static_cast<int>(c.pages.size()));
    }
    // The media box of a copied page is the source page's crop box.
    fs::remove(out);
    ASSERT_EQ(RunTool({"extract", "--pages", "3", "-o", out, m_six}).status, 0);
    // Has to hold before index 0 is read below. The lists are zero-based, so entry 2 of the source
    // belongs to page 3.
    ASSERT_EQ(MediaBoxes(out).size(), 1u);
    EXPECT_EQ(MediaBoxes(out)[0], MediaBoxes(m_six)[2]);
}

TEST_F(PdfToolsTest, SplitWritesOneFileForEachPartNamedByItsPages)
{
    const fs::path outdir = m_folder.Path() / "parts";
    fs::create_directory(outdir);
    struct Case {
        std::vector<std::string> mode;
        std::vector<std::string> files;
    };
    // Four pages per file leave a shorter last part, 1-4 and 5-6. Odd and even write one file per
    // page with a single number in the name. Each list has to be in sorted order, since the names
    // found are sorted before the comparison.
    const std::vector<Case> cases{
        {{"--every", "4"}, {"six_page[1-4].pdf", "six_page[5-6].pdf"}},
        {{"--odd"}, {"six_page[1].pdf", "six_page[3].pdf", "six_page[5].pdf"}},
        {{"--even"}, {"six_page[2].pdf", "six_page[4].pdf", "six_page[6].pdf"}},
    };
    for (const Case& c : cases) {
        // Files of the previous mode would otherwise be counted for this one.
        fs::remove_all(outdir);
        fs::create_directory(outdir);
        std::vector<std::string> args{"split"};
        args.insert(args.end(), c.mode.begin(), c.mode.end());
        args.insert(args.end(), {"--outdir", outdir.string(), m_six});
        const RunResult run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.out;
        std::vector<std::string> written;
        for (const auto& entry : fs::directory_iterator(outdir)) {
            written.push_back(entry.path().filename().string());
            EXPECT_TRUE(QpdfCheck(entry.path().string()));
        }
        // A directory iterator returns entries in no set order.
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.files);
    }
    // Relies on --even being the last case, whose files are still in the folder.
    EXPECT_EQ(PageCount((outdir / "six_page[6].pdf").string()), 1);
    EXPECT_EQ(PagesShown(Text((outdir / "six_page[6].pdf").string())), std::vector<int>{6});

    // Page ranges are written next to the source, whatever the destination.
    const RunResult run = RunTool({"split", "--ranges", "1-3, 5", "--outdir", outdir.string(), m_six});
    ASSERT_EQ(run.status, 0) << run.out;
    // Parts made from ranges are named with a space and the range, without "_page[...]", and a
    // single page is written as a range too: "5" becomes "5-5".
    EXPECT_EQ(PageCount(m_folder / "six 1-3.pdf"), 3);
    EXPECT_EQ(PagesShown(Text(m_folder / "six 5-5.pdf")), std::vector<int>{5});
}

TEST_F(PdfToolsTest, MergeKeepsEveryInputsBookmarksAndThreads)
{
    const std::string out = m_folder / "merged.pdf";
    // A suffix such as ":2-3" limits an input to those pages, and an input without one is taken
    // whole. Two pages of the first file and three of the second make five.
    const RunResult run = RunTool({"merge", "-o", out, m_six + ":2-3", m_three});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(QpdfCheck(out));
    EXPECT_EQ(PagesShown(Text(out)), (std::vector<int>{2, 3, 1, 2, 3}));
    // The bookmarks of the merged pages, each leading to its page.
    EXPECT_EQ(OutlineCount(out), 5);
    // The position counts from 1 within the merged file. Position 5 is page 3 of three.pdf, so
    // finding it shows that the destination was moved to the page's new place and does not keep
    // its old number.
    const RunResult json = RunProgram({"qpdf", "--json", "--json-key=outlines", out});
    EXPECT_NE(json.out.find("\"destpageposfrom1\": 5"), std::string::npos);
    EXPECT_NE(json.out.find("Mark 3"), std::string::npos);
    // One thread per input, beads on the merged pages only.
    const RunResult beads = RunProgram({"qpdf", "--qdf", "--object-streams=disable", out, m_folder / "qdf.pdf"});
    // The QDF form without object streams writes the dictionaries as plain text, which is what
    // makes the search for bead objects below possible.
    ASSERT_EQ(beads.status, 0) << beads.out;
    std::ifstream in(m_folder / "qdf.pdf", std::ios::binary);
    const std::string qdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t count = 0;
    for (size_t at = qdf.find("/Type /Bead"); at != std::string::npos; at = qdf.find("/Type /Bead", at + 1))
        ++count;
    // Two beads for the pages taken from six.pdf and three for those of three.pdf. A bead kept for
    // a page that was not merged would raise the number.
    EXPECT_EQ(count, 5u);
}

TEST_F(PdfToolsTest, EncryptionShowsRevisionMethodAndPermissions)
{
    struct Case {
        std::vector<std::string> args;
        // The revision is a whole fragment of qpdf's JSON, while method and bits are bare values
        // that the checks below wrap in their keys.
        std::string revision, method, bits;
        // Lines that qpdf --show-encryption has to print, each searched for on its own, so their
        // order does not matter.
        std::vector<std::string> shown;
    };
    // Levels 1, 2 and 3 stand for 40-bit RC4, 128-bit RC4 and 128-bit AES, with revisions 2, 3 and
    // 4. The rows with --deny also name a permission that was not denied, so a tool that simply
    // forbids everything fails as well.
    const std::vector<Case> cases{
        {{"encrypt", "--level", "1", "--user-password", "u1"}, "\"R\": 2", "RC4", "40", {"print high resolution: allowed"}},
        {{"encrypt", "--level", "2", "--user-password", "u1"}, "\"R\": 3", "RC4", "128", {"modify anything: allowed"}},
        {{"encrypt", "--level", "3", "--user-password", "u1"}, "\"R\": 4", "AESv2", "128",
         {"extract for any purpose: allowed"}},
        {{"passwords", "--level", "3", "--user-password", "u1", "--owner-password", "o1", "--deny", "print,copy"},
         "\"R\": 4",
         "AESv2",
         "128",
         {"print low resolution: not allowed", "extract for any purpose: not allowed", "modify forms: allowed"}},
        {{"passwords", "--level", "2", "--user-password", "u1", "--owner-password", "o1", "--deny",
          "modify,comment,fill,assemble"},
         "\"R\": 3",
         "RC4",
         "128",
         {"print high resolution: allowed", "modify document assembly: not allowed", "modify forms: not allowed",
          "modify annotations: not allowed", "modify other: not allowed", "extract for any purpose: allowed"}},
    };
    const std::string out = m_folder / "secret.pdf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2] + " " + c.args.back());
        fs::remove(out);
        // The case is const, so the output and input are added to a copy.
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out, m_six});
        const RunResult run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(QpdfCheck(out, "u1"));
        const RunResult json = RunProgram({"qpdf", "--json", "--json-key=encrypt", "--password=u1", out});
        EXPECT_NE(json.out.find(c.revision), std::string::npos) << json.out;
        EXPECT_NE(json.out.find("\"method\": \"" + c.method + "\""), std::string::npos) << json.out;
        // The comma ends the number, so that "40" cannot match the start of a longer value.
        EXPECT_NE(json.out.find("\"bits\": " + c.bits + ","), std::string::npos) << json.out;
        const RunResult shown = RunProgram({"qpdf", "--show-encryption", "--password=u1", out});
        for (const std::string& line : c.shown)
            EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
        // The user password has to open the file and leave all six pages readable, even where
        // copying is denied in a later row.
        EXPECT_EQ(PagesShown(Text(out, "u1")).size(), 6u);
        EXPECT_TRUE(Text(out).empty());  // no password, no text
    }
    // Permissions alone: the file opens without a password.
    fs::remove(out);
    // With an owner password alone the text can be read without giving any password, yet qpdf must
    // still list the denied permission.
    ASSERT_EQ(RunTool({"permissions", "--owner-password", "o1", "--deny", "copy", "-o", out, m_six}).status, 0);
    EXPECT_EQ(PagesShown(Text(out)).size(), 6u);
    EXPECT_NE(RunProgram({"qpdf", "--show-encryption", out}).out.find("extract for any purpose: not allowed"),
              std::string::npos);
}

TEST_F(PdfToolsTest, BadInputFailsWithoutLeavingAnOutput)
{
    const std::string out = m_folder / "out.pdf";
    const std::string damaged = m_folder / "damaged.pdf";
    // The catalog points to a page tree object that does not exist, and the cross-reference
    // section holds a word in place of a table, so neither the table nor a search for objects
    // leads to a page.
    WriteFile(damaged, "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 7 0 R >>\nendobj\nxref\nbroken\n%%EOF\n");
    const std::string encrypted = m_folder / "enc.pdf";
    ASSERT_EQ(RunTool({"encrypt", "--user-password", "right", "-o", encrypted, m_three}).status, 0);
    fs::create_directory(m_folder / "locked");
    // Without the write bit the folder can be listed and entered, but no file can be created in
    // it.
    fs::permissions(m_folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Root is not held back by permission bits, so the write into the locked folder would succeed
    // and the case is left out.
    const bool root = ::geteuid() == 0;

    struct Case {
        std::string what;
        std::vector<std::string> args;
        // Path that must not exist after the run. It is empty where the output is also an input,
        // because that file has to stay.
        std::string target;
    };
    // The range 12-15 lies wholly past page 6 and selects nothing, which is an error for extract,
    // unlike the range 4-15 that is merely cut. Removing pages 1-6 would leave a document without
    // pages and fails too.
    const std::vector<Case> cases{
        {"wrong password", {"extract", "--pages", "1", "--password", "wrong", "-o", out, encrypted}, out},
        {"no password", {"extract", "--pages", "1", "-o", out, encrypted}, out},
        {"damaged", {"extract", "--pages", "1", "-o", out, damaged}, out},
        {"missing", {"extract", "--pages", "1", "-o", out, m_folder / "none.pdf"}, out},
        {"pages beyond the end", {"extract", "--pages", "12-15", "-o", out, m_six}, out},
        {"remove every page", {"remove", "--pages", "1-6", "-o", out, m_six}, out},
        {"output is the input", {"remove", "--pages", "1", "-o", m_six, m_six}, ""},
        {"output is a merged input", {"merge", "-o", m_three, m_six, m_three}, ""},
        {"no such folder", {"extract", "--pages", "1", "-o", m_folder / "no/out.pdf", m_six}, m_folder / "no/out.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(out);
        const RunResult run = RunTool(c.args);
        // Status 1 means that the job was understood and failed. Wrong usage gives 2, as checked
        // at the end of the test.
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("Failed."), std::string::npos) << run.out;
        if (!c.target.empty()) {
            EXPECT_FALSE(fs::exists(c.target));
        }
        // Comparing the whole set also catches temporary files left under other names. The two
        // files listed were made by this test before the loop.
        EXPECT_EQ(Outputs(), (std::set<std::string>{"damaged.pdf", "enc.pdf"})) << c.what;
    }
    if (!root) {
        const RunResult run = RunTool({"extract", "--pages", "1", "-o", m_folder / "locked/out.pdf", m_six});
        EXPECT_EQ(run.status, 1);
        // Outputs does not look into subfolders, so this one is checked directly.
        EXPECT_TRUE(fs::is_empty(m_folder / "locked"));
    }
    fs::permissions(m_folder / "locked", fs::perms::owner_all);
    // A full disk: the file size limit makes the write fail part way (the ignored
    // SIGXFSZ is inherited, so the write returns an error instead of ending the process).
    {
        const auto old = std::signal(SIGXFSZ, SIG_IGN);
        // prlimit has to be the program that starts the tool, so RunTool cannot be used here. The
        // limit is 1000 bytes per file, far too little for the fifteen pages of this merge.
        const RunResult full = RunProgram({"prlimit", "--fsize=1000", pdftools_testing::ToolPath(), "merge", "-o",
                                           out, m_six, m_three, m_six});
        // Put back at once, since the disposition belongs to the whole test process and would be
        // passed on to programs started later.
        std::signal(SIGXFSZ, old);
        EXPECT_EQ(full.status, 1) << full.out;
        EXPECT_NE(full.out.find("Failed."), std::string::npos) << full.out;
        EXPECT_EQ(Outputs(), (std::set<std::string>{"damaged.pdf", "enc.pdf"}));
    }
    // The inputs are untouched.
    EXPECT_EQ(PageCount(m_six), 6);
    EXPECT_EQ(PageCount(m_three), 3);
    // Usage errors are told apart.
    EXPECT_EQ(RunTool({"extract", "--pages", "x", "-o", out, m_six}).status, 2);
    EXPECT_EQ(RunTool({"split", "--odd", "--even", m_six}).status, 2);
}

TEST_F(PdfToolsTest, PasswordsOpenEncryptedInputsAndAreNeverLogged)
{
    const std::string encrypted = m_folder / "enc.pdf";
    ASSERT_EQ(RunTool({"encrypt", "--user-password", "Sesame-4711", "-o", encrypted, m_three}).status, 0);
    const std::string out = m_folder / "out.pdf";
    // One password is given for the whole merge. It opens the encrypted input, and the plain input
    // beside it must still be accepted.
    const RunResult run = RunTool({"merge", "--password", "Sesame-4711", "-o", out, encrypted, m_six + ":1"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(PagesShown(Text(out)), (std::vector<int>{1, 2, 3, 1}));
    EXPECT_EQ(run.out.find("Sesame"), std::string::npos);
    // The file to insert from is opened with the same password.
    const std::string inserted = m_folder / "inserted.pdf";
    const RunResult insert =
        RunTool({"insert", "--from", encrypted, "--password", "Sesame-4711", "--after", "1", "-o", inserted, m_six});
    ASSERT_EQ(insert.status, 0) << insert.out;
    // All three pages of the encrypted file follow page 1, and then the rest of six.pdf goes on
    // with page 2.
    EXPECT_EQ(PagesShown(Text(inserted)), (std::vector<int>{1, 1, 2, 3, 2, 3, 4, 5, 6}));

    // The same job in this process with the log open, once with a wrong password.
    const std::string logPath = m_folder / "tools.log";
    ASSERT_TRUE(OpenLog(Utf8ToUtf16(logPath)));
    // Both answers begin with the same word, so one search of the log covers the right password
    // and the wrong one.
    for (const char16_t* answer : {u"Sesame-4711", u"Sesame-0000"}) {
        std::u16string given = answer;
        // The prompt keeps its own copy of the answer and returns it at once, so no user is
        // needed.
        SetPasswordPrompt([given](std::u16string_view) { return std::optional<std::u16string>(given); });
        PdfToolsRequest request;
        request.tool = PdfTool::Extract;
        request.pagesText = u"1";
        request.sourcePath = Utf8ToUtf16(encrypted);
        request.outputPath = Utf8ToUtf16(m_folder / "again.pdf");
        // Password questions reach the receiver as a Sender. The cast picks them out and
        // AskPassword runs the prompt set above; 1 is returned only when it succeeds, and any
        // other message gets 0.
        struct Answering : Receiver {
            int Receive(int, Sender* sender) override
            {
                auto* question = dynamic_cast<PasswordCallbackClass*>(sender);
                return question && question->AskPassword() ? 1 : 0;
            }
        } receiver;
        // The task holds a plain pointer to the receiver, which lives in this loop round. Joining
        // here makes the thread end before the receiver does.
        StartPdfToolsThread(std::make_unique<PdfToolsTask>(&receiver, request)).join();
        // The second round has to depend on its own answer. A password remembered from the first
        // round would open the file and hide the wrong one.
        ForgetPasswords();
    }
    // The prompt is shared by the whole process, so it is taken away before other tests run.
    SetPasswordPrompt(nullptr);
    // The log is closed before it is read, so that the search below sees all of it.
    CloseLog();
    // Both rounds write to the same path, so the page saved with the right password must still be
    // there after the round with the wrong one.
    EXPECT_EQ(PageCount(m_folder / "again.pdf"), 1);
    std::ifstream in(logPath, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty log would pass the searches below without proving anything.
    EXPECT_NE(data.size(), 0u);
    // The word as UTF-16 in little-endian order: each letter is followed by a zero byte, which
    // makes 12 bytes for 6 letters. The log is searched for this form and for the plain one.
    std::string wide;
    for (char c : std::string("Sesame"))
        wide += std::string(1, c) + '\0';
    EXPECT_EQ(data.find("Sesame"), std::string::npos);
    EXPECT_EQ(data.find(wide), std::string::npos);
}

// Presses Stop when the job reports the given page.
class StoppingReceiver : public Receiver {
public:
    explicit StoppingReceiver(int stopAt) : m_stopAt(stopAt) {}
    // Answers 0 to every question, which suits the tests using this class, as none of their inputs
    // has a password.
    int Receive(int, Sender*) override { return 0; }
    void SetProgress(int page, int, bool) override
    {
        // A comparison with >= still stops the job if the exact number is never reported. A
        // threshold above the page count never raises the flag.
        if (page >= m_stopAt)
            GetStopFlag() = true;
    }
    // Copies the results while the task is at hand. The test has given the task's ownership to the
    // thread and keeps no pointer to it.
    void OnPdfToolsDone(PdfToolsTask* task) override
    {
        done = true;
        success = task->IsSuccess();
        resultList = task->GetResultList();
    }
    bool done = false;
    // Starts as true so that the stopped jobs have to set it to false themselves.
    bool success = true;
    // Paths of the written files, each followed by a '|'.
    std::u16string resultList;

private:
    int m_stopAt;
};

TEST_F(PdfToolsTest, StopInTheMiddleLeavesNothingBehind)
{
    std::vector<PdfToolsRequest> requests;
    PdfToolsRequest extract;
    extract.tool = PdfTool::Extract;
    extract.pagesText = u"1-6";
    requests.push_back(extract);
    PdfToolsRequest split;
    split.tool = PdfTool::Split;
    // Mode 1 with one page per file gives six parts, named with a range such as
    // "six_page[1-1].pdf".
    split.splitMode = 1;
    split.pagesPerFile = 1;
    requests.push_back(split);
    PdfToolsRequest merge;
    merge.tool = PdfTool::Merge;
    merge.mergeInputs = {{Utf8ToUtf16(m_six), u"", true}, {Utf8ToUtf16(m_three), u"", true}};
    requests.push_back(merge);
    PdfToolsRequest encrypt;
    encrypt.tool = PdfTool::Encrypt;
    encrypt.requireOpenPassword = true;
    encrypt.openPassword = u"x";
    requests.push_back(encrypt);
    for (PdfToolsRequest& request : requests) {
        SCOPED_TRACE(static_cast<int>(request.tool));
        request.sourcePath = Utf8ToUtf16(m_six);
        request.outputPath = Utf8ToUtf16(m_folder / "out.pdf");
        // Merge is stopped at progress 1 and the others at 3. For the split this means that the
        // part for page 3 is still finished and the one for page 4 is not written.
        StoppingReceiver receiver(request.tool == PdfTool::Merge ? 1 : 3);
        // The flag is shared by the process. It is cleared before the job so that an old Stop does
        // not end it early, and after the job so that this Stop does not reach the next one.
        GetStopFlag() = false;
        StartPdfToolsThread(std::make_unique<PdfToolsTask>(&receiver, request)).join();
        GetStopFlag() = false;
        EXPECT_TRUE(receiver.done);
        EXPECT_FALSE(receiver.success);
        // The other tools write a single file, so a stopped run has nothing whole to keep and must
        // leave no trace.
        if (request.tool != PdfTool::Split) {
            EXPECT_TRUE(Outputs().empty());
            continue;
        }
        // A stopped split keeps the files it finished, each whole, and lists them.
        const std::set<std::string> kept{"six_page[1-1].pdf", "six_page[2-2].pdf", "six_page[3-3].pdf"};
        EXPECT_EQ(Outputs(), kept);
        std::set<std::string> listed;
        const std::u16string& list = receiver.resultList;
        // Takes each piece that ends at a bar: "a|b|" gives "a" from 0 to 1 and "b" from 2 to 3.
        // Text after the last bar would not be counted.
        for (size_t start = 0, bar = list.find(u'|'); bar != std::u16string::npos; start = bar + 1, bar = list.find(u'|', start))
            listed.insert(fs::path(Utf16ToUtf8(list.substr(start, bar - start))).filename().string());
        EXPECT_EQ(listed, kept);
        for (const std::string& name : kept) {
            EXPECT_TRUE(QpdfCheck(m_folder / name)) << name;
            EXPECT_EQ(PageCount(m_folder / name), 1) << name;
            // The requests after the split expect an empty folder.
            fs::remove(m_folder / name);
        }
    }
}

// What a tool does with a selection of no page, a one-page file's even pages and an input
// that opens without pages: nothing removed, a clear error, the input named.
TEST_F(PdfToolsTest, EmptySelectionsOnePageFilesAndPagelessInputs)
{
    const std::string one = m_folder / "one.pdf";
    WriteFile(one, MultiPagePdf(1));
    const std::string pageless = m_folder / "pageless.pdf";
    // Copied under a name of its own because the error message has to name the input.
    fs::copy_file(fs::path(FOLVANE_SOURCE_DIR) / "tests/fixtures/engine/no-pages.pdf", pageless);
    const std::string out = m_folder / "out.pdf";
    const std::string parts = m_folder / "parts";
    fs::create_directory(parts);
    struct Case {
        std::string what;
        std::vector<std::string> args;
        int status;
        std::string message;           // in the output on failure
        std::set<std::string> written;  // files of the parts folder, or out.pdf
    };
    // A one-page file has no even page, which is an error, while its odd pages give one file. The
    // pageless input is tried in both positions, since the first input of a merge could be treated
    // differently from the following ones.
    const std::vector<Case> cases{
        {"even pages of one page", {"split", "--even", "--outdir", parts, one}, 1, "only one page", {}},
        {"odd pages of one page", {"split", "--odd", "--outdir", parts, one}, 0, "", {"one_page[1].pdf"}},
        {"a pageless input", {"merge", "-o", out, m_six, pageless}, 1, "pageless.pdf has no page", {}},
        {"a pageless input first", {"merge", "-o", out, pageless, m_three}, 1, "pageless.pdf has no page", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(out);
        fs::remove_all(parts);
        fs::create_directory(parts);
        const RunResult run = RunTool(c.args);
        EXPECT_EQ(run.status, c.status) << run.out;
        if (c.status != 0) {
            EXPECT_NE(run.out.find("Failed."), std::string::npos) << run.out;
            EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        }
        std::set<std::string> written;
        for (const auto& entry : fs::directory_iterator(parts)) {
            written.insert(entry.path().filename().string());
            EXPECT_TRUE(QpdfCheck(entry.path().string()));
        }
        EXPECT_EQ(written, c.written);
        // Holds for all cases: the splits write to the parts folder, and both merges must fail
        // without an output.
        EXPECT_FALSE(fs::exists(out));
    }

    // An empty page list removes nothing: every page is saved.
    PdfToolsRequest remove;
    remove.tool = PdfTool::RemovePages;
    remove.pagesText = u"";
    remove.sourcePath = Utf8ToUtf16(m_six);
    remove.outputPath = Utf8ToUtf16(out);
    // Page 1000 is never reached in a six-page file, so the receiver only records the result here
    // and does not stop the job.
    StoppingReceiver receiver(1000);
    GetStopFlag() = false;
    StartPdfToolsThread(std::make_unique<PdfToolsTask>(&receiver, remove)).join();
    EXPECT_TRUE(receiver.success);
    EXPECT_TRUE(QpdfCheck(out));
    EXPECT_EQ(PagesShown(Text(out)), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(PdfToolsTest, SinglePageCopiesFilterTheirContent)
{
    // A page with a filled path, horizontal text and text turned by 90 degrees.
    const std::string page = m_folder / "mixed.pdf";
    {
        std::string pdf = MultiPagePdf(1);
        // Has to match the content stream written by MultiPagePdf character for character, or find
        // returns npos and replace throws.
        const std::string old = "BT /F1 24 Tf 20 150 Td (Page 1) Tj ET";
        // A filled square of 50 by 50, then "Flat" on a level baseline. The matrix 0 1 -1 0 turns
        // "Turned" by 90 degrees counterclockwise and places it at 150, 20.
        const std::string mixed = "0 0 1 rg 10 10 50 50 re f BT /F1 12 Tf 20 150 Td (Flat) Tj ET "
                                  "BT /F1 12 Tf 0 1 -1 0 150 20 Tm (Turned) Tj ET";
        pdf.replace(pdf.find(old), old.size(), mixed);
        // The stream's length has to follow its new content. The 8 is the length of "/Length ", so
        // with the 37 bytes of the old content 10 characters are replaced.
        pdf.replace(pdf.find("/Length " + std::to_string(old.size())), 8 + std::to_string(old.size()).size(),
                    "/Length " + std::to_string(mixed.size()));
        WriteFile(page, pdf);
    }
    // Declared before the document so that it is destroyed after it.
    pdfl::PdflSession session;
    PDFDocument document;
    ASSERT_TRUE(document.Open(Utf8ToUtf16(page)));
    struct Case {
        // The first four flags are the arguments for the copy; flat and turned below tell which of
        // the two words must survive.
        bool paths, images, text, rotated;
        bool flat, turned;
    };
    // The text flag keeps both words, even with the rotated flag off. The rotated flag without the
    // text flag keeps only the turned word, and with both off no text is left.
    for (const Case& c : std::vector<Case>{{true, true, true, false, true, true},
                                           {true, true, false, false, false, false},
                                           {false, true, false, true, false, true},
                                           {false, false, true, false, true, true}}) {
        SCOPED_TRACE(std::to_string(c.paths) + std::to_string(c.text) + std::to_string(c.rotated));
        // Pages count from 0 here, unlike in the tool's page lists.
        pdfl::PDDoc copy = document.CreateSinglePageDoc(0, c.paths, c.images, c.text, c.rotated);
        ASSERT_TRUE(copy);
        const std::string out = m_folder / "copy.pdf";
        ASSERT_TRUE(document.SaveAndClose(copy, Utf8ToUtf16(out), 0x21, 50));
        EXPECT_TRUE(QpdfCheck(out));
        const std::string text = Text(out);
        EXPECT_EQ(text.find("Flat") != std::string::npos, c.flat) << text;
        EXPECT_EQ(text.find("Turned") != std::string::npos, c.turned) << text;
        const RunResult raw = RunProgram({"qpdf", "--qdf", "--object-streams=disable", out, m_folder / "qdf.pdf"});
        ASSERT_EQ(raw.status, 0) << raw.out;
        std::ifstream in(m_folder / "qdf.pdf", std::ios::binary);
        const std::string qdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The rectangle operator may be followed by a line end or by the fill operator on the same
        // line, depending on how the content was written, so both forms are accepted.
        EXPECT_EQ(qdf.find(" re\n") != std::string::npos || qdf.find(" re f") != std::string::npos, c.paths);
        fs::remove(out);
    }
}

TEST_F(PdfToolsTest, EveryCorpusFileGoesThroughExtractAndMerge)
{
    const fs::path corpus = CorpusDir();
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "no developer corpus";
    // Keyed by file name without its folder. A file not listed here is opened without a password.
    const std::map<std::string, std::string> passwords{{"rc4-40.pdf", "asdfzxcv"}, {"rc4-128.pdf", "test"},
                                                       {"aes128.pdf", "sup"},     {"aes256.pdf", "password"},
                                                       {"aes256-user-owner.pdf", "reader"}};
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".pdf")
            continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string password = passwords.count(name) ? passwords.at(name) : std::string();
        const int pages = PageCount(entry.path().string(), password);
        const std::string out = m_folder / "out.pdf";
        fs::remove(out);
        // The range is cut at the last page, so it selects the whole file whatever its length.
        std::vector<std::string> args{"extract", "--pages", "1-9999", "-o", out, entry.path().string()};
        // Goes in right after the command name, which has to stay first.
        if (!password.empty())
            args.insert(args.begin() + 1, {"--password", password});
        const RunResult run = RunTool(args);
        if (pages <= 0) {
            // Files poppler cannot read either; only a clean failure is asked for.
            EXPECT_TRUE(run.status == 0 || run.status == 1) << run.out;
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.out;
        // Page content is copied as it stands: the one file whose content streams are
        // broken keeps them (qpdf warns about them in the source too).
        if (name != "content-errors.pdf") {
            EXPECT_TRUE(QpdfCheck(out)) << name;
        }
        EXPECT_EQ(PageCount(out), pages);
        // Each page's crop box becomes the copy's media box; the rotation stays.
        EXPECT_EQ(PageValues(out, "MediaBox:"), PageValues(entry.path().string(), "CropBox:", password));
        EXPECT_EQ(PageValues(out, "rot:"), PageValues(entry.path().string(), "rot:", password));
        // Counts only files that were compared in full, as unreadable ones have left the loop
        // before.
        ++files;
    }
    // Keeps the test from passing on a corpus folder that is nearly empty.
    EXPECT_GE(files, 40);

    // Merging a book with bookmarks and an encrypted one keeps the book's bookmarks.
    const std::string out = m_folder / "merged.pdf";
    const std::string book = (corpus / "prose/groff-gs.pdf").string();
    const RunResult run = RunTool({"merge", "--password", "sup", "-o", out, book, (corpus / "encrypted/aes128.pdf").string()});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(QpdfCheck(out));
    // The encrypted file adds one page and no bookmark, so the page count grows by one while the
    // outline count must equal the book's.
    EXPECT_EQ(PageCount(out), PageCount(book) + 1);
    EXPECT_EQ(OutlineCount(out), OutlineCount(book));
}

} // namespace

namespace {

// Words of a text, in order.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, which would otherwise never be stored.
    for (char c : text + " ") {
        // isspace is undefined for negative values, and the bytes of UTF-8 text beyond ASCII are
        // negative where char is signed.
        if (std::isspace(static_cast<unsigned char>(c))) {
            // A run of several spaces must not produce empty words.
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// A page copy without paths goes through the content layer: its text, written again from
// the elements, must read as the page's own. The copy carries no annotations, so pages
// whose text lives in form fields are not among these.
TEST(PdfToolsCorpusTest, PageCopiesWithoutPathsKeepTheTextOfRealFiles)
{
    const fs::path corpus = pdftools_testing::CorpusDir();
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "no developer corpus";
    ScopedTempFolder folder;
    pdfl::PdflSession session;
    for (const char* name : {"prose/groff-gs.pdf", "prose/cairo-doc.pdf", "prose/word2010.pdf", "prose/latex-2col.pdf",
                             "fonts/std14-reportlab.pdf", "scripts/he-excel.pdf", "tables/warn-excel.pdf",
                             "fonts/allkinds.pdf", "scripts/ja-xetex.pdf", "prose/distiller-scotus.pdf"}) {
        SCOPED_TRACE(name);
        PDFDocument document;
        ASSERT_TRUE(document.Open(Utf8ToUtf16((corpus / name).string())));
        const std::string page = folder / "page.pdf";
        // Page 1 is cut out by qpdf, so that the expected text comes from a file this program did
        // not write and holds that page only.
        ASSERT_EQ(RunProgram({"qpdf", "--empty", "--pages", (corpus / name).string(), "1", "--", page}).status, 0);
        pdfl::PDDoc copy = document.CreateSinglePageDoc(0, false, true, true, false);
        ASSERT_TRUE(copy);
        const std::string out = folder / "copy.pdf";
        ASSERT_TRUE(document.SaveAndClose(copy, Utf8ToUtf16(out), 0x21, 50)) << document.GetToolError();
        EXPECT_TRUE(QpdfCheck(out));
        const std::vector<std::string> expected = Words(Text(page));
        const std::vector<std::string> got = Words(Text(out));
        size_t same = 0;
        // Words are compared by position, so one lost or added word shifts all that follow and
        // lowers the score sharply. The shorter list sets the end, and missing words count as
        // wrong because the score is measured against the expected length.
        for (size_t i = 0; i < std::min(expected.size(), got.size()); ++i)
            same += expected[i] == got[i];
        // At least 95 percent, in whole numbers: of 200 expected words, 190 must match.
        EXPECT_GE(same * 100, expected.size() * 95) << same << " of " << expected.size();
    }
}

} // namespace

namespace {

// Image lines of pdfimages -list for page 1.
int ImageCount(const std::string& pdf)
{
    const RunResult r = RunProgram({"pdfimages", "-list", "-f", "1", "-l", "1", pdf});
    int lines = 0;
    for (char c : r.out)
        lines += c == '\n';
    // The list starts with two heading lines, so 5 lines mean 3 images. A failed run gives -1,
    // which callers can tell from a page without images.
    return r.status == 0 ? std::max(0, lines - 2) : -1;
}

// Every corpus page 1 written again through the content writer (text left out, so nothing
// is copied as it stands): a valid file that poppler draws without a complaint, with the
// page's images.
TEST(PdfToolsCorpusTest, FirstPagesWrittenThroughTheContentWriterStayValid)
{
    const fs::path corpus = pdftools_testing::CorpusDir();
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "no developer corpus";
    ScopedTempFolder folder;
    pdfl::PdflSession session;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        // Open gets no password in this test, so the encrypted folder is left out, as is the file
        // with broken content streams.
        if (entry.path().extension() != ".pdf" || entry.path().parent_path().filename() == "encrypted" ||
            name == "content-errors.pdf")
            continue;
        SCOPED_TRACE(name);
        PDFDocument document;
        // A file that does not open is passed over and not counted, so the minimum at the end
        // limits how many may drop out.
        if (!document.Open(Utf8ToUtf16(entry.path().string())))
            continue;
        pdfl::PDDoc copy = document.CreateSinglePageDoc(0, true, true, false, false);
        ASSERT_TRUE(copy) << document.GetToolError();
        const std::string out = folder / "copy.pdf";
        ASSERT_TRUE(document.SaveAndClose(copy, Utf8ToUtf16(out), 0x21, 50)) << document.GetToolError();
        EXPECT_TRUE(QpdfCheck(out));
        // poppler says of the copy what it says of the page itself (a JPX stream it reads
        // with a warning stays the same stream).
        const RunResult drawn = RunProgram({"pdftoppm", "-r", "20", "-gray", out, folder / "drawn"});
        // Drawn with the same resolution and colour settings as the copy, but limited to page 1
        // because the source may have more. The printed messages are compared, not the pictures.
        const RunResult original =
            RunProgram({"pdftoppm", "-r", "20", "-gray", "-f", "1", "-l", "1", entry.path().string(), folder / "drawn"});
        EXPECT_EQ(drawn.status, 0);
        if (original.status == 0) {
            EXPECT_EQ(drawn.out, original.out);
        }
        // Every image of the page is drawn by the copy (pdfimages leaves out some of a
        // few producers' images in the original, never in the copy).
        const int images = ImageCount(entry.path().string());
        // A negative count means that pdfimages failed on the source, which leaves nothing to
        // compare with.
        if (images >= 0) {
            EXPECT_GE(ImageCount(out), images);
        }
        ++files;
    }
    EXPECT_GE(files, 35);
}

} // namespace
