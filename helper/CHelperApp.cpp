#include "helper/CHelperApp.h"

#include "creator/HyperlinkFile.h"
#include "creator/PdfOutputProfile.h"
#include "creator/PrinterProtocol.h"
#include "creator/ProgressRecord.h"
#include "foundation/ProductVersion.h"
#include "foundation/TextConversions.h"
#include "helper/EmfToPdfRenderer.h"
#include "helper/HelperDebugLog.h"
#include "helper/PdfPrintJob.h"
#include "helper/ProgressWindow.h"
#include "helper/spool/EmfSpoolReader.h"
#include "platform/ipc/NamedEvent.h"
#include "platform/ipc/NamedPipe.h"
#include "platform/os/SpecialFolders.h"
#include "platform/pdfl/PdflSession.h"
#include "platform/registry/Registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Reports pages over the main program's Progress pipe.
class ProgressReporter {
public:
    ProgressReporter() : m_pipe(printer_protocol::kProgressPipe) {}
    bool Connected() const { return m_pipe.IsValid(); }
    void Page(int total, int number) { Send({false, number, total}); }
    void Finished() { Send({true, 0, 0}); }

private:
    void Send(const ProgressRecord& record)
    {
        if (m_pipe.IsValid()) {
            const auto bytes = record.ToBytes();
            if (m_pipe.Write(bytes) < 0) {
                HelperDebugLog("progress not delivered: %s\n", ipc::IpcStatusText(m_pipe.GetLastStatus()));
            }
        }
    }
    ipc::NamedPipe m_pipe;
};

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoMode = 3;

PrintPdfSettings LoadProfile()
{
    PrintPdfSettings profile;
    profile.Exchange(false);
    return profile;
}

void WriteStatusLog(bool created)
{
    // The temporary folder may be shared with other users (/tmp): the log is written only
    // into a plain file of this user's own, never through a link someone left there.
    const std::string path = os::GetTempFolder() + "/Brenvik PDF Printer-status.log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        HelperDebugLog("status log %s not written: %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1 ||
        ::ftruncate(fd, 0) != 0) {
        HelperDebugLog("status log %s not written: not a file of this user's own\n", path.c_str());
        ::close(fd);
        return;
    }
    char text[64];
    const int size = std::snprintf(text, sizeof text, "%d\r\n%ld\r\n", created ? 1 : 0,
                                   static_cast<long>(std::time(nullptr)));
    if (size > 0 && ::write(fd, text, static_cast<size_t>(size)) != size)
        HelperDebugLog("status log %s not written in full\n", path.c_str());
    ::close(fd);
}

} // namespace

namespace {

bool ConvertWithProgress(const std::string& spoolFile, const std::string& outputPath, const PrintPdfSettings& profile,
                         const std::string* sideFile, const ProgressCallback& progress)
{
    pdfl::PdflSession session;
    if (!session.Ok()) {
        ReportPdfLibraryStartFailure();
    }
    EmfToPdfRenderer renderer(profile);
    if (sideFile) {
        // The side file serves this job only: it is consumed whether or not it could be read.
        renderer.LoadHyperlinkFile(*sideFile);
        std::remove(sideFile->c_str());
    }
    helper::SpoolFileCallbacks callbacks;
    callbacks.progress = progress;
    callbacks.stopRequested = [] { return ipc::NamedEventExists(printer_protocol::kHelperStopEvent); };
    callbacks.stopAcknowledged = [] { (void)ipc::SignalNamedEvent(printer_protocol::kHelperStopEvent); };
    // The print service hands jobs over as PDF; the program's own printing writes EMF spool files.
    const bool converted = helper::IsPdfPrintJob(spoolFile)
                               ? helper::ConvertPdfPrintJob(spoolFile, outputPath, renderer, callbacks)
                               : helper::ConvertSpoolFile(spoolFile, outputPath, renderer, callbacks);
    if (!converted) {
        HelperDebugLog("spool file %s not converted to %s\n", spoolFile.c_str(), outputPath.c_str());
    }
    return converted;
}

} // namespace

