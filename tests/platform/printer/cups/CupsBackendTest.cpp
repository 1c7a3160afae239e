// The queue's back end: what a job brings (user, title) is checked before it reaches the
// printer helper, the helper must be a program nobody else can change, and the helper's
// end becomes a clear job state.

#include "platform/printer/cups/CupsBackend.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace printer::cups;

// Compares the whole NAME=value entry, so the right name with another value does not count.
bool Has(const std::vector<std::string>& environment, const std::string& variable)
{
    return std::find(environment.begin(), environment.end(), variable) != environment.end();
}

bool HasName(const std::vector<std::string>& environment, const std::string& name)
{
    // rfind from position 0 can match only at the start of the entry, and the equals sign ends the
    // name. DISPLAY is therefore not found in WAYLAND_DISPLAY=wayland-0.
    return std::any_of(environment.begin(), environment.end(),
                       [&](const std::string& variable) { return variable.rfind(name + "=", 0) == 0; });
}

TEST(CupsBackendTest, JobTitleKeepsTextAndDropsWhatIsNotText)
{
    struct Case {
        std::string title;
        std::string expected;
    };
    // Control characters and bytes that are not valid UTF-8 go without a replacement, which is why
    // two spaces stay in the third case and the text after the escape byte stays in the second. A
    // title with nothing left becomes Untitled. The limit is 200 bytes, not letters: 199 letters
    // and a two-byte one make 201, so the last is dropped whole.
    const Case cases[] = {
        {"Report.docx", "Report.docx"},
        {"line\nbreak\tand\x1b[31mescape\x7f", "linebreakand[31mescape"},
        {"caf\xc3\xa9 \xff\xfe broken", "caf\xc3\xa9  broken"},
        {"  padded  ", "padded"},
        {"", "Untitled"},
        {"\n\r", "Untitled"},
        {std::string(300, 'a'), std::string(200, 'a')},
        {std::string(199, 'a') + "\xc3\xa9", std::string(199, 'a')},  // never cut inside a character
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanJobTitle(c.title), c.expected) << c.title;
}

TEST(CupsBackendTest, JobsForRootOrUnknownUsersAreRefused)
{
    const auto root = FindJobAccount("root");
    // The result holds either an account or the text of a refusal, so finding a string in it is
    // what shows the refusal.
    ASSERT_TRUE(std::holds_alternative<std::string>(root));
    EXPECT_NE(std::get<std::string>(root).find("no PDF files for root"), std::string::npos);
    // The last name is built with its length, 5, to keep the zero byte inside it. A lookup by C
    // string would stop there and ask for the user "ro" instead.
    for (const std::string& name : {std::string(), std::string("no-such-user-4711"), std::string("ro\0ot", 5)}) {
        const auto refused = FindJobAccount(name);
        ASSERT_TRUE(std::holds_alternative<std::string>(refused)) << name;
        EXPECT_NE(std::get<std::string>(refused).find("nothing was written"), std::string::npos);
    }
}

TEST(CupsBackendTest, HelperEnvironmentHoldsTheAccountAndItsPrivateSessionOnly)
{
    ScopedTempFolder folder;
    // Uses the ids of the test process, so that the folders made below belong to the account.
    const JobAccount account {"someone", ::geteuid(), ::getegid(), folder.Path().string()};
    // The x11 folder is never created, so there is no X display to find.
    SessionPlaces places {(folder.Path() / "run").string(), (folder.Path() / "x11").string()};
    const std::string runtime = places.runtimeBase + "/" + std::to_string(account.uid);
    std::filesystem::create_directories(runtime);

    ::chmod(runtime.c_str(), 0755);  // open to others: not a private runtime folder
    auto environment = HelperEnvironment(account, places);
    EXPECT_TRUE(Has(environment, "HOME=" + account.home));
    EXPECT_TRUE(Has(environment, "USER=someone"));
    // The folder exists and has the right owner; its mode alone keeps it out.
    EXPECT_FALSE(HasName(environment, "XDG_RUNTIME_DIR"));
    EXPECT_FALSE(HasName(environment, "DISPLAY"));
    EXPECT_FALSE(HasName(environment, "LD_PRELOAD"));

    ::chmod(runtime.c_str(), 0700);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = runtime + "/wayland-0";
    // The address was zeroed, which ends the copied path. The path must fit into sun_path, 108
    // bytes on Linux with its end, as the copy does not check the length.
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding is enough to create the socket file; nothing has to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    environment = HelperEnvironment(account, places);
    ::close(sock);
    // Now that only the owner may enter it, the same folder is handed on, serves for temporary
    // files too, and the socket in it gives the Wayland display its name.
    EXPECT_TRUE(Has(environment, "XDG_RUNTIME_DIR=" + runtime));
    EXPECT_TRUE(Has(environment, "TMPDIR=" + runtime));
    EXPECT_TRUE(Has(environment, "WAYLAND_DISPLAY=wayland-0"));
}

