#pragma once
// The print service's side of the virtual printer: the back end of the CUPS queue
// "Brenvik PDF Printer". CUPS runs it as root for every job, after its filters have made
// PDF of whatever the program printed; the back end hands the job to the printer helper
// running as the job's own user, in that user's session where there is one, so the
// user's PDF settings profile, the main program's pipes and the progress apply as they
// do for the program's own print jobs.
//
// Everything a job brings is outside input: the user name is only looked up (never a
// path), the title reaches the helper as one argument of an argument vector, and the
// helper is the program installed beside the back end, owned by root and writable by
// nobody else. The job never runs as root.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace printer::cups {

// The back end's exit statuses as CUPS reads them.
inline constexpr int kBackendOk = 0;
inline constexpr int kBackendFailed = 1;
inline constexpr int kBackendCancel = 5;  // the job is dropped; the queue goes on

// The queue: CUPS names allow no spaces, so the queue's name joins the printer's words
// and its description is the printer's name as users know it.
inline constexpr char kQueueName[] = "Brenvik_PDF_Printer";
inline constexpr char kPrinterName[] = "Brenvik PDF Printer";
inline constexpr char kUriScheme[] = "brenvikpdf";

// The account a job is made for.
struct JobAccount {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
};

// Looks the job's user up. The error text (for the job's state) when the job cannot be
// made for it: an unknown user, root, or a home that is not the user's own folder.
std::variant<JobAccount, std::string> FindJobAccount(std::string_view userName);

// The job's title as the helper gets it: control characters and broken UTF-8 dropped,
// at most 200 bytes, "Untitled" when nothing is left.
std::string CleanJobTitle(std::string_view title);
// The same cleaning for any outside text shown in a message; empty when nothing is left.
std::string CleanText(std::string_view text);

// Where the job's user's session lives, found from what the user owns.
struct SessionPlaces {
    std::string runtimeBase = "/run/user";  // the user's runtime folder is runtimeBase/UID
    std::string x11Sockets = "/tmp/.X11-unix";
};

// The helper's whole environment: the account's home and names, its private runtime
// folder (the main program's pipes live there) when it has one, and the display of its
// desktop session when one is found. Nothing of the print service's environment passes.
std::vector<std::string> HelperEnvironment(const JobAccount& account, const SessionPlaces& places = {});

// Nothing when the program may be run for a job: a regular file owned by root or by the
// account running the back end, in a folder of the same owners, neither writable by
// others. Otherwise the reason.
std::optional<std::string> CheckHelperProgram(const std::string& path);

// What the job's end is: the back end's exit status and the line for the job's state
// ("ERROR: ..." or "INFO: ..."), from the helper's wait status and the last line it
// wrote to standard error.
struct BackendOutcome {
    int status = kBackendOk;
    std::string message;
};
BackendOutcome OutcomeOfHelper(int waitStatus, std::string_view lastErrorLine, std::string_view userName);

// The whole back end for argv; its exit status. Input is standard input, or argv[6].
int RunBackend(int argc, char** argv);

} // namespace printer::cups
