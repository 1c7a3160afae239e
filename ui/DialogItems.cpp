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
#include <QSlider>
#include <QVBoxLayout>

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
    auto* check = dynamic_cast<QCheckBox*>(box);
    if (save) {
        if (check && check->checkState() == Qt::PartiallyChecked)
            value = 2;
        else
            value = box->isChecked() ? 1 : 0;
        return;
    }
    if (check) {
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
    item->setFocus(Qt::OtherFocusReason);
}

bool ParseInteger(const QString& text, int& value)
{
    bool ok = false;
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
    new QVBoxLayout(box);
    return box;
}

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
    auto* row = new QHBoxLayout;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        auto* label = new QLabel(labels[i], holder);
        label->setAlignment(i == 0 ? Qt::AlignLeft : i + 1 == labels.size() ? Qt::AlignRight : Qt::AlignHCenter);
        row->addWidget(label, 1);
    }
    column->addLayout(row);
    return holder;
}
