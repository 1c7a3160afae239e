/*
 * Installs the build tree once into a temporary prefix and checks the result from outside: where
 * files landed, whether the desktop entries validate and register, and whether the installed
 * program converts a PDF. The suite set-up runs the install and keeps its outcome in statics,
 * which the per-test set-up checks before a case's body runs. The cases share one temporary folder
 * but use different names in it, so none depends on what another left there.
 */
#include "foundation/TextConversions.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an exception.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program log is UTF-16 with a byte-order mark.
std::string ReadLog(const fs::path& path)
{
    const std::string bytes = ReadFile(path);
    std::u16string text;
    // Starts behind the two mark bytes and joins pairs low byte first: 41 00 gives "A". The casts
    // to unsigned char keep bytes from 0x80 up from being sign-extended into the high half. An odd
    // last byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
    return Utf16ToUtf8(text);
}

// Quotes a path as one shell word, so spaces and "$" stay literal. The path must not contain a
// single quote itself, which would end the word early.
std::string Quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// One installation into a temporary prefix, shared by the cases.
class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new ScopedTempFolder();
        s_prefix = s_folder->Path() / "prefix";
        // The status is only stored here; SetUp asserts it, so that each case reports the
        // installer's output as its own failure.
        s_install = RunCommand(std::string(FOLVANE_CMAKE_COMMAND) + " --install " + Quoted(FOLVANE_BUILD_DIR) +
                               " --prefix " + Quoted(s_prefix));
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no case goes on to look at
    // a half-made prefix.
    void SetUp() override { ASSERT_EQ(s_install.status, 0) << s_install.output; }

    static ScopedTempFolder* s_folder;
    static fs::path s_prefix;
    static CommandResult s_install;
};

ScopedTempFolder* InstallTest::s_folder = nullptr;
fs::path InstallTest::s_prefix;
CommandResult InstallTest::s_install;

