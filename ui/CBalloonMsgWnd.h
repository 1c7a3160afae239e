#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <optional>

// A balloon tip: a small pop-up with a title, an icon, a text and a close cross, pointing
// at a place on the screen. One at a time: showing a new one closes the old one, and any
// mouse click in the program closes it.
class CBalloonMsgWnd : public QWidget {
public:
    enum Icon { kNoIcon = 0, kInformation = 1 };
    // Where the balloon stands from the place it points at: hanging below it, or to its
    // left with the pointer on the balloon's right side (so the thing pointed at, and
    // what lies below it, stay uncovered).
    enum class Side { Below, Left };

    CBalloonMsgWnd(QString title, QString text, std::optional<QPoint> position, int icon, QWidget* parent,
                   Side side = Side::Below);

    const QString& GetTitle() const { return m_title; }
    const QString& GetText() const { return m_text; }
    std::optional<QPoint> GetPosition() const { return m_position; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRect CloseCross() const;
    // The rounded body, without the pointer.
    QRectF Body() const;

    QString m_title;
    QString m_text;
    std::optional<QPoint> m_position;
    int m_icon;
    Side m_side;
};

// Shows a balloon at a screen position (or near the pointer without one).
void ShowBalloon(const QString& title, const QString& text, std::optional<QPoint> position, int icon);
// Pointing at the middle of the widget's left edge from its left; without a widget, as
// ShowBalloon without a position.
void ShowBalloonAtWindow(const QString& title, const QString& text, const QWidget* window, int icon);
void CloseBalloon();
// The balloon shown now, or null.
CBalloonMsgWnd* GetCurrentBalloon();
