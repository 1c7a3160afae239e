#pragma once

#include "engine/ConversionSettings.h"
#include "ui/CStandAloneCapablePropertyPage.h"
#include "ui/DialogItems.h"

#include <memory>

class CHyperLink;
class QCheckBox;

// "Excel Options": how tables and pages map to sheets, how tables line up, what besides
// the tables is kept, and OCR. The table options only matter while pages (not single
// tables) become sheets, so they are disabled otherwise, keeping their values.
class CPageExcel : public CStandAloneCapablePropertyPage {
public:
    explicit CPageExcel(QWidget* parent = nullptr);
    ~CPageExcel() override;

    void ExchangeSettings(ExcelOptions& block, bool save);
    bool DoDataExchange(bool save) override;
    bool OnInitDialog() override;

    int m_show = 0;
    int m_exportSheet = -1;
    int m_lineUpTables = -1;
    int m_keepImages = 0;
    int m_keepContent = 0;
    int m_performOcr = -1;

    CHyperLink* GetSamplesLink() const { return m_samples; }

private:
    void EnableTableOptions();

    RadioGroup m_sheetGroup;
    RadioGroup m_lineUpGroup;
    RadioGroup m_ocrGroup;
    QCheckBox* m_showBox;
    QCheckBox* m_keepImagesBox;
    QCheckBox* m_keepContentBox;
    CHyperLink* m_samples;
};
