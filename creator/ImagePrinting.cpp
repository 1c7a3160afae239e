/*
 * Prints image files as one virtual printer job, frame by frame. PrintImageList opens the job and
 * collects it from EndDoc; in between, PrintImageFrames reads frames in order, sets paper for
 * each, and hands them to PrintImagePage. One PrinterDC carries the job state throughout. An
 * exception from a reader leaves before EndDoc, so the caller gets no job at all.
 */
#include "creator/ImagePrinting.h"

#include "foundation/PathBuffer.h"
#include "foundation/TextConversions.h"
#include "platform/printer/ImageFrameReader.h"

#include <cmath>

namespace {

constexpr double kMillimetresPerInch = 25.4;

int32_t MillimetresToDevice(double mm)
{
    return static_cast<int32_t>(std::lround(mm * printer::EmfPageRecorder::kDotsPerInch / kMillimetresPerInch));
}

} // namespace

printer::PrintedJob PrintImageFile(const std::u16string& imagePath, const std::string& jobIdentity)
{
    std::u16string name = PathBuffer(PathBuffer(imagePath).FindFileName()).RemoveExtension().ToWString();
    return PrintImageList({imagePath}, name, jobIdentity);
}

printer::PrintedJob PrintImageList(const std::vector<std::u16string>& imagePaths, const std::u16string& jobName,
                                   const std::string& jobIdentity)
{
    printer::PrinterDC dc;
    dc.StartDoc(jobName, jobIdentity);
    for (const std::u16string& path : imagePaths)
        PrintImageFrames(dc, path);
    return dc.EndDoc();
}

void PrintImageFrames(printer::PrinterDC& dc, const std::u16string& imagePath)
{
    printer::ImageFrameReader reader(Utf16ToUtf8(imagePath));
    for (int i = 0; i < reader.FrameCount(); ++i) {
        printer::PrinterDevMode devMode;
        printer::ImageFrame frame = reader.ReadNextFrame();
        // Paper of the frame's size at 96 dots per inch, in tenths of a millimetre.
        devMode.SetPaperSize(frame.width * 254.0 / 96.0, frame.height * 254.0 / 96.0);
        // Must come before PrintImagePage, which measures the printable area of the paper set
        // here. A frame 960 pixels wide gets paper 2540 tenths, or 254 mm, wide.
        dc.ResetDC(devMode.Get());
        PrintImagePage(dc, frame);
    }
}

void PrintImagePage(printer::PrinterDC& dc, const printer::ImageFrame& frame)
{
    dc.StartPage();
    const double pageWidth = dc.HorzSizeMm();
    const double pageHeight = dc.VertSizeMm();
    const double iw = frame.width;
    const double ih = frame.height;
    double x = 0, y = 0, width = pageWidth, height = pageHeight;
    const double fittedHeight = ih * pageWidth / iw;
    // Full width is tried first. On a 200 x 100 mm area a square frame would need 200 mm of
    // height, so it becomes 100 mm wide with x = 50.
    if (fittedHeight > pageHeight) {
        width = iw * pageHeight / ih;
        x = (pageWidth - width) * 0.5;
    } else {
        height = fittedHeight;
        y = (pageHeight - height) * 0.5;
    }
    const int32_t left = MillimetresToDevice(x);
    const int32_t top = MillimetresToDevice(y);
    // The size is the difference of two rounded edges, so the right and bottom edges land on their
    // own nearest dots. The minimum of 1 keeps a very thin picture from vanishing.
    dc.Page().StretchDIBits(left, top, std::max(1, MillimetresToDevice(x + width) - left),
                            std::max(1, MillimetresToDevice(y + height) - top), frame.width, frame.height,
                            frame.bgrRows);
    dc.EndPage();
}
