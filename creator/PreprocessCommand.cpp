/*
 * Answers one print job by writing a target path or "Cancel" into its job file. Run checks the job
 * file, then lets AskMainProgram try the pipe, and falls back to AskUser when that returns false.
 * The output folder and the settings profile are touched only on the AskUser path.
 */
#include "creator/PreprocessCommand.h"

#include "creator/PrinterProtocol.h"
#include "foundation/CRegistryHelper.h"
#include "foundation/Log.h"
#include "foundation/PathBuffer.h"
#include "foundation/TextConversions.h"
#include "platform/ui/MessageBox.h"
#include "platform/ipc/NamedPipe.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kExitOk = 0;
// Returned only for an unreadable job file; a cancelled job counts as answered and ends with 0.
constexpr int kExitFailure = 1;

} // namespace

PreprocessCommand::PreprocessCommand(std::u16string jobFilePath)
    : m_outputFolder(PathBuffer().SetMyDocuments().ToWString()), m_jobFile(std::move(jobFilePath))
{
}

// One call serves both directions: save decides whether m_outputFolder is stored or loaded.
void PreprocessCommand::ExchangeOutputFolder(bool save)
{
    CRegistryHelper reg(u"Software\\Brenvik\\Folvane", HKEY_CURRENT_USER, save);
    (void)reg.ExchangeString(u"CreatorOutputFolder", m_outputFolder);
}

int PreprocessCommand::Run()
{
    if (!m_jobFile.IsReadable()) {
        Log("[preprocess] the job file cannot be read: %s", Utf16ToUtf8(m_jobFile.GetPath()).c_str());
        std::fprintf(stderr, "folvane: the job file %s cannot be read\n", Utf16ToUtf8(m_jobFile.GetPath()).c_str());
        return kExitFailure;
    }
    if (AskMainProgram())
        return kExitOk;
    return AskUser();
}

// The exchange is fixed: send the job identity, read one byte, and if it is not 0 read the target
// path. True means the job is settled, cancellation included, so the user is not asked.
bool PreprocessCommand::AskMainProgram()
{
    ipc::NamedPipe pipe(printer_protocol::kPreprocessPipe);
    if (!pipe.IsValid())
        return false;
    // The timeout is handed to each pipe operation anew, not shared among them.
    const ipc::WaitOptions wait{m_pipeTimeout, nullptr};
    const char* identity = std::getenv(printer_protocol::kJobIdentityVariable);
    if (pipe.WriteString(Utf8ToUtf16(identity ? identity : ""), -1, wait) < 0)
        return false;
    uint8_t go = 0;
    if (pipe.Read({&go, 1}, wait) != 1) {
        // Not served (another job's task, or it went away): the user decides instead.
        Log("[preprocess] the main program did not answer: %s", ipc::IpcStatusText(pipe.GetLastStatus()));
        return false;
    }
    if (go == 0) {
        (void)m_jobFile.SetPreprocessingResult(u"Cancel");
        return true;
    }
    // Once the main program has accepted the job, a failed or empty path cancels it instead of
    // falling back to the dialog.
    std::u16string target = pipe.ReadString(wait);
    if (pipe.GetLastStatus() != ipc::IpcStatus::Ok || target.empty()) {
        (void)m_jobFile.SetPreprocessingResult(u"Cancel");
        return true;
    }
    (void)m_jobFile.SetPreprocessingResult(u"");
    (void)m_jobFile.SetPreprocessFile(target);
    (void)m_jobFile.SetByMainApp(1);
    return true;
}

int PreprocessCommand::AskUser()
{
    ExchangeOutputFolder(false);
    PathBuffer defaultPath(m_outputFolder);
    defaultPath.Append(MakePdfNameFromTitle(m_jobFile.GetDocumentName()));

    PrintPdfSettings profile;
    // Before the dialog both calls run with false, after a choice both run with true in the
    // opposite order.
    profile.BackupOrRestore(false);
    (void)profile.Exchange(false);

    std::optional<std::u16string> chosen;
    if (m_dialog) {
        chosen = m_dialog(defaultPath.ToWString(), profile);
    } else {
        Log("[preprocess] no window system: the print job is cancelled");
        std::fprintf(stderr, "folvane: the Save To PDF dialog is not available here; the print job is cancelled\n");
    }
    // Leaves before anything is saved, so edits made in the dialog and the folder are dropped.
    if (!chosen) {
        (void)m_jobFile.SetPreprocessingResult(u"Cancel");
        return kExitOk;
    }
    (void)profile.Exchange(true);
    // The flag is read after Exchange(true), the call that stores the profile.
    if (profile.m_passwordsNotStored)
        ui::MessageBox(DescribePasswordStoreProblem(), {}, ui::MB_OK | ui::MB_ICONWARNING);
    profile.BackupOrRestore(true);
    // The folder of the chosen file becomes the default of the next run.
    m_outputFolder = PathBuffer(*chosen).RemoveFileSpec().ToWString();
    ExchangeOutputFolder(true);
    (void)m_jobFile.SetPreprocessFile(*chosen);
    (void)m_jobFile.SetPreprocessingResult(u"");
    return kExitOk;
}
