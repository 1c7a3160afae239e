// The main window's creator tab: documents and images printed to PDF files, the merge
// question and picture book for several images, and the printer's PDF settings sheet.

#include "ui/CBrenvikPdfConverterDlg.h"

#include "creator/PrintFileTypes.h"
#include "creator/PrintPdfSettings.h"
#include "creator/PrintPdfTaskList.h"
#include "foundation/FileChecks.h"
#include "foundation/PathBuffer.h"
#include "platform/ui/MessageBox.h"
#include "ui/CPrintPdfSettingsSheet.h"
#include "ui/PrintImagesSettingsDlg.h"
#include "ui/UiThread.h"

#include <QFileDialog>

#include <algorithm>
#include <memory>

namespace {

// Asks where the picture book goes, proposing `proposal`; the chosen path or nothing.
std::optional<std::u16string> AskPictureBookPath(const std::u16string& proposal, QWidget* owner)
{
    QFileDialog dialog(owner, QStringLiteral("Save As"));
    dialog.setObjectName(QStringLiteral("pictureBookDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Adobe PDF Files (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    const PathBuffer path(proposal);
    // The proposal is split in two because the dialog takes the folder and the preselected file
    // name separately.
    dialog.setDirectory(QString::fromStdU16String(PathBuffer(proposal).RemoveFileSpec().ToWString()));
    dialog.selectFile(QString::fromStdU16String(path.FindFileName()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first().toStdU16String();
}

} // namespace

// Runs on the UI thread up to the start of the worker. The window is made busy only after the
// merge question, so cancelling that question needs no undoing, while both early returns further
// down must call SetBusy(false) themselves.
void CBrenvikPdfConverterDlg::OnConvertToPdf(ModeFileList& mode)
{
    const std::vector<std::u16string> files = mode.files;
    bool pictureBook = false;
    // Only a list of two or more files that are all images raises the question. One image, or two
    // images and a document, goes straight to separate output.
    if (files.size() >= 2 && std::all_of(files.begin(), files.end(), [](const auto& f) { return IsImageFileType(f); })) {
        PrintImagesSettingsDlg question(this);
        if (question.exec() != QDialog::Accepted)
            return;
        pictureBook = question.m_merge != 0;
    }

    SetBusy(true);
    SetStatus(u"Converting file:");
    std::vector<std::u16string> inputs;
    for (const std::u16string& file : files)
        if (CheckFileReadable(file, this))
            inputs.push_back(file);

    std::unique_ptr<PrintPdfTaskList> list;
    if (pictureBook && inputs.empty()) {
        SetBusy(false); // every image has gone since it was added (the check told the user)
        return;
    }
    if (pictureBook) {
        PathBuffer proposal(mode.outputFolder);
        proposal.Append(u"Picture Book").MakeUniqueName();
        const std::optional<std::u16string> output = AskPictureBookPath(proposal.ToWString(), this);
        if (!output) {
            SetBusy(false);
            return;
        }
        // A picture book is a single task holding all the images and one output path; otherwise
        // the list gets the inputs and the output folder.
        list = std::make_unique<PrintPdfTaskList>(PrintPdfTask(inputs, *output, this));
    } else {
        list = std::make_unique<PrintPdfTaskList>(inputs, mode.outputFolder, this);
    }
    // The previous thread object may still be joinable after its job has ended, and assigning over
    // a joinable std::thread ends the program, so it is joined first.
    JoinWorker();
    m_taskIndex = 0;
    m_listRunning = true;
    // The worker takes ownership of the list, so the window sees it again only as the raw pointer
    // passed to OnPrintListDone.
    m_worker = std::thread(PrintThreadProc, std::move(list));
}

void CBrenvikPdfConverterDlg::OnPdfSettings()
{
    PrintPdfSettings profile;
    (void)profile.Exchange(false);
    CPrintPdfSettingsSheet sheet(this);
    sheet.setWindowTitle(QStringLiteral("Output PDF Settings"));
    sheet.Exchange(profile, false);
    if (sheet.exec() != QDialog::Accepted)
        return;
    // The profile takes the sheet's values only after OK, so a cancelled sheet leaves the stored
    // settings as they were.
    sheet.Exchange(profile, true);
    (void)profile.Exchange(true);
    if (profile.m_passwordsNotStored)
        ui::MessageBox(DescribePasswordStoreProblem(), {}, ui::MB_OK | ui::MB_ICONWARNING, this);
}

void CBrenvikPdfConverterDlg::OnPrintListDone(PrintPdfTaskList* list)
{
    // The worker waits here, which keeps its list alive while the UI thread reads it. The running
    // flag is cleared last, after the success dialog has closed, because JoinWorker and OnConvert
    // take it as the sign that the done notice is finished.
    SendToUiThread(this, [this, list]() {
        OnPrintListDoneOnUi(list);
        m_listRunning = false;
    });
}

void CBrenvikPdfConverterDlg::OnPrintListDoneOnUi(PrintPdfTaskList* list)
{
    std::vector<std::u16string> notDone;
    std::vector<std::u16string> made;
    if (list) {
        for (const PrintPdfTask& task : list->GetTasks()) {
            // An unfinished picture book has no single input to list again, so all its images go
            // back. A stopped book of three images gives three entries in notDone, a stopped
            // document gives one.
            if (task.IsDone())
                made.push_back(task.GetOutputPath());
            else if (task.GetImageList().empty())
                notDone.push_back(task.GetInputPath());
            else
                notDone.insert(notDone.end(), task.GetImageList().begin(), task.GetImageList().end());
        }
    }
    FinishListJob(MODE_TO_PDF, list != nullptr, notDone, made, false);
}
