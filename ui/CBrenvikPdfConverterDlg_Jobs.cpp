// The main window's side of the jobs: starting a conversion, and the Receiver operations
// through which a running job reaches the window.

#include "ui/CBrenvikPdfConverterDlg.h"

#include "creator/PrintPdfTask.h"
#include "engine/ConvertPdfTaskList.h"
#include "engine/PasswordCallbackClass.h"
#include "engine/StopFlag.h"
#include "foundation/FileChecks.h"
#include "foundation/Log.h"
#include "foundation/PathBuffer.h"
#include "foundation/ResourceStrings.h"
#include "ui/CBalloonMsgWnd.h"
#include "ui/CBrenvikProgressBar.h"
#include "ui/CNiceListBox.h"
#include "ui/CPngButton.h"
#include "ui/CSuccessDlg.h"
#include "ui/UiThread.h"

#include <QCoreApplication>

void CBrenvikPdfConverterDlg::OnConvert()
{
    m_showConvertHint = false;
    CloseBalloon();
    const int tab = GetCurrentTab();
    if (tab != MODE_FROM_PDF && tab != MODE_TO_PDF)
        return;
    // The flag is tested as well because FinishListJob ends the busy state before it runs the
    // success dialog, while m_listRunning stays true until that dialog has closed.
    if (IsBusyFlag() || m_listRunning)
        return; // one conversion at a time
    ModeFileList& mode = m_modes[static_cast<size_t>(tab)];
    EnsureOutputFolder(mode);
    // An empty list makes Convert act as Add File first. The second test sees the files just
    // added, since mode is a reference, and gives up if there are still none.
    if (mode.files.empty()) {
        OnAddFile();
        if (mode.files.empty())
            return;
    }
    if (tab == MODE_TO_PDF) {
        OnConvertToPdf(mode);
        return;
    }
    if (!m_settings.ShowFormatPage())
        return;

    SetBusy(true);
    SetStatus(u"Converting file:");
    CNiceListBox* list = GetItem<CNiceListBox>(176);
    std::vector<std::u16string> inputs;
    std::vector<std::u16string> ranges;
    // The index serves both mode.files and the rows of the list box, so the two must stay in the
    // same order. A skipped file goes into neither inputs nor ranges, which keeps those two in
    // step: with A, B, C and B unreadable, inputs holds A and C, and ranges holds the texts of
    // rows 0 and 2.
    for (size_t i = 0; i < mode.files.size(); ++i) {
        if (!CheckFileReadable(mode.files[i], this))
            continue; // gone or unreadable since it was added: not in this run
        inputs.push_back(mode.files[i]);
        PageRangeItem storage;
        const PageRangeItem* data = CNiceListBox::GetItemData(list->item(static_cast<int>(i)), storage);
        // A range the user left alone is passed as empty text. If the default is 1-10, an
        // unchanged 1-10 becomes empty, while 2-5 is passed on as it stands.
        ranges.push_back(data && data->pageRangeText != data->defaultPageRangeText ? data->pageRangeText
                                                                                     : std::u16string());
    }
    JoinWorker();
    m_taskIndex = 0;
    m_listRunning = true;
    ConvertPdfTaskList tasks(inputs, ranges, mode.outputFolder, false, m_settings, this);
    m_worker = tasks.CloneAndStart();
}

