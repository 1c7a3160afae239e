#pragma once
// Images printed on the virtual printer: one page per frame, each page exactly the size
// of its frame at 96 dots per inch, the picture fitted into the printable area.
// Failures are std::runtime_error with the printer's texts ("invalid image", ...).

#include "platform/printer/ImageFrameReader.h"
#include "platform/printer/VirtualPrinter.h"

#include <string>
#include <vector>

// One job named after the image file (without extension).
printer::PrintedJob PrintImageFile(const std::u16string& imagePath, const std::string& jobIdentity);
// One job for all images, named `jobName`.
printer::PrintedJob PrintImageList(const std::vector<std::u16string>& imagePaths, const std::u16string& jobName,
                                   const std::string& jobIdentity);
// The pages of one image inside the current job.
void PrintImageFrames(printer::PrinterDC& dc, const std::u16string& imagePath);
// One page: the frame fitted into the page and centred on the shorter side.
void PrintImagePage(printer::PrinterDC& dc, const printer::ImageFrame& frame);
