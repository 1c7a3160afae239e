#include "ui/CBrenvikPdfConverterApp.h"

#include "creator/PreprocessCommand.h"
#include "creator/PrinterClientCommand.h"
#include "engine/ConversionSettings.h"
#include "engine/ConvertPdfTaskList.h"
#include "engine/PasswordCallbackClass.h"
#include "engine/PdfLibrarySession.h"
#include "engine/StopOnSignal.h"
#include "foundation/CRegistryHelper.h"
#include "foundation/Log.h"
#include "foundation/PathBuffer.h"
#include "foundation/TextConversions.h"
#include "platform/os/Process.h"
#include "ui/CommandLineParser.h"
#include "ui/CreatorWindows.h"
#include "ui/HelpPages.h"
#include "ui/MainWindowRun.h"

#include <cstdio>
#include <filesystem>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;

void OpenWithAssociatedApplication(const std::u16string& path)
{
    // The path goes to the opener as one argument; no shell sees it.
    if (!os::OpenWithAssociatedApplication(Utf16ToUtf8(path)))
        Log("[batch] cannot start the opener for %s", Utf16ToUtf8(path).c_str());
}

void SayUnavailable(const char* what)
{
    Log("%s", what);
    std::fprintf(stderr, "folvane: %s\n", what);
}

// The printer's client modes: the first input file is the job file.
int RunClientMode(const CommandLineParser& parser)
{
    if (parser.GetInputFiles().empty()) {
        SayUnavailable("The printer's client modes need the path of a job file.");
        return kExitFailure;
    }
    const std::u16string& jobFile = parser.GetInputFiles().front();
    // With a window system the user is asked in the Save To PDF dialog and told in the
    // success dialog; without one the modes say so on standard error.
    CreatorWindows windows("folvane");
    if (parser.GetLaunchMode() == LM_PREPROCESS) {
        PreprocessCommand command(jobFile);
        if (windows.Available())
            command.SetSaveToPdfDialog(ShowSaveToPdfDialog);
        return command.Run();
    }
    PrinterClientCommand command(jobFile);
    if (windows.Available())
        command.SetSuccessNotice([](const std::u16string& target) { ShowPdfCreated(target, u"1 file was converted"); });
    return command.Run();
}

} // namespace

CBrenvikPdfConverterApp::CBrenvikPdfConverterApp() : m_openFile(OpenWithAssociatedApplication) {}

int CBrenvikPdfConverterApp::InitInstance(std::span<const char* const> arguments)
{
    PdfLibrarySession librarySession;
    CommandLineParser parser;
    parser.ParseCommandLine(arguments);

    switch (parser.GetLaunchMode()) {
    case LM_PREPROCESS:
    case LM_PRINTER_CLIENT:
        return RunClientMode(parser);
    default: break;
    }

    m_helpFilePath = HelpPagePath(kHelpContents);
    // Which help the run will open: the one place to see that an installed copy found its
    // data folder.
    std::error_code error;
    Log(std::filesystem::is_regular_file(Utf16ToUtf8(m_helpFilePath), error) ? "Help pages: %s" : "Help pages missing: %s",
        Utf16ToUtf8(m_helpFilePath).c_str());
    if (parser.GetLaunchMode() == LM_BATCH)
        return RunBatch(parser);

    if (!HasWindowSystem()) {
        SayUnavailable("No display to show the main window on; use -w to convert files to Word documents.");
        return kExitFailure;
    }
    return RunMainWindow(parser.GetInputFiles(), m_helpFilePath);
}

int CBrenvikPdfConverterApp::RunBatch(const CommandLineParser& parser)
{
    Log("open in word");
    m_launchMode = LM_BATCH;

    ConversionSettings settings;
    settings.Exchange(false);
    settings.m_outputFormat = OF_DOC;
    {
        BatchFormatPage page;
        if (!settings.ShowFormatPage())
            return kExitOk;
    }

    std::u16string outputFolder = PathBuffer().SetMyDocuments().ToWString();
    CRegistryHelper key(ConversionSettings::kRegistryKey, HKEY_CURRENT_USER, false);
    if (key.IsOpen())
        key.ExchangeString(u"ConverterOutputFolder", outputFolder);

    // A fresh account may have no documents folder yet: make it, or fall back to the
    // home folder, rather than fail every file of the list.
    std::error_code error;
    const std::filesystem::path folder(Utf16ToUtf8(outputFolder));
    if (!std::filesystem::is_directory(folder, error) && !std::filesystem::create_directories(folder, error))
        outputFolder = PathBuffer().SetSpecialFolder(PathBuffer::kCsidlProfile).ToWString();

    ConvertPdfTaskList list(parser.GetInputFiles(), {}, outputFolder, true, settings, this);
    {
        // Ctrl-C or SIGTERM stops the list like the Stop button: the running file is
        // abandoned and nothing half-written is left.
        StopOnSignal stopOnSignal;
        list.Run();
        if (const int signal = StopOnSignal::Received())
            return 128 + signal;
    }
    return m_filesNotDone == 0 ? kExitOk : kExitFailure;
}

std::u16string CBrenvikPdfConverterApp::GetHelpPath(unsigned data) const
{
    return m_helpFilePath.empty() ? std::u16string() : HelpPathForId(data);
}

int CBrenvikPdfConverterApp::Receive(int, Sender* sender)
{
    if (m_launchMode != LM_BATCH)
        return 0;
    if (auto* question = dynamic_cast<PasswordCallbackClass*>(sender))
        return question->AskPassword() ? 1 : 0;
    return 0;
}

void CBrenvikPdfConverterApp::OnConversionListDone(ConvertPdfTaskList* list)
{
    if (m_launchMode != LM_BATCH || !list)
        return;
    m_filesNotDone = 0;
    for (const ConvertPdfTask& task : list->GetTasks()) {
        if (!task.IsDone()) {
            ++m_filesNotDone;
            continue;
        }
        for (const std::string& loss : task.GetLosses())
            std::fprintf(stderr, "folvane: warning: %s: %s\n", Utf16ToUtf8(task.GetOutputPath()).c_str(), loss.c_str());
        if (m_openFile)
            m_openFile(task.GetOutputPath());
    }
}
