/*
 * Builds the numbered controls of the dialogs and moves their states to and from plain integers.
 * The exchange functions work both ways on one flag: save true reads the control into the value,
 * save false shows the value in the control. The Make functions create a control with its parent
 * as owner and its number in the object name, which is how FindItem locates it later. The labelled
 * slider adds a row of texts that computes its positions from the slider each time it paints.
 */
#include "ui/DialogItems.h"

#include "platform/ui/MessageBox.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <algorithm>

void RadioGroup::Add(QRadioButton* button)
{
    m_buttons.push_back(button);
}

int RadioGroup::GetIndex() const
{
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->isChecked())
            return static_cast<int>(i);
    return -1;
}

// Each button is set explicitly because exclusivity is off during the loop. An index that matches
// no button, such as -1, therefore clears the whole group. Exclusivity returns only after the last
// button is set, so that clearing is not refused.
void RadioGroup::SetIndex(int index)
{
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        QRadioButton* button = m_buttons[i];
        // Auto-exclusive buttons refuse to uncheck the last checked one.
        button->setAutoExclusive(false);
        button->setChecked(static_cast<int>(i) == index);
    }
    for (QRadioButton* button : m_buttons)
        button->setAutoExclusive(true);
}

void RadioGroup::Exchange(int& value, bool save)
{
    if (save)
        value = GetIndex();
    else
        SetIndex(value);
}

void ExchangeCheck(QAbstractButton* box, int& value, bool save)
{
    // Null for a button that is no check box, such as a radio button; that one can only yield 0 or
    // 1.
    auto* check = dynamic_cast<QCheckBox*>(box);
    if (save) {
        if (check && check->checkState() == Qt::PartiallyChecked)
            value = 2;
        else
            value = box->isChecked() ? 1 : 0;
        return;
    }
    if (check) {
        // The third state is enabled only while the stored value is 2, so a box loaded with 0 or 1
        // cannot be clicked into it. A stored 5 shows as off and is saved back as 0.
        check->setTristate(value == 2);
        check->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
    } else {
        box->setChecked(value == 1);
    }
}

void FailCheck(QWidget* dialog, const std::u16string& message, QWidget* item)
{
    ui::MessageBox(message, {}, ui::MB_OK | ui::MB_ICONEXCLAMATION, dialog);
    if (!item)
        return;
    if (auto* edit = dynamic_cast<QLineEdit*>(item))
        edit->selectAll();
    else if (auto* combo = dynamic_cast<QComboBox*>(item); combo && combo->lineEdit())
        combo->lineEdit()->selectAll();
    // Done after the message box has returned, so the focus ends up on the item the user has to
    // correct.
    item->setFocus(Qt::OtherFocusReason);
}

bool ParseInteger(const QString& text, int& value)
{
    bool ok = false;
    // toInt also fails on empty text and on overflow: " 42 " gives 42, while "42x" and
    // "3000000000" return false and leave the value as it was.
    const int parsed = text.trimmed().toInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

QCheckBox* MakeCheck(QWidget* parent, int id, const QString& text)
{
    return SetItemId(new QCheckBox(text, parent), id);
}

QRadioButton* MakeRadio(QWidget* parent, int id, const QString& text, RadioGroup& group)
{
    auto* button = SetItemId(new QRadioButton(text, parent), id);
    group.Add(button);
    return button;
}

QGroupBox* MakeGroup(QWidget* parent, const QString& title)
{
    auto* box = new QGroupBox(title, parent);
    // Constructing the layout on the box installs it there; callers reach it through the box's
    // layout().
    new QVBoxLayout(box);
    return box;
}

namespace {

// The texts under a slider's ticks, each centred on its tick (the first and last kept
// inside the row), wherever the style puts the ticks.
class SliderTickLabels : public QWidget {
public:
    SliderTickLabels(const QStringList& labels, QSlider* slider, QWidget* parent)
        : QWidget(parent), m_labels(labels), m_slider(slider)
    {
        setMinimumHeight(fontMetrics().height() + 2);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The centre of the tick of `value`, in this row's coordinates.
    int TickCentre(int value) const
    {
        // The handle's centre travels only over the slider's width less one handle length, so the
        // tick positions are spread over that span. With a range of 0 to 4, a width of 260 and a
        // handle of 20, value 2 lies at 120 of 240, and half a handle more puts its centre at 130.
        QStyleOptionSlider option;
        option.initFrom(m_slider);
        option.orientation = Qt::Horizontal;
        option.minimum = m_slider->minimum();
        option.maximum = m_slider->maximum();
        option.tickPosition = m_slider->tickPosition();
        const int handle = m_slider->style()->pixelMetric(QStyle::PM_SliderLength, &option, m_slider);
        const int x = QStyle::sliderPositionFromValue(option.minimum, option.maximum, value, m_slider->width() - handle);
        // Both x values are relative to the same parent, so their difference converts from the
        // slider to this row. The two widgets must stay siblings.
        return m_slider->x() - this->x() + x + handle / 2;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        const QFontMetrics metrics = fontMetrics();
        for (qsizetype i = 0; i < m_labels.size(); ++i) {
            const int width = metrics.horizontalAdvance(m_labels[i]);
            // Label i belongs to the value minimum + i, which matches the tick interval of 1.
            int left = TickCentre(m_slider->minimum() + static_cast<int>(i)) - width / 2;
            // A label 40 wide centred at 10 would start at -10 and is moved to 0. The inner max
            // keeps the upper bound from going negative when a label is wider than the row, since
            // std::clamp needs ordered bounds.
            left = std::clamp(left, 0, std::max(0, this->width() - width));
            painter.drawText(QPoint(left, metrics.ascent() + 1), m_labels[i]);
        }
    }

private:
    QStringList m_labels;
    QSlider* m_slider;
};

} // namespace

// The slider's range is not set here. It is read at paint time, so the caller can set it
// afterwards, with one step per label. The holder owns both the slider and its label row.
QWidget* MakeLabelledSlider(QWidget* parent, int id, const QStringList& labels, QSlider*& slider)
{
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    slider = SetItemId(new QSlider(Qt::Horizontal, holder), id);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(1);
    slider->setPageStep(1);
    slider->setMinimumWidth(260);
    column->addWidget(slider);
    auto* tickLabels = new SliderTickLabels(labels, slider, holder);
    tickLabels->setObjectName(QStringLiteral("ticks%1").arg(id));
    column->addWidget(tickLabels);
    return holder;
}
