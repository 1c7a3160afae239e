#pragma once

#include "engine/ConversionSettings.h"
#include "engine/Receiver.h"
#include "ui/CDialogWithBackground.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CBrenvikProgressBar;
class CConvertPdfSettingsSheet;
class CPdfToolsBaseDialog;
class CPdfToolsProgressDlg;
class CNiceListBox;
class CSuccessDlg;
class OutputFormatComboCustom;
class DatalogicsPreviewCtrlWrapper;
class OutsideTools;

// The tabs of the main window.
enum ConverterMode : int { MODE_FROM_PDF = 0, MODE_TO_PDF = 1, MODE_PDF_TOOLS = 2 };

// One file tab's files and folders.
struct ModeFileList {
    std::u16string inputFolder;
    std::u16string outputFolder;
    int listId = 0;
    int labelId = 0;
    std::vector<std::u16string> files;
};

// The program's main window: three tabs (convert from PDF, convert to PDF, PDF tools),
// one file list and pair of folders per file tab, the output-format combo, Convert with
// progress, status and Stop. Jobs run on worker threads and reach the window through its
// Receiver operations, which run on the UI thread: questions and done notices while the
// worker waits, progress and status without waiting.
class CBrenvikPdfConverterDlg : public CDialogWithBackground, public Receiver {
public:
    explicit CBrenvikPdfConverterDlg(QWidget* parent = nullptr);
    ~CBrenvikPdfConverterDlg() override;

    // Loads (save false) or saves the window's settings under the product key.
    bool ExchangeSettings(bool save);

    // Files handed over before the window is up wait until it is; afterwards PDF files go
    // to the converter tab, the others to the creator tab.
    void AddFiles(const std::vector<std::u16string>& paths);
    void ClickTab(int mode, bool force);
    void SetBusy(bool busy);
    void SetStatus(const std::u16string& text);
    void UpdateFolderTexts();

    bool OnInitDialog() override;
    void OnConvert();
    void OnAddFile();
    void OnRemoveFile();
    void OnSelectOutputFolder();
    void OnCancel();
    // Settings button of the converter tab: the options of every format.
    void OnSettings();
    CConvertPdfSettingsSheet* GetSettingsSheet() const { return m_sheet.get(); }
    // A PDF tools button: runs the tool's dialog and, on OK, its job on a worker.
    void RunPdfToolsDialog(int buttonId);
    bool IsPdfToolsJobRunning() const { return m_toolsRunning; }
    // Told when a tool's dialog is about to run, so tests can fill it in.
    void SetToolDialogHandler(std::function<void(CPdfToolsBaseDialog&)> handler) { m_onToolDialog = std::move(handler); }

    // Receiver: runs on the worker; every effect happens on the UI thread.
    int Receive(int arg, Sender* sender) override;
    void SetProgress(int page, int total, bool ocr) override;
    void StartMarquee() override;
    void SetStatusText(std::u16string_view text) override;
    void OnConversionListDone(ConvertPdfTaskList* list) override;
    void OnPrintListDone(PrintPdfTaskList* list) override;

    // Access for the start-up and for tests.
    ConversionSettings& GetSettings() { return m_settings; }
    ModeFileList& GetModeFileList(int mode) { return m_modes[static_cast<size_t>(mode)]; }
    OutputFormatComboCustom* GetFormatCombo() const { return m_combo; }
    OutsideTools& GetOutsideTools() const { return *m_outsideTools; }
    CBrenvikProgressBar* GetProgressBar() const { return m_progress; }
    QString GetStatusText() const;
    DatalogicsPreviewCtrlWrapper* GetPreview() const { return m_preview; }
    // Rewrites the viewer row's zoom and page labels.
    void UpdatePreviewInfo();
    bool IsBusy() const { return IsBusyFlag(); }
    bool IsClosing() const { return m_closing; }
    bool IsJobRunning() const { return m_listRunning; }
    void SetHelpPath(std::u16string path) { m_helpPath = std::move(path); }
    // The three idle steps after the window came up have run.
    bool IsIdleDone() const { return m_idleDone; }
    bool GetShowAddFilesHint() const { return m_showAddFilesHint; }
    bool GetShowConvertHint() const { return m_showConvertHint; }

    // Told on the UI thread when a task starts (after the window showed it) and when the
    // success dialog is about to run; tests use them to act at those moments.
    void SetTaskStartedHandler(std::function<void(int taskIndex)> handler) { m_onTaskStarted = std::move(handler); }
    void SetSuccessDialogHandler(std::function<void(CSuccessDlg&)> handler) { m_onSuccessDialog = std::move(handler); }

    static constexpr int kIdAbout = 320;

    void OnSysCommand(int id) override;
    void AddSysMenuItemsForTest(QMenu& menu) { AddSysMenuItems(menu); }
    bool IsCaptionPointForTest(QPoint point) const { return IsCaptionPoint(point); }

protected:
    void OnTabSwitched(int tab) override;
    void OnCommand(int id) override;
    void AddSysMenuItems(QMenu& menu) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddFilesToMode(const std::vector<std::u16string>& paths, ModeFileList& mode);
    void EnsureOutputFolder(ModeFileList& mode);
    void OnKickIdle(int count);
    void RefreshPreview();
    void ShowAddFilesHint();
    void ShowConvertHint();
    void OnTaskReceive(Sender* sender);
    void OnConversionListDoneOnUi(ConvertPdfTaskList* list);
    // The end of a list on a file tab: the window closes when it was asked to; else back
    // to idle, the files not done listed again, and the success dialog with the files made
    // (unless there was no list).
    void FinishListJob(int tab, bool hadList, const std::vector<std::u16string>& notDone,
                       const std::vector<std::u16string>& made, bool ebook);
    // The creator tab (CBrenvikPdfConverterDlg_Creator.cpp).
    void OnConvertToPdf(ModeFileList& mode);
    void OnPdfSettings();
    void OnPrintListDoneOnUi(PrintPdfTaskList* list);
    void JoinWorker();
    void JoinToolsWorker();
    void OnPdfToolsDoneOnUi(PdfToolsTask* task);
    void SayNotAvailable(const char16_t* what);
    CNiceListBox* ListOf(const ModeFileList& mode) const;

    std::array<ModeFileList, 2> m_modes;
    std::u16string m_pdfToolsInputFolder;
    std::vector<std::u16string> m_pendingFiles;
    std::u16string m_helpPath;
    QString m_statusText;
    OutputFormatComboCustom* m_combo = nullptr;
    CBrenvikProgressBar* m_progress = nullptr;
    DatalogicsPreviewCtrlWrapper* m_preview = nullptr;
    bool m_initialised = false;
    bool m_showAddFilesHint = true;
    bool m_showConvertHint = true;
    bool m_convertWhenIdle = false;
    bool m_idleStarted = false;
    bool m_idleDone = false;
    bool m_closing = false;
    std::atomic<bool> m_listRunning = false;
    int m_taskIndex = 0;
    ConversionSettings m_settings;
    std::unique_ptr<CConvertPdfSettingsSheet> m_sheet;
    std::unique_ptr<CPdfToolsBaseDialog> m_toolDialog;
    std::unique_ptr<CPdfToolsProgressDlg> m_toolsProgress;
    std::thread m_toolsWorker;
    std::atomic<bool> m_toolsRunning = false;
    std::function<void(CPdfToolsBaseDialog&)> m_onToolDialog;
    std::unique_ptr<OutsideTools> m_outsideTools;
    std::thread m_worker;
    std::function<void(int)> m_onTaskStarted;
    std::function<void(CSuccessDlg&)> m_onSuccessDialog;
};
