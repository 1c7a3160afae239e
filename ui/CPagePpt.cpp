/*
 * Builds the PPT options page and moves its values between the settings block, the members and the
 * controls. The background colour has no member here: the swatch holds it, OnChangeColor sets it,
 * and ExchangeSettings copies it straight to or from the block. DoDataExchange returns false on
 * bad seconds, so a save should go on to ExchangeSettings only after it returned true. The
 * automatic box governs whether the seconds can be edited.
 */
#include "ui/CPagePpt.h"

#include "foundation/ResourceStrings.h"
#include "ui/CColorStatic.h"
#include "ui/CSpinButton.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

CPagePpt::ColorChooser& ChooserSlot()
{
    // Made on first use and shared by all pages, so a chooser set once also serves pages that
    // already exist.
    static CPagePpt::ColorChooser chooser;
    return chooser;
}

} // namespace

void CPagePpt::SetColorChooser(ColorChooser chooser)
{
    // An empty chooser brings back the standard colour dialog in OnChangeColor.
    ChooserSlot() = std::move(chooser);
}

CPagePpt::CPagePpt(QWidget* parent) : CStandAloneCapablePropertyPage(323, QStringLiteral("PPT Options"), parent)
{
    QGroupBox* orientation = MakeGroup(this, QStringLiteral("Orientation"));
    auto* orientationRow = new QHBoxLayout;
    orientationRow->addWidget(MakeRadio(this, 159, QStringLiteral("Landscape"), m_orientationGroup));
    orientationRow->addWidget(MakeRadio(this, 160, QStringLiteral("Portrait"), m_orientationGroup));
    orientationRow->addStretch(1);
    static_cast<QVBoxLayout*>(orientation->layout())->addLayout(orientationRow);
    Body()->addWidget(orientation);

    QGroupBox* advance = MakeGroup(this, QStringLiteral("Advance slides"));
    m_mouseClickBox = MakeCheck(this, 169, QStringLiteral("Manually"));
    advance->layout()->addWidget(m_mouseClickBox);
    auto* autoRow = new QHBoxLayout;
    m_autoAfterBox = MakeCheck(this, 171, QStringLiteral("Automatically after"));
    m_seconds = SetItemId(new QLineEdit(this), 104);
    // Keeps signs and letters out of typed text but lets the field be empty or hold a number that
    // is too large; DoDataExchange deals with those.
    m_seconds->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_seconds));
    m_seconds->setMaximumWidth(70);
    // The spin button is built on the seconds field, so the field has to exist first.
    m_spin = SetItemId(new CSpinButton(m_seconds, this), 139);
    autoRow->addWidget(m_autoAfterBox);
    autoRow->addWidget(m_seconds);
    autoRow->addWidget(m_spin);
    autoRow->addWidget(new QLabel(QStringLiteral("seconds"), this));
    autoRow->addStretch(1);
    static_cast<QVBoxLayout*>(advance->layout())->addLayout(autoRow);
    Body()->addWidget(advance);
    connect(m_autoAfterBox, &QCheckBox::clicked, this, [this]() { EnableSeconds(); });

    QGroupBox* background = MakeGroup(this, QStringLiteral("Background color"));
    auto* colourRow = new QHBoxLayout;
    m_swatch = SetItemId(new CColorStatic(this), 295);
    auto* change = SetItemId(new QPushButton(QStringLiteral("Change Color"), this), 3003);
    colourRow->addWidget(m_swatch);
    colourRow->addWidget(change);
    colourRow->addStretch(1);
    static_cast<QVBoxLayout*>(background->layout())->addLayout(colourRow);
    Body()->addWidget(background);
    connect(change, &QPushButton::clicked, this, [this]() { OnChangeColor(); });

    m_showBox = MakeCheck(this, 162, QStringLiteral("Show this window before conversion"));
    Body()->addSpacing(8);
    Body()->addWidget(m_showBox);
}

bool CPagePpt::OnInitDialog()
{
    CStandAloneCapablePropertyPage::OnInitDialog();
    // The same limits as in the check of DoDataExchange; change them through the constants so that
    // the two agree.
    m_spin->SetRange(kMinSeconds, kMaxSeconds);
    EnableSeconds();
    return true;
}

void CPagePpt::EnableSeconds()
{
    const bool on = m_autoAfterBox->isChecked();
    m_seconds->setEnabled(on);
    m_spin->setEnabled(on);
}

void CPagePpt::OnChangeColor()
{
    // Stays empty when no colour is picked, for example when the dialog is cancelled and returns
    // an invalid colour; the swatch then keeps its own.
    std::optional<int> chosen;
    if (ChooserSlot()) {
        chosen = ChooserSlot()(m_swatch->GetColor(), this);
    } else {
        const QColor colour = QColorDialog::getColor(ColorFromRef(m_swatch->GetColor()), this);
        if (colour.isValid())
            chosen = RefFromColor(colour);
    }
    if (chosen)
        m_swatch->SetColor(*chosen);
    m_swatch->update();
}

void CPagePpt::ExchangeSettings(PptOptions& block, bool save)
{
    ExchangeInt(m_show, block.show, save);
    ExchangeInt(m_orientation, block.orientation, save);
    ExchangeInt(m_mouseClick, block.mouseClick, save);
    ExchangeInt(m_autoAfter, block.autoAfter, save);
    ExchangeInt(m_time, block.time, save);
    // Read first so that a save has a value to write; on a load it is overwritten from the block
    // and put into the swatch.
    int colour = m_swatch->GetColor();
    ExchangeInt(colour, block.color, save);
    if (!save)
        m_swatch->SetColor(colour);
}

bool CPagePpt::DoDataExchange(bool save)
{
    if (save) {
        // The seconds are checked before anything is taken, so a refused page stores nothing.
        int seconds = 0;
        if (!ParseInteger(m_seconds->text(), seconds)) {
            FailCheck(this, u"Please enter an integer.", m_seconds);
            return false;
        }
        // Both ends are allowed: a value equal to kMinSeconds or kMaxSeconds passes.
        if (seconds < kMinSeconds || seconds > kMaxSeconds) {
            FailCheck(this, FormatString(u"Please enter an integer between %1!d! and %2!d!.", kMinSeconds, kMaxSeconds),
                      m_seconds);
            return false;
        }
        m_time = seconds;
    } else {
        // The stored time is shown without a range check; a value outside the limits is refused at
        // the next save unless the user changes it.
        m_seconds->setText(QString::number(m_time));
    }
    ExchangeCheck(m_showBox, m_show, save);
    m_orientationGroup.Exchange(m_orientation, save);
    ExchangeCheck(m_mouseClickBox, m_mouseClick, save);
    ExchangeCheck(m_autoAfterBox, m_autoAfter, save);
    // Setting the box in code sends no clicked signal, so the seconds controls are brought in line
    // here.
    if (!save)
        EnableSeconds();
    return true;
}
