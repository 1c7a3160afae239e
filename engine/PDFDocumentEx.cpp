#include "engine/PDFDocumentEx.h"

#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "platform/ocrplugin/OcrPluginInterface.h"
#include "platform/os/SpecialFolders.h"

#include <filesystem>

bool PDFDocumentEx::GetOcrPluginPaths(std::u16string& workingFolder, std::u16string& engineLibrary, int)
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
    workingFolder = Utf8ToUtf16(os::GetAppDataFolder() + "/BrenvikOCRHelper/");
    engineLibrary = Utf8ToUtf16(library);
    Log("Using BrenvikOCR Kernel version 2.5.3.101\n");
    return true;
}
