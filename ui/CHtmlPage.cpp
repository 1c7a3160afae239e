/*
 * Builds a page of HTML options and moves its values in two stages: ExchangeSettings between the
 * settings block and the members, DoDataExchange between the members and the controls. The save
 * flag gives the direction in both. Loading therefore needs ExchangeSettings first, and saving
 * needs DoDataExchange first, or stale members are passed on.
 */
#include "ui/CHtmlPage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

CHtmlPage::CHtmlPage(QWidget* parent) : CStandAloneCapablePropertyPage(37, QStringLiteral("HTML Options"), parent)
{
    QGroupBox* output = MakeGroup(this, QStringLiteral("Output"));
    output->layout()->addWidget(MakeRadio(this, 160, QStringLiteral("All pages in one HTML file - one long file."), m_exportGroup));
    output->layout()->addWidget(MakeRadio(this, 161, QStringLiteral("Each page in a separate HTML file."), m_exportGroup));
    Body()->addWidget(output);
    m_bkImageBox = MakeCheck(this, 163, QStringLiteral("Generate background image containing all graphics objects"));
    m_autoRotateBox = MakeCheck(this, 299, QStringLiteral("Auto-rotate page"));
    m_showBox = MakeCheck(this, 162, QStringLiteral("Show this window upon conversion"));
    Body()->addWidget(m_bkImageBox);
    Body()->addWidget(m_autoRotateBox);
    Body()->addSpacing(8);
    Body()->addWidget(m_showBox);
}

// Works on the members alone; the controls do not change until DoDataExchange runs.
void CHtmlPage::ExchangeSettings(HtmlOptions& block, bool save)
{
    ExchangeInt(m_exportOption, block.exportOption, save);
    ExchangeInt(m_show, block.show, save);
    ExchangeInt(m_bkImage, block.bkImage, save);
    ExchangeInt(m_autoRotate, block.autoRotate, save);
}

bool CHtmlPage::DoDataExchange(bool save)
{
    m_exportGroup.Exchange(m_exportOption, save);
    ExchangeCheck(m_showBox, m_show, save);
    ExchangeCheck(m_bkImageBox, m_bkImage, save);
    ExchangeCheck(m_autoRotateBox, m_autoRotate, save);
    // No value is checked here, so this page never refuses an exchange.
    return true;
}
