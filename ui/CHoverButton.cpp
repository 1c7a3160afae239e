/*
 * Keeps a hover flag in step with enter and leave events, repainting only when it flips.
 */
#include "ui/CHoverButton.h"

CHoverButton::CHoverButton(QWidget* parent) : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    // The Tab key gives focus; a mouse click does not.
    setFocusPolicy(Qt::TabFocus);
}

void CHoverButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (!m_hover) {
        m_hover = true;
        update();
    }
}

void CHoverButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    if (m_hover) {
        m_hover = false;
        update();
    }
}
