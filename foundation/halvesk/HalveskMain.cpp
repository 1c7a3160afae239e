// Halvesk, the problem reporter. The programs start it after a crash (with the crash
// report) or when the user agrees to send an error report (with "/s" and the program log):
//
//   Halvesk "<application name>" [/s "<log>"] "<attachment>"...
//
// It collects the files that exist into a new folder of their own under
// $XDG_STATE_HOME/brenvik/reports/ (so the next run cannot overwrite them), writes a
// summary "report.txt" beside them, and tells the user where the report is.

#include "foundation/TextConversions.h"
#include "platform/os/SpecialFolders.h"
#include "platform/os/SystemError.h"
#include "platform/ui/MessageBox.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Attachments larger than this are named in the summary but not copied.
constexpr off_t kMaxAttachmentBytes = 64 << 20;

bool CopyFile(const std::string& from, const std::string& to)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxAttachmentBytes) {
        ::close(in);
        return false;
    }
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t written = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (written <= 0) {
                ok = false;
                break;
            }
            done += written;
        }
        if (!ok) {
            break;
        }
    }
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok) {
        ::unlink(to.c_str());
    }
    return ok;
}

std::string TimeStamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    char text[32] = "unknown-time";
    if (::localtime_r(&now, &local)) {
        std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    }
    return text;
}

std::string BaseName(const std::string& path)
{
    std::string name = path.substr(path.rfind('/') + 1);
    return name.empty() || name == "." || name == ".." ? std::string("attachment") : name;
}

} // namespace

int main(int argc, char** argv)
{
    // A crashing program starts us from its signal handler; take no blocked signals from it.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    if (argc < 2) {
        std::fprintf(stderr, "usage: Halvesk \"<application name>\" [/s \"<log>\"] \"<attachment>\"...\n");
        return 2;
    }
    const std::string application = argv[1];
    bool userReport = false;
    std::vector<std::string> attachments;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "/s") {
            userReport = true;
        } else if (argv[i][0] != '\0') {
            attachments.emplace_back(argv[i]);
        }
    }

    const std::string folder = os::GetStateFolder() + "/brenvik/reports/" + TimeStamp() + "-" + std::to_string(::getpid());
    if (!os::CreateFolders(folder)) {
        std::fprintf(stderr, "Halvesk: cannot create %s: %s\n", folder.c_str(), os::GetErrorText(errno).c_str());
        return 1;
    }
    std::string summary = application + (userReport ? ": error report\n" : ": crash report\n");
    std::set<std::string> usedNames;
    for (const std::string& attachment : attachments) {
        std::string name = BaseName(attachment);
        for (int n = 1; !usedNames.insert(name).second; ++n) {
            name = std::to_string(n) + "-" + BaseName(attachment);
        }
        const bool copied = CopyFile(attachment, folder + "/" + name);
        summary += (copied ? "attached: " : "missing:  ") + attachment + "\n";
    }
    if (FILE* file = std::fopen((folder + "/report.txt").c_str(), "we")) {
        std::fputs(summary.c_str(), file);
        std::fclose(file);
    }

    const std::string message = userReport
        ? "The error report of " + application + " was saved in\n" + folder +
              "\nPlease send the files in this folder to the support team."
        : application + " stopped working because of an internal error. A problem report was saved in\n" + folder +
              "\nPlease send the files in this folder to the support team.";
    ui::MessageBox(Utf8ToUtf16(message), u"Halvesk", ui::MB_OK | ui::MB_ICONINFORMATION);
    return 0;
}
