#pragma once

#include <QAbstractButton>

// A button that knows whether the pointer is over it and repaints when that changes.
class CHoverButton : public QAbstractButton {
public:
    explicit CHoverButton(QWidget* parent = nullptr);

    bool IsHover() const { return m_hover; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hover = false;
};
