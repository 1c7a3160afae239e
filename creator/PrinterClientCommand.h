#pragma once
// The "printerclient" client mode: puts the PDF the back end produced in place and tells
// the main program (over the Printer Client pipe) or the user that it is done.
//
// The job file comes from outside, so the move is checked: the source must be a regular
// file of this user (no link) that starts with "%PDF", the target a ".pdf" path that is
// not a link or folder. The file is renamed, or copied beside the target and renamed
// when the two lie on different file systems; the result decides what the user is told.

#include "creator/PrintJobFile.h"

#include <functional>
#include <string>

// Tells the user that the PDF was made (the success dialog of the window system).
using PrintSuccessNotice = std::function<void(const std::u16string& target)>;

class PrinterClientCommand {
public:
    explicit PrinterClientCommand(std::u16string jobFilePath);

    // Runs the mode; 0 when the PDF is in place, 1 when not.
    int Run();

    void SetSuccessNotice(PrintSuccessNotice notice) { m_notice = std::move(notice); }

private:
    PrintJobFile m_jobFile;
    PrintSuccessNotice m_notice;
};

// Moves a produced PDF to the target after the checks above; an error text, empty on success.
std::string MoveProducedPdf(const std::string& source, const std::string& target);
