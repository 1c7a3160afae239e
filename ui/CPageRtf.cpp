/*
 * Builds the Word options page and carries its four settings in two stages. ExchangeSettings moves
 * them between the settings block and the int members, and DoDataExchange between those members
 * and the widgets. The members are the only link, so loading has to fill them from the block
 * before the widgets are set, and saving has to read the widgets before the block is written.
 */
#include "ui/CPageRtf.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

CPageRtf::CPageRtf(QWidget* parent) : CStandAloneCapablePropertyPage(41, QStringLiteral("Word Options"), parent)
{
    // Numbered in the order exact, flowing, no images, simple text; "Flowing" is shown first.
    QGroupBox* layout = MakeGroup(this, QStringLiteral("Layout"));
    QRadioButton* exact = MakeRadio(this, 159, QStringLiteral("Exact - looks like original PDF."), m_exportGroup);
    QRadioButton* flowing = MakeRadio(this, 160, QStringLiteral("Flowing - easy to edit."), m_exportGroup);
    QRadioButton* noImages = MakeRadio(this, 161, QStringLiteral("No images - formatted text only."), m_exportGroup);
    QRadioButton* simple = MakeRadio(this, 164, QStringLiteral("Simple text - non-formatted text."), m_exportGroup);
    // This list sets only the display order. The group index follows the MakeRadio calls above, so
    // "Flowing" is shown first yet keeps index 1; reordering those calls would change what a
    // stored exportOption means.
    for (QRadioButton* button : {flowing, exact, noImages, simple})
        layout->layout()->addWidget(button);
    Body()->addWidget(layout);

    QGroupBox* ocr = MakeGroup(this, QStringLiteral("Perform OCR"));
    auto* row = new QHBoxLayout;
    row->addWidget(MakeRadio(this, 127, QStringLiteral("Auto"), m_ocrGroup));
    row->addWidget(MakeRadio(this, 3005, QStringLiteral("Always"), m_ocrGroup));
    row->addWidget(MakeRadio(this, 3006, QStringLiteral("Never"), m_ocrGroup));
    // QLayout has no addLayout, hence the cast. It is unchecked and relies on MakeGroup giving the
    // box a vertical layout.
    static_cast<QVBoxLayout*>(ocr->layout())->addLayout(row);
    Body()->addWidget(ocr);

    m_autoRotateBox = MakeCheck(this, 299, QStringLiteral("Auto-rotate page"));
    m_showBox = MakeCheck(this, 162, QStringLiteral("Show this window before conversion"));
    Body()->addWidget(m_autoRotateBox);
    Body()->addSpacing(8);
    Body()->addWidget(m_showBox);
}

void CPageRtf::ExchangeSettings(RtfOptions& block, bool save)
{
    ExchangeInt(m_exportOption, block.exportOption, save);
    ExchangeInt(m_show, block.show, save);
    ExchangeInt(m_autoRotate, block.autoRotate, save);
    ExchangeInt(m_performOcr, block.performOcr, save);
}

bool CPageRtf::DoDataExchange(bool save)
{
    m_exportGroup.Exchange(m_exportOption, save);
    ExchangeCheck(m_showBox, m_show, save);
    ExchangeCheck(m_autoRotateBox, m_autoRotate, save);
    m_ocrGroup.Exchange(m_performOcr, save);
    return true;
}
