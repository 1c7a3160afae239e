// The PowerPoint format of the converter: every selected page drawn at 150 dpi (less
// for large pages) into a slide picture, the slides made by CPptManager.

#include "engine/DatalogicsPdfConverter.h"

#include "engine/CPptManager.h"
#include "engine/PDFDocumentEx.h"
#include "engine/Receiver.h"
#include "engine/StopFlag.h"
#include "engine/UserCancelError.h"
#include "foundation/PathBuffer.h"
#include "foundation/ResourceStrings.h"
#include "foundation/TextConversions.h"

#include <stdexcept>

namespace {

constexpr int kIdsConvertingPage = 52; // "Converting page %1!d!/%2!d! of file %3..."
constexpr int kIdsCouldNotConvert = 19; // "Could not convert file %1"
constexpr int kSlideDpi = 150;
// At 150 dpi a letter page is 1275 by 1650, about 2.1 million pixels, and stays under this limit;
// an 11 by 17 inch page would be about 4.2 million and goes over it.
constexpr std::int64_t kSlidePixelLimit = 2'500'000;
constexpr unsigned kSlideJpegOptions = 2;  // quality 25

} // namespace

// CPptManager takes a plain function pointer, so userData must be the converter that ConvertPpt
// stored in the parameters.
bool DatalogicsPdfConverter::RenderPptPageThunk(void* userData, int i, std::u16string& picturePath)
{
    return static_cast<DatalogicsPdfConverter*>(userData)->RenderPptPage(i, picturePath);
}

bool DatalogicsPdfConverter::RenderPptPage(int i, std::u16string& picturePath)
{
    PathBuffer folder;
    folder.SetTempFolder();
    m_document->SuppressProgress();
    const int page = GetPageNumber(i);
    const PDFDocument::PageRange range[] = {{page, page}};
    // A fresh file of our own in the temporary folder: the picture replaces it.
    picturePath = PathBuffer().MakeUniqueTempName().ToWString();
    bool rendered = false;
    // Without a temporary name nothing is exported and rendered stays false, but the progress is
    // still resumed and reported below.
    if (!picturePath.empty()) {
        std::u16string written;
        rendered = m_document->ExportImages(folder.ToWString(), written, PDFDocument::kExportJpeg, range,
                                            kSlideJpegOptions, false, &picturePath, false, kSlidePixelLimit);
    }
    m_document->ResumeProgress();
    const int count = GetPageCount();
    if (Receiver* receiver = GetReceiver()) {
        receiver->SetProgress(i, count, false);
        receiver->SetStatusText(FormatResString(kIdsConvertingPage, i, count, PathBuffer(m_inputPath).FindFileName()));
    }
    // A stop counts as failure even when the picture was drawn; ConvertPpt reads the same flag
    // again to tell a cancel from an error.
    if (GetStopFlag().load())
        return false;
    return rendered;
}

void DatalogicsPdfConverter::ConvertPpt()
{
    const PptOptions& block = m_settings.m_ppt;
    PptExportParams params;
    params.render = RenderPptPageThunk;
    params.outputPath = m_outputPath;
    params.pageCount = GetPageCount();
    params.userData = this;
    params.orientation = block.orientation + 1;
    params.backgroundColor = block.color;
    const bool click = block.mouseClick != 0;
    const bool timed = block.autoAfter != 0;
    // Click and timer together give 4, click alone 1, timer alone 2, neither 3.
    params.advanceMode = click && timed ? 4 : click ? 1 : timed ? 2 : 3;
    params.advanceSeconds = static_cast<float>(block.time);
    // Set once before the manager runs, because RenderPptPage exports each page without setting a
    // resolution itself.
    m_document->SetResolution(kSlideDpi);
    m_document->SetSmoothing(true);
    CPptManager manager;
    if (manager.ImagesToPpt(params) == 0) {
        // The stop flag is tested first, so that a cancelled run is not reported as a file that
        // could not be converted.
        if (GetStopFlag().load())
            throw user_cancel_error();
        std::u16string message = FormatResString(kIdsCouldNotConvert, m_inputPath);
        if (!manager.GetLastError().empty())
            message += u"\n" + Utf8ToUtf16(manager.GetLastError());
        throw std::runtime_error(Utf16ToUtf8(message));
    }
}
