/*
 * Builds the Excel options page and moves its settings in two hops: ExchangeSettings copies
 * between the settings block and the members, DoDataExchange between the members and the controls.
 * To show a block, call ExchangeSettings and then DoDataExchange with save false; to store one,
 * call them in the opposite order with save true. The sheet choice also governs the table options,
 * so EnableTableOptions runs after a load, after a click on a sheet button and once when the
 * dialog is set up.
 */
#include "ui/CPageExcel.h"

#include "ui/CHyperLink.h"
#include "ui/HelpPages.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QRadioButton>
#include <QVBoxLayout>

CPageExcel::CPageExcel(QWidget* parent) : CStandAloneCapablePropertyPage(35, QStringLiteral("Excel Options"), parent)
{
    // Numbered "all pages" (159), "each page" (160), "each table" (161); the index runs
    // the other way: each table 0, each page 1, all pages 2.
    QGroupBox* sheets = MakeGroup(this, QStringLiteral("Excel sheets"));
    sheets->layout()->addWidget(MakeRadio(this, 161, QStringLiteral("Each table on a separate sheet"), m_sheetGroup));
    sheets->layout()->addWidget(MakeRadio(this, 160, QStringLiteral("Each PDF page on a separate sheet"), m_sheetGroup));
    sheets->layout()->addWidget(MakeRadio(this, 159, QStringLiteral("All pages on the same sheet"), m_sheetGroup));
    Body()->addWidget(sheets);
    // The clicked signal comes from the user and not from a button set in code, which is why
    // DoDataExchange calls EnableTableOptions itself after a load.
    for (QRadioButton* button : m_sheetGroup.Buttons())
        connect(button, &QRadioButton::clicked, this, [this]() { EnableTableOptions(); });

    QGroupBox* lineUp = MakeGroup(this, QStringLiteral("Line up tables"));
    // The three captions get item numbers so that EnableTableOptions can find them and grey them
    // together with the buttons; they have no member pointers.
    auto* explain = SetItemId(new QLabel(QStringLiteral("Tables of different pages line up on one sheet by"), this), 295);
    lineUp->layout()->addWidget(explain);
    lineUp->layout()->addWidget(MakeRadio(this, 3006, QStringLiteral("Changing column width"), m_lineUpGroup));
    lineUp->layout()->addWidget(SetItemId(new QLabel(QStringLiteral("      (the sheet keeps the page's columns)"), this), 296));
    lineUp->layout()->addWidget(MakeRadio(this, 128, QStringLiteral("Inserting additional columns"), m_lineUpGroup));
    lineUp->layout()->addWidget(SetItemId(new QLabel(QStringLiteral("      (cells keep their widths)"), this), 297));
    Body()->addWidget(lineUp);

    m_keepImagesBox = MakeCheck(this, 166, QStringLiteral("Keep images"));
    m_keepContentBox = MakeCheck(this, 169, QStringLiteral("Keep text that is not in a table"));
    Body()->addWidget(m_keepImagesBox);
    Body()->addWidget(m_keepContentBox);

    QGroupBox* ocr = MakeGroup(this, QStringLiteral("Perform OCR"));
    auto* row = new QHBoxLayout;
    row->addWidget(MakeRadio(this, 127, QStringLiteral("Auto"), m_ocrGroup));
    row->addWidget(MakeRadio(this, 3005, QStringLiteral("Always"), m_ocrGroup));
    row->addWidget(MakeRadio(this, 3007, QStringLiteral("Never"), m_ocrGroup));
    // QLayout has no addLayout, so the group's layout is cast to the QVBoxLayout it must be; a
    // group built with another layout type would break here.
    static_cast<QVBoxLayout*>(ocr->layout())->addLayout(row);
    Body()->addWidget(ocr);

    auto* bottom = new QHBoxLayout;
    m_showBox = MakeCheck(this, 162, QStringLiteral("Show this window before conversion"));
    bottom->addWidget(m_showBox);
    bottom->addStretch(1);
    m_samples = SetItemId(new CHyperLink(this), 298);
    m_samples->setText(QStringLiteral("see samples"));
    // The link draws itself in its own font; the layout gets room for that text.
    QFont linkFont(QStringLiteral("Arial"));
    // Same face and pixel size as in the SetFont call of OnInitDialog; if the two differ, the room
    // measured here no longer fits the drawn text.
    linkFont.setPixelSize(15);
    m_samples->setFont(linkFont);
    const QFontMetrics metrics(linkFont);
    // The width has four pixels to spare, and the height is the font height plus 2 but at least
    // 18: a font height of 14 gives 18, one of 20 gives 22.
    m_samples->setMinimumSize(metrics.horizontalAdvance(m_samples->text()) + 4, std::max(18, metrics.height() + 2));
    bottom->addWidget(m_samples);
    Body()->addSpacing(8);
    Body()->addLayout(bottom);
}

CPageExcel::~CPageExcel() = default;

bool CPageExcel::OnInitDialog()
{
    CStandAloneCapablePropertyPage::OnInitDialog();
    m_samples->m_alwaysUnderline = true;
    m_samples->m_openOnClick = true;
    const QColor blue(0, 0, 255);
    m_samples->SetColours(blue, blue, blue, QApplication::palette().color(QPalette::Base));
    m_samples->SetFont(QStringLiteral("Arial"), 15, 400, false);
    m_samples->SetURL(ToQString(HelpPagePath(kHelpExcelSamples)));
    EnableTableOptions();
    return true;
}

void CPageExcel::EnableTableOptions()
{
    const bool pages = m_sheetGroup.GetIndex() != 0;
    // The numbers cover two check boxes, two line-up buttons and three captions; one that is not
    // found is skipped. A new table option has to be listed here to follow the sheet choice.
    for (int id : {166, 169, 3006, 128, 295, 296, 297})
        if (QWidget* item = FindItem(this, id))
            item->setEnabled(pages);
}

void CPageExcel::ExchangeSettings(ExcelOptions& block, bool save)
{
    ExchangeInt(m_show, block.show, save);
    ExchangeInt(m_exportSheet, block.exportSheet, save);
    ExchangeInt(m_lineUpTables, block.lineUpTables, save);
    ExchangeInt(m_keepImages, block.keepImages, save);
    ExchangeInt(m_keepContent, block.keepContent, save);
    ExchangeInt(m_performOcr, block.performOcr, save);
}

bool CPageExcel::DoDataExchange(bool save)
{
    ExchangeCheck(m_showBox, m_show, save);
    m_sheetGroup.Exchange(m_exportSheet, save);
    m_lineUpGroup.Exchange(m_lineUpTables, save);
    ExchangeCheck(m_keepImagesBox, m_keepImages, save);
    ExchangeCheck(m_keepContentBox, m_keepContent, save);
    m_ocrGroup.Exchange(m_performOcr, save);
    if (!save)
        EnableTableOptions();
    return true;
}
