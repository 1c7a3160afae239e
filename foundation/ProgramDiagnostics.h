#pragma once
// The diagnostics a program sets up first thing in main: crash report, program log with
// the system information, error-report settings and the handler of text-conversion errors.

#include "foundation/Log.h"

#include <memory>
#include <string>

struct ProgramDiagnosticsOptions {
    // Folder in the application-data folder that holds the log and the crash report.
    std::u16string folderName = u"Folvane";
    // Log file name in that folder.
    std::u16string logFileName = u"Folvane.log";
    // Name the log's first line and the reports give the application.
    std::u16string applicationName = u"Folvane 6.3.0.495";
};

// In order: installs the crash report; creates the folder and opens the log in it;
// switches the elapsed-time prefix on; makes "Halvesk" in the program's folder the
// reporter; logs "Application: <name>" (through the returned timer, which logs the run's
// length when it ends), the product version and the system information; sets the reports'
// application name; logs "BuildWithLineInfo"; attaches the OCR plug-in's log
// ("BrenvikOCRHelper/BrenvikOCRLog.txt" in the application-data folder) to both reports;
// and installs ReportNullStringOnce as the text-conversion error handler.
// Keep the timer alive for the whole run.
std::unique_ptr<ScopedLogTimer> StartProgramDiagnostics(const ProgramDiagnosticsOptions& options = {});

// Shows the first text it receives in a logged message box and ignores every later one.
void ReportNullStringOnce(std::u16string_view text);
