#pragma once
// The printer helper: converts one print job's EMF spool file into a PDF file, in the
// first output mode that applies:
//   direct      - the profile names the output file ("PrinterOutputPath");
//   pipe        - the main program waits on its Preprocess pipe and sends the path;
//   interactive - the user picks the file and the settings in the Save To PDF dialog.
// Exit statuses: 0 the PDF was written (or the main program stopped the job), 1 the
// conversion failed, 2 bad arguments, 3 no output mode could serve the job (no window
// system to ask on), 4 the user cancelled the Save To PDF dialog (nothing was written).

#include "creator/PrintPdfSettings.h"

#include <string>

class CHelperApp {
public:
    // The whole run for argv (program name first); the exit status.
    int Run(int argc, char** argv);

    // True when the direct mode applied (whatever the conversion's outcome); result is
    // set to the conversion's outcome.
    bool TryDirectMode(const std::string& spoolFile, bool& result);
    // True when the Preprocess pipe could be opened (whatever happened next).
    bool TryPipeMode(const std::string& spoolFile, const std::u16string& jobName, bool& result);
    // Asks the user in the Save To PDF dialog, converts, and shows the success dialog;
    // the exit status (CHelperApp_Interactive.cpp).
    int RunInteractiveMode(const std::u16string& jobName, const std::string& spoolFile);

    // "CreatorOutputFolder": the folder last chosen for created PDFs (My Documents at first).
    static std::u16string LoadOutputFolder();
    static void SaveOutputFolder(const std::u16string& folder);
};

// Shows a message of the helper: in a box when a window system is there, else on
// standard error (CHelperApp_Interactive.cpp).
void ShowHelperMessage(const std::u16string& text);
// The PDF library cannot start: says so and ends the process with status -1.
[[noreturn]] void ReportPdfLibraryStartFailure();

// Converts the spool file into the PDF at outputPath with the profile's information and
// security; true when the PDF was written or the main program asked to stop; on failure
// "Folvane could not create <path>." is shown (ShowHelperMessage) in every mode. The hyperlink
// side file, when given, is deleted afterwards. progressPipe: the main program's Progress
// pipe end (null in the direct mode).
class ProgressReporter;
bool ConvertSpoolFileToPdf(const std::string& spoolFile, const std::string& outputPath, const PrintPdfSettings& profile,
                           const std::string* sideFile, ProgressReporter* progress);
