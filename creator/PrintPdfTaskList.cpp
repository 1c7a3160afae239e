/*
 * Runs PDF tasks one after another on a worker thread and keeps one task's failure from ending the
 * others. The list hands its steps to the shared pass runner as callbacks that address tasks by
 * index. Failures are reported where the task runs, while a user's stop travels up through the
 * runner to the list, which then still notifies the receiver.
 */
#include "creator/PrintPdfTaskList.h"

#include "engine/ConvertPdfTaskList.h"
#include "engine/PdfLibrarySession.h"
#include "engine/Receiver.h"
#include "engine/TaskListPasses.h"
#include "engine/UserCancelError.h"
#include "foundation/CrashReportWriter.h"
#include "foundation/Log.h"
#include "foundation/PathBuffer.h"
#include "foundation/ResourceStrings.h"
#include "foundation/TextConversions.h"
#include "platform/office/OfficeError.h"


namespace {

constexpr int kIdsCannotCreatePdf = 330; // "%1 was not able to create a PDF.\n..."
constexpr int kIdsErrorConverting = 24;  // "Error while converting to %1. Please contact us."

} // namespace

PrintPdfTaskList::PrintPdfTaskList(const std::vector<std::u16string>& inputs, const std::u16string& outputFolder,
                                   Receiver* receiver)
    : Sender(receiver)
{
    m_tasks.reserve(inputs.size());
    for (const std::u16string& input : inputs) {
        PathBuffer output(outputFolder);
        // For example, input /home/u/a.docx with output folder /out gives /out/a.pdf.
        output.Append(PathBuffer(input).FindFileName()).RenameExtension(u".pdf");
        m_tasks.emplace_back(input, output.ToWString(), receiver);
    }
}

// The task is copied, so later changes to the caller's task do not reach the list; use GetTasks
// for those.
PrintPdfTaskList::PrintPdfTaskList(const PrintPdfTask& task) : Sender(task.GetReceiver()), m_tasks{task}
{
}

void PrintPdfTaskList::Run()
{
    TaskListSteps steps;
    steps.outputPath = [this](size_t i) { return m_tasks[i].GetOutputPath(); };
    steps.confirmOverwrite = [this](size_t i) { return ConfirmOverwrite(m_tasks[i].GetOutputPath(), u"Adobe Reader"); };
    steps.run = [this](size_t i) { RunTask(m_tasks[i]); };
    try {
        RunTaskListPasses(m_tasks.size(), steps);
    } catch (const user_cancel_error&) {
        Log("[print] stopped by the user");
    }
    // In PrintThreadProc the list is destroyed soon after this call, so the receiver must not keep
    // the pointer.
    if (Receiver* receiver = GetReceiver())
        receiver->OnPrintListDone(this);
}

void PrintPdfTaskList::RunTask(PrintPdfTask& task)
{
    try {
        // The stop is rethrown ahead of the general handlers; otherwise it would be reported as an
        // error and the next task would start. The office handler likewise has to precede the
        // std::exception one, or the missing-program message would not be reached.
        task.Run();
    } catch (const user_cancel_error&) {
        throw;
    } catch (const office::OfficeError& error) {
        // No office program to run stands where the design had a failing automation server.
        if (error.Kind() == office::OfficeErrorKind::NotInstalled) {
            Log("[print] %s", error.what());
            LogMessageBox("%s", Utf16ToUtf8(FormatResString(kIdsCannotCreatePdf, std::u16string(u"Folvane"))).c_str());
        } else {
            ReportStdException(error);
        }
    } catch (const std::exception& error) {
        ReportStdException(error);
    } catch (...) {
        LogMessageBox("%s", Utf16ToUtf8(FormatResString(kIdsErrorConverting, std::u16string(u"PDF"))).c_str());
    }
}

void PrintThreadProc(std::unique_ptr<PrintPdfTaskList> list)
{
    CrashReportWriter::ProtectThread();
    PdfLibrarySession session;
    try {
        list->Run();
    } catch (const std::exception& error) {
        // Nothing may leave a worker thread: it would end the whole program.
        Log("[print] PDF creation worker failed: %s", error.what());
    }
    // A parameter outlives the function's locals, so without this reset the tasks would be
    // destroyed after the PDF library session had ended.
    list.reset();
}
