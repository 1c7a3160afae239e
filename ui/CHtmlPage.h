#pragma once

#include "engine/ConversionSettings.h"
#include "ui/CStandAloneCapablePropertyPage.h"
#include "ui/DialogItems.h"

class QCheckBox;

// "HTML Options": one file or one file per page, the background image, auto-rotation.
class CHtmlPage : public CStandAloneCapablePropertyPage {
public:
    explicit CHtmlPage(QWidget* parent = nullptr);

    void ExchangeSettings(HtmlOptions& block, bool save);
    bool DoDataExchange(bool save) override;

    int m_exportOption = -1;
    int m_show = 0;
    int m_bkImage = 0;
    int m_autoRotate = 0;

private:
    RadioGroup m_exportGroup;
    QCheckBox* m_showBox;
    QCheckBox* m_bkImageBox;
    QCheckBox* m_autoRotateBox;
};
