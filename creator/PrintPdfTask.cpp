#include "creator/PrintPdfTask.h"

#include "creator/ImagePrinting.h"
#include "creator/PdfOutputProfile.h"
#include "creator/PrintFileTypes.h"
#include "engine/StopFlag.h"
#include "foundation/Log.h"
#include "foundation/PathBuffer.h"
#include "foundation/ResourceStrings.h"
#include "foundation/TextConversions.h"
#include "platform/office/OfficeConverter.h"
#include "platform/office/OfficeError.h"
#include "platform/os/Process.h"
#include "platform/os/Random.h"
#include "platform/os/SpecialFolders.h"
#include "platform/ui/MessageBox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace {

constexpr unsigned kIdsOpensInEditor = 356;

// A folder of the user's own (mode 0700) in the temporary folder.
std::string MakePrivateFolder()
{
    std::string pattern = os::GetTempFolder() + "/folvane-print-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("Cannot create a temporary folder for the PDF");
    return pattern;
}

// How long LibreOffice may take for one document.
constexpr std::chrono::minutes kOfficeTimeout{3};

// The print-job name of a file: its name without folder and extension.
std::u16string JobNameOf(const std::u16string& path)
{
    return PathBuffer(PathBuffer(path).FindFileName()).RemoveExtension().ToWString();
}

} // namespace

PrintPdfTask::PrintPdfTask(std::u16string inputPath, std::u16string outputPath, Receiver* receiver)
    : ConvertTask(std::move(inputPath), std::move(outputPath), receiver)
    , m_imagePrinter(PrintImagesOnVirtualPrinter)
    , m_editorOpener(os::OpenWithAssociatedApplication)
{
}

PrintPdfTask::PrintPdfTask(std::vector<std::u16string> imageList, std::u16string outputPath, Receiver* receiver)
    : ConvertTask(std::u16string(), std::move(outputPath), receiver)
    , m_imageList(std::move(imageList))
    , m_imagePrinter(PrintImagesOnVirtualPrinter)
    , m_editorOpener(os::OpenWithAssociatedApplication)
{
}

void PrintPdfTask::Run()
{
    Send(0);
    if (!m_imageList.empty()) {
        PrintImages(m_imageList, JobNameOf(m_outputPath));
    } else if (IsWordFileType(m_inputPath) || IsExcelFileType(m_inputPath) || IsPrintToFileType(m_inputPath) ||
               IsOpenDocumentFileType(m_inputPath)) {
        ConvertWithOffice();
    } else if (IsImageFileType(m_inputPath)) {
        PrintImages({m_inputPath}, JobNameOf(m_inputPath));
    } else {
        OpenInEditor();
    }
}

void PrintPdfTask::OpenInEditor()
{
    // The user prints the document from its own editor; a file that could run as a
    // program is never handed to the desktop's opener.
    const std::string input = Utf16ToUtf8(m_inputPath);
    if (!IsSafeToOpenInEditor(input)) {
        Log("[print] refused to open a file that could run as a program: %s", input.c_str());
        throw std::runtime_error("Not a supported file type");
    }
    ui::MessageBox(FormatResString(kIdsOpensInEditor, u"Folvane", u"Brenvik PDF Printer"), {}, ui::MB_OK);
    if (!m_editorOpener(input)) {
        throw std::runtime_error("Not a supported file type");
    }
}

void PrintPdfTask::ConvertWithOffice()
{
    // The profile is checked before LibreOffice runs: a PDF that should be protected but
    // cannot be is not made at all.
    PrintPdfSettings profile;
    (void)profile.Exchange(false);
    if (const auto problem = GetProfileSecurityProblem(profile.m_security)) {
        throw std::runtime_error("The PDF of " + Utf16ToUtf8(PathBuffer(m_inputPath).FindFileName()) +
                                 " was not made: " + *problem + ".");
    }
    // LibreOffice's PDF stays in a private folder until the profile's information and
    // security are set; only the finished document appears under the output name.
    const std::string work = MakePrivateFolder();
    const std::string made = work + "/document.pdf";
    struct Cleanup {
        std::string folder;
        ~Cleanup()
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } cleanup {work};
    Log("[print office document] converting to pdf with LibreOffice...");
    try {
        office::ConvertToPdf(Utf16ToUtf8(m_inputPath), made, {kOfficeTimeout, &GetStopFlag()});
    } catch (const office::OfficeError& error) {
        if (error.Kind() != office::OfficeErrorKind::Stopped)
            throw;
        Log("[print office document] stopped by the user");
        return;
    }
    ApplyOutputProfileToFile(made, Utf16ToUtf8(m_outputPath), profile);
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

bool IsSafeToOpenInEditor(const std::string& path)
{
    // Desktop launchers and files marked executable would run rather than open.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return false;
    std::u16string extension = PathBuffer(Utf8ToUtf16(path)).FindExtension();
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return extension != u".desktop";
}
