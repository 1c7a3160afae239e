/*
 * Turns pointer positions into hit codes for a selection rectangle, and turns drags on those codes
 * into a changed rectangle. A drag runs BeginTrack, then TrackTo for the moves, then EndTrack, and
 * each move recomputes the rectangle from the copy taken at the start. In mid-drag the rectangle
 * may be inside out, so the geometry, hit testing and drawing work on a normalised copy.
 */
#include "ui/CBrenvikRectTracker.h"

#include <QPainter>

QRect CBrenvikRectTracker::HandleRect(int corner) const
{
    // QRect::right() and bottom() name the last pixel inside, so + 1 gives the first one outside.
    // With left 10 and width 20, right() is 29 and the top-right handle covers x 30 to 35.
    const QRect r = m_rect.normalized();
    const QPoint at[4] = {r.topLeft(), QPoint(r.right() + 1, r.top()), QPoint(r.right() + 1, r.bottom() + 1),
                          QPoint(r.left(), r.bottom() + 1)};
    // Outside the rectangle: each handle sits beyond its corner.
    const int dx = (corner == 0 || corner == 3) ? -kHandleSize : 0;
    const int dy = (corner == 0 || corner == 1) ? -kHandleSize : 0;
    return QRect(at[corner].x() + dx, at[corner].y() + dy, kHandleSize, kHandleSize);
}

QRect CBrenvikRectTracker::GetTrueRect() const
{
    return m_rect.normalized().adjusted(-kHandleSize, -kHandleSize, kHandleSize, kHandleSize);
}

int CBrenvikRectTracker::HitTestHandles(QPoint p) const
{
    if (!GetTrueRect().contains(p))
        return kHitNothing;
    // Corners are tried before edges, and edges before the middle, because these areas overlap.
    for (int corner = 0; corner < 4; ++corner)
        if (HandleRect(corner).contains(p))
            return corner;
    const QRect r = m_rect.normalized();
    const int left = r.left();
    const int top = r.top();
    const int right = r.right() + 1;
    const int bottom = r.bottom() + 1;
    // Each edge is a band 4 pixels outside and 8 inside, leaving 4 pixels at both ends.
    const bool wide = left + 4 < right - 4;
    // A side of 8 pixels or less gets no edge band; a width of 20 from left 10 gets one at x 14 to
    // 25.
    const bool tall = top + 4 < bottom - 4;
    if (wide && QRect(QPoint(left + 4, top - 4), QPoint(right - 4, top + 8) - QPoint(1, 1)).contains(p))
        return 4;
    if (tall && QRect(QPoint(right - 8, top + 4), QPoint(right + 4, bottom - 4) - QPoint(1, 1)).contains(p))
        return 5;
    if (wide && QRect(QPoint(left + 4, bottom - 8), QPoint(right - 4, bottom + 4) - QPoint(1, 1)).contains(p))
        return 6;
    if (tall && QRect(QPoint(left - 4, top + 4), QPoint(left + 8, bottom - 4) - QPoint(1, 1)).contains(p))
        return 7;
    if (r.adjusted(-1, -1, 1, 1).contains(p))
        return kHitMiddle;
    return kHitNothing;
}

Qt::CursorShape CBrenvikRectTracker::CursorFor(int hit)
{
    switch (hit) {
    case 0:
    case 2: return Qt::SizeFDiagCursor;
    case 1:
    case 3: return Qt::SizeBDiagCursor;
    case 4:
    case 6: return Qt::SizeVerCursor;
    case 5:
    case 7: return Qt::SizeHorCursor;
    case kHitMiddle: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}

void CBrenvikRectTracker::BeginTrack(int hit, QPoint point)
{
    m_trackHit = hit;
    m_trackStart = point;
    m_startRect = m_rect.normalized();
}

void CBrenvikRectTracker::TrackTo(QPoint point)
{
    // The offset counts from the press point, not from the last move, so it has to be applied to
    // m_startRect; adding it to m_rect would count earlier moves again.
    const QPoint d = point - m_trackStart;
    QRect r = m_startRect;
    switch (m_trackHit) {
    case kHitMiddle: r.translate(d); break;
    case 0: r.setTopLeft(r.topLeft() + d); break;
    case 1: r.setTopRight(r.topRight() + d); break;
    case 2: r.setBottomRight(r.bottomRight() + d); break;
    case 3: r.setBottomLeft(r.bottomLeft() + d); break;
    case 4: r.setTop(r.top() + d.y()); break;
    case 5: r.setRight(r.right() + d.x()); break;
    case 6: r.setBottom(r.bottom() + d.y()); break;
    case 7: r.setLeft(r.left() + d.x()); break;
    default: return;
    }
    m_rect = r;
}

void CBrenvikRectTracker::EndTrack()
{
    // Puts the sides back in order after a drag past the opposite edge.
    m_rect = m_rect.normalized();
    m_trackHit = kHitNothing;
}

void CBrenvikRectTracker::Draw(QPainter& painter) const
{
    // True only when width and height are both 0; a rectangle with one zero side is still drawn.
    if (m_rect.isNull())
        return;
    const QRect r = m_rect.normalized();
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(r);
    for (int corner = 0; corner < 4; ++corner)
        painter.fillRect(HandleRect(corner), Qt::black);
    painter.restore();
}
