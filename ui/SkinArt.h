#pragma once
// The artwork of the main window, drawn by code for this program: the title strip, the
// three tab pages, the bottom edge, the image buttons in their four states, the format
// pictures and the progress bar's pictures. Everything is painted in logical pixels;
// callers paint into pixmaps of the screen's pixel ratio so the art stays sharp when
// scaled.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>

class QPainter;

namespace skin {

// The window's size and the heights of its three parts.
inline constexpr int kWindowWidth = 787;
inline constexpr int kTitleHeight = 52;
// The rows of the tab page that are used: down to just below the lowest control (the
// status line, 439 below the title), so the whole window is 500 high and stays whole at
// 200% on a screen 1000 pixels high.
inline constexpr int kTabPageRows = 442;
inline constexpr int kBottomHeight = 6;
inline constexpr int kWindowHeight = kTitleHeight + kTabPageRows + kBottomHeight;

// The key colour: pixels of this colour are outside the window's shape.
inline constexpr QRgb kKeyColour = 0xFFFF00FF;

// The button kinds of the skin; the picture follows the kind, the caption the button.
enum class ButtonArt {
    Push,        // a rounded push button with its caption
    Primary,     // the large Convert button
    StopButton,  // the large Stop button
    Tab,         // a tab of the tab strip
    TitleClose,  // the close cross in the title strip
    TitleMinimise,
    Viewer,      // a small square button of the viewer row (the caption is its symbol)
    Tool,        // a tile of the PDF tools tab (picture and caption)
    Link,        // a text link
    Card,        // a help card of the creator tab
};

enum class ButtonState { Normal, Hover, Pressed, Disabled };

// Paints one tab page's whole background (title, page, bottom edge) for tab 0, 1 or 2.
QImage PaintTabBackground(int tab, qreal pixelRatio);

// Paints a button's picture over what is already in the painter's device.
void PaintButton(QPainter& painter, const QRectF& rect, ButtonArt art, ButtonState state, const QString& caption,
                 int toolIndex);

// The 32 x 32 picture of an output format; highlighted for the shown entry and the row
// under the pointer.
QPixmap FormatPicture(int outputFormat, bool highlighted, qreal pixelRatio);

// The window's icon (a page with a turning arrow).
QPixmap ProgramIcon(int size, qreal pixelRatio);

// Progress bar pictures, each the given size: the empty bar, the page fill, the OCR fill
// and the eight marquee frames (frame 0 to 7).
QPixmap ProgressBackground(QSize size, qreal pixelRatio);
QPixmap ProgressFill(QSize size, bool ocr, qreal pixelRatio);
QPixmap ProgressMarqueeFrame(QSize size, int frame, qreal pixelRatio);

// The skin's sans-serif face at a pixel size (Liberation Sans, Arial's metric twin).
QFont UiFont(qreal pixels, bool bold = false);

// A picture of the given logical size for the pixel ratio, filled with `fill`.
QPixmap MakePixmap(QSize size, qreal pixelRatio, QColor fill = Qt::transparent);

} // namespace skin
