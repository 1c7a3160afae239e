#pragma once
// The PDF settings sheet: the Description, Security and Advanced pages of the printer's
// profile. Shown on its own as a modal dialog with OK and Cancel (the main window's
// "Output PDF Settings"), or embedded without buttons beside the file controls of the
// Save To PDF dialog. Lives on the UI thread.

#include <QDialog>

class CPagePdfAdvanced;
class CPagePdfDescription;
class CPagePdfSecurityNew;
class PdfSettingsPage;
class PrintPdfSettings;
class QDialogButtonBox;
class QTabWidget;

class CPrintPdfSettingsSheet : public QDialog {
public:
    explicit CPrintPdfSettingsSheet(QWidget* parent = nullptr);

    // save false: profile to pages; save true: pages to profile.
    void Exchange(PrintPdfSettings& profile, bool save);

    // Makes the sheet a child control of `parent` without its own buttons.
    void EmbedIn(QWidget* parent);

    // The sheet's OK button: every page that was opened stores its controls and checks
    // them. False when a page refused (that page is shown, its message was given).
    bool PressOk();

    CPagePdfDescription& GetDescriptionPage() { return *m_description; }
    CPagePdfSecurityNew& GetSecurityPage() { return *m_security; }
    CPagePdfAdvanced& GetAdvancedPage() { return *m_advanced; }
    QTabWidget* GetTabs() const { return m_tabs; }

    void accept() override;

private:
    QTabWidget* m_tabs = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    CPagePdfDescription* m_description = nullptr;
    CPagePdfSecurityNew* m_security = nullptr;
    CPagePdfAdvanced* m_advanced = nullptr;
};
