#include "creator/PrintPdfTask.h"

#include "creator/ImagePrinting.h"
#include "creator/PrintFileTypes.h"
#include "engine/StopFlag.h"
#include "foundation/Log.h"
#include "foundation/PathBuffer.h"
#include "foundation/TextConversions.h"
#include "platform/office/OfficeConverter.h"
#include "platform/office/OfficeError.h"
#include "platform/os/Random.h"

#include <stdexcept>

namespace {

// How long LibreOffice may take for one document.
constexpr std::chrono::minutes kOfficeTimeout{3};

// The print-job name of a file: its name without folder and extension.
std::u16string JobNameOf(const std::u16string& path)
{
    return PathBuffer(PathBuffer(path).FindFileName()).RemoveExtension().ToWString();
}

} // namespace

PrintPdfTask::PrintPdfTask(std::u16string inputPath, std::u16string outputPath, Receiver* receiver)
    : ConvertTask(std::move(inputPath), std::move(outputPath), receiver), m_imagePrinter(PrintImagesOnVirtualPrinter)
{
}

PrintPdfTask::PrintPdfTask(std::vector<std::u16string> imageList, std::u16string outputPath, Receiver* receiver)
    : ConvertTask(std::u16string(), std::move(outputPath), receiver)
    , m_imageList(std::move(imageList))
    , m_imagePrinter(PrintImagesOnVirtualPrinter)
{
}

void PrintPdfTask::Run()
{
    Send(0);
    if (!m_imageList.empty()) {
        PrintImages(m_imageList, JobNameOf(m_outputPath));
    } else if (IsWordFileType(m_inputPath) || IsExcelFileType(m_inputPath) || IsPrintToFileType(m_inputPath)) {
        ConvertWithOffice();
    } else if (IsImageFileType(m_inputPath)) {
        PrintImages({m_inputPath}, JobNameOf(m_inputPath));
    } else {
        Log("[print] refused a file of no known type: %s", Utf16ToUtf8(m_inputPath).c_str());
        throw std::runtime_error("Not a supported file type");
    }
}

void PrintPdfTask::ConvertWithOffice()
{
    Log("[print office document] converting to pdf with LibreOffice...");
    try {
        office::ConvertToPdf(Utf16ToUtf8(m_inputPath), Utf16ToUtf8(m_outputPath), {kOfficeTimeout, &GetStopFlag()});
    } catch (const office::OfficeError& error) {
        if (error.Kind() != office::OfficeErrorKind::Stopped)
            throw;
        Log("[print office document] stopped by the user");
        return;
    }
    m_done = true;
}

void PrintPdfTask::PrintImages(const std::vector<std::u16string>& images, const std::u16string& jobName)
{
    // The pipes exist before anything is printed, so the conversion program finds them
    // whenever the printer starts it.
    PrinterPipeServer pipes;
    const std::u16string identity = Utf8ToUtf16(os::MakeGuidString());
    std::function<bool()> conversionEnded = m_imagePrinter(images, jobName, identity);
    m_done = pipes.Serve(identity, m_outputPath, GetReceiver(), m_inputPath, m_waits, conversionEnded);
}

std::function<bool()> PrintImagesOnVirtualPrinter(const std::vector<std::u16string>& images,
                                                  const std::u16string& jobName, const std::u16string& jobIdentity)
{
    printer::PrinterDevMode check; // the printer must exist before anything is printed
    printer::PrintedJob job = images.size() == 1 && JobNameOf(images[0]) == jobName
        ? PrintImageFile(images[0], Utf16ToUtf8(jobIdentity))
        : PrintImageList(images, jobName, Utf16ToUtf8(jobIdentity));
    return [job] { return job.HasEnded(); };
}
