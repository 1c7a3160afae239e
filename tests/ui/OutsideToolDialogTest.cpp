// The dialogs of the five outside PDF tools, driven offscreen: each filled and run on a
// small PDF with the real plug-in (outputs checked by qpdf, pdftotext and pdfsig), the
// checks that keep the dialog open, and the main window without the plug-in.

#include "tests/engine/PdfToolsTestSupport.h"
#include "tests/ui/MainDialogTestSupport.h"
#include "tests/ui/ScreenshotSupport.h"

#include "engine/PdfLibrarySession.h"
#include "foundation/TextConversions.h"
#include "platform/ui/MessageBox.h"
#include "ui/COutsideToolDialog.h"
#include "ui/OutsideTools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

using namespace pdftools_testing;

namespace {

const std::string kPlugin = std::string(FOLVANE_BIN_DIR) + "/libMolvira.so";

// Every main window of the tests finds the plug-in of this build, as the program finds it
// beside itself, so the tools tab shows all its tools.
class PluginEnvironment : public ::testing::Environment {
public:
    void SetUp() override { OutsideTools::SetLibraryPathForTest(kPlugin); }
};
// Registered while static objects are initialised, so its SetUp runs before the first test.
// GoogleTest takes ownership and deletes the object; the pointer exists only to make the call
// happen.
const auto* const g_pluginEnvironment = ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

// Drops all white space, since pdftotext may break stamped or slanted text into pieces: "DRAFT
// COPY" is then looked for as "DRAFTCOPY". The lambda takes an unsigned char because isspace is
// undefined for negative values.
std::string WithoutBlanks(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }), text.end());
    return text;
}

// Runs the tool dialogs without a main window. Each test gets the loaded plug-in, a two-page
// source and an output path at which nothing exists yet.
class OutsideToolDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        library = PDFToolLibrary::LoadIfPresent(kPlugin);
        ASSERT_TRUE(library);
        source = folder.Path() / "source.pdf";
        std::filesystem::copy_file(EngineFixture("two-pages.pdf"), source);
        output = folder.Path() / "out.pdf";
    }

    // Builds and shows a dialog with a valid source and output, so a case has to fill in only what
    // belongs to its tool or overwrite the one value it wants wrong. The dialog is given the
    // library by dereferencing the fixture's pointer, so it should not outlive the test body.
    std::unique_ptr<COutsideToolDialog> Make(OutsideTool tool)
    {
        auto dialog = std::make_unique<COutsideToolDialog>(tool, *library, ToU16(folder.Path()));
        dialog->show();
        Set(*dialog, "editSource", source.string());
        Set(*dialog, "editOutput", output.string());
        return dialog;
    }

    static void Set(COutsideToolDialog& dialog, const char* name, const std::string& text)
    {
        auto* edit = dialog.findChild<QLineEdit*>(QString::fromUtf8(name));
        // ASSERT leaves only this helper, not the test that called it. The test goes on with the
        // failure recorded.
        ASSERT_NE(edit, nullptr) << name;
        edit->setText(QString::fromUtf8(text.c_str()));
    }

    static void Spin(COutsideToolDialog& dialog, const char* name, int value)
    {
        auto* spin = dialog.findChild<QSpinBox*>(QString::fromUtf8(name));
        ASSERT_NE(spin, nullptr) << name;
        spin->setValue(value);
    }

    // Presses OK and waits until the tool (if it started) is done.
    static void PressOk(COutsideToolDialog& dialog)
    {
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("button1")), Qt::LeftButton);
        // IsRunning is also false when the input was refused and no tool started, so this serves
        // the refusal tests as well. Message boxes need a ScopedMessageBoxAnswers in the caller
        // before OK is pressed.
        EXPECT_TRUE(WaitUntil([&]() { return !dialog.IsRunning(); }, 60000));
    }

    // A self-signed certificate and key in a PKCS#12 file under `password`, made by openssl.
    std::filesystem::path MakeCertificate(const std::string& password)
    {
        const std::string key = (folder.Path() / "key.pem").string(), cert = (folder.Path() / "cert.pem").string();
        const auto p12 = folder.Path() / "signer.p12";
        // The key is written without a passphrase (-nodes), so the second openssl call can read it
        // without asking. Only the PKCS#12 file is protected by the password.
        const RunResult made = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                                           "-subj", "/CN=Folvane Dialog Signer", "-keyout", key, "-out", cert});
        EXPECT_EQ(made.status, 0) << made.out;
        const RunResult packed = RunProgram({"openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out",
                                             p12.string(), "-passout", "pass:" + password});
        EXPECT_EQ(packed.status, 0) << packed.out;
        return p12;
    }

    // Members are destroyed in reverse order: the plug-in library goes first, then the folder, and
    // the PDF session last.
    PdfLibrarySession session;
    ScopedTempFolder folder;
    std::unique_ptr<PDFToolLibrary> library;
    std::filesystem::path source, output;
};

} // namespace

