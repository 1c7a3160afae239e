#pragma once
// Word, Excel and other office documents to PDF, and presentations to PowerPoint files,
// through LibreOffice run headless.
//
// Each conversion runs in a private work folder (mode 0700) with a LibreOffice profile
// of its own, so the user's running office is never touched and the settings are ours:
// macros are never run, whatever the document holds. The document is handed over as a
// link with a fixed name inside that folder (an outside file name can never be read as
// an option or a URL), LibreOffice runs in its own process group and is ended as a whole
// on time-out or stop. LibreOffice keeps a document's hyperlinks as PDF link annotations.
// The PDF is checked ("%PDF") and put in place through a temporary file beside the
// target, renamed only when complete.
//
// Throws OfficeError. May be called from any thread; calls do not share anything.

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

namespace office {

struct OfficeOptions {
    std::chrono::milliseconds timeout{std::chrono::minutes(3)};
    const std::atomic<bool>* stopFlag = nullptr;
};

// The LibreOffice program to run: $FOLVANE_SOFFICE when it names a file, else soffice
// on PATH, else LibreOffice's own folder. Nothing when none is installed.
std::optional<std::string> FindOfficeProgram();

// Converts the document (UTF-8 path) into the PDF file `outputPdf` (replaced when it
// exists, only once the new file is complete).
void ConvertToPdf(const std::string& document, const std::string& outputPdf, const OfficeOptions& options = {});

// Converts a presentation (an OpenDocument presentation, UTF-8 path) into the PowerPoint
// 97-2003 file `outputPpt` in the same way; the result is checked to be an OLE file.
void ConvertToPpt(const std::string& presentation, const std::string& outputPpt, const OfficeOptions& options = {});

} // namespace office
