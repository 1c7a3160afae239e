/*
 * Steps the number in a line edit from two arrow buttons or the keyboard. The edit's text is the
 * only store of the value: Step reads it, adds, clamps and writes it back. An event filter sees
 * the edit's keys first, so the edit must already exist at construction.
 */
#include "ui/CSpinButton.h"

#include "ui/DialogItems.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

CSpinButton::CSpinButton(QLineEdit* buddy, QWidget* parent) : QWidget(parent), m_buddy(buddy)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_up = new QToolButton(this);
    m_up->setArrowType(Qt::UpArrow);
    m_down = new QToolButton(this);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton* arrow : {m_up, m_down}) {
        arrow->setAutoRepeat(true);
        // Without focus of their own, the arrows leave the cursor in the edit.
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setFixedSize(16, 11);
        layout->addWidget(arrow);
    }
    connect(m_up, &QToolButton::clicked, this, [this]() { Step(1); });
    connect(m_down, &QToolButton::clicked, this, [this]() { Step(-1); });
    m_buddy->installEventFilter(this);
}

void CSpinButton::SetRange(int lower, int upper)
{
    // std::clamp needs ordered bounds, so SetRange(10, 1) is stored as 1 to 10.
    m_lower = std::min(lower, upper);
    m_upper = std::max(lower, upper);
}

void CSpinButton::Step(int delta)
{
    int value = m_lower;
    if (ParseInteger(m_buddy->text(), value))
        value += delta;
    // With a range of 1 to 100, stepping up from 100 stays at 100, and a typed 500 comes back to
    // 100.
    value = std::clamp(value, m_lower, m_upper);
    m_buddy->setText(QString::number(value));
}

bool CSpinButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_buddy && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? 1 : -1);
            // Swallows the key so the edit does not act on it too.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
