#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// The up-down arrows beside a number edit (its buddy): the arrows and the Up and Down keys
// in the edit step the edit's number within the range; typing stays free, so the dialog's
// own check decides what a typed number may be.
class CSpinButton : public QWidget {
public:
    CSpinButton(QLineEdit* buddy, QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    int GetLower() const { return m_lower; }
    int GetUpper() const { return m_upper; }
    // Steps the buddy's number by `delta`, kept inside the range.
    void Step(int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_buddy;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_lower = 0;
    int m_upper = 100;
};