TEST(CupsBackendTest, HelperMustBeAProgramNobodyElseCanChange)
{
    ScopedTempFolder folder;
    const std::string program = folder / "folvane-helper";
    std::ofstream(program) << "#!/bin/sh\n";
    ::chmod(program.c_str(), 0755);
    ::chmod(folder.Path().c_str(), 0755);
    // An empty result means the program is accepted; a value means it is refused.
    EXPECT_FALSE(CheckHelperProgram(program).has_value());

    ::chmod(program.c_str(), 0775);
    // From here each case breaks one condition after the one before it was put back, so a refusal
    // has a single cause.
    EXPECT_TRUE(CheckHelperProgram(program).has_value()) << "group-writable program";
    ::chmod(program.c_str(), 0755);
    ::chmod(folder.Path().c_str(), 0777);
    // Whoever may write to the folder can put another program in place of this one, whatever the
    // program's own mode.
    EXPECT_TRUE(CheckHelperProgram(program).has_value()) << "folder others may write";
    ::chmod(folder.Path().c_str(), 0755);
    ::chmod(program.c_str(), 0644);
    EXPECT_TRUE(CheckHelperProgram(program).has_value()) << "not a program";
    EXPECT_TRUE(CheckHelperProgram(folder / "missing").has_value());
}

TEST(CupsBackendTest, HelperEndBecomesTheJobState)
{
    const auto exited = [](int code) { return code << 8; };  // a wait status of exit(code)
    struct Case {
        int waitStatus;
        std::string lastLine;
        int status;
        std::string message;
    };
    // On Linux a wait status holds the exit code in bits 8 to 15 and a signal number in the low
    // seven: exited(7) is 1792, while plain SIGSEGV reads as killed by signal 11. On exit code 1
    // the helper's last line becomes the message, with a general text when it is empty. Code 4
    // counts as success, since the user chose to cancel. CUPS tells the level of a message by its
    // INFO: or ERROR: prefix.
    const Case cases[] = {
        {exited(0), "", kBackendOk, "INFO: The PDF file is made."},
        {exited(1), "Folvane could not create /home/a/x.pdf.", kBackendCancel, "ERROR: Folvane could not create /home/a/x.pdf."},
        {exited(1), "", kBackendCancel, "ERROR: Folvane could not create the PDF file."},
        {exited(4), "", kBackendOk, "INFO: Saving was cancelled in the Save To PDF dialog; nothing was written."},
        {exited(7), "", kBackendCancel, "ERROR: The printer helper failed (status 7); nothing was written."},
        {SIGSEGV, "", kBackendCancel, "ERROR: The printer helper ended abnormally (signal 11); nothing was written."},
    };
    for (const Case& c : cases) {
        const BackendOutcome outcome = OutcomeOfHelper(c.waitStatus, c.lastLine, "anna");
        EXPECT_EQ(outcome.status, c.status) << c.waitStatus;
        EXPECT_EQ(outcome.message, c.message);
    }
    // Exit code 3 is tested apart because only part of its message is compared; the message must
    // name the user whose settings lack the path.
    const BackendOutcome noMode = OutcomeOfHelper(exited(3), "", "anna");
    EXPECT_EQ(noMode.status, kBackendCancel);
    EXPECT_NE(noMode.message.find("No output path is set in the PDF settings of anna"), std::string::npos);
}

TEST(CupsBackendTest, WrongArgumentsFailWithoutTouchingAnything)
{
    char name[] = "brenvikpdf";
    char one[] = "1";
    char* argv[] = {name, one, one, nullptr};
    // The count includes the program's name but not the closing null. CUPS starts a back end with
    // one argument to list devices and with six or seven for a job, so three fits neither.
    EXPECT_EQ(RunBackend(3, argv), kBackendFailed);
}

} // namespace
