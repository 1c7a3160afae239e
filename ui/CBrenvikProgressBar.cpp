/*
 * Paints the bar by laying two full-width pictures side by side at one split point, m_fillWidth:
 * the left picture up to it, the right one from there on. Page progress moves the split, while the
 * marquee puts it at zero and swaps the right picture on a timer. The other methods choose the
 * pictures and the width, and paintEvent only draws that choice. SetProgress and Reset both stop
 * the marquee's timer, and the state is mirrored on the taskbar.
 */
#include "ui/CBrenvikProgressBar.h"

#include "ui/SkinArt.h"

#include <QPainter>
#include <QTimerEvent>

namespace {

// Shorter than a frame, so a frame change is noticed within about one tick; most ticks repaint
// nothing.
constexpr int kTimerPeriodMs = 10;
constexpr int kFrameMs = 41;

} // namespace

CBrenvikProgressBar::CBrenvikProgressBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("progress203"));
    // paintEvent covers the whole width itself, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(301, 16);
    MakePictures();
}

void CBrenvikProgressBar::MakePictures()
{
    const qreal ratio = devicePixelRatioF();
    const QSize size = this->size();
    m_background = skin::ProgressBackground(size, ratio);
    m_pageFill = skin::ProgressFill(size, false, ratio);
    m_ocrFill = skin::ProgressFill(size, true, ratio);
    for (int i = 0; i < 8; ++i)
        m_frames[static_cast<size_t>(i)] = skin::ProgressMarqueeFrame(size, i, ratio);
}

void CBrenvikProgressBar::resizeEvent(QResizeEvent*)
{
    // The pictures have the control's size; a new size needs new pictures.
    const bool marquee = m_right != &m_background && m_right != &m_pageFill && m_right != &m_ocrFill;
    // The frame number is the pointer's distance from the start of the array, so m_right at the
    // fourth frame gives 3.
    int frame = marquee ? static_cast<int>(m_right - m_frames.data()) : -1;
    const bool ocr = m_left == &m_ocrFill;
    const bool filled = m_left != &m_background;
    MakePictures();
    m_left = filled ? (ocr ? &m_ocrFill : &m_pageFill) : &m_background;
    m_right = frame >= 0 ? &m_frames[static_cast<size_t>(frame)] : &m_background;
}

void CBrenvikProgressBar::StartMarquee()
{
    // A repeated call must not restart the clock, or the animation would jump back to its first
    // frame.
    if (m_timer.isActive())
        return;
    m_timer.start(kTimerPeriodMs, this);
    m_marqueeStart.start();
    m_taskbar.SetProgressState(window(), Win7TaskbarProgress::kIndeterminate);
}

void CBrenvikProgressBar::Reset()
{
    m_timer.stop();
    m_taskbar.SetProgressState(window(), Win7TaskbarProgress::kNoProgress);
    m_left = &m_background;
    m_right = &m_background;
    m_fillWidth = 0;
    update();
}

void CBrenvikProgressBar::SetProgress(int position, int total, bool ocr)
{
    m_timer.stop();
    m_taskbar.SetProgressValue(window(), position, total);
    m_left = ocr ? &m_ocrFill : &m_pageFill;
    m_right = &m_background;
    // A total of zero or less shows nothing rather than dividing by zero.
    double share = total > 0 ? static_cast<double>(position) / total : 0.0;
    share = std::clamp(share, 0.0, 1.0);
    // With a width of 301, page 3 of 4 gives 225.75, cut to 225 pixels.
    m_fillWidth = static_cast<int>(share * width());
    update();
}

void CBrenvikProgressBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // The frame follows from elapsed time, not from counted ticks, so late ticks do not slow the
    // marquee. At 500 ms, 500 / 41 is 12, and 12 % 8 picks frame 4.
    const auto frame = static_cast<size_t>((m_marqueeStart.elapsed() / kFrameMs) % 8);
    if (m_right != &m_frames[frame]) {
        m_right = &m_frames[frame];
        m_fillWidth = 0;
        update();
    }
}

void CBrenvikProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    // Target rectangles are in widget units but source rectangles are in picture pixels: at a
    // ratio of 2, a fill of 100 reads the first 200 pixels.
    const qreal ratio = m_left->devicePixelRatio();
    if (m_fillWidth > 0)
        painter.drawPixmap(QRect(0, 0, m_fillWidth, h), *m_left, QRectF(0, 0, m_fillWidth * ratio, h * ratio));
    if (m_fillWidth < w)
        painter.drawPixmap(QRect(m_fillWidth, 0, w - m_fillWidth, h), *m_right,
                           QRectF(m_fillWidth * ratio, 0, (w - m_fillWidth) * ratio, h * ratio));
}
