#pragma once
// The "Save To PDF" dialog: a save-file dialog for PDF files with the PDF settings sheet
// beside its file controls. Used where no main program directs a print job (the
// preprocess client mode and the printer helper's interactive mode). Accepting a name
// first presses the sheet's OK; when a page refuses its values the dialog stays open.
// Lives on the UI thread.

#include <QDialog>

#include <string>

class CPrintPdfSettingsSheet;
class QFileDialog;

class CCreatorSaveAsDlg : public QDialog {
public:
    CCreatorSaveAsDlg(const std::u16string& defaultPath, QWidget* owner);

    // The dialog pulls itself in front when it opens (the printing program started us in
    // the background). Best effort: some window systems refuse it.
    void SetForceForeground() { m_forceForeground = true; }

    CPrintPdfSettingsSheet& GetSheet() { return *m_sheet; }
    QFileDialog* GetFileDialog() const { return m_files; }
    // The chosen PDF path once the dialog was accepted.
    const std::u16string& GetPathName() const { return m_path; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The file controls accepted a name (after their own overwrite question).
    void OnFileNameOK();

    QFileDialog* m_files = nullptr;
    CPrintPdfSettingsSheet* m_sheet = nullptr;
    std::u16string m_path;
    bool m_forceForeground = false;
};