// Takes every tool through the same steps: fill the dialog, press OK, expect success and a closed
// dialog, then look into the written PDF with a program independent of the plug-in.
TEST_F(OutsideToolDialogTest, EachToolRunsFromItsDialog)
{
    const auto certificate = MakeCertificate("dialog secret");
    const auto attached = folder.Path() / "notes.txt";
    WriteFile(attached, "Attached notes of the dialog test.\n");

    // The fill function sets the fields of one tool, and the check function gets the path of the
    // finished PDF.
    struct Case {
        OutsideTool tool;
        std::function<void(COutsideToolDialog&)> fill;
        std::function<void(const std::string& pdf)> check;
    };
    const std::vector<Case> cases = {
        {OutsideTool::Watermark,
         [](COutsideToolDialog& d) {
             Set(d, "editText", "DRAFT COPY");
             Spin(d, "spinFontSize", 40);
             Spin(d, "spinOpacity", 50);
             // Limits the watermark to page 2, so the check can require the text there and also
             // its absence on page 1.
             Set(d, "editPages", "2");
         },
         [](const std::string& pdf) {
             const RunResult first = RunProgram({"pdftotext", "-f", "1", "-l", "1", pdf, "-"});
             const RunResult second = RunProgram({"pdftotext", "-f", "2", "-l", "2", pdf, "-"});
             EXPECT_EQ(WithoutBlanks(first.out).find("DRAFTCOPY"), std::string::npos) << first.out;
             EXPECT_NE(WithoutBlanks(second.out).find("DRAFTCOPY"), std::string::npos) << second.out;
         }},
        {OutsideTool::Bookmark,
         [](COutsideToolDialog& d) {
             Set(d, "editText", "Second page here");
             Spin(d, "spinPage", 2);
         },
         [](const std::string& pdf) {
             const RunResult json = RunProgram({"qpdf", "--json", "--json-key=outlines", pdf});
             EXPECT_NE(json.out.find("Second page here"), std::string::npos) << json.out;
         }},
        {OutsideTool::Stamp,
         [](COutsideToolDialog& d) {
             Set(d, "editText", "APPROVED");
             d.findChild<QComboBox*>(QStringLiteral("comboPosition"))->setCurrentIndex(4);
         },
         [](const std::string& pdf) {
             EXPECT_NE(WithoutBlanks(Text(pdf)).find("APPROVED"), std::string::npos);
             // Finding the text alone would not tell a stamp from ordinary page content, so the
             // annotation type is looked up in the PDF's objects too.
             const RunResult json = RunProgram({"qpdf", "--json", pdf});
             EXPECT_NE(json.out.find("\"/Subtype\": \"/Stamp\""), std::string::npos);
         }},
        {OutsideTool::Attachment,
         [&](COutsideToolDialog& d) {
             Set(d, "editFile", attached.string());
             Set(d, "editDescription", "Meeting notes");
         },
         [&](const std::string& pdf) {
             // The attachment is found under the bare file name, without its folder, and its
             // content must come back byte for byte.
             const RunResult shown = RunProgram({"qpdf", "--show-attachment=notes.txt", pdf});
             EXPECT_EQ(shown.out, "Attached notes of the dialog test.\n");
         }},
        {OutsideTool::Signature,
         [&](COutsideToolDialog& d) {
             Set(d, "editCertificate", certificate.string());
             Set(d, "editPassword", "dialog secret");
             Set(d, "editReason", "I approve");
             Set(d, "editLocation", "Oslo");
         },
         [](const std::string& pdf) {
             // pdfsig confirms the signature itself; the reason and location are looked up
             // separately in the PDF's objects.
             const RunResult sig = RunProgram({"pdfsig", pdf});
             EXPECT_NE(sig.out.find("Signature is Valid"), std::string::npos) << sig.out;
             const RunResult json = RunProgram({"qpdf", "--json", pdf});
             EXPECT_NE(json.out.find("I approve"), std::string::npos);
             EXPECT_NE(json.out.find("Oslo"), std::string::npos);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tool));
        // Every case writes to the same path. Without this the file left by the previous tool
        // would bring up the question about overwriting, and the count of exactly one message
        // below would fail.
        std::filesystem::remove(output);
        // Created anew for each case, so the requests counted below belong to this tool alone.
        ui::ScopedMessageBoxAnswers answers;
        auto dialog = Make(c.tool);
        c.fill(*dialog);
        PressOk(*dialog);
        EXPECT_TRUE(dialog->GetLastResult().success) << Utf16ToUtf8(dialog->GetLastResult().message);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(dialog->isVisible());
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_NE(answers.Requests()[0].text.find(u"was created"), std::u16string::npos);
        EXPECT_TRUE(QpdfCheck(output.string()));
        // Runs after the general qpdf check, so a damaged file is reported as such before its
        // content is searched.
        c.check(output.string());
    }
}

