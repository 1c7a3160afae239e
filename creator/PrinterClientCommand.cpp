/*
 * Finishes a print job after the back end has written its PDF: restores the saved printer profile,
 * reads the job file, moves the PDF to its target and reports the outcome. The move returns its
 * error as text, which lets the command signal a waiting main program first and then choose
 * between a dialog and stderr. Which of the two it uses depends on whether the main program chose
 * the target.
 */
#include "creator/PrinterClientCommand.h"

#include "creator/PdfFileCheck.h"
#include "creator/PrintPdfSettings.h"
#include "creator/PrinterProtocol.h"
#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "platform/ipc/NamedPipe.h"
#include "platform/ui/MessageBox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;

bool EndsWithPdf(const std::string& path)
{
    // Without this check the subtraction below would wrap round for a short path and substr would
    // throw.
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return tail == ".pdf";
}

void ShowSuccess(const std::u16string& target)
{
    (void)ui::MessageBox(u"1 file was converted\n" + target, {}, ui::MB_OK | ui::MB_ICONINFORMATION);
}

} // namespace

std::string MoveProducedPdf(const std::string& source, const std::string& target)
{
    struct stat info {};
    // lstat does not follow links, so a symbolic link shows up as a link and fails the
    // regular-file test that follows.
    if (source.empty() || ::lstat(source.c_str(), &info) != 0)
        return "The produced PDF file is missing: " + source;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return "The produced file is not a PDF file of this user: " + source;
    if (!IsPdfFile(source))
        return "The produced file is not a PDF file: " + source;
    if (target.empty() || target[0] != '/' || !EndsWithPdf(target))
        return "The target is not a PDF file path: " + target;
    struct stat existing {};
    // A target that does not exist yet passes; an existing regular file passes too and is replaced
    // by the rename.
    if (::lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return "The target is not a plain file: " + target;
    if (::rename(source.c_str(), target.c_str()) == 0)
        return {};
    // EXDEV means source and target lie on different file systems, the one failure that copying
    // can get round.
    if (errno != EXDEV)
        return "The PDF file cannot be moved to " + target;
    // Different file systems: copy beside the target, rename into place, drop the source.
    std::string temporary = target + ".XXXXXX";
    // mkstemp creates the file and writes its unique name into the string, which is why the copy
    // needs overwrite_existing. Lying in the target's folder, it can be renamed into place, so a
    // half-copied PDF does not appear under the target name.
    int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return "The PDF file cannot be written to " + target;
    ::close(fd);
    std::error_code error;
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
    if (!error)
        fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, error);
        return "The PDF file cannot be written to " + target;
    }
    // The PDF is already in place, so a source that cannot be removed does not turn the result
    // into a failure.
    fs::remove(source, error);
    return {};
}

PrinterClientCommand::PrinterClientCommand(std::u16string jobFilePath)
    : m_jobFile(std::move(jobFilePath)), m_notice(ShowSuccess)
{
}

int PrinterClientCommand::Run()
{
    PrintPdfSettings profile;
    // The restore comes before the job file is looked at, so an unreadable job does not leave the
    // backed-up profile waiting. Without a backup it does nothing.
    profile.BackupOrRestore(false);

    if (!m_jobFile.IsReadable()) {
        Log("[printerclient] the job file cannot be read: %s", Utf16ToUtf8(m_jobFile.GetPath()).c_str());
        std::fprintf(stderr, "folvane: the job file %s cannot be read\n", Utf16ToUtf8(m_jobFile.GetPath()).c_str());
        return kExitFailure;
    }
    const std::u16string source = m_jobFile.GetPdfFile();
    const std::u16string target = m_jobFile.GetPreprocessFile();
    const bool byMainApp = m_jobFile.GetByMainApp() != 0;

    // The move has to precede the pipe connection, because PrinterPipeServer::Serve checks the
    // output file as soon as the connection arrives. The signal is sent after a failed move too;
    // otherwise the main program would wait until its finish timeout.
    std::string failure = MoveProducedPdf(Utf16ToUtf8(source), Utf16ToUtf8(target));
    if (byMainApp) {
        // The connection is the main program's signal; it checks the file itself.
        ipc::NamedPipe signal(printer_protocol::kPrinterClientPipe);
        if (!signal.IsValid())
            Log("[printerclient] the main program is gone: %s", ipc::IpcStatusText(signal.GetLastStatus()));
    }
    if (!failure.empty()) {
        Log("[printerclient] %s", failure.c_str());
        if (!byMainApp)
            (void)ui::MessageBox(Utf8ToUtf16(failure), {}, ui::MB_OK | ui::MB_ICONERROR);
        else
            std::fprintf(stderr, "folvane: %s\n", failure.c_str());
        return kExitFailure;
    }
    // The main program reports its own result, so the notice is only for jobs without it; an empty
    // notice function is skipped.
    if (!byMainApp && m_notice)
        m_notice(target);
    return kExitOk;
}
