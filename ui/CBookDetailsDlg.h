#pragma once

#include "engine/ConversionSettings.h"
#include "platform/pdfl/ASFixed.h"

#include <QDialog>

#include <string>

class PreviewPane;
class QCheckBox;
class QLineEdit;
class QToolButton;

// Asked before an e-book export: the book's author and title (the title may be taken from
// the file name), a preview of the input to page through, and a crop rectangle drawn on
// the page that the export then keeps to.
class CBookDetailsDlg : public QDialog {
public:
    explicit CBookDetailsDlg(QWidget* parent = nullptr);

    // Copies the show flag, author and title from the block (save false) or back.
    void ExchangeSettings(EbookOptions& block, bool save);
    void SetInputPath(const std::u16string& path) { m_inputPath = path; }
    // The rectangle drawn on the preview in page coordinates; false when none was drawn or
    // it reached outside the page.
    bool GetCropRect(pdfl::ASFixedPoint& topLeft, pdfl::ASFixedPoint& bottomRight) const;

    bool OnInitDialog();
    void UseFileNameAsTitle();
    int exec() override;
    void accept() override;

    PreviewPane* GetPreviewPane() const { return m_pane; }

private:
    void DoDataExchange(bool save);

    int m_show = 0;
    std::u16string m_author;
    std::u16string m_title;
    std::u16string m_inputPath;
    QCheckBox* m_showBox;
    QLineEdit* m_authorEdit;
    QLineEdit* m_titleEdit;
    QLineEdit* m_fileName;
    QToolButton* m_crop;
    PreviewPane* m_pane;
};

// Installs the book-details question of the converter: asked on the window's thread (the
// converting worker waits), with the conversion's block and input path.
void InstallBookDetailsDialog(QObject* uiContext);
void RemoveBookDetailsDialog();
