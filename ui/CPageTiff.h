/*
 * Declares a property page whose public ints hold the values between the options block and the
 * widgets.
 */
#pragma once

#include "engine/ConversionSettings.h"
#include "ui/CStandAloneCapablePropertyPage.h"
#include "ui/DialogItems.h"

class QCheckBox;
class QSlider;

// "TIFF Options": resolution, compression and one multi-page file.
class CPageTiff : public CStandAloneCapablePropertyPage {
public:
    explicit CPageTiff(QWidget* parent = nullptr);

    void ExchangeSettings(TiffOptions& block, bool save);
    bool DoDataExchange(bool save) override;

    // Slider position from 0 to 4, not dots per inch: 2 stands for "200".
    int m_resolution = 0;
    int m_show = 0;
    int m_level = -1;
    int m_multiPage = 0;

private:
    QSlider* m_resolutionSlider = nullptr;
    QCheckBox* m_showBox;
    RadioGroup m_compression;
    QCheckBox* m_multiPageBox;
};
