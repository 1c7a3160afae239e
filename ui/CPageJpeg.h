/*
 * Declares the JPEG options page, whose public members hold the values between the settings block
 * and the controls.
 */
#pragma once

#include "engine/ConversionSettings.h"
#include "ui/CStandAloneCapablePropertyPage.h"

class QCheckBox;
class QSlider;

// "JPEG Options": quality 1 to 9, resolution 72 to 600 dpi, and the encoder switches.
class CPageJpeg : public CStandAloneCapablePropertyPage {
public:
    explicit CPageJpeg(QWidget* parent = nullptr);

    void ExchangeSettings(JpegOptions& block, bool save);
    bool DoDataExchange(bool save) override;

    int m_show = 0;
    // From 1 to 9 once read from the slider; the initial 0 lies below that range.
    int m_level = 0;
    // Position on the resolution slider, 0 to 4 for 72, 150, 200, 300 and 600 dpi.
    int m_resolution = 0;
    int m_progressive = 0;
    int m_optimized = 0;
    int m_disableSubsampling = 0;
    int m_grayscale = 0;

private:
    QCheckBox* m_showBox;
    QSlider* m_quality = nullptr;
    QSlider* m_resolutionSlider = nullptr;
    QCheckBox* m_progressiveBox;
    QCheckBox* m_optimizedBox;
    QCheckBox* m_subsamplingBox;
    QCheckBox* m_grayscaleBox;
};
