#pragma once
// Dialog items by number, as the option pages and tool dialogs address their controls:
// every control carries the object name "item<id>", so the dialog's own code, its checks
// and the tests find it the same way. Also the two small exchange helpers every page uses
// (a radio group's index, a check box's state) and the failed-check routine.

#include <QButtonGroup>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <string>
#include <vector>

class QAbstractButton;
class QRadioButton;

// Names `widget` "item<id>" and returns it.
template <typename T>
T* SetItemId(T* widget, int id)
{
    widget->setObjectName(QStringLiteral("item%1").arg(id));
    return widget;
}

// The control with that number inside `dialog`, or null.
template <typename T = QWidget>
T* FindItem(const QWidget* dialog, int id)
{
    return dialog->findChild<T*>(QStringLiteral("item%1").arg(id));
}

// Radio buttons that form one group, in their numbering order (which need not be their
// order on screen). The index of the checked button, -1 when none is; an index outside
// the group checks none.
class RadioGroup {
public:
    void Add(QRadioButton* button);
    int GetIndex() const;
    void SetIndex(int index);
    void Exchange(int& value, bool save);
    const std::vector<QRadioButton*>& Buttons() const { return m_buttons; }

private:
    std::vector<QRadioButton*> m_buttons;
};

// A check box's state: 0 off, 1 on, 2 undetermined; any other stored value shows as off.
void ExchangeCheck(QAbstractButton* box, int& value, bool save);

// A failed dialog check: the message in a standard box, then the whole text of `item`
// (when there is one) selected and focused. The dialog stays open.
void FailCheck(QWidget* dialog, const std::u16string& message, QWidget* item = nullptr);

// Parses a whole decimal integer (surrounding blanks allowed); false for anything else.
bool ParseInteger(const QString& text, int& value);

inline QString ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

class QCheckBox;
class QGroupBox;
class QLabel;

// Controls made with their number, as the pages and tool dialogs build them.
QCheckBox* MakeCheck(QWidget* parent, int id, const QString& text);
QRadioButton* MakeRadio(QWidget* parent, int id, const QString& text, RadioGroup& group);
// A titled box with a vertical layout.
QGroupBox* MakeGroup(QWidget* parent, const QString& title);

class QSlider;
// A horizontal slider numbered `id` with one label under each of its steps.
QWidget* MakeLabelledSlider(QWidget* parent, int id, const QStringList& labels, QSlider*& slider);