// Each case spoils one value and expects one message, the focus in the field at fault, an open
// dialog and no output file. The values not mentioned in a case keep the valid settings from Make.
TEST_F(OutsideToolDialogTest, BadValuesAreNamedAndTheDialogStaysOpen)
{
    struct Case {
        const char* what;
        OutsideTool tool;
        std::function<void(COutsideToolDialog&)> fill;
        const char* field;
        std::u16string message;  // a part of the message shown
    };
    // Nothing is ever created at this path; the source, attachment and certificate cases share it.
    const std::string missing = (folder.Path() / "missing.pdf").string();
    const std::vector<Case> cases = {
        {"no source", OutsideTool::Bookmark, [](COutsideToolDialog& d) { Set(d, "editSource", ""); }, "editSource",
         u"Please select a PDF file."},
        {"source gone", OutsideTool::Bookmark, [&](COutsideToolDialog& d) { Set(d, "editSource", missing); },
         "editSource", u"Could not open file"},
        {"output is source", OutsideTool::Bookmark,
         [&](COutsideToolDialog& d) { Set(d, "editOutput", source.string()); }, "editOutput", u"original file"},
        {"no text", OutsideTool::Watermark, [](COutsideToolDialog&) {}, "editText", u"Please enter the text."},
        {"bad range", OutsideTool::Watermark,
         [](COutsideToolDialog& d) {
             Set(d, "editText", "X");
             // A range whose end is not a number, refused for its form before page numbers matter.
             Set(d, "editPages", "1-x");
         },
         "editPages", u"Range is invalid."},
        {"page beyond the end", OutsideTool::Stamp,
         [](COutsideToolDialog& d) {
             Set(d, "editText", "X");
             // Page 1 exists and page 3 does not, so the message has to name the page that fails
             // and not merely the first of the list.
             Set(d, "editPages", "1, 3");
         },
         "editPages", u"The document has 2 pages; page 3 does not exist."},
        {"bookmark beyond the end", OutsideTool::Bookmark,
         [](COutsideToolDialog& d) {
             Set(d, "editText", "X");
             // The spin box accepts 9 although the source has two pages, so the limit is checked
             // when OK is pressed and not by the control.
             Spin(d, "spinPage", 9);
         },
         "spinPage", u"page 9 does not exist."},
        {"attachment gone", OutsideTool::Attachment, [&](COutsideToolDialog& d) { Set(d, "editFile", missing); },
         "editFile", u"Could not open file"},
        {"certificate gone", OutsideTool::Signature,
         [&](COutsideToolDialog& d) { Set(d, "editCertificate", missing); }, "editCertificate",
         u"Could not load the certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::ScopedMessageBoxAnswers answers;
        auto dialog = Make(c.tool);
        c.fill(*dialog);
        PressOk(*dialog);
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_NE(answers.Requests()[0].text.find(c.message), std::u16string::npos)
            << Utf16ToUtf8(answers.Requests()[0].text);
        EXPECT_TRUE(dialog->isVisible());
        ASSERT_NE(dialog->focusWidget(), nullptr);
        // The focus tells the user which field to correct, so it is compared by object name with
        // the field the case expects.
        EXPECT_EQ(dialog->focusWidget()->objectName().toStdString(), c.field);
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// Two refusals with a dialog each: a certificate password that does not fit, reported by the tool,
// and an output file that already exists, reported before anything is written.
TEST_F(OutsideToolDialogTest, ToolFailureIsToldAndNothingIsWritten)
{
    const auto certificate = MakeCertificate("right one");
    ui::ScopedMessageBoxAnswers answers;
    auto dialog = Make(OutsideTool::Signature);
    Set(*dialog, "editCertificate", certificate.string());
    Set(*dialog, "editPassword", "wrong one");
    PressOk(*dialog);
    EXPECT_FALSE(dialog->GetLastResult().success);
    ASSERT_EQ(answers.Requests().size(), 1u);
    EXPECT_NE(answers.Requests()[0].text.find(u"Could not load the certificate"), std::u16string::npos);
    // The password typed in must appear neither in the message shown nor in the result's detail
    // text.
    EXPECT_EQ(answers.Requests()[0].text.find(u"wrong one"), std::u16string::npos);
    EXPECT_EQ(dialog->GetLastResult().detail.find("wrong one"), std::string::npos);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(std::filesystem::exists(output));

    // An existing output is replaced only when the user agrees.
    WriteFile(output, "keep me");
    // The first recorder is still alive here, but the new one receives the requests from now on,
    // so the question is looked for in this one.
    ui::ScopedMessageBoxAnswers declined;
    auto bookmark = Make(OutsideTool::Bookmark);
    Set(*bookmark, "editText", "Start");
    PressOk(*bookmark);
    ASSERT_EQ(declined.Requests().size(), 1u);
    EXPECT_NE(declined.Requests()[0].text.find(u"already exists"), std::u16string::npos);
    EXPECT_TRUE(bookmark->isVisible());
    std::ifstream kept(output);
    // No answer was prepared for the question and that counts as declining it, so the old content
    // has to be intact.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
}

namespace {

// The main window with the plug-in at a chosen path.
class OutsideToolsWindowTest : public MainDialogFixture {
protected:
    // The path has to be set before the base SetUp, because that is where the main window is
    // built.
    void SetUpWith(const std::string& plugin)
    {
        OutsideTools::SetLibraryPathForTest(plugin);
        MainDialogFixture::SetUp();
    }
    // Empty on purpose: each test picks its plug-in path by calling SetUpWith, and must do so
    // before it uses m_dialog.
    void SetUp() override {}
    void TearDown() override
    {
        // The window is destroyed first; only then do the path and the hook go back to what other
        // tests expect.
        MainDialogFixture::TearDown();
        OutsideTools::SetLibraryPathForTest(kPlugin);
        OutsideTools::SetDialogHookForTest(nullptr);
    }
};

// The order matters: the last window test clicks these in turn and compares the tools opened with
// a list in the same order, from 315 for the watermark to 332 for the attachment.
constexpr int kOutsideButtons[] = {315, 316, 319, 331, 332};

} // namespace

TEST_F(OutsideToolsWindowTest, WithoutThePluginTheToolsAreHidden)
{
    SetUpWith(std::string(FOLVANE_BIN_DIR) + "/no-such-folder/libMolvira.so");
    Open();
    EXPECT_FALSE(m_dialog->GetOutsideTools().IsAvailable());
    Click(281);
    for (int id : kOutsideButtons)
        EXPECT_FALSE(m_dialog->GetButton(id)->isVisible()) << id;
    // This button does not depend on the plug-in. Being visible, it shows that the right tab is
    // open and that the others are hidden for want of the plug-in.
    EXPECT_TRUE(m_dialog->GetButton(283)->isVisible());
}

TEST_F(OutsideToolsWindowTest, WithThePluginEachButtonOpensItsDialog)
{
    SetUpWith(kPlugin);
    Open();
    ASSERT_TRUE(m_dialog->GetOutsideTools().IsAvailable());
    Click(281);
    std::vector<OutsideTool> opened;
    OutsideTools::SetDialogHookForTest([&](COutsideToolDialog& dialog) {
        opened.push_back(dialog.GetTool());
        // Queued with the dialog as context, so the rejection comes from the event loop after the
        // hook has returned, and is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, &dialog, [&dialog]() { dialog.reject(); });
    });
    for (int id : kOutsideButtons) {
        ASSERT_TRUE(m_dialog->GetButton(id)->isVisible()) << id;
        Click(id);
    }
    EXPECT_EQ(opened, (std::vector<OutsideTool>{OutsideTool::Watermark, OutsideTool::Bookmark, OutsideTool::Stamp,
                                                OutsideTool::Signature, OutsideTool::Attachment}));
}

// Under the virtual X server with the other screenshots.
using Screenshots = MainDialogFixture;

TEST_F(Screenshots, OutsideToolDialogs)
{
    const auto shots = ScreenshotFolder();
    if (!shots)
        GTEST_SKIP() << "FOLVANE_SCREENSHOT_DIR is not set";
    auto library = PDFToolLibrary::LoadIfPresent(kPlugin);
    ASSERT_TRUE(library);
    // The loop index picks both the name and the tool, so this list has to follow the order of the
    // OutsideTool values.
    const char* names[] = {"outside-watermark", "outside-bookmark", "outside-stamp", "outside-attachment",
                           "outside-signature"};
    for (int i = 0; i < 5; ++i) {
        COutsideToolDialog dialog(static_cast<OutsideTool>(i), *library, u"/home/alex/Documents");
        dialog.move(40, 40);
        dialog.show();
        dialog.findChild<QLineEdit*>(QStringLiteral("editSource"))->setText(QStringLiteral("/home/alex/Documents/Annual report 2025.pdf"));
        // Not every tool has a text field, so it is filled only where it is found.
        if (auto* text = dialog.findChild<QLineEdit*>(QStringLiteral("editText")))
            text->setText(QStringLiteral("Confidential"));
        Save(&dialog, *shots, names[i]);
    }
}
