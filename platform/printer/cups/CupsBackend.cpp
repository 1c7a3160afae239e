/*
 * Takes a job from the print service, stores it as a file owned by the job's user and runs the
 * helper on it with that user's rights. RunBackend drives the sequence: find the account, check
 * the helper, give up root, save the job, run the helper, and translate its wait status into a
 * back end status and a log line. The order matters, because the input file is opened with the
 * starting rights while the temporary folder must belong to the user. The running helper's pid is
 * shared with the SIGTERM handler through g_helperPid.
 */
#include "platform/printer/cups/CupsBackend.h"

#include "platform/os/SpecialFolders.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace printer::cups {

namespace {

// Counted in bytes, not characters, and applied by CleanText to whatever passes through it, so
// user names and the helper's error lines are cut at this length as well as titles.
constexpr size_t kMaxTitleBytes = 200;
constexpr char kHelperName[] = "folvane-helper";

// The helper's exit statuses that are not plain success or failure.
constexpr int kHelperFailed = 1;
// These two get messages of their own in OutcomeOfHelper; statuses without a case there fall to
// its default.
constexpr int kHelperNoOutputMode = 3;
constexpr int kHelperUserCancelled = 4;

// The helper of the running job, for the cancel signal.
volatile sig_atomic_t g_helperPid = 0;

// Does nothing but call kill, which is allowed in a signal handler. The test for a pid above 0 is
// needed because kill with pid 0 would signal the whole process group. The back end itself keeps
// running, so it still reaps the helper and removes the job's folder.
void ForwardCancel(int)
{
    if (g_helperPid > 0)
        ::kill(static_cast<pid_t>(g_helperPid), SIGTERM);
}

// Length of the valid UTF-8 sequence at text[i], 0 when it is broken.
size_t Utf8SequenceLength(std::string_view text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // The high bits of the lead byte give the length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3,
    // 0xF0 gives 4. A continuation byte such as 0x80 matches none of them and gives 0.
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 lie beyond U+10FFFF. The
    // size test refuses a sequence cut off by the end of the text before the loop reads past it.
    if (length == 0 || lead == 0xC0 || lead == 0xC1 || lead > 0xF4 || i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return length;
}

// Requires root or the effective user as owner, and no write permission for group or others: mode
// 0755 passes, 0775 does not. The result depends on who is running at the time of the call.
bool OwnedSafely(const struct stat& info)
{
    const uid_t owner = info.st_uid;
    return (owner == 0 || owner == ::geteuid()) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A folder of the account's own, not a link, private to it.
bool IsPrivateFolderOf(const std::string& path, uid_t uid)
{
    // lstat describes a link itself rather than its target, so a symbolic link fails the S_ISDIR
    // test.
    struct stat info {};
    // The mask 077 covers every group and other bit: 0700 passes, 0750 does not.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
           (info.st_mode & 077) == 0;
}

bool IsSocketOf(const std::string& path, uid_t uid)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == uid;
}

bool IsFileOf(const std::string& path, uid_t uid)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == uid;
}

// The print service reads standard error line by line and takes the level from prefixes such as
// ERROR: or INFO:, so each message should be a single line.
void Say(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Becomes the job's user for good: groups, group, user; no way back to root.
std::optional<std::string> BecomeAccount(const JobAccount& account)
{
    // Without root there is nothing to give up, and only a process already running as the job's
    // user may go on.
    if (::geteuid() != 0) {
        if (::getuid() == account.uid)
            return std::nullopt;  // run by the job's own user
        return "The back end must run as root (installed with mode 0700) to make PDF files for their users.";
    }
    // The order is fixed: setting the groups and the group id needs root, which setuid takes away,
    // so setuid comes last. Called as root, it replaces the real, effective and saved ids
    // together.
    if (::initgroups(account.name.c_str(), account.gid) != 0 || ::setgid(account.gid) != 0 ||
        ::setuid(account.uid) != 0)
        return std::string("The back end cannot act as the job's user: ") + std::strerror(errno);
    // Tries to get root back; success here means that root was not given up. This relies on
    // FindJobAccount having refused uid 0, for which the call would succeed.
    if (::setuid(0) == 0 || ::getuid() != account.uid || ::geteuid() != account.uid)
        return "The back end could not leave root for the job's user.";
    (void)::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    return std::nullopt;
}

// Copies the job into a private folder of the user's; the job's file, or the reason.
std::variant<std::string, std::string> SaveJob(int input, const std::string& folder)
{
    // Both alternatives of the result are strings, so the index carries the meaning: 0 is the
    // path, 1 the reason for failure. Callers have to select by index, not by type.
    const std::string path = folder + "/job.pdf";
    const int output = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (output < 0)
        return std::variant<std::string, std::string>(std::in_place_index<1>, "The print job cannot be stored.");
    std::array<char, 65536> buffer {};
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(input, buffer.data(), buffer.size());
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        // write may take fewer bytes than asked, so the rest is offered again from done onwards:
        // with 100 read and 60 taken, the next call writes 40.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(output, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok)
            break;
    }
    // close is evaluated first so that it runs after a failed copy too; its own error counts
    // because a file system may report a write problem only then.
    ok = ::close(output) == 0 && ok;
    if (!ok)
        return std::variant<std::string, std::string>(std::in_place_index<1>, "The print job cannot be stored.");
    return std::variant<std::string, std::string>(std::in_place_index<0>, path);
}

// An empty file, or one shorter than five bytes, fails at the fread count, before the comparison.
bool BeginsAsPdf(const std::string& path)
{
    std::array<char, 5> head {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    const bool ok = file && std::fread(head.data(), 1, head.size(), file) == head.size() &&
                    std::memcmp(head.data(), "%PDF-", head.size()) == 0;
    if (file)
        std::fclose(file);
    return ok;
}

// Runs the helper; its wait status, and the last line it wrote to standard error
// (every line is also passed on to the print service's log).
int RunHelper(const std::string& helper, const std::string& jobFile, const std::string& title,
              const std::vector<std::string>& environment, std::string& lastErrorLine)
{
    // Both ends close on exec. The dup2 action below makes a copy on descriptor 2 without that
    // flag, so the helper keeps only the copy.
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    // argv and envp hold pointers into these strings, so neither vector of strings may change once
    // the pointers are taken.
    std::vector<std::string> arguments {helper, jobFile, title};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Copied because posix_spawn wants writable char pointers and environment is const. The list
    // replaces the whole environment; nothing is inherited from the print service.
    std::vector<std::string> variables = environment;
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors[1]);
    // posix_spawn returns the error number itself, hence strerror(spawned) instead of errno.
    if (spawned != 0) {
        ::close(errors[0]);
        lastErrorLine = std::string("The printer helper cannot be started: ") + std::strerror(spawned);
        return -1;
    }
    g_helperPid = pid;
    std::string pending;
    std::array<char, 4096> buffer {};
    // Empty lines are skipped, so lastErrorLine ends up as the last line that still had text after
    // CleanText.
    const auto takeLine = [&](std::string line) {
        if (line.empty())
            return;
        Say("DEBUG: folvane-helper: " + line);
        lastErrorLine = std::move(line);
    };
    // Runs until end of file, which comes when the last holder of the write end closes it. That is
    // why this process closed its own copy after the spawn; otherwise read would block forever.
    for (;;) {
        const ssize_t got = ::read(errors[0], buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        pending.append(buffer.data(), static_cast<size_t>(got));
        // Takes out each finished line and leaves the rest for the next read: "one\ntw" yields
        // "one" and keeps "tw".
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            takeLine(CleanText(pending.substr(0, end)));
            pending.erase(0, end + 1);
        }
        // Text that grows past 4096 bytes without a newline is dropped, which bounds the memory a
        // helper can make this process use.
        if (pending.size() > 4096)
            pending.clear();
    }
    // Covers a final line that was not ended by a newline.
    takeLine(CleanText(pending));
    ::close(errors[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Cleared after reaping, because the system may give the pid to another process that a late
    // cancel must not hit.
    g_helperPid = 0;
    return status;
}

} // namespace

// Yields either the account or a sentence for the log. The sentences show the name in its
// CleanText form, while the lookup uses the name exactly as given.
std::variant<JobAccount, std::string> FindJobAccount(std::string_view userName)
{
    const std::string name(userName);
    const std::string shown = CleanText(userName);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwnam_r places the strings of entry in this buffer, so found is valid only while it
    // lives; JobAccount gets its own copies.
    std::vector<char> buffer(16384);
    // A NUL inside the name would end it early for getpwnam_r and look up a different, shorter
    // name.
    if (name.empty() || name.find('\0') != std::string::npos ||
        ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return "No account named " + shown + " is on this computer; nothing was written.";
    if (found->pw_uid == 0)
        return std::string(kPrinterName) + " makes no PDF files for root; print as your own user.";
    JobAccount account {found->pw_name, found->pw_uid, found->pw_gid, found->pw_dir ? found->pw_dir : ""};
    struct stat home {};
    // The home has to be an absolute path to an existing folder owned by the account, which rules
    // out service accounts that point to a shared or missing folder.
    if (account.home.empty() || account.home[0] != '/' || ::stat(account.home.c_str(), &home) != 0 ||
        !S_ISDIR(home.st_mode) || home.st_uid != account.uid)
        return "The account " + shown + " has no home folder of its own to keep its PDF settings; nothing was written.";
    return account;
}

std::string CleanJobTitle(std::string_view title)
{
    std::string clean = CleanText(title);
    // A title with nothing printable left, such as one of spaces only, still needs a name to show.
    return clean.empty() ? "Untitled" : clean;
}

// Walks the text one UTF-8 sequence at a time, dropping broken bytes singly and leaving out ASCII
// control characters, so the result has no line breaks. The bytes 01 48 69 FF give "Hi".
std::string CleanText(std::string_view title)
{
    std::string clean;
    for (size_t i = 0; i < title.size();) {
        const size_t length = Utf8SequenceLength(title, i);
        if (length == 0) {
            ++i;
            continue;
        }
        const auto lead = static_cast<unsigned char>(title[i]);
        const bool control = length == 1 && (lead < 0x20 || lead == 0x7F);
        if (!control) {
            // Stops before a sequence that would not fit whole: with 199 bytes kept, a two-byte
            // character ends the text at 199 instead of being split.
            if (clean.size() + length > kMaxTitleBytes)
                break;
            clean.append(title.substr(i, length));
        }
        i += length;
    }
    const size_t first = clean.find_first_not_of(' ');
    // Trims spaces at both ends: for "  ab " first is 2 and the last is 3, so two characters
    // remain. The npos test comes first because a text of spaces has no such positions.
    return first == std::string::npos ? std::string() : clean.substr(first, clean.find_last_not_of(' ') - first + 1);
}

// Builds the list from nothing and adds session variables only for places that exist and pass an
// ownership or type check. Without a desktop session the result is just the five fixed entries.
std::vector<std::string> HelperEnvironment(const JobAccount& account, const SessionPlaces& places)
{
    std::vector<std::string> environment {
        "HOME=" + account.home,
        "USER=" + account.name,
        "LOGNAME=" + account.name,
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "LANG=C.UTF-8",
    };
    // One folder per user id, so uid 1000 with a base of /run/user gives /run/user/1000.
    const std::string runtime = places.runtimeBase + "/" + std::to_string(account.uid);
    const bool hasRuntime = IsPrivateFolderOf(runtime, account.uid);
    if (hasRuntime) {
        // The main program's pipes live there; the helper's temporary files stay private.
        environment.push_back("XDG_RUNTIME_DIR=" + runtime);
        environment.push_back("TMPDIR=" + runtime);
        if (IsSocketOf(runtime + "/wayland-0", account.uid))
            environment.push_back("WAYLAND_DISPLAY=wayland-0");
    }
    // An X display of the user's: the first server's socket and a cookie file the user owns.
    struct stat server {};
    if (::lstat((places.x11Sockets + "/X0").c_str(), &server) == 0 && S_ISSOCK(server.st_mode)) {
        // The cookie in the runtime folder is tried first, but only when that folder passed its
        // check. The first file owned by the user wins; with none, DISPLAY stays unset too, so the
        // helper is not pointed at a server without a cookie.
        for (const std::string& cookie : {hasRuntime ? runtime + "/gdm/Xauthority" : std::string(),
                                          account.home + "/.Xauthority"}) {
            if (!cookie.empty() && IsFileOf(cookie, account.uid)) {
                environment.push_back("DISPLAY=:0");
                environment.push_back("XAUTHORITY=" + cookie);
                break;
            }
        }
    }
    return environment;
}

// Returns the reason for refusal, or nothing when the helper may be run. The folder is checked as
// well as the file, since write access to the folder is enough to replace the file.
std::optional<std::string> CheckHelperProgram(const std::string& path)
{
    struct stat program {};
    if (::stat(path.c_str(), &program) != 0 || !S_ISREG(program.st_mode) || (program.st_mode & S_IXUSR) == 0)
        return path + " is missing or not a program.";
    struct stat folder {};
    const std::string parent = std::filesystem::path(path).parent_path().string();
    if (::stat(parent.c_str(), &folder) != 0 || !OwnedSafely(program) || !OwnedSafely(folder))
        return path + " or its folder may be changed by other users; it is not run.";
    return std::nullopt;
}

BackendOutcome OutcomeOfHelper(int waitStatus, std::string_view lastErrorLine, std::string_view userName)
{
    // -1 is RunHelper's own mark for a helper that did not start, not a wait status, so it has to
    // be handled before the W macros see it.
    if (waitStatus == -1)
        return {kBackendFailed, "ERROR: " + std::string(lastErrorLine.empty() ? "The printer helper cannot be started."
                                                                                : lastErrorLine)};
    if (WIFSIGNALED(waitStatus))
        return {kBackendCancel, "ERROR: The printer helper ended abnormally (signal " +
                                    std::to_string(WTERMSIG(waitStatus)) + "); nothing was written."};
    // The exit status is packed inside the wait status: on Linux a helper that exits with 3 gives
    // 0x0300, from which WEXITSTATUS takes 3.
    switch (WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1) {
    case 0:
        return {kBackendOk, "INFO: The PDF file is made."};
    case kHelperFailed:
        return {kBackendCancel, "ERROR: " + std::string(lastErrorLine.empty() ? "Folvane could not create the PDF file."
                                                                               : lastErrorLine)};
    case kHelperNoOutputMode:
        return {kBackendCancel, "ERROR: No output path is set in the PDF settings of " + CleanText(userName) +
                                    ", Folvane is not waiting for this job and no desktop session is there to ask "
                                    "where to save it; nothing was written."};
    // The user's own choice counts as a finished job, not as an error.
    case kHelperUserCancelled:
        return {kBackendOk, "INFO: Saving was cancelled in the Save To PDF dialog; nothing was written."};
    default:
        return {kBackendCancel, "ERROR: The printer helper failed (status " +
                                    std::to_string(WEXITSTATUS(waitStatus)) + "); nothing was written."};
    }
}

int RunBackend(int argc, char** argv)
{
    if (argc == 1) {
        // Device discovery: the one device this back end serves.
        std::printf("direct %s:/ \"%s\" \"%s\"\n", kUriScheme, kPrinterName, kPrinterName);
        return kBackendOk;
    }
    // Six entries mean that the job arrives on standard input, which is why input starts as 0; a
    // seventh names the job's file.
    if (argc < 6 || argc > 7) {
        Say(std::string("Usage: ") + kUriScheme + " job-id user title copies options [file]");
        return kBackendFailed;
    }
    // The job's file belongs to the print service: open it before leaving root.
    int input = 0;
    if (argc == 7 && (input = ::open(argv[6], O_RDONLY | O_CLOEXEC)) < 0) {
        Say("ERROR: The print job cannot be read.");
        return kBackendFailed;
    }
    auto found = FindJobAccount(argv[2]);
    if (const std::string* refusal = std::get_if<std::string>(&found)) {
        Say("ERROR: " + *refusal);
        return kBackendCancel;
    }
    const JobAccount account = std::get<JobAccount>(found);
    const std::string helper = os::GetProgramFolder() + "/" + kHelperName;
    // Checked before BecomeAccount, so when started as root the effective user is root and only a
    // helper and folder owned by root pass.
    if (auto fault = CheckHelperProgram(helper)) {
        Say("ERROR: The printer helper cannot be used: " + *fault);
        return kBackendFailed;
    }
    if (auto fault = BecomeAccount(account)) {
        Say("ERROR: " + *fault);
        return kBackendFailed;
    }
    // The helper starts in the user's home, not in the print service's folder.
    if (::chdir(account.home.c_str()) != 0 && ::chdir("/") != 0) {
        Say("ERROR: The back end cannot leave the print service's folder.");
        return kBackendFailed;
    }
    std::string folder = "/tmp/folvane-print-XXXXXX";
    // Made after the change of user, so the folder, which mkdtemp creates with mode 0700, belongs
    // to the user and the helper can read the job in it.
    if (::mkdtemp(folder.data()) == nullptr) {
        Say("ERROR: The print job cannot be stored.");
        return kBackendFailed;
    }
    // From here on the branches set outcome instead of returning, so that the folder is removed on
    // each of them.
    BackendOutcome outcome;
    auto saved = SaveJob(input, folder);
    if (const std::string* fault = std::get_if<1>(&saved)) {
        outcome = {kBackendFailed, "ERROR: " + *fault};
    } else if (!BeginsAsPdf(std::get<0>(saved))) {
        outcome = {kBackendCancel, "ERROR: The print job did not arrive as PDF; nothing was written."};
    } else {
        // Zeroed flags leave out SA_RESTART, so a cancel can interrupt read and waitpid in
        // RunHelper; their EINTR loops carry on until the helper has really ended.
        struct sigaction cancel {};
        cancel.sa_handler = ForwardCancel;
        ::sigaction(SIGTERM, &cancel, nullptr);
        std::string lastErrorLine;
        const int status =
            RunHelper(helper, std::get<0>(saved), CleanJobTitle(argv[3]), HelperEnvironment(account), lastErrorLine);
        outcome = OutcomeOfHelper(status, lastErrorLine, account.name);
    }
    // With an error code remove_all does not throw for file system errors, and a folder that
    // cannot be removed does not change the job's outcome.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    Say(outcome.message);
    return outcome.status;
}

} // namespace printer::cups
