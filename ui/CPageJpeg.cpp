/*
 * Builds the JPEG options page and carries its values between the settings block, the members and
 * the controls. A load runs ExchangeSettings and then DoDataExchange with save false; a save runs
 * DoDataExchange first, or the block would get the old members. The sliders are read and set
 * directly, the check boxes through ExchangeCheck.
 */
#include "ui/CPageJpeg.h"

#include "ui/DialogItems.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QSlider>
#include <QVBoxLayout>

CPageJpeg::CPageJpeg(QWidget* parent) : CStandAloneCapablePropertyPage(39, QStringLiteral("JPEG Options"), parent)
{
    QGroupBox* quality = MakeGroup(this, QStringLiteral("Quality"));
    quality->layout()->addWidget(MakeLabelledSlider(
        this, 165, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, m_quality));
    // MakeLabelledSlider hands the new slider back through m_quality, so the range can be set only
    // after that call.
    m_quality->setRange(1, 9);
    Body()->addWidget(quality);
    QGroupBox* resolution = MakeGroup(this, QStringLiteral("Resolution"));
    resolution->layout()->addWidget(MakeLabelledSlider(this, 167, {"72", "150", "200", "300", "600"}, m_resolutionSlider));
    // The slider runs over label positions, not dpi: 0 is 72 and 3 is 300. A label added above
    // needs a higher upper end here.
    m_resolutionSlider->setRange(0, 4);
    Body()->addWidget(resolution);
    m_progressiveBox = MakeCheck(this, 163, QStringLiteral("Progressive"));
    m_optimizedBox = MakeCheck(this, 166, QStringLiteral("Optimized"));
    m_subsamplingBox = MakeCheck(this, 169, QStringLiteral("Disable color subsampling"));
    m_grayscaleBox = MakeCheck(this, 171, QStringLiteral("Grayscale"));
    for (QCheckBox* box : {m_progressiveBox, m_optimizedBox, m_subsamplingBox, m_grayscaleBox})
        Body()->addWidget(box);
    m_showBox = MakeCheck(this, 162, QStringLiteral("Show this window before conversion"));
    Body()->addSpacing(8);
    Body()->addWidget(m_showBox);
}

void CPageJpeg::ExchangeSettings(JpegOptions& block, bool save)
{
    ExchangeInt(m_show, block.show, save);
    ExchangeInt(m_level, block.level, save);
    ExchangeInt(m_resolution, block.resolution, save);
    ExchangeInt(m_progressive, block.progressive, save);
    ExchangeInt(m_optimized, block.optimized, save);
    ExchangeInt(m_disableSubsampling, block.disableColorSubsampling, save);
    ExchangeInt(m_grayscale, block.grayscale, save);
}

bool CPageJpeg::DoDataExchange(bool save)
{
    ExchangeCheck(m_showBox, m_show, save);
    if (save) {
        m_level = m_quality->value();
        m_resolution = m_resolutionSlider->value();
    } else {
        // A stored value outside the slider's range shows at the nearest end.
        m_quality->setValue(m_level);
        // A position is expected here; a dpi figure such as 150 would be cut to 4 and show as 600.
        m_resolutionSlider->setValue(m_resolution);
    }
    ExchangeCheck(m_progressiveBox, m_progressive, save);
    ExchangeCheck(m_optimizedBox, m_optimized, save);
    ExchangeCheck(m_subsamplingBox, m_disableSubsampling, save);
    ExchangeCheck(m_grayscaleBox, m_grayscale, save);
    return true;
}
