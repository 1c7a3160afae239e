#pragma once

#include "engine/ConversionSettings.h"
#include "ui/CStandAloneCapablePropertyPage.h"
#include "ui/DialogItems.h"

class QCheckBox;

// "Word Options", for DOC and RTF alike: the layout kind, auto-rotation and OCR.
class CPageRtf : public CStandAloneCapablePropertyPage {
public:
    explicit CPageRtf(QWidget* parent = nullptr);

    void ExchangeSettings(RtfOptions& block, bool save);
    bool DoDataExchange(bool save) override;

    int m_exportOption = -1;
    int m_show = 0;
    int m_autoRotate = 0;
    int m_performOcr = -1;

private:
    RadioGroup m_exportGroup;
    RadioGroup m_ocrGroup;
    QCheckBox* m_showBox;
    QCheckBox* m_autoRotateBox;
};
