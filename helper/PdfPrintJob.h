#pragma once
// A print job that the system's print service hands over as a PDF document (a program
// printed to the printer's queue; the print service's filters made PDF of it). Its pages
// become the pages of the output document whole, so the same page loop rules apply as
// for an EMF spool file: progress before each page, the main program's stop request
// honoured before each page, and the profile's information and security at the save.

#include "helper/spool/EmfSpoolReader.h"

#include <string>

class EmfToPdfRenderer;

namespace helper {

// True when the file begins as a PDF document does ("%PDF-").
bool IsPdfPrintJob(const std::string& path);

// Copies every page of the printed PDF into the renderer's document and saves it at
// outputPath. True when the PDF was saved, or when a stop was requested (then nothing
// is written). A job that cannot be read (damaged, encrypted, no pages) writes nothing.
bool ConvertPdfPrintJob(const std::string& jobPath, const std::string& outputPath, EmfToPdfRenderer& renderer,
                        const SpoolFileCallbacks& callbacks = {});

} // namespace helper
