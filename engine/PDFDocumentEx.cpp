#include "engine/PDFDocumentEx.h"

#include "engine/OcrProvisioning.h"
#include "engine/PageProgressCallbackClass.h"
#include "engine/UserCancelError.h"
#include "foundation/Log.h"
#include "foundation/ResourceStrings.h"
#include "foundation/TextConversions.h"
#include "platform/ocrplugin/OcrLanguageData.h"
#include "platform/ocrplugin/OcrPluginInterface.h"
#include "platform/os/SpecialFolders.h"

#include <filesystem>

void PDFDocumentEx::SetPageProgressCallback(ProgressCallback callback, PageProgressCallbackClass* callbackObject)
{
    m_receiver = callbackObject ? callbackObject->GetReceiver() : nullptr;
    SetProgressCallback(callback, callbackObject);
}

bool PDFDocumentEx::GetOcrPluginPaths(std::u16string& workingFolder, std::u16string& engineLibrary, int reason)
{
    if (m_ocrUnavailable) {
        return false;
    }
    // The plug-in is installed with the program, in the program's own folder; nothing is
    // ever downloaded and run in its place.
    const std::string library = os::GetProgramFolder() + "/" BRENVIK_OCR_PLUGIN_FILE;
    std::error_code error;
    if (!std::filesystem::is_regular_file(library, error)) {
        Log("The OCR plugin is not installed (%s); no OCR for this document\n", library.c_str());
        m_ocrUnavailable = true;
        return false;
    }
    const std::string workFolder = os::GetAppDataFolder() + "/BrenvikOCRHelper";
    OcrProvisioning provisioning(workFolder, m_receiver);
    if (!provisioning.IsInstalled() && !ocrplugin::SystemLanguageFolder()) {
        // Only the language data can be missing: offered from the configured source, or
        // else the published one, checked against its pinned size and digest.
        const OcrDownloadSource source = LoadOcrDownloadSource();
        try {
            provisioning.Install(reason, source);
        } catch (const user_cancel_error&) {
            m_ocrUnavailable = true;
            return false;
        } catch (const std::exception& failure) {
            ReportStdException(failure);
            return false;
        }
    }
    workingFolder = Utf8ToUtf16(workFolder + "/");
    engineLibrary = Utf8ToUtf16(library);
    Log("Using BrenvikOCR Kernel version 2.5.3.101\n");
    return true;
}
