#pragma once

#include <QCursor>
#include <QPoint>
#include <QRect>

class QPainter;

// The selection rectangle of the preview: a dotted frame with resize handles outside it.
// Hit codes follow the usual tracker numbering: 0 top-left, 1 top-right, 2 bottom-right,
// 3 bottom-left, 4 top, 5 right, 6 bottom, 7 left, 8 inside (move), -1 nothing.
class CBrenvikRectTracker {
public:
    static constexpr int kHandleSize = 6;
    static constexpr int kHitNothing = -1;
    static constexpr int kHitMiddle = 8;

    QRect m_rect;

    // The rectangle with its handles.
    QRect GetTrueRect() const;
    int HitTestHandles(QPoint point) const;
    // The cursor for a hit code (the four-way cross inside).
    static Qt::CursorShape CursorFor(int hit);

    // Dragging: begins on a hit, follows the pointer, and ends normalised.
    void BeginTrack(int hit, QPoint point);
    bool IsTracking() const { return m_trackHit != kHitNothing; }
    void TrackTo(QPoint point);
    void EndTrack();

    void Draw(QPainter& painter) const;

private:
    QRect HandleRect(int corner) const;

    int m_trackHit = kHitNothing;
    QPoint m_trackStart;
    QRect m_startRect;
};
