#pragma once
// The crash report: when the program dies of a fatal signal (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT, SIGTRAP, SIGSYS) or of an exception nobody caught (std::terminate),
// it writes "ERRORLOG.TXT" (UTF-16LE with byte-order mark, LF line ends) into its folder
// in the application-data folder, starts the reporter program Halvesk with the report,
// the program log and the other attachments, and exits with code 255 (-1).
//
// Everything the handler needs (paths, facts about the machine) is prepared beforehand;
// the log's path and the application name (SetReportApplicationName) are read from the
// log module's lock-free copies at the time of the crash. The handler itself uses only
// async-signal-safe calls. It runs at most once per
// process: a fault inside it ends the process with the signal's default action, and a
// second thread that faults meanwhile waits for the first to finish.

#include <string>
#include <string_view>

class CrashReportWriter {
public:
    // Installs the signal handlers (on an alternate stack, so a stack overflow is reported
    // too) and the terminate handler, and locks the handlers: from then on sigaction and
    // signal refuse to replace them. `folderName` names the report's folder in the
    // application-data folder ("Folvane"). True when the handlers were installed and locked.
    static bool Install(std::u16string_view folderName);

    // Gives the calling thread its own alternate signal stack, so that a stack overflow on
    // it is reported too (Install does this for the thread that calls it), and puts back
    // any handler replaced behind the program's back. Every thread the program starts
    // calls it first; the stack is released when the thread ends.
    static void ProtectThread();

    // Adds a file the report attaches; the program log and the report itself always follow.
    static void AddAttachment(std::u16string_view path);
    // The reporter program; default "Halvesk" in the program's folder.
    static void SetReporterPath(std::u16string_view path);

    // Where the report goes (empty before Install).
    static std::u16string GetReportPath();
};

// Installs the crash report for the program's folder "Folvane"; see CrashReportWriter::Install.
// The main program calls it from a static initialiser, before main runs.
bool InstallCrashHandler();

// The system's name and version for reports: name is /etc/os-release's PRETTY_NAME
// ("unknown Linux version" without one), version the kernel release's numbers
// ("6.1.0"), servicePack the kernel's build text (uname's version).
void GetSystemVersionName(std::string& name, std::string& version, std::string& servicePack);
