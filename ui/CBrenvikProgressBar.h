#pragma once

#include "ui/Win7TaskbarProgress.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

#include <array>

// The progress display of the main window, drawn from ready-made pictures: a filled
// part growing from the left (one look for pages, another for OCR) or an endless
// marquee of eight frames, 41 ms each.
class CBrenvikProgressBar : public QWidget {
public:
    explicit CBrenvikProgressBar(QWidget* parent = nullptr);

    void StartMarquee();
    void Reset();
    void SetProgress(int position, int total, bool ocr);

    int GetFillWidth() const { return m_fillWidth; }
    bool IsMarqueeRunning() const { return m_timer.isActive(); }
    bool IsOcrLook() const { return m_left == &m_ocrFill; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void MakePictures();

    std::array<QPixmap, 8> m_frames;
    QPixmap m_background;
    QPixmap m_pageFill;
    QPixmap m_ocrFill;
    const QPixmap* m_left = &m_background;
    const QPixmap* m_right = &m_background;
    int m_fillWidth = 0;
    QBasicTimer m_timer;
    QElapsedTimer m_marqueeStart;
    Win7TaskbarProgress m_taskbar;
};
