#pragma once

#include "engine/Receiver.h"

#include <QDialog>

#include <atomic>
#include <functional>

class CBrenvikProgressBar;
class PdfToolsTask;
class QLabel;
class QPushButton;

// While a PDF tools job runs: the tool's name, its progress and a Stop button, in a small
// window of its own, so the main window stays free for a conversion beside it. It is the
// job's receiver: password questions are answered on the window thread, progress is
// shown, and the end of the job goes to `done` on the window thread (the job waits).
class CPdfToolsProgressDlg : public QDialog, public Receiver {
public:
    CPdfToolsProgressDlg(const QString& toolName, std::function<void(PdfToolsTask*)> done, QWidget* parent = nullptr);

    int Receive(int arg, Sender* sender) override;
    void SetProgress(int page, int total, bool ocr) override;
    void OnPdfToolsDone(PdfToolsTask* task) override;

    bool IsStopped() const { return m_stopped; }
    // The job's own stop flag, which Stop sets; the job's worker reads it as its
    // GetStopFlag (ScopedStopFlag), so a conversion running beside it goes on.
    std::atomic<bool>& GetJobStopFlag() { return m_jobStopFlag; }
    CBrenvikProgressBar* GetProgressBar() const { return m_bar; }

protected:
    void reject() override;

private:
    void OnStop();

    std::function<void(PdfToolsTask*)> m_done;
    CBrenvikProgressBar* m_bar;
    QPushButton* m_stop;
    bool m_stopped = false;
    std::atomic<bool> m_jobStopFlag {false};
};
