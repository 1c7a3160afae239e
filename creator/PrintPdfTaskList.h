#pragma once
// A list of PDF creations run in order on one thread: overwrite questions first, then the
// tasks, one error report per failed task; a stop ends the list. The done notice
// (OnPrintListDone) is sent in every case.

#include "creator/PrintPdfTask.h"
#include "engine/Sender.h"

#include <memory>
#include <string>
#include <vector>

class PrintPdfTaskList : public Sender {
public:
    // One task per input; output = outputFolder + the input's name with ".pdf".
    PrintPdfTaskList(const std::vector<std::u16string>& inputs, const std::u16string& outputFolder,
                     Receiver* receiver);
    // One prepared task (the picture book); the list takes its receiver.
    explicit PrintPdfTaskList(const PrintPdfTask& task);
    PrintPdfTaskList(const PrintPdfTaskList&) = default;

    void Run();

    std::vector<PrintPdfTask>& GetTasks() { return m_tasks; }
    const std::vector<PrintPdfTask>& GetTasks() const { return m_tasks; }

    // Runs one task and reports its failure; only user_cancel_error leaves.
    static void RunTask(PrintPdfTask& task);

private:
    std::vector<PrintPdfTask> m_tasks;
};

// Body of a PDF-creation worker: owns the list for its whole run.
void PrintThreadProc(std::unique_ptr<PrintPdfTaskList> list);
