/*
 * Sets up crash reports, the program log and error reports from one set of options, and supplies a
 * one-time handler for text-conversion errors. The crash report and the log share the same folder
 * name, and the log is opened before the first Log call.
 */
#include "foundation/ProgramDiagnostics.h"

#include "foundation/CrashReportWriter.h"
#include "foundation/PathBuffer.h"
#include "foundation/ProductVersion.h"
#include "foundation/TextConversions.h"
#include "platform/os/SpecialFolders.h"
#include "platform/ui/MessageBox.h"

#include <atomic>

std::unique_ptr<ScopedLogTimer> StartProgramDiagnostics(const ProgramDiagnosticsOptions& options)
{
    CrashReportWriter::Install(options.folderName);

    PathBuffer folder = PathBuffer().SetSpecialFolder(PathBuffer::kCsidlAppData).Append(options.folderName);
    os::CreateFolders(folder.ToUtf8());
    OpenLog(PathBuffer(folder).Append(options.logFileName).ToWString());
    EnableLogElapsedTime(true);

    const std::u16string reporter = PathBuffer().SetProgramFolderFile(u"Halvesk").ToWString();
    SetReporterPath(reporter);
    CrashReportWriter::SetReporterPath(reporter);
    ui::SetDefaultMessageBoxCaption(std::u16string(kProductName));

    const std::string applicationName = Utf16ToUtf8(options.applicationName);
    auto timer = std::make_unique<ScopedLogTimer>("Application: %s", applicationName.c_str());
    Log("Product Version: %s", std::string(kProductVersion).c_str());
    LogSystemInfo();
    SetReportApplicationName(options.applicationName);
    Log("BuildWithLineInfo");

    const std::u16string ocrLog =
        PathBuffer().SetSpecialFolder(PathBuffer::kCsidlAppData).Append(u"BrenvikOCRHelper/BrenvikOCRLog.txt").ToWString();
    CrashReportWriter::AddAttachment(ocrLog);
    AddReportAttachment(ocrLog);
    // Installed last, when the log is open and the message-box caption is set, because the handler
    // shows a logged message box.
    SetTextConversionErrorHandler(ReportNullStringOnce);
    return timer;
}

void ReportNullStringOnce(std::u16string_view text)
{
    static std::atomic<bool> reported {false};
    // exchange reads and sets the flag in one step, so when two threads fail at the same moment
    // just one of them shows the box.
    if (!reported.exchange(true)) {
        LogMessageBox("%s", Utf16ToUtf8(text).c_str());
    }
}
