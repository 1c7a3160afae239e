#pragma once

#include "engine/ConversionSettings.h"
#include "engine/ConvertPdfTask.h"
#include "engine/Sender.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

// A list of PDF conversions run in order on one thread: first the overwrite
// questions, then the conversions, with one error report per failed task. A stop
// (user_cancel_error) ends the list; the done notice is sent in every case.
class ConvertPdfTaskList : public Sender {
public:
    // One task per input: output = outputFolder + input file name with the chosen
    // format's extension; made unique ("a(1).doc") when uniqueNames is set. rangeTexts
    // is empty (all pages) or holds one page-range text per input.
    ConvertPdfTaskList(const std::vector<std::u16string>& inputs, const std::vector<std::u16string>& rangeTexts,
                       const std::u16string& outputFolder, bool uniqueNames, const ConversionSettings& settings,
                       Receiver* receiver);
    // A list of prepared tasks (each with its own output path).
    ConvertPdfTaskList(std::vector<ConvertPdfTask> tasks, Receiver* receiver);
    ConvertPdfTaskList(const ConvertPdfTaskList&) = default;

    // Runs the whole list on the calling thread and ends with OnConversionListDone.
    void Run();

    // Copies the list to the heap and runs the copy on a new worker thread that owns
    // it (library session, run, destruction). The caller joins or detaches the thread;
    // the receiver must outlive it.
    std::thread CloneAndStart() const;

    std::vector<ConvertPdfTask>& GetTasks() { return m_tasks; }
    const std::vector<ConvertPdfTask>& GetTasks() const { return m_tasks; }

    // Runs one task and reports its failure; only user_cancel_error leaves.
    static void RunTask(ConvertPdfTask& task);

private:
    std::vector<ConvertPdfTask> m_tasks;
};

// Body of a conversion worker: owns the list for its whole run.
void ConvertThreadProc(std::unique_ptr<ConvertPdfTaskList> list);

// Asks before an existing file is replaced, and asks again (Retry/Cancel) while the
// file cannot be opened for writing. `application` names the program that most
// likely holds it open ("Microsoft Word").
bool ConfirmOverwrite(const std::u16string& path, std::u16string_view application);
