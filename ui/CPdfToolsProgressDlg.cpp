/*
 * Shows a running job's progress and passes its calls on to the window thread. Password questions
 * and the end of the job are sent and waited for, while progress is only posted, so drawing the
 * bar does not hold up the work.
 */
#include "ui/CPdfToolsProgressDlg.h"

#include "engine/PasswordCallbackClass.h"
#include "ui/CBrenvikProgressBar.h"
#include "ui/DialogItems.h"
#include "ui/UiThread.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CPdfToolsProgressDlg::CPdfToolsProgressDlg(const QString& toolName, std::function<void(PdfToolsTask*)> done,
                                           QWidget* parent)
    : QDialog(parent), m_done(std::move(done))
{
    setObjectName(QStringLiteral("pdfToolsProgress"));
    setWindowTitle(toolName);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("%1: working...").arg(toolName), this));
    m_bar = SetItemId(new CBrenvikProgressBar(this), 203);
    m_bar->setMinimumSize(300, 16);
    layout->addWidget(m_bar);
    m_stop = SetItemId(new QPushButton(QStringLiteral("Stop"), this), 195);
    layout->addWidget(m_stop, 0, Qt::AlignRight);
    connect(m_stop, &QPushButton::clicked, this, [this]() { OnStop(); });
}

void CPdfToolsProgressDlg::OnStop()
{
    // Only sets flags: the job ends when its worker notices m_jobStopFlag, which is atomic because
    // another thread reads it.
    m_stopped = true;
    m_stop->setEnabled(false);
    m_jobStopFlag = true;
}

void CPdfToolsProgressDlg::reject()
{
    OnStop(); // closing the window stops the job; it closes when the job has ended
}

int CPdfToolsProgressDlg::Receive(int, Sender* sender)
{
    // The lambda may use the bare sender pointer because this call waits for it. Senders that are
    // not password questions are ignored and get 0.
    return SendToUiThread(this, [sender]() {
        if (auto* question = dynamic_cast<PasswordCallbackClass*>(sender))
            question->AskPassword();
        return 0;
    });
}

void CPdfToolsProgressDlg::SetProgress(int page, int total, bool ocr)
{
    // The numbers are captured by value, as the posted call can run after this method has
    // returned.
    PostToUiThread(this, [this, page, total, ocr]() { m_bar->SetProgress(page, total, ocr); });
}

void CPdfToolsProgressDlg::OnPdfToolsDone(PdfToolsTask* task)
{
    SendToUiThread(this, [this, task]() {
        if (m_done)
            m_done(task);
    });
}
