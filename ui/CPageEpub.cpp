/*
 * Builds the EPUB options page and moves its values between the settings block, the page's members
 * and the controls. Loading needs ExchangeSettings first and DoDataExchange second, while saving
 * needs the reverse, since the members sit between the two. Keep hyperlinks depends on Keep
 * formatting, and that rule is applied both on a click and on loading.
 */
#include "ui/CPageEpub.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

CPageEpub::CPageEpub(QWidget* parent) : CStandAloneCapablePropertyPage(1005, QStringLiteral("EPUB Options"), parent)
{
    QGroupBox* images = MakeGroup(this, QStringLiteral("Images"));
    images->layout()->addWidget(MakeRadio(this, 159, QStringLiteral("Full-color images"), m_colorGroup));
    images->layout()->addWidget(MakeRadio(this, 160, QStringLiteral("Grayscale images"), m_colorGroup));
    images->layout()->addWidget(MakeRadio(this, 161, QStringLiteral("No images"), m_colorGroup));
    Body()->addWidget(images);

    QGroupBox* ocr = MakeGroup(this, QStringLiteral("Perform OCR"));
    ocr->layout()->addWidget(MakeRadio(this, 164, QStringLiteral("Auto"), m_ocrGroup));
    ocr->layout()->addWidget(MakeRadio(this, 127, QStringLiteral("Always use OCR"), m_ocrGroup));
    ocr->layout()->addWidget(MakeRadio(this, 3005, QStringLiteral("Never use OCR"), m_ocrGroup));
    Body()->addWidget(ocr);

    m_formattingBox = MakeCheck(this, 163, QStringLiteral("Keep formatting"));
    m_hyperlinksBox = MakeCheck(this, 144, QStringLiteral("Keep hyperlinks"));
    Body()->addWidget(m_formattingBox);
    auto* indented = new QHBoxLayout;
    // The indent shows that the hyperlinks box depends on the box above it.
    indented->addSpacing(20);
    indented->addWidget(m_hyperlinksBox);
    Body()->addLayout(indented);
    // clicked comes from user actions and not from setChecked, so DoDataExchange has to apply the
    // rule itself after loading.
    connect(m_formattingBox, &QCheckBox::clicked, this, [this]() { OnKeepFormatting(); });

    m_bookDetailsBox = MakeCheck(this, 169, QStringLiteral("Enter book details after conversion. "));
    m_showBox = MakeCheck(this, 165, QStringLiteral("Show this window before conversion"));
    Body()->addWidget(m_bookDetailsBox);
    Body()->addSpacing(8);
    Body()->addWidget(m_showBox);
}

// Turning formatting off also clears the hyperlinks box. Turning it on again only enables that
// box, so the user must tick it anew.
void CPageEpub::OnKeepFormatting()
{
    if (m_formattingBox->isChecked()) {
        m_hyperlinksBox->setEnabled(true);
    } else {
        m_hyperlinksBox->setChecked(false);
        m_hyperlinksBox->setEnabled(false);
    }
}

void CPageEpub::ExchangeSettings(EbookOptions& block, bool save)
{
    ExchangeInt(m_show, block.show, save);
    ExchangeInt(m_color, block.color, save);
    ExchangeInt(m_ocr, block.ocr, save);
    ExchangeInt(m_keepFormatting, block.keepFormatting, save);
    ExchangeInt(m_keepHyperlinks, block.keepHyperlinks, save);
    // With no book details target, the member keeps its value in both directions.
    if (!block.showBookDetails)
        return;
    if (save)
        block.showBookDetails->store(m_showBookDetails);
    else
        m_showBookDetails = block.showBookDetails->load();
}

bool CPageEpub::DoDataExchange(bool save)
{
    ExchangeCheck(m_showBox, m_show, save);
    m_colorGroup.Exchange(m_color, save);
    m_ocrGroup.Exchange(m_ocr, save);
    ExchangeCheck(m_formattingBox, m_keepFormatting, save);
    ExchangeCheck(m_hyperlinksBox, m_keepHyperlinks, save);
    ExchangeCheck(m_bookDetailsBox, m_showBookDetails, save);
    // Runs after the boxes are filled. A block with formatting 0 and hyperlinks 1 therefore shows
    // the hyperlinks box cleared and disabled, and the next save reads it as unchecked.
    if (!save) {
        m_hyperlinksBox->setEnabled(true);
        if (!m_formattingBox->isChecked()) {
            m_hyperlinksBox->setChecked(false);
            m_hyperlinksBox->setEnabled(false);
        }
    }
    return true;
}
