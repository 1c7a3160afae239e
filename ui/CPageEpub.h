#pragma once

#include "engine/ConversionSettings.h"
#include "ui/CStandAloneCapablePropertyPage.h"
#include "ui/DialogItems.h"

class QCheckBox;

// "EPUB Options", for EPUB and for MOBI (each with its own block): images, OCR,
// formatting and hyperlinks, and whether the book details are asked. Hyperlinks need the
// formatting, so "Keep hyperlinks" is cleared and disabled while formatting is off.
class CPageEpub : public CStandAloneCapablePropertyPage {
public:
    explicit CPageEpub(QWidget* parent = nullptr);

    void ExchangeSettings(EbookOptions& block, bool save);
    bool DoDataExchange(bool save) override;

    int m_show = 0;
    int m_color = -1;
    int m_ocr = -1;
    int m_keepFormatting = 0;
    int m_keepHyperlinks = 0;
    int m_showBookDetails = 0;

private:
    void OnKeepFormatting();

    QCheckBox* m_showBox;
    RadioGroup m_colorGroup;
    RadioGroup m_ocrGroup;
    QCheckBox* m_formattingBox;
    QCheckBox* m_hyperlinksBox;
    QCheckBox* m_bookDetailsBox;
};
