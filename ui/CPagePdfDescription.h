#pragma once
// The Description page of the PDF settings: title, author, subject and keywords of the
// PDFs the printer makes.

#include "ui/PdfSettingsPage.h"

#include <string>

class QLineEdit;
class QPlainTextEdit;

class CPagePdfDescription : public PdfSettingsPage {
public:
    explicit CPagePdfDescription(QWidget* parent = nullptr);

    std::u16string m_author;
    std::u16string m_keywords;
    std::u16string m_subject;
    std::u16string m_title;

protected:
    void LoadControls() override;
    void StoreControls() override;

private:
    QLineEdit* m_titleEdit = nullptr;     // 222
    QLineEdit* m_authorEdit = nullptr;    // 223
    QLineEdit* m_subjectEdit = nullptr;   // 224
    QPlainTextEdit* m_keywordsEdit = nullptr; // 226, Enter makes a new line
};
