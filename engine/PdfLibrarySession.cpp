/*
 * Ties the PDF library's running time to an object's lifetime: the constructor starts it with the
 * font and CMap folders found under the program folder, and the destructor shuts it down. A failed
 * start shows a message and ends the process, so code holding a session can count on a started
 * library.
 */
#include "engine/PdfLibrarySession.h"

#include "foundation/ResourceStrings.h"
#include "foundation/TextConversions.h"
#include "platform/os/SpecialFolders.h"
#include "platform/pdfl/PdflSession.h"
#include "platform/ui/MessageBox.h"

#include <cstdlib>
#include <filesystem>

namespace {

constexpr int kIdsCannotInitialize = 12; // "Could not initialize APDFL. Exiting."
constexpr int kExitLibraryFailure = -1;

} // namespace

PdfLibrarySession::PdfLibrarySession()
{
    std::filesystem::path programFolder(os::GetProgramFolder());
    std::filesystem::path fontFolder = programFolder / "Datalogics" / "Font";
    std::filesystem::path cmapFolder = programFolder / "Datalogics" / "CMap";
    m_fontFolder = Utf8ToUtf16(fontFolder.string());
    m_cmapFolder = Utf8ToUtf16(cmapFolder.string());

    pdfl::PDFLInitData data;
    data.resourceFolders = {fontFolder, cmapFolder};
    if (pdfl::PDFLInit(data) != 0) {
        ui::MessageBox(LoadResString(kIdsCannotInitialize), {}, ui::MB_OK);
        // std::exit does not unwind the stack, so PDFLTerm is not called for this failed start.
        std::exit(kExitLibraryFailure);
    }
}

PdfLibrarySession::~PdfLibrarySession()
{
    pdfl::PDFLTerm();
}