TEST_F(InstallTest, FilesGoToTheirFreedesktopPlaces)
{
    for (const char* file : {"bin/folvane", "bin/folvane-print", "share/folvane/Default.pdf", "share/folvane/help/index.html",
                             "share/folvane/help/rightclick.html", "share/applications/folvane.desktop",
                             "share/applications/folvane-print.desktop", "share/icons/hicolor/scalable/apps/folvane.svg"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(fs::exists(s_prefix / file));
    }
    // The commands lead to the programs' private folder, where their companions are.
    const fs::path program = fs::canonical(s_prefix / "bin/folvane");
    // The canonical path has its links resolved, so the parent is the folder of the real program
    // and not the prefix's bin.
    for (const char* companion : {"folvane-helper", "Halvesk", "RecData.bin", "libMolvira.so", "libfolvane-pagedrawing.so"})
        EXPECT_TRUE(fs::exists(program.parent_path() / companion)) << companion;
}

TEST_F(InstallTest, DesktopEntriesAreValidAndNameOurPrograms)
{
    if (!folvane::testing::HaveProgram("desktop-file-validate"))
        FOLVANE_SKIP_UNLESS_REQUIRED("desktop-file-validate is not installed");
    for (const char* entry : {"folvane.desktop", "folvane-print.desktop"}) {
        SCOPED_TRACE(entry);
        const fs::path path = s_prefix / "share/applications" / entry;
        const CommandResult validated = RunCommand("desktop-file-validate " + Quoted(path));
        EXPECT_EQ(validated.status, 0) << validated.output;
        // Any message fails the case, even when the validator's status is zero.
        EXPECT_EQ(validated.output, "");
        const std::string text = ReadFile(path);
        // The line end pins the whole value: "Icon=folvane-print" would not match.
        EXPECT_NE(text.find("Icon=folvane\n"), std::string::npos);
    }
    // This needs PDF to be the first type in the list, while the types below may stand anywhere in
    // theirs.
    EXPECT_NE(ReadFile(s_prefix / "share/applications/folvane.desktop").find("MimeType=application/pdf;"), std::string::npos);
    const std::string creator = ReadFile(s_prefix / "share/applications/folvane-print.desktop");
    for (const char* type : {"application/vnd.openxmlformats-officedocument.wordprocessingml.document;", "image/jpeg;"})
        EXPECT_NE(creator.find(type), std::string::npos) << type;
}

// With the prefix's data folder as the desktop's, "Open With" knows our entry for PDF
// files, and made the default it is what the desktop opens PDF files with.
TEST_F(InstallTest, TheDesktopOffersFolvaneForPdfFiles)
{
    if (!folvane::testing::HaveProgram("xdg-mime"))
        FOLVANE_SKIP_UNLESS_REQUIRED("xdg-mime is not installed");
    const fs::path config = s_folder->Path() / "config";
    const fs::path data = s_folder->Path() / "data";
    fs::create_directories(config);
    fs::create_directories(data);
    // Clears the variables that identify the running desktop and points the XDG folders into the
    // temporary one, so the user's own defaults are neither read nor changed. The prefix is the
    // only system data folder, so the entry has to come from the installation.
    const std::string environment = "env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID"
                                    " XDG_CONFIG_HOME=" + Quoted(config) + " XDG_DATA_HOME=" + Quoted(data) +
                                    " XDG_DATA_DIRS=" + Quoted(s_prefix / "share") + " ";
    const CommandResult set = RunCommand(environment + "xdg-mime default folvane.desktop application/pdf");
    ASSERT_EQ(set.status, 0) << set.output;
    const CommandResult query = RunCommand(environment + "xdg-mime query default application/pdf");
    EXPECT_EQ(query.status, 0) << query.output;
    EXPECT_EQ(query.output, "folvane.desktop\n");
}

// The installed command converts a file without a window, finding its plug-ins and data,
// and says in its log which help pages it found.
TEST_F(InstallTest, TheInstalledProgramFindsItsDataAndHelp)
{
    const fs::path config = s_folder->Path() / "run-config";
    const fs::path documents = s_folder->Path() / "documents";
    const fs::path tools = s_folder->Path() / "tools";
    fs::create_directories(documents);
    fs::create_directories(tools);
    // The converted document is opened with the desktop's application: here a stand-in
    // opener that writes down what it was given.
    const fs::path opened = s_folder->Path() / "opened.txt";
    {
        std::ofstream opener(tools / "xdg-open");
        // The script appends one line per call, so a second opening would show up as an extra line
        // in the comparison below.
        opener << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " << Quoted(opened) << "\n";
    }
    // The shell's path search needs the execute permission to run the script.
    fs::permissions(tools / "xdg-open", fs::perms::owner_all);
    fs::create_directories(config);
    {
        std::ofstream dirs(config / "user-dirs.dirs");
        // Names the folder in which the converted document is expected below.
        dirs << "XDG_DOCUMENTS_DIR=\"" << documents.string() << "\"\n";
    }
    const fs::path input = s_folder->Path() / "sample.pdf";
    fs::copy_file(fs::path(FOLVANE_SOURCE_DIR) / "resources/samples/sample.pdf", input, fs::copy_options::overwrite_existing);
    // Without display variables the program has to manage with no window system. The tools folder
    // comes first in PATH, so the script above is found before a real xdg-open, and "$PATH" is
    // left to the shell to expand.
    const CommandResult run = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME=" +
                                         Quoted(config) + " PATH=" + Quoted(tools) + ":\"$PATH\" " +
                                         Quoted(s_prefix / "bin/folvane") + " -w " + Quoted(input));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(documents / "sample.doc"));
    // The opener may still be running when the program has exited, so this waits up to 100 times
    // 0.05 seconds, about five in all. If the file never appears, the comparison below fails on an
    // empty string.
    for (int i = 0; i < 100 && !fs::exists(opened); ++i)
        RunCommand("sleep 0.05");
    EXPECT_EQ(ReadFile(opened), (documents / "sample.doc").string() + "\n");
    const std::string log = ReadLog(config / "Folvane/Folvane.log");
    const std::string help = fs::canonical(s_prefix / "share/folvane/help/index.html").string();
    EXPECT_NE(log.find("Help pages: "), std::string::npos) << log;
    EXPECT_EQ(log.find("Help pages missing"), std::string::npos) << log;
    const size_t at = log.find("Help pages: ");
    // The expectations above don't end the test, so a log without the line still gets here.
    if (at != std::string::npos) {
        // 12 is the length of "Help pages: ". With the label at 30 and the line end at 60, this
        // takes 18 characters from 42. Without a line end the count becomes huge, and substr cuts
        // it to the rest of the log.
        const std::string named = log.substr(at + 12, log.find_first_of("\r\n", at) - at - 12);
        // Both sides are canonical, so a logged path that goes through links or ".." still
        // matches.
        EXPECT_EQ(fs::canonical(named).string(), help);
    }
}

} // namespace
