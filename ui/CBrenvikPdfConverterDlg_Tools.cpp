// The main window's side of the PDF tools: each tool button runs its dialog, and a dialog
// ended with OK becomes a job on a worker thread with a small progress window and Stop.
// The window itself does not become busy, so a conversion may run beside it.

#include "ui/CBrenvikPdfConverterDlg.h"

#include "engine/PdfToolsTask.h"
#include "engine/StopFlag.h"
#include "foundation/PathBuffer.h"
#include "foundation/TextConversions.h"
#include "foundation/ResourceStrings.h"
#include "platform/ui/MessageBox.h"
#include "ui/CPdfToolsDelete.h"
#include "ui/CPdfToolsExtract.h"
#include "ui/CPdfToolsInsert.h"
#include "ui/CPdfToolsMerge.h"
#include "ui/CPdfToolsProgressDlg.h"
#include "ui/CPdfToolsSecurityDialog.h"
#include "ui/CPdfToolsSplit.h"
#include "ui/CSuccessDlg.h"

#include <QCoreApplication>

namespace {

std::unique_ptr<CPdfToolsBaseDialog> MakeToolDialog(int buttonId)
{
    switch (buttonId) {
    case 282: return std::make_unique<CPdfToolsMerge>();
    case 283: {
        auto split = std::make_unique<CPdfToolsSplit>();
        split->SetDestinationFolder(PathBuffer().SetMyDocuments().ToWString());
        return split;
    }
    case 284: return std::make_unique<CPdfToolsPasswords>();
    case 285: return std::make_unique<CPdfToolsInsert>();
    case 286: return std::make_unique<CPdfToolsExtract>();
    case 287: return std::make_unique<CPdfToolsDelete>();
    case 339: return std::make_unique<CPdfToolsPermissions>();
    case 340: return std::make_unique<CPdfToolsEncrypt>();
    default: return nullptr;
    }
}

} // namespace

void CBrenvikPdfConverterDlg::RunPdfToolsDialog(int buttonId)
{
    if (m_toolsRunning)
        return; // one tools job at a time; its progress window is up
    std::unique_ptr<CPdfToolsBaseDialog> dialog = MakeToolDialog(buttonId);
    if (!dialog)
        return;
    dialog->SetInputFolder(&m_pdfToolsInputFolder);
    if (m_onToolDialog)
        m_onToolDialog(*dialog);
    if (dialog->exec() != QDialog::Accepted)
        return;

    JoinToolsWorker();
    m_toolDialog = std::move(dialog);
    m_toolsProgress = std::make_unique<CPdfToolsProgressDlg>(
        QString::fromUtf8(m_toolDialog->GetHeader().caption),
        [this](PdfToolsTask* task) { OnPdfToolsDoneOnUi(task); }, this);
    m_toolsProgress->show();
    auto task = std::make_unique<PdfToolsTask>(m_toolsProgress.get(), m_toolDialog->GetRequest());
    m_toolsRunning = true;
    // The job stops by its own window's Stop only: the conversions' flag is not its.
    m_toolsWorker = std::thread([flag = &m_toolsProgress->GetJobStopFlag(), job = std::move(task)]() mutable {
        ScopedStopFlag stopFlag(*flag);
        PdfToolsThreadProc(std::move(job));
    });
}

void CBrenvikPdfConverterDlg::OnPdfToolsDoneOnUi(PdfToolsTask* task)
{
    const bool stopped = m_toolsProgress && m_toolsProgress->IsStopped();
    if (m_toolsProgress)
        m_toolsProgress->hide();
    m_toolsRunning = false;
    if (m_closing || !task || !m_toolDialog)
        return;
    if (task->IsSuccess()) {
        CSuccessDlg success(false, this);
        const std::vector<std::u16string> files = m_toolDialog->GetOutputFiles(*task);
        for (const std::u16string& file : files)
            success.AddFile(file);
        const int count = static_cast<int>(files.size());
        success.SetCountText(count == 1 ? LoadResString(313) : FormatResString(314, count));
        if (m_onSuccessDialog)
            m_onSuccessDialog(success);
        success.exec();
    } else if (!stopped) {
        // The reason goes with it: a merge names the input it could not take.
        const std::string& reason = task->GetErrorText();
        ui::MessageBox(reason.empty() ? std::u16string(u"Failed.") : u"Failed.\n" + Utf8ToUtf16(reason), {}, ui::MB_OK,
                       this);
    }
}

void CBrenvikPdfConverterDlg::JoinToolsWorker()
{
    if (!m_toolsWorker.joinable())
        return;
    if (m_toolsRunning) {
        // Closing while a tools job runs: stop it, and let its end through unseen.
        m_closing = true;
        if (m_toolsProgress)
            m_toolsProgress->GetJobStopFlag() = true;
        while (m_toolsRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    m_toolsWorker.join();
}
