// Office documents printed to PDF through LibreOffice get the PDF settings profile like
// every other PDF of the printer: its information, its open password and permissions,
// and the document's hyperlinks as link annotations. Checked with qpdf and poppler.

#include "creator/PrintPdfSettings.h"
#include "creator/PrintPdfTaskList.h"
#include "engine/StopFlag.h"
#include "foundation/TextConversions.h"
#include "platform/office/OfficeConverter.h"
#include "platform/ui/MessageBox.h"
#include "tests/creator/CreatorTestSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The documents here are copied into the test folder before printing, so a run does not write
// beside the originals.
const std::filesystem::path kFixtures = std::filesystem::path(FOLVANE_SOURCE_DIR) / "tests" / "fixtures" / "creator";

bool HaveReaders()
{
    return office::FindOfficeProgram() && folvane::testing::HaveProgram("qpdf") &&
           folvane::testing::HaveProgram("pdfinfo");
}

// A profile that asks for an open password and forbids printing. The tests store it with
// Exchange(true) first, because the task list gets no settings passed in and takes them from the
// store.
PrintPdfSettings ProtectingProfile()
{
    PrintPdfSettings profile;
    profile.m_description.Title = u"Quarterly figures";
    profile.m_security.EncryptLevel = 1;
    profile.m_security.ReqPasswd1 = 1;
    profile.m_security.Passwd1 = "open sesame";
    profile.m_security.Printing = 0;
    return profile;
}

TEST(OfficeProfileTest, OfficeDocumentsGetTheProfilesInformationSecurityAndLinks)
{
    if (!HaveReaders())
        FOLVANE_SKIP_UNLESS_REQUIRED("LibreOffice, qpdf or pdfinfo is missing");
    CreatorTestEnvironment env;
    // The flag is shared by the whole process, so a stop left over from an earlier test could
    // otherwise end this run.
    GetStopFlag() = false;
    ui::ScopedMessageBoxAnswers answers;
    PrintPdfSettings profile = ProtectingProfile();
    ASSERT_TRUE(profile.Exchange(true));
    // Makes sure the password really reached the store; without it the checks on the PDFs below
    // would fail for a reason hard to see.
    ASSERT_FALSE(profile.m_passwordsNotStored);
    // links.odt is copied under another name because links.docx already becomes links.pdf in the
    // same output folder.
    const std::pair<const char*, const char*> copies[] = {
        {"links.docx", "links.docx"}, {"sales.xlsx", "sales.xlsx"}, {"links.odt", "minutes.odt"}};
    std::vector<std::u16string> inputs;
    for (const auto& [fixture, name] : copies) {
        std::filesystem::copy_file(kFixtures / fixture, env.Folder() / name);
        inputs.push_back(Utf8ToUtf16(env.Folder() / name));
    }
    const std::filesystem::path out = env.Folder() / "out";
    std::filesystem::create_directories(out);
    PrintPdfTaskList list(inputs, Utf8ToUtf16(out.string()), nullptr);
    list.Run();
    // Each message box becomes a test failure with its text, so the reason for a failed print
    // shows up in the log.
    for (const auto& request : answers.Requests())
        ADD_FAILURE() << Utf16ToUtf8(request.text);
    for (const char* stem : {"links", "sales", "minutes"}) {
        SCOPED_TRACE(stem);
        const std::string pdf = (out / (std::string(stem) + ".pdf")).string();
        // qpdf ends with status 0 here only if the file needs a password other than the one given.
        // None is given, so a PDF that opens freely fails the check.
        EXPECT_EQ(RunCommand("qpdf --requires-password '" + pdf + "'").status, 0) << "no open password";
        const std::string shown = RunCommand("qpdf --show-encryption --password='open sesame' '" + pdf + "'").output;
        // EncryptLevel 1 gives revision 2 of the standard PDF security handler, the one with
        // 40-bit keys.
        EXPECT_NE(shown.find("R = 2"), std::string::npos) << shown;
        // This follows from Printing = 0 in the profile.
        EXPECT_NE(shown.find("print low resolution: not allowed"), std::string::npos) << shown;
        // The file is opened with the user password, which shows that Passwd1 is the open
        // password. The title must be the one from the profile, whatever the document itself
        // holds.
        const std::string info = RunCommand("pdfinfo -upw 'open sesame' '" + pdf + "'").output;
        EXPECT_NE(info.find("Title:           Quarterly figures"), std::string::npos) << info;
    }
    for (const auto& task : list.GetTasks())
        EXPECT_TRUE(task.IsDone()) << Utf16ToUtf8(task.GetInputPath());
    // The Word document's hyperlink is a link annotation of its PDF.
    const std::string plain = env.Folder() / "plain.pdf";
    // A search for plain text works only on an unpacked file. This call removes the encryption,
    // expands the streams and writes objects singly instead of in compressed object streams.
    ASSERT_EQ(RunCommand("qpdf --password='open sesame' --decrypt --qdf --object-streams=disable '" +
                         (out / "links.pdf").string() + "' '" + plain + "'")
                  .status,
              0);
    const std::string objects = RunCommand("cat '" + plain + "'").output;
    EXPECT_NE(objects.find("/Subtype /Link"), std::string::npos);
    EXPECT_NE(objects.find("https://example.com/figures"), std::string::npos);
}

// A PDF without the protection the user asked for would be worse than none, so the task has to
// fail, leave no file and name the reason in one message.
TEST(OfficeProfileTest, APasswordAskedForButNotHeldMakesNoPdfAndSaysWhy)
{
    CreatorTestEnvironment env;
    GetStopFlag() = false;
    ui::ScopedMessageBoxAnswers answers;
    PrintPdfSettings profile = ProtectingProfile();
    // ReqPasswd1 stays 1, so the profile still demands a password it does not hold. Storing such a
    // profile succeeds; the refusal comes when printing.
    profile.m_security.Passwd1.clear();  // as after a password that could not be stored
    ASSERT_TRUE(profile.Exchange(true));
    std::filesystem::copy_file(kFixtures / "links.odt", env.Folder() / "links.odt");
    PrintPdfTaskList list({Utf8ToUtf16(env.Folder() / "links.odt")}, Utf8ToUtf16(env.Folder().Path().string()), nullptr);
    list.Run();
    EXPECT_FALSE(list.GetTasks()[0].IsDone());
    EXPECT_FALSE(std::filesystem::exists(env.Folder() / "links.pdf"));
    // Stops the test here if there is no message, since the next line reads the first one.
    ASSERT_EQ(answers.Requests().size(), 1u);
    EXPECT_NE(Utf16ToUtf8(answers.Requests()[0].text).find("no password is stored"), std::string::npos)
        << Utf16ToUtf8(answers.Requests()[0].text);
}

} // namespace
