#pragma once
// One PDF made from one document or from a list of images (the picture book).
//
// Office documents (Word, Excel, OpenDocument and the print-to types) are turned into PDF
// by LibreOffice directly (platform/office), which keeps their hyperlinks, and then get
// the PDF settings profile's information and security; images go through the virtual
// printer, whose conversion program is served over the printer pipes (PrinterPipeServer).
// Any other file is opened in its editor after message 356, so that the user prints it
// to the printer from there; a file that could run as a program is refused.
//
// A value type: the list copies tasks; each runs once on the print worker.

#include "creator/PrinterPipeServer.h"
#include "engine/ConvertTask.h"

#include <functional>
#include <string>
#include <vector>

// Prints the images as one job named `jobName` on the virtual printer, whose conversion
// program is told `jobIdentity`, and returns a probe that answers true once that program
// has ended. Throws std::runtime_error when printing fails.
using ImageJobPrinter = std::function<std::function<bool()>(
    const std::vector<std::u16string>& images, const std::u16string& jobName, const std::u16string& jobIdentity)>;

class PrintPdfTask : public ConvertTask {
public:
    // A single document.
    PrintPdfTask(std::u16string inputPath, std::u16string outputPath, Receiver* receiver);
    // A picture book: every frame of every image, in order, in one PDF.
    PrintPdfTask(std::vector<std::u16string> imageList, std::u16string outputPath, Receiver* receiver);

    bool WantsMarquee() const override { return true; }

    // Makes the PDF. Returns quietly (not done) when the user stopped before the
    // conversion began; throws user_cancel_error when the user stopped during it, and
    // std::runtime_error (office::OfficeError for office documents) on failures.
    void Run();

    const std::vector<std::u16string>& GetImageList() const { return m_imageList; }

    // The printer road for images (the virtual printer by default) and its waits; tests
    // put an independent conversion program in its place.
    void SetImageJobPrinter(ImageJobPrinter printer) { m_imagePrinter = std::move(printer); }
    void SetPrinterWaits(const PrinterWaits& waits) { m_waits = waits; }
    // Opens a file in its editor (the desktop's opener by default); false when it could not.
    void SetEditorOpener(std::function<bool(const std::string&)> opener) { m_editorOpener = std::move(opener); }

private:
    void ConvertWithOffice();
    void OpenInEditor();
    void PrintImages(const std::vector<std::u16string>& images, const std::u16string& jobName);

    std::vector<std::u16string> m_imageList;
    ImageJobPrinter m_imagePrinter;
    PrinterWaits m_waits;
    std::function<bool(const std::string&)> m_editorOpener;
};

// The virtual printer road for images: checks that the printer exists, prints the job and
// lets the printer start its conversion program.
std::function<bool()> PrintImagesOnVirtualPrinter(const std::vector<std::u16string>& images,
                                                  const std::u16string& jobName, const std::u16string& jobIdentity);

// Whether the file may go to the desktop's opener: a regular file that is neither marked
// executable nor a desktop launcher.
bool IsSafeToOpenInEditor(const std::string& path);
