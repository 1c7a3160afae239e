#pragma once

#include "engine/Receiver.h"
#include "ui/LaunchMode.h"
#include "ui/SetupMutex.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

class CommandLineParser;

// The application object of folvane: start-up after the diagnostics, the command
// line, and the launch mode it chooses. Also the Receiver of the windowless batch
// mode, which runs its conversion list on the main thread and answers directly.
// One per process, on the main thread.
class CBrenvikPdfConverterApp : public Receiver {
public:
    CBrenvikPdfConverterApp();

    // Runs the mode the arguments choose (arguments without the program name) and
    // returns the process's exit status: 0 when the mode did its work, 1 otherwise
    // (a batch file that was not converted, a mode that is not available, no display
    // for the main window).
    int InitInstance(std::span<const char* const> arguments);

    LaunchMode GetLaunchMode() const { return m_launchMode; }

    // The help page for a help id (low 16 bits of `data`, see HelpPathForId): the
    // option pages open the options page, the PDF settings pages the PDF settings
    // page, everything else the contents. Set by start-up; empty before.
    std::u16string GetHelpPath(unsigned data) const;

    // Receiver: in batch mode a password question is answered at once and every
    // converted file is opened with its associated application at the end.
    int Receive(int arg, Sender* sender) override;
    void OnConversionListDone(ConvertPdfTaskList* list) override;

    // How a produced file is opened (the desktop's associated application by default).
    using FileOpener = std::function<void(const std::u16string& path)>;
    void SetFileOpener(FileOpener opener) { m_openFile = std::move(opener); }

private:
    int RunBatch(const CommandLineParser& parser);

    // Exists from construction to the end of the process, so a setup program sees the
    // program running.
    SetupMutex m_setupMutex;
    LaunchMode m_launchMode = LM_NORMAL;
    std::u16string m_helpFilePath;
    FileOpener m_openFile;
    int m_filesNotDone = 0;
};
