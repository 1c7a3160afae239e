/*
 * Builds a list of PDF tasks, settles overwrites with the user, runs the conversions and keeps one
 * task's failure from ending the rest. Run hands callbacks indexed by task to RunTaskListPasses; a
 * stop thrown out of RunTask passes through it and is absorbed in Run, which then sends the
 * receiver its done notice. For background work CloneAndStart copies the list and
 * ConvertThreadProc owns that copy, so later changes to the caller's tasks do not reach the
 * running job.
 */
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
#include "platform/ui/MessageBox.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

constexpr int kIdsCannotOverwrite = 31; // "%1 cannot be overwritten because it is open in another application..."
constexpr int kIdsAlreadyExists = 32;   // "%1 already exists.\nDo you want to replace it?"
constexpr int kIdsErrorConverting = 24; // "Error while converting to %1. Please contact us."

// True when the existing file can be opened for writing and nobody holds a write
// lock on it: the Linux form of "not open in another application". Office suites
// (LibreOffice among them) lock the documents they have open.
bool CanOpenForWriting(const std::u16string& path)
{
    // Without O_CREAT or O_TRUNC the probe leaves the file's content alone, and O_NONBLOCK keeps
    // the open from hanging on a pipe that has no reader.
    int fd = ::open(Utf16ToUtf8(path).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    // F_OFD_GETLK takes no lock: it sets l_type to F_UNLCK when a write lock on the whole file
    // (length 0) would be granted, so another holder's read lock counts as a conflict too. A
    // failed query counts as not locked.
    bool locked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return !locked;
}

std::u16string ApplicationFor(int outputFormat)
{
    if (outputFormat == OF_XLS)
        return u"Microsoft Excel";
    if (outputFormat == OF_PPT)
        return u"Microsoft PowerPoint";
    return u"Microsoft Word";
}

std::u16string UpperCase(std::u16string_view text)
{
    std::u16string upper(text);
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return upper;
}

} // namespace

ConvertPdfTaskList::ConvertPdfTaskList(const std::vector<std::u16string>& inputs,
                                       const std::vector<std::u16string>& rangeTexts,
                                       const std::u16string& outputFolder, bool uniqueNames,
                                       const ConversionSettings& settings, Receiver* receiver)
    : Sender(receiver)
{
    m_tasks.reserve(inputs.size());
    const std::u16string_view extension = settings.GetExtension();
    for (size_t i = 0; i < inputs.size(); ++i) {
        PathBuffer output(outputFolder);
        output.Append(PathBuffer(inputs[i]).FindFileName()).RenameExtension(extension);
        if (uniqueNames)
            output.MakeUniqueName();
        // An input beyond the end of rangeTexts gets an empty text, which selects all its pages.
        std::u16string rangeText = i < rangeTexts.size() ? rangeTexts[i] : std::u16string();
        m_tasks.emplace_back(inputs[i], output.ToWString(), settings, std::move(rangeText), receiver);
    }
}

ConvertPdfTaskList::ConvertPdfTaskList(std::vector<ConvertPdfTask> tasks, Receiver* receiver)
    : Sender(receiver), m_tasks(std::move(tasks))
{
}

void ConvertPdfTaskList::Run()
{
    TaskListSteps steps;
    steps.outputPath = [this](size_t i) { return m_tasks[i].GetOutputPath(); };
    steps.confirmOverwrite = [this](size_t i) {
        return ConfirmOverwrite(m_tasks[i].GetOutputPath(), ApplicationFor(m_tasks[i].GetSettings().m_outputFormat));
    };
    steps.run = [this](size_t i) { RunTask(m_tasks[i]); };
    try {
        RunTaskListPasses(m_tasks.size(), steps);
    } catch (const user_cancel_error&) {
        // Absorbing the stop here lets control reach the done notice below.
        Log("[convert] stopped by the user");
    }
    if (Receiver* receiver = GetReceiver())
        receiver->OnConversionListDone(this);
}

void ConvertPdfTaskList::RunTask(ConvertPdfTask& task)
{
    try {
        task.Run();
    } catch (const user_cancel_error&) {
        // A stop must leave before the handlers below, or it would be reported as an error and the
        // next task would start.
        throw;
    } catch (const std::exception& error) {
        ReportStdException(error);
    } catch (...) {
        // Such an exception carries no readable message, so the text names the format instead: for
        // OF_DOC, ".doc" becomes ".DOC".
        std::u16string extension = UpperCase(task.GetSettings().GetExtension());
        LogMessageBox("%s", Utf16ToUtf8(FormatResString(kIdsErrorConverting, extension)).c_str());
    }
}

std::thread ConvertPdfTaskList::CloneAndStart() const
{
    auto copy = std::make_unique<ConvertPdfTaskList>(*this);
    return std::thread(ConvertThreadProc, std::move(copy));
}

void ConvertThreadProc(std::unique_ptr<ConvertPdfTaskList> list)
{
    CrashReportWriter::ProtectThread();
    PdfLibrarySession session;
    try {
        list->Run();
    } catch (const std::exception& error) {
        // Nothing may leave a worker thread: it would end the whole program.
        Log("[convert] conversion worker failed: %s", error.what());
    }
    // A parameter outlives the function's locals, so without this reset the tasks would be
    // destroyed after the library session had already ended.
    list.reset();
}

bool ConfirmOverwrite(const std::u16string& path, std::u16string_view application)
{
    if (!OutputFileExists(path))
        return true;
    // The second button, No, is the default, so a hasty Enter keeps the existing file.
    int answer = ui::MessageBox(FormatResString(kIdsAlreadyExists, path), {},
                                ui::MB_YESNO | ui::MB_ICONEXCLAMATION | ui::MB_DEFBUTTON2);
    if (answer != ui::IDYES)
        return false;
    // Each Retry probes the file again, so closing it in the other program lets the loop end; any
    // other answer declines the overwrite.
    while (!CanOpenForWriting(path)) {
        answer = ui::MessageBox(FormatResString(kIdsCannotOverwrite, path, std::u16string(application)), {},
                                ui::MB_RETRYCANCEL | ui::MB_ICONERROR);
        if (answer != ui::IDRETRY)
            return false;
    }
    return true;
}
