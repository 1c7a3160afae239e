/*
 * Turns drawing calls into a spool file and hands that file to a separate program. PrinterDC is a
 * small state machine: StartDoc opens the spool, StartPage and EndPage bracket each recorded page,
 * and EndDoc closes the spool and launches the program. Calls out of order throw, judged by
 * whether the spool and page pointers in Impl are set. A detached thread then follows the program
 * and reports through the atomics shared with PrintedJob.
 */
#include "platform/printer/VirtualPrinter.h"

#include "platform/ipc/IpcFolder.h"
#include "platform/os/Process.h"
#include "platform/os/SignalStack.h"
#include "platform/os/SpecialFolders.h"
#include "platform/os/Unicode.h"
#include "platform/printer/EmfSpoolWriter.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace printer {

namespace {

constexpr char kJobIdentityVariable[] = "FOLVANE_PRINT_JOB_ID";

// A relative path is refused, so the answer does not depend on the current folder.
bool IsProgram(const std::string& path)
{
    return !path.empty() && path[0] == '/' && ::access(path.c_str(), X_OK) == 0;
}

std::string RequireHelper()
{
    std::optional<std::string> helper = FindPrinterHelper();
    if (!helper)
        throw std::runtime_error("opening printer failed");
    return *helper;
}

// Starts the conversion program for the spool file and reaps it on a thread of its own,
// which also removes the spool file when the program has ended.
PrintedJob Launch(const std::string& helper, const std::string& spoolPath, const std::string& jobName,
                  const std::string& jobIdentity)
{
    const std::string arguments[] = {spoolPath, jobName};
    os::SpawnOptions options;
    options.environment.push_back(std::string(kJobIdentityVariable) + "=" + jobIdentity);
    os::ChildProcess child = os::SpawnProcess(helper, arguments, options);
    // No thread will exist to remove the spool file in this case, so it is removed here.
    if (!child.IsStarted()) {
        ::unlink(spoolPath.c_str());
        throw std::runtime_error("end doc failed");
    }
    const pid_t pid = child.GetPid();
    PrintedJob job;
    // The thread holds its own copy of job, and with it the shared atomics, so the caller may drop
    // its PrintedJob at any time.
    std::thread([pid, spoolPath, job] {
        os::UseAlternateSignalStack();
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ::unlink(spoolPath.c_str());
        // An end by signal is mapped above 128, for example signal 9 to 137. The code is stored
        // before ended, so whoever sees ended as true reads the final code.
        job.exitCode->store(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        job.ended->store(true);
    }).detach();
    return job;
}

} // namespace

std::optional<std::string> FindPrinterHelper()
{
    // A value that does not name a program is passed over, and the installed helper is tried
    // instead.
    if (const char* chosen = std::getenv("FOLVANE_PRINTER_HELPER"); chosen && IsProgram(chosen))
        return std::string(chosen);
    std::string installed = os::GetProgramFolder() + "/folvane-helper";
    if (IsProgram(installed))
        return installed;
    return std::nullopt;
}

PrinterDevMode::PrinterDevMode()
{
    RequireHelper();
}

// spool is set from StartDoc to EndDoc and page from StartPage to EndPage; devMode outlives
// documents.
struct PrinterDC::Impl {
    std::string helper;
    std::unique_ptr<EmfSpoolWriter> spool;
    std::string jobName;
    std::string jobIdentity;
    DevMode devMode;
    std::unique_ptr<EmfPageRecorder> page;
};

PrinterDC::PrinterDC() : m_impl(std::make_unique<Impl>())
{
    m_impl->helper = RequireHelper();
}

PrinterDC::~PrinterDC() = default;

void PrinterDC::StartDoc(std::u16string_view documentName, std::string jobIdentity)
{
    std::optional<std::string> folder = ipc::GetIpcFolder();
    if (!folder || m_impl->spool)
        throw std::runtime_error("start doc failed");
    // The job name reaches the program as one argument; its spool file has a name of ours.
    std::string path = *folder + "/job-XXXXXX";
    // mkstemp only supplies an unused name. The file that is written has .spl added and is created
    // by EmfSpoolWriter, which fails if that name exists.
    int fd = ::mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("start doc failed");
    ::close(fd);
    ::unlink(path.c_str());
    path += ".spl";
    m_impl->spool = std::make_unique<EmfSpoolWriter>(path, documentName);
    // Written at once so that a device mode precedes the first page even if ResetDC is not called
    // during the document.
    m_impl->spool->WriteDevMode(m_impl->devMode);
    m_impl->jobName = os::EncodeUtf8(documentName);
    m_impl->jobIdentity = std::move(jobIdentity);
}

// Before a document the mode is only kept, for StartDoc to write. StartPage reads the paper size
// from it, so a change meant for a page has to come before that page's StartPage.
void PrinterDC::ResetDC(const DevMode& devMode)
{
    m_impl->devMode = devMode;
    if (m_impl->spool)
        m_impl->spool->WriteDevMode(devMode);
}

void PrinterDC::StartPage()
{
    if (!m_impl->spool || m_impl->page)
        throw std::runtime_error("start page failed");
    const DevMode& mode = m_impl->devMode;
    m_impl->page = std::make_unique<EmfPageRecorder>(mode.PageWidthHundredthsMm(), mode.PageLengthHundredthsMm());
}

void PrinterDC::EndPage()
{
    if (!m_impl->page)
        throw std::runtime_error("end page failed");
    std::vector<uint8_t> emf = m_impl->page->Finish();
    m_impl->page.reset();
    // A failed write does not show here; EndDoc reports it when it closes the spool.
    m_impl->spool->WritePage(emf);
}

PrintedJob PrinterDC::EndDoc()
{
    if (!m_impl->spool || m_impl->page)
        throw std::runtime_error("end doc failed");
    // Copied, because GetPath returns a reference into the writer that is destroyed two lines on.
    std::string path = m_impl->spool->GetPath();
    m_impl->spool->Close();
    m_impl->spool.reset();
    return Launch(m_impl->helper, path, m_impl->jobName, m_impl->jobIdentity);
}

double PrinterDC::HorzSizeMm() const
{
    // Hundredths of a millimetre to millimetres: 21000 gives 210.0.
    return m_impl->devMode.PageWidthHundredthsMm() / 100.0;
}

double PrinterDC::VertSizeMm() const
{
    return m_impl->devMode.PageLengthHundredthsMm() / 100.0;
}

EmfPageRecorder& PrinterDC::Page()
{
    if (!m_impl->page)
        throw std::runtime_error("invalid graphics context");
    return *m_impl->page;
}

} // namespace printer
