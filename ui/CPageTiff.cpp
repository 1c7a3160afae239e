/*
 * Builds the TIFF options page and passes its values through the int members, which stand between
 * the settings block and the widgets. A load runs ExchangeSettings before DoDataExchange, a save
 * the other way round.
 */
#include "ui/CPageTiff.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

CPageTiff::CPageTiff(QWidget* parent) : CStandAloneCapablePropertyPage(60, QStringLiteral("TIFF Options"), parent)
{
    QGroupBox* resolution = MakeGroup(this, QStringLiteral("Resolution"));
    resolution->layout()->addWidget(MakeLabelledSlider(this, 167, {"72", "150", "200", "300", "600"}, m_resolutionSlider));
    // One stop for each of the five labels, so the slider gives a position and not a resolution: 0
    // is "72", 3 is "300". Adding a label means raising the upper end too.
    m_resolutionSlider->setRange(0, 4);
    Body()->addWidget(resolution);
    QGroupBox* compression = MakeGroup(this, QStringLiteral("Compression"));
    compression->layout()->addWidget(MakeRadio(this, 159, QStringLiteral("No compression"), m_compression));
    compression->layout()->addWidget(MakeRadio(this, 160, QStringLiteral("Fax compression (black && white)"), m_compression));
    compression->layout()->addWidget(MakeRadio(this, 161, QStringLiteral("LZW compression"), m_compression));
    Body()->addWidget(compression);
    m_multiPageBox = MakeCheck(this, 163, QStringLiteral("Multi-page TIFF"));
    Body()->addWidget(m_multiPageBox);
    m_showBox = MakeCheck(this, 162, QStringLiteral("Show this window before conversion"));
    Body()->addSpacing(8);
    Body()->addWidget(m_showBox);
}

void CPageTiff::ExchangeSettings(TiffOptions& block, bool save)
{
    ExchangeInt(m_resolution, block.resolution, save);
    ExchangeInt(m_show, block.show, save);
    ExchangeInt(m_level, block.level, save);
    ExchangeInt(m_multiPage, block.multiPage, save);
}

bool CPageTiff::DoDataExchange(bool save)
{
    // QSlider clamps to its range, so a stored position of 9 is shown as 4 and the next save reads
    // back 4.
    if (save)
        m_resolution = m_resolutionSlider->value();
    else
        m_resolutionSlider->setValue(m_resolution);
    ExchangeCheck(m_showBox, m_show, save);
    m_compression.Exchange(m_level, save);
    ExchangeCheck(m_multiPageBox, m_multiPage, save);
    return true;
}
