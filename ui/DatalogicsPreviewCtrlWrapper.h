#pragma once

#include "ui/PDFPreviewCtrl.h"

#include <string>

class QLabel;
class QScrollBar;

// The preview as the dialogs use it: remembers the file it was asked to show, falls back
// to the program's default document, binds the dialog's scroll bars and asks passwords
// with the preview's question (a password that opened a file is kept for the session).
class DatalogicsPreviewCtrlWrapper : public PDFPreviewCtrl {
public:
    explicit DatalogicsPreviewCtrlWrapper(QWidget* parent = nullptr);

    void SetScrollBars(QScrollBar* horizontal, QScrollBar* vertical);
    bool Open(const std::u16string& path);
    // Shows the file's first page; a file that does not open shows the default document
    // and gives false.
    bool LoadDocument(const std::u16string& path);
    void LoadDefault();
    bool IsShowingDefault() const;
    bool IsShowing(const std::u16string& path) const { return m_shownPath == path; }
    const std::u16string& GetShownPath() const { return m_shownPath; }

    int GetZoomPercent() const;
    int GetPageNumber() const { return GetCurrentPage() + 1; }

private:
    QScrollBar* m_horizontalBar = nullptr;
    QScrollBar* m_verticalBar = nullptr;
    std::u16string m_shownPath;
};

// "Default.pdf" in the program folder.
const std::u16string& GetDefaultPreviewPath();
