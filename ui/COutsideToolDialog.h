#pragma once
// The settings dialog of one outside PDF tool (watermark, bookmark, stamp, attachment,
// signature). It collects the source, the output and the tool's own values, checks them
// (a failed check names the problem, selects the field and keeps the dialog open), runs
// the tool on a worker thread and tells the outcome; it closes after a success.

#include "engine/PDFToolLibrary.h"

#include <QDialog>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

enum class OutsideTool { Watermark, Bookmark, Stamp, Attachment, Signature };

class COutsideToolDialog : public QDialog {
public:
    // `library` outlives the dialog. `startFolder` is where the file choosers open.
    COutsideToolDialog(OutsideTool tool, PDFToolLibrary& library, const std::u16string& startFolder,
                       QWidget* parent = nullptr);
    ~COutsideToolDialog() override;

    OutsideTool GetTool() const { return m_tool; }
    // A tool run is under way (the dialog waits for it and cannot be closed).
    bool IsRunning() const { return m_running; }
    // The outcome of the last run (empty message before any).
    const PDFToolResult& GetLastResult() const { return m_result; }
    // The source's folder as last chosen, for the next dialog.
    std::u16string GetSourceFolder() const;

    void accept() override;
    void reject() override;

private:
    QLineEdit* AddFileRow(const QString& label, const char* name, bool save, const QString& filter);
    QLineEdit* AddEdit(const QString& label, const char* name, const QString& text = {});
    QSpinBox* AddSpin(const QString& label, const char* name, int low, int high, int value);
    // Shows `message`, selects the field and gives it the focus; always false.
    bool Refuse(const std::u16string& message, QWidget* field);
    bool Check();
    void SuggestOutput();
    void SetRunning(bool running);
    void OnFinished();

    OutsideTool m_tool;
    PDFToolLibrary& m_library;
    std::u16string m_startFolder;
    QFormLayout* m_form = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QLineEdit* m_source = nullptr;
    QLineEdit* m_output = nullptr;
    QLineEdit* m_text = nullptr;        // watermark and stamp text, bookmark title
    QSpinBox* m_fontSize = nullptr;     // watermark
    QSpinBox* m_opacity = nullptr;      // watermark
    QCheckBox* m_behind = nullptr;      // watermark
    QComboBox* m_position = nullptr;    // stamp
    QLineEdit* m_pages = nullptr;       // watermark and stamp
    QSpinBox* m_page = nullptr;         // bookmark
    QLineEdit* m_file = nullptr;        // attachment
    QLineEdit* m_description = nullptr; // attachment
    QLineEdit* m_certificate = nullptr; // signature
    QLineEdit* m_password = nullptr;    // signature
    QLineEdit* m_reason = nullptr;      // signature
    QLineEdit* m_location = nullptr;    // signature

    std::thread m_worker;
    std::atomic<bool> m_running = false;
    PDFToolResult m_result;
};