// Must run on the UI thread, and before m_worker is assigned again. It returns at once if no
// thread was started or the last one is already joined.
void CBrenvikPdfConverterDlg::JoinWorker()
{
    if (!m_worker.joinable())
        return;
    // A worker still running waits for the window to answer its done notice: let it
    // through (closing, so nothing is shown) before waiting for the thread.
    if (m_listRunning) {
        // Set before any events are processed, so that FinishListJob takes its closing branch and
        // opens no success dialog.
        m_closing = true;
        GetStopFlag() = true;
        // A plain join would deadlock: the worker waits for the UI thread to run its done notice
        // while the UI thread waits for the worker. Processing events lets that notice run and
        // clear the flag.
        while (m_listRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    m_worker.join();
}

int CBrenvikPdfConverterDlg::Receive(int, Sender* sender)
{
    // The worker stays blocked until the lambda returns, so the raw sender pointer remains valid
    // and a password question is answered before the job goes on.
    return SendToUiThread(this, [this, sender]() {
        if (auto* question = dynamic_cast<PasswordCallbackClass*>(sender)) {
            question->AskPassword();
            return 0;
        }
        OnTaskReceive(sender);
        return 0;
    });
}

void CBrenvikPdfConverterDlg::OnTaskReceive(Sender* sender)
{
    auto* task = dynamic_cast<ConvertTask*>(sender);
    if (!task)
        return;
    // A picture book is named after its output.
    const auto* print = dynamic_cast<PrintPdfTask*>(task);
    const bool book = print && !print->GetImageList().empty();
    SetStatus(FormatResString(38, PathBuffer(book ? task->GetOutputPath() : task->GetInputPath()).FindFileName()));
    // Reset comes before StartMarquee, as it clears the last task's fill and stops a timer still
    // running, which would otherwise make StartMarquee return without doing anything.
    m_progress->Reset();
    if (task->WantsMarquee())
        m_progress->StartMarquee();
    // The handler gets the index before it is raised, so the first task of a run is reported as 0.
    if (m_onTaskStarted)
        m_onTaskStarted(m_taskIndex);
    ++m_taskIndex;
}

void CBrenvikPdfConverterDlg::SetProgress(int page, int total, bool ocr)
{
    // Posted with copies of the values, so the job does not wait for the bar to be drawn.
    PostToUiThread(this, [this, page, total, ocr]() { m_progress->SetProgress(page, total, ocr); });
}

void CBrenvikPdfConverterDlg::StartMarquee()
{
    PostToUiThread(this, [this]() { m_progress->StartMarquee(); });
}

void CBrenvikPdfConverterDlg::SetStatusText(std::u16string_view text)
{
    // The text is copied because the posted call may run after the caller's buffer behind the view
    // has gone.
    PostToUiThread(this, [this, copy = std::u16string(text)]() { SetStatus(copy); });
}

void CBrenvikPdfConverterDlg::OnConversionListDone(ConvertPdfTaskList* list)
{
    // Waits for the UI thread, so the list outlives its use there. The flag falls only after all
    // the end-of-job work, which is what JoinWorker waits for.
    SendToUiThread(this, [this, list]() {
        OnConversionListDoneOnUi(list);
        m_listRunning = false;
    });
}

void CBrenvikPdfConverterDlg::OnConversionListDoneOnUi(ConvertPdfTaskList* list)
{
    std::vector<std::u16string> notDone;
    std::vector<std::u16string> made;
    bool ebook = false;
    if (list) {
        const auto& tasks = list->GetTasks();
        // The first task can speak for the whole list, since OnConvert builds a list from one set
        // of settings.
        ebook = !tasks.empty() && tasks.front().GetSettings().m_outputFormat == OF_EPUB;
        // Each task adds one path: its output to made if it is done, else its input to notDone.
        for (const ConvertPdfTask& task : tasks)
            (task.IsDone() ? made : notDone).push_back(task.IsDone() ? task.GetOutputPath() : task.GetInputPath());
    }
    FinishListJob(MODE_FROM_PDF, list != nullptr, notDone, made, ebook);
}

void CBrenvikPdfConverterDlg::FinishListJob(int tab, bool hadList, const std::vector<std::u16string>& notDone,
                                            const std::vector<std::u16string>& made, bool ebook)
{
    if (m_closing) {
        SetBusyFlag(false);
        done(QDialog::Rejected);
        return;
    }
    const bool stopped = GetStopFlag().load();
    SetStatus(LoadResString(42));
    SetBusy(false);
    ModeFileList& mode = GetModeFileList(tab);
    // The file list and its list box are emptied together and before notDone is added again, so
    // that converted files disappear and the rest are not listed twice.
    mode.files.clear();
    ListOf(mode)->clear();
    if (CPngButton* remove = GetButton(178))
        remove->setEnabled(false);
    if (!hadList)
        return;

    // Files that were not converted stay listed (with fresh default ranges).
    AddFilesToMode(notDone, mode);
    // Stopped before any file was made: nothing to open, and no success to tell of.
    if (stopped && made.empty())
        return;

    // A run stopped part-way still gets here if it made at least one file, and the dialog then
    // lists just those.
    CSuccessDlg success(ebook, this);
    for (const std::u16string& output : made)
        success.AddFile(output);
    const int count = static_cast<int>(made.size());
    success.SetCountText(count == 1 ? LoadResString(313) : FormatResString(314, count));
    // The handler has to come before exec, which does not return until the dialog is closed.
    if (m_onSuccessDialog)
        m_onSuccessDialog(success);
    success.exec();
}
