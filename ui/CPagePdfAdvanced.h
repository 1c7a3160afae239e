#pragma once
// The Advanced page of the PDF settings: page layout and mode, compression, JPEG quality,
// PDF version and the alternate EMF rendering switch. Lists are exchanged as indexes, the
// JPEG quality as the text of its editable list; OK refuses a quality that is not a whole
// number from 0 to 100.

#include "ui/PdfSettingsPage.h"

#include <string>

class QCheckBox;
class QComboBox;

class CPagePdfAdvanced : public PdfSettingsPage {
public:
    explicit CPagePdfAdvanced(QWidget* parent = nullptr);

    bool OnOK() override;

    int m_alternateEmfRendering = 0;
    int m_documentCompression = -1;
    int m_imagesCompression = -1;
    int m_pageLayout = -1;
    int m_pageMode = -1;
    int m_pdfVersion = -1;
    std::u16string m_jpegQuality = u"80";

protected:
    void OnInitDialog() override;
    void LoadControls() override;
    void StoreControls() override;

private:
    QComboBox* m_pageLayoutList = nullptr;   // 220
    QComboBox* m_pageModeList = nullptr;     // 221
    QComboBox* m_documentList = nullptr;     // 216
    QComboBox* m_imagesList = nullptr;       // 217
    QComboBox* m_qualityList = nullptr;      // 218, editable
    QComboBox* m_versionList = nullptr;      // 219
    QCheckBox* m_alternateBox = nullptr;     // 235
};

// The JPEG quality of the text, or -1 when it is not a whole number from 0 to 100.
int ParseJpegQuality(const std::u16string& text);
