// The helper's interactive output mode: no output path is set and no program waits for
// the job, so the user chooses the PDF's path and settings in the Save To PDF dialog.

#include "helper/CHelperApp.h"

#include "creator/PrintJobFile.h"
#include "foundation/CRegistryHelper.h"
#include "foundation/PathBuffer.h"
#include "foundation/ResourceStrings.h"
#include "foundation/TextConversions.h"
#include "helper/HelperDebugLog.h"
#include "platform/ipc/NamedEvent.h"
#include "platform/ui/MessageBox.h"
#include "ui/CreatorWindows.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitNoWindow = 3;
constexpr int kExitCancelled = 4;

constexpr char16_t kOutputFolderKey[] = u"Software\\Brenvik\\Folvane";
constexpr char16_t kOutputFolderValue[] = u"CreatorOutputFolder";
// Tells a program that started the print job outside this system that the job is over.
constexpr char16_t kPrinterReadyEvent[] = u"Brenvik PDF Printer Ready";
constexpr unsigned kIdsOneFileConverted = 313;

} // namespace

void ShowHelperMessage(const std::u16string& text)
{
    // Without a window system the box goes to standard error, so a printer back end run
    // without a display still leaves the reason in its log.
    CreatorWindows windows("folvane-helper");
    ui::MessageBox(text, {}, ui::MB_OK | ui::MB_ICONERROR);
}

void ReportPdfLibraryStartFailure()
{
    ShowHelperMessage(u"Could not initialize APDFL; exiting.\n");
    std::exit(-1);
}

std::u16string CHelperApp::LoadOutputFolder()
{
    std::u16string folder = PathBuffer().SetMyDocuments().ToWString();
    CRegistryHelper key(kOutputFolderKey, HKEY_CURRENT_USER, false);
    if (key.IsOpen())
        (void)key.ExchangeString(kOutputFolderValue, folder);
    return folder;
}

void CHelperApp::SaveOutputFolder(const std::u16string& folder)
{
    CRegistryHelper key(kOutputFolderKey, HKEY_CURRENT_USER, true);
    std::u16string value = folder;
    if (key.IsOpen())
        (void)key.ExchangeString(kOutputFolderValue, value);
}

int CHelperApp::RunInteractiveMode(const std::u16string& jobName, const std::string& spoolFile)
{
    CreatorWindows windows("folvane-helper");
    if (!windows.Available()) {
        // Nobody can be asked: say so rather than drop the job silently.
        std::fprintf(stderr, "folvane-helper: no output folder is set, no program waits for the job and there is "
                             "no display to ask where to save it\n");
        return kExitNoWindow;
    }
    PrintPdfSettings profile;
    profile.BackupOrRestore(false);
    (void)profile.Exchange(false);

    PathBuffer proposal(LoadOutputFolder());
    proposal.Append(MakePdfNameFromTitle(jobName));
    const std::optional<std::u16string> chosen = ShowSaveToPdfDialog(proposal.ToWString(), profile);
    if (!chosen) {
        HelperDebugLog("the user cancelled the Save To PDF dialog for %s\n", Utf16ToUtf8(jobName).c_str());
        return kExitCancelled;
    }
    // The edited profile serves this job only; it is not written back.
    SaveOutputFolder(PathBuffer(*chosen).RemoveFileSpec().ToWString());
    const std::string output = Utf16ToUtf8(*chosen);
    const bool converted = ConvertSpoolFileToPdf(spoolFile, output, profile, nullptr, nullptr);
    if (ipc::NamedEventExists(kPrinterReadyEvent))
        (void)ipc::SignalNamedEvent(kPrinterReadyEvent);
    if (!converted) {
        return kExitFailed;  // the conversion said why
    }
    ShowPdfCreated(*chosen, FormatResString(kIdsOneFileConverted, PathBuffer(*chosen).FindFileName()));
    return kExitDone;
}
