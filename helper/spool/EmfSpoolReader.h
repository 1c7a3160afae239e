#pragma once
// Reads a print job's EMF spool file (a header record with the document name, device-mode
// records with the printer resolution, one enhanced metafile per page) and plays each page
// into an EmfPageSink.
//
// The spool file is outside input: every offset and size is checked against the record and
// the file before use; a short or damaged page is left out, never read past.

#include "helper/spool/EmfPageSink.h"

#include <cstdint>
#include <functional>
#include <string>

namespace helper {

class SpoolFileStream;

struct SpoolFileCallbacks {
    // Told before each page: the page total and the 1-based page number.
    std::function<void(int pageTotal, int pageNumber)> progress;
    // Asked before each page; true stops the conversion without writing a PDF.
    std::function<bool()> stopRequested;
    // Called once after a stop was honoured, so the waiting main program can go on.
    std::function<void()> stopAcknowledged;
};

// Converts the spool file into the PDF at outputPath. True when the PDF was saved, or when
// a stop was requested (then nothing is written).
bool ConvertSpoolFile(const std::string& spoolPath, const std::string& outputPath, EmfPageSink& sink,
                      const SpoolFileCallbacks& callbacks = {});

// Reads a page's EMR_HEADER at the stream's position and gives the page size in 16.16
// fixed-point points, refined by the printer resolution when it agrees with the frame.
bool ReadEmfPageHeader(SpoolFileStream& file, int32_t& width, int32_t& height, int horizontalResolution,
                       int verticalResolution);

// Plays the EMF records from the stream's position up to endOffset into the sink.
void PlayEmfRecords(SpoolFileStream& file, uint64_t endOffset, EmfPageSink& sink);

// Windows' MulDiv: a * b / c with a 64-bit product, rounded to the nearest integer (halves
// away from zero); -1 when c is 0 or the result does not fit 32 bits.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

} // namespace helper
