#pragma once
// The "preprocess" client mode: decides where the PDF of a print job goes. A running main
// program that serves the job answers over the Preprocess pipe; when none listens, the
// user chooses in the Save To PDF dialog. The answer is written to the job file.

#include "creator/PrintJobFile.h"
#include "creator/PrintPdfSettings.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// Shows the Save To PDF dialog with the default path and the profile (edited in place):
// the chosen path, or nothing when the user cancelled.
using SaveToPdfDialog =
    std::function<std::optional<std::u16string>(const std::u16string& defaultPath, PrintPdfSettings& profile)>;

class PreprocessCommand {
public:
    explicit PreprocessCommand(std::u16string jobFilePath);

    // Runs the mode; 0 when the job file was answered, 1 when it could not be.
    int Run();

    // The dialog of the window system; without one the job is cancelled with a message.
    void SetSaveToPdfDialog(SaveToPdfDialog dialog) { m_dialog = std::move(dialog); }
    void SetPipeTimeout(std::chrono::milliseconds timeout) { m_pipeTimeout = timeout; }

    // "CreatorOutputFolder" under "Software\Brenvik\Folvane": the folder last chosen.
    void ExchangeOutputFolder(bool save);
    const std::u16string& GetOutputFolder() const { return m_outputFolder; }

private:
    // True when a main program answered (false: none listens, or it did not serve us).
    bool AskMainProgram();
    int AskUser();

    std::u16string m_outputFolder;
    PrintJobFile m_jobFile;
    SaveToPdfDialog m_dialog;
    std::chrono::milliseconds m_pipeTimeout{std::chrono::seconds(60)};
};