bool ConvertSpoolFileToPdf(const std::string& spoolFile, const std::string& outputPath, const PrintPdfSettings& profile,
                           const std::string* sideFile, ProgressReporter* progress)
{
    std::string notCreated = "Folvane could not create " + outputPath + ".";
    if (const auto problem = GetProfileSecurityProblem(profile.m_security)) {
        // A PDF the user asked to protect is not written unprotected.
        HelperDebugLog("spool file %s not converted: %s\n", spoolFile.c_str(), problem->c_str());
        if (sideFile) std::remove(sideFile->c_str());
        ShowHelperMessage(Utf8ToUtf16(notCreated + "\n" + *problem + "."));
        return false;
    }
    bool converted = false;
    if (progress && progress->Connected()) {
        // The main program shows the progress: the window would stay hidden.
        converted = ConvertWithProgress(spoolFile, outputPath, profile, sideFile,
                                        [progress](int total, int number) { progress->Page(total, number); });
    } else {
        converted = RunWithProgressWindow([&](const ProgressCallback& report) {
            return ConvertWithProgress(spoolFile, outputPath, profile, sideFile, report);
        });
    }
    if (!converted) {
        ShowHelperMessage(Utf8ToUtf16(notCreated));
    }
    return converted;
}

bool CHelperApp::TryDirectMode(const std::string& spoolFile, bool& result)
{
    const auto key = registry::Key::Open(registry::RootKey::CurrentUser, PrintPdfSettings::GetProfilesKey());
    if (!key) {
        return false;
    }
    const std::string output = Utf16ToUtf8(key->QueryString(u"PrinterOutputPath").value_or(u""));
    if (output.empty()) {
        return false;
    }
    result = ConvertSpoolFileToPdf(spoolFile, output, LoadProfile(), nullptr, nullptr);
    WriteStatusLog(result);
    return true;
}

bool CHelperApp::TryPipeMode(const std::string& spoolFile, const std::u16string& jobName, bool& result)
{
    ipc::NamedPipe preprocess(printer_protocol::kPreprocessPipe);
    if (!preprocess.IsValid()) {
        return false;
    }
    // The job's identity tells the main program that this is the job it printed.
    const char* identity = std::getenv(printer_protocol::kJobIdentityVariable);
    preprocess.WriteString(Utf8ToUtf16(identity ? identity : ""));
    uint8_t go[16] = {};
    const int goSize = preprocess.Read(go);
    if (goSize <= 0) {
        // No answer: the waiting program printed another job (this one came from another
        // program through the print service) or went away. The job is converted as if no
        // program waited, and the waiting one is not told that a job has finished.
        HelperDebugLog("the waiting program did not take job %s; converting it on its own\n",
                       Utf16ToUtf8(jobName).c_str());
        preprocess.Close();
        return false;
    }
    result = false;
    if (goSize == 1 && go[0] != 0) {
        const std::u16string output = preprocess.ReadString();
        if (preprocess.GetLastStatus() == ipc::IpcStatus::Ok && !output.empty()) {
            const auto side = GetHyperlinkFilePath(jobName);
            std::error_code error;
            const bool hasSide = side && std::filesystem::exists(*side, error);
            ProgressReporter progress;
            result = ConvertSpoolFileToPdf(spoolFile, Utf16ToUtf8(output), LoadProfile(), hasSide ? &*side : nullptr,
                                           &progress);
            if (result) {
                progress.Finished();
            }
        }
    } else if (goSize == 1) {
        result = true;  // the user stopped before the job reached the helper
    }
    preprocess.Close();
    // Connecting tells the main program that the helper has finished.
    ipc::NamedPipe finished(printer_protocol::kPrinterClientPipe);
    finished.Close();
    return true;
}

int CHelperApp::Run(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("folvane-helper %s\n", std::string(kProductVersion).c_str());
        return kExitDone;
    }
    if (argc < 3 || std::strncmp(argv[1], "--", 2) == 0) {
        std::fprintf(stderr, "usage: folvane-helper SPOOLFILE JOBNAME\n       folvane-helper --version\n");
        return kExitUsage;
    }
    const std::string spoolFile = argv[1];
    const std::u16string jobName = Utf8ToUtf16(argv[2]);
    bool result = false;
    if (TryDirectMode(spoolFile, result) || TryPipeMode(spoolFile, jobName, result)) {
        return result ? kExitDone : kExitFailed;
    }
    return RunInteractiveMode(jobName, spoolFile);
}
