/*
 * Draws the window's whole look in code: a background for each tab, the buttons in their states,
 * the program and format icons and the progress bar pictures. Coordinates are logical pixels; each
 * picture is allocated at size times pixel ratio and carries that ratio, so the same drawing code
 * serves every scale. PaintTabBackground lays down title, page and bottom band and then cuts the
 * corners, while PaintButton draws onto a painter the caller supplies. The small helpers change
 * the painter's pen and brush and do not put them back, so code that follows them sets its own.
 */
#include "ui/SkinArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <cstring>

namespace skin {
namespace {

const QColor kTitleTop(0x16, 0x36, 0x5c);
const QColor kTitleBottom(0x23, 0x58, 0x8f);
// Also the fill of the current tab and the ground of the progress pictures, which merge with the
// page only while they share this colour.
const QColor kPage(0xee, 0xf2, 0xf7);
const QColor kCard(0xff, 0xff, 0xff);
const QColor kCardBorder(0xc6, 0xd1, 0xdf);
const QColor kText(0x22, 0x2b, 0x36);
const QColor kMuted(0x6b, 0x77, 0x86);
const QColor kAccent(0x23, 0x58, 0x8f);

QFont SkinFont(qreal pixels, bool bold = false)
{
    return UiFont(pixels, bold);
}

// The fold takes 30% of the width: a sheet 20 wide loses a corner of 6 by 6. Pen, brush and font
// are left changed or untouched as drawing needs, so callers must set the pen and brush again
// afterwards.
void PaintPageOutline(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& line)
{
    // A sheet with a folded top-right corner.
    const qreal fold = rect.width() * 0.3;
    QPainterPath sheet;
    sheet.moveTo(rect.left(), rect.top());
    sheet.lineTo(rect.right() - fold, rect.top());
    sheet.lineTo(rect.right(), rect.top() + fold);
    sheet.lineTo(rect.right(), rect.bottom());
    sheet.lineTo(rect.left(), rect.bottom());
    sheet.closeSubpath();
    painter.setPen(QPen(line, 1.2));
    painter.setBrush(fill);
    painter.drawPath(sheet);
    QPainterPath corner;
    // The path is left open on the diagonal, which the sheet's own outline has already drawn; the
    // fill closes it regardless.
    corner.moveTo(rect.right() - fold, rect.top());
    corner.lineTo(rect.right() - fold, rect.top() + fold);
    corner.lineTo(rect.right(), rect.top() + fold);
    painter.setBrush(line.lighter(160));
    painter.drawPath(corner);
}

void PaintCard(QPainter& painter, const QRectF& rect)
{
    painter.setPen(QPen(kCardBorder, 1));
    painter.setBrush(kCard);
    painter.drawRoundedRect(rect, 4, 4);
}

// The text box is 16 by 16 around the same centre as the disc of radius 7.5, so the digit is
// centred on it. One digit fits; a wider number would run towards the edge.
void PaintStepNumber(QPainter& painter, QPointF centre, int number)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(kAccent);
    painter.drawEllipse(centre, 7.5, 7.5);
    painter.setPen(Qt::white);
    painter.setFont(SkinFont(11, true));
    painter.drawText(QRectF(centre.x() - 8, centre.y() - 8, 16, 16), Qt::AlignCenter, QString::number(number));
}

void PaintFolderIcon(QPainter& painter, const QRectF& rect)
{
    // The tab of the folder runs to 40% of the width and slopes down 5 pixels by 50%. These
    // vertical offsets are fixed, so the rectangle must be clearly taller than 9 pixels.
    QPainterPath folder;
    folder.moveTo(rect.left(), rect.top() + 4);
    folder.lineTo(rect.left() + rect.width() * 0.4, rect.top() + 4);
    folder.lineTo(rect.left() + rect.width() * 0.5, rect.top() + 9);
    folder.lineTo(rect.right(), rect.top() + 9);
    folder.lineTo(rect.right(), rect.bottom());
    folder.lineTo(rect.left(), rect.bottom());
    folder.closeSubpath();
    painter.setPen(QPen(QColor(0xb7, 0x86, 0x1f), 1.2));
    painter.setBrush(QColor(0xf2, 0xc1, 0x4e));
    painter.drawPath(folder);
}

void PaintPreviewFrame(QPainter& painter)
{
    // The preview area of the converter and tools tabs, with its viewer row below.
    const QRectF frame(504.5, kTitleHeight + 36.5, 270, 296);
    // A pen one pixel wide is centred on its path, so the half-pixel coordinates of the frame make
    // the line cover whole pixels instead of blurring over two.
    painter.setPen(QPen(kCardBorder, 1));
    painter.setBrush(QColor(0xd9, 0xdf, 0xe7));
    painter.drawRect(frame);
    painter.setBrush(kCard);
    painter.drawRoundedRect(QRectF(502, kTitleHeight + 340, 274, 34), 4, 4);
}

void PaintTitle(QPainter& painter)
{
    QLinearGradient gradient(0, 0, 0, kTitleHeight);
    gradient.setColorAt(0, kTitleTop);
    gradient.setColorAt(1, kTitleBottom);
    painter.fillRect(QRectF(0, 0, kWindowWidth, kTitleHeight), gradient);
    // The icon is made at the ratio of the device being painted, so it stays 32 logical pixels
    // wide and is not scaled up from a coarser picture.
    painter.drawPixmap(QPointF(14, 10), ProgramIcon(32, painter.device()->devicePixelRatioF()));
    painter.setPen(Qt::white);
    painter.setFont(SkinFont(22, true));
    painter.drawText(QRectF(56, 6, 300, 40), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Folvane"));
    painter.setPen(QColor(0xbf, 0xd3, 0xea));
    painter.setFont(SkinFont(12));
    painter.drawText(QRectF(160, 12, 300, 34), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("PDF converter"));
}

// Tabs 0 and 1 share the column of step numbers, cards and output folder, with offsets that differ
// by tab; any other value gets the tools page. The offsets are fixed numbers from the top of the
// page, so controls placed over this background have to follow them when they change.
void PaintPage(QPainter& painter, int tab)
{
    const qreal top = kTitleHeight;
    painter.fillRect(QRectF(0, top, kWindowWidth, kTabPageRows), kPage);
    // The tab strip: a band behind the tab buttons and the line they stand on.
    painter.fillRect(QRectF(0, top, kWindowWidth, 32), QColor(0x2a, 0x63, 0x9c));
    // The last row of the 32-pixel band, at offset 31.
    painter.fillRect(QRectF(0, top + 31, kWindowWidth, 1), QColor(0x1b, 0x44, 0x6e));

    painter.setRenderHint(QPainter::Antialiasing);
    if (tab == 0 || tab == 1) {
        // File list, settings and output folder column.
        PaintCard(painter, QRectF(19.5, top + 76.5, 300, tab == 0 ? 67 : 58));
        // The discs are centred at x 11 and reach from 3.5 to 18.5, just clear of the cards that
        // start at 19.5.
        PaintStepNumber(painter, QPointF(11, top + 64), 1);
        PaintStepNumber(painter, QPointF(11, top + (tab == 0 ? 183 : 204)), 2);
        PaintStepNumber(painter, QPointF(11, top + (tab == 0 ? 298 : 308)), 3);
        const qreal folderTop = top + (tab == 0 ? 311 : 322);
        PaintCard(painter, QRectF(19.5, folderTop + 0.5, 300, 47));
        PaintFolderIcon(painter, QRectF(26, folderTop + 10, 28, 24));
        // Status and progress.
        painter.setPen(QPen(kCardBorder, 1));
        painter.drawLine(QPointF(19, top + 398.5), QPointF(320, top + 398.5));
    }
    if (tab == 0) {
        PaintCard(painter, QRectF(20.5, top + 199.5, 349, 46));
        PaintPreviewFrame(painter);
    } else if (tab == 1) {
        PaintCard(painter, QRectF(19.5, top + 223.5, 300, 54));
        painter.setPen(kMuted);
        painter.setFont(SkinFont(12));
        painter.drawText(QRectF(27, top + 226, 286, 48), Qt::AlignVCenter | Qt::TextWordWrap,
                         QStringLiteral("Documents and pictures are printed to PDF files in the output folder."));
    } else {
        PaintPreviewFrame(painter);
        painter.setPen(kText);
        painter.setFont(SkinFont(13, true));
        const std::array<std::pair<qreal, const char*>, 3> groups = {
            {{48, "Pages"}, {188, "Security and signing"}, {318, "Marks and attachments"}}};
        // Each y is the top of a heading 20 high, with its rule one pixel below: 48 puts the text
        // at 48 to 68 and the rule at 69, counted from the page top.
        for (const auto& [y, text] : groups) {
            painter.drawText(QRectF(30, top + y, 440, 20), Qt::AlignVCenter | Qt::AlignLeft, QString::fromUtf8(text));
            painter.fillRect(QRectF(30, top + y + 21, 440, 1), kCardBorder);
        }
    }
}

void PaintBottom(QPainter& painter)
{
    const qreal top = kTitleHeight + kTabPageRows;
    painter.fillRect(QRectF(0, top, kWindowWidth, kBottomHeight), kTitleBottom);
}

// Rounds the window's corners by painting the key colour outside them.
void PaintShapeCorners(QImage& image)
{
    const int radius = 8;
    const int width = kWindowWidth;
    const int height = kWindowHeight;
    const qreal ratio = image.devicePixelRatio();
    for (int y = 0; y < radius; ++y) {
        // How many pixels of row y lie outside the quarter circle. Row 0 gives 8 - 0 = 8; row 1
        // gives 8 - floor(sqrt(64 - 49)) = 8 - 3 = 5; row 7 gives 8 - floor(sqrt(63)) = 1.
        const int inset = radius - static_cast<int>(std::floor(std::sqrt(double(radius * radius - (radius - y) * (radius - y)))));
        for (int x = 0; x < inset; ++x) {
            // One pixel of the top-left corner, mirrored to the other three.
            const QPoint corners[] = {{x, y}, {width - 1 - x, y}, {x, height - 1 - y}, {width - 1 - x, height - 1 - y}};
            for (QPoint corner : corners) {
                // A logical pixel covers a block of device pixels, rounded up so that fractional
                // ratios leave no gaps. At 1.5 the block is 2 by 2: x 0 covers columns 0 and 1, x
                // 1 covers 1 and 2; the overlap does no harm.
                for (int dy = 0; dy < static_cast<int>(std::ceil(ratio)); ++dy)
                    for (int dx = 0; dx < static_cast<int>(std::ceil(ratio)); ++dx) {
                        QPoint pixel(static_cast<int>(corner.x() * ratio) + dx, static_cast<int>(corner.y() * ratio) + dy);
                        // setPixel needs a position inside the image. It writes the exact key
                        // colour, where an antialiased painter would leave blended shades along
                        // the edge.
                        if (image.rect().contains(pixel))
                            image.setPixel(pixel, kKeyColour);
                    }
            }
        }
    }
}

// Moves each channel from a towards b; t must lie in 0 to 1, where 0 gives a and 1 gives b. For
// example 0xff towards 0xf2 at 0.8 is 255 - 13 * 0.8, about 245. Alpha is not carried over, so the
// result is opaque.
QColor Mix(QColor a, QColor b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// Draws a rounded face with a vertical gradient. The caller passes the colours of the normal state
// and the other states are derived from them here.
void PaintPushFace(QPainter& painter, const QRectF& rect, ButtonState state, QColor top, QColor bottom, QColor border,
                   qreal radius)
{
    // Half a pixel in on each side keeps the one-pixel border inside the rectangle and on whole
    // pixels.
    QRectF face = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    switch (state) {
    case ButtonState::Hover:
        // White cannot get lighter, so a face with a white top shows the hover by its lower colour
        // and its darker border.
        top = top.lighter(108);
        bottom = bottom.lighter(108);
        border = border.darker(115);
        break;
    // Swapping the gradient's ends makes the face look sunken. PaintButton moves the captions of
    // its push-like buttons down by the same pixel.
    case ButtonState::Pressed: std::swap(top, bottom); face.translate(0, 1); break;
    case ButtonState::Disabled:
        // A fifth of the original colour remains, so a disabled green or red button keeps a faint
        // tint; the border turns plain grey.
        top = Mix(top, QColor(0xf2, 0xf2, 0xf2), 0.8);
        bottom = Mix(bottom, QColor(0xe6, 0xe6, 0xe6), 0.8);
        border = QColor(0xc8, 0xc8, 0xc8);
        break;
    case ButtonState::Normal: break;
    }
    QLinearGradient gradient(face.topLeft(), face.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.setPen(QPen(border, 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(face, radius, radius);
}

// The symbols are built from the box's edges and centre plus some fixed offsets. PaintButton
// passes a box of 18 by 20, and a much smaller one would let the fixed parts stick out.
void PaintToolSymbol(QPainter& painter, const QRectF& box, int toolIndex, const QColor& colour)
{
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    // Indexes wrap after 13, so 13 draws the same symbol as 0. The default branch takes 12, and
    // also the negative remainders of a negative index.
    switch (toolIndex % 13) {
    case 0: // split: a cut line
        painter.drawLine(QPointF(box.left(), c.y()), QPointF(box.right(), c.y()));
        painter.drawLine(QPointF(c.x() - 4, c.y() - 4), QPointF(c.x() + 4, c.y() + 4));
        break;
    case 1: // merge: two arrows meeting
        painter.drawLine(QPointF(box.left(), box.top()), c);
        painter.drawLine(QPointF(box.left(), box.bottom()), c);
        painter.drawLine(c, QPointF(box.right(), c.y()));
        break;
    case 2: // extract: an arrow out
        painter.drawLine(c, QPointF(box.right(), box.top()));
        painter.drawLine(QPointF(box.right() - 5, box.top()), QPointF(box.right(), box.top()));
        painter.drawLine(QPointF(box.right(), box.top() + 5), QPointF(box.right(), box.top()));
        break;
    case 3: // insert: a plus
        painter.drawLine(QPointF(c.x(), box.top()), QPointF(c.x(), box.bottom()));
        painter.drawLine(QPointF(box.left(), c.y()), QPointF(box.right(), c.y()));
        break;
    case 4: // delete: a cross
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomLeft());
        break;
    case 5: { // sign: a stroke
        QPainterPath path(QPointF(box.left(), box.bottom()));
        // The control points lie above and below the centre, which bends the line from bottom left
        // to top right into an S.
        path.cubicTo(QPointF(c.x(), box.top()), QPointF(c.x(), box.bottom()), QPointF(box.right(), box.top()));
        painter.drawPath(path);
        break;
    }
    case 6:   // passwords: a key
    case 8: { // encrypt: a lock
        // The two cases share this ring; the test below adds either a shaft with a tooth or a
        // filled-out box outline.
        painter.drawEllipse(QPointF(box.left() + 5, c.y()), 4, 4);
        if (toolIndex % 13 == 6) {
            painter.drawLine(QPointF(box.left() + 9, c.y()), QPointF(box.right(), c.y()));
            painter.drawLine(QPointF(box.right() - 3, c.y()), QPointF(box.right() - 3, c.y() + 4));
        } else {
            painter.drawRect(QRectF(c.x() - 2, c.y() - 2, box.width() / 2, box.height() / 2));
        }
        break;
    }
    case 7: // permissions: a tick
        painter.drawLine(QPointF(box.left(), c.y()), QPointF(c.x() - 2, box.bottom()));
        painter.drawLine(QPointF(c.x() - 2, box.bottom()), QPointF(box.right(), box.top()));
        break;
    case 9: // watermark: a drop
        painter.drawEllipse(QRectF(c.x() - 5, c.y() - 3, 10, 10));
        painter.drawLine(QPointF(c.x(), box.top()), QPointF(c.x() - 4, c.y()));
        painter.drawLine(QPointF(c.x(), box.top()), QPointF(c.x() + 4, c.y()));
        break;
    case 10: // bookmark: a ribbon
        painter.drawLine(QPointF(c.x() - 5, box.top()), QPointF(c.x() - 5, box.bottom()));
        painter.drawLine(QPointF(c.x() + 5, box.top()), QPointF(c.x() + 5, box.bottom()));
        // Both sides run back up to the centre, which forms the notch at the ribbon's lower end.
        painter.drawLine(QPointF(c.x() - 5, box.bottom()), c);
        painter.drawLine(QPointF(c.x() + 5, box.bottom()), c);
        break;
    case 11: // stamp
        // In a box 20 high the base starts 2 below the centre and is 10 - 2 = 8 high, so it ends
        // exactly at the lower edge.
        painter.drawRect(QRectF(box.left(), c.y() + 2, box.width(), box.height() / 2 - 2));
        painter.drawLine(QPointF(c.x(), box.top()), QPointF(c.x(), c.y() + 2));
        break;
    default: // attachment: a paper clip
        painter.drawRoundedRect(QRectF(c.x() - 4, box.top(), 8, box.height()), 4, 4);
        break;
    }
}

} // namespace

QFont UiFont(qreal pixels, bool bold)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    // The size is cut to whole pixels, so 6.5 becomes 6, and it must stay above zero for Qt to
    // accept it. Sizing in pixels keeps the text in step with the fixed layout, whatever the
    // screen's DPI.
    font.setPixelSize(static_cast<int>(pixels));
    font.setBold(bold);
    return font;
}

// The size is in logical pixels and is rounded up to device pixels: 33 wide at 1.5 is 49.5 and
// becomes 50, so no part of the drawing is cut off.
QPixmap MakePixmap(QSize size, qreal pixelRatio, QColor fill)
{
    QPixmap pixmap(QSize(static_cast<int>(std::ceil(size.width() * pixelRatio)),
                         static_cast<int>(std::ceil(size.height() * pixelRatio))));
    pixmap.setDevicePixelRatio(pixelRatio);
    // A new pixmap has undefined contents, so it is filled before anyone paints on it.
    pixmap.fill(fill);
    return pixmap;
}

QImage PaintTabBackground(int tab, qreal pixelRatio)
{
    QImage image(static_cast<int>(std::ceil(kWindowWidth * pixelRatio)),
                 static_cast<int>(std::ceil(kWindowHeight * pixelRatio)), QImage::Format_RGB32);
    // Has to be set before the painter starts, because the painter takes its scale from the image
    // at that point.
    image.setDevicePixelRatio(pixelRatio);
    image.fill(kPage);
    {
        // The block ends the painter before PaintShapeCorners writes pixels straight into the
        // image.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        PaintTitle(painter);
        PaintPage(painter, tab);
        PaintBottom(painter);
    }
    // Comes last, since the title and bottom bands are painted as full rectangles and would cover
    // the corners again.
    PaintShapeCorners(image);
    return image;
}

QPixmap ProgramIcon(int size, qreal pixelRatio)
{
    QPixmap pixmap = MakePixmap(QSize(size, size), pixelRatio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The icon is designed on a 32 by 32 grid and every coordinate is scaled by s: at size 64, s
    // is 2 and the sheet is 40 by 52.
    const qreal s = size / 32.0;
    PaintPageOutline(painter, QRectF(5 * s, 2 * s, 20 * s, 26 * s), Qt::white, QColor(0x9f, 0xb4, 0xcc));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xd6, 0x3c, 0x2f));
    painter.drawRoundedRect(QRectF(2 * s, 14 * s, 15 * s, 9 * s), 2 * s, 2 * s);
    painter.setPen(Qt::white);
    // Below 6 pixels the letters would be lost: at size 16 the scaled value is 3.25 and 6 is used
    // instead.
    QFont font = SkinFont(std::max(6.0, 6.5 * s), true);
    painter.setFont(font);
    painter.drawText(QRectF(2 * s, 14 * s, 15 * s, 9 * s), Qt::AlignCenter, QStringLiteral("PDF"));
    // The turning arrow: what goes in comes out as another format.
    painter.setPen(QPen(QColor(0x2e, 0x9d, 0x5b), 2.4 * s, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Qt counts in sixteenths of a degree, with zero at three o'clock and negative spans
    // clockwise. The arc starts at the top and turns 200 degrees clockwise, ending just past the
    // bottom.
    painter.drawArc(QRectF(14 * s, 14 * s, 14 * s, 14 * s), 90 * 16, -200 * 16);
    // The two strokes of the arrowhead meet at (21, 14), the arc's topmost point, since its box
    // starts at 14 and is 14 wide.
    painter.drawLine(QPointF(21 * s, 14 * s), QPointF(18.5 * s, 11.5 * s));
    painter.drawLine(QPointF(21 * s, 14 * s), QPointF(18.5 * s, 16.5 * s));
    return pixmap;
}

void PaintButton(QPainter& painter, const QRectF& rect, ButtonArt art, ButtonState state, const QString& caption,
                 int toolIndex)
{
    // Matched by the restore at the end; each case ends with break and not return, so the caller's
    // painter comes back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const bool disabled = state == ButtonState::Disabled;
    switch (art) {
    case ButtonArt::Push:
    case ButtonArt::Viewer: {
        PaintPushFace(painter, rect, state, QColor(0xff, 0xff, 0xff), QColor(0xdf, 0xe6, 0xef), QColor(0x94, 0xa6, 0xbd),
                      art == ButtonArt::Viewer ? 3 : 4);
        painter.setPen(disabled ? QColor(0xa0, 0xa0, 0xa0) : kText);
        painter.setFont(SkinFont(art == ButtonArt::Viewer ? 13 : 13, art == ButtonArt::Viewer));
        // The caption follows the face, which PaintPushFace moves down by a pixel when pressed.
        painter.drawText(rect.translated(0, state == ButtonState::Pressed ? 1 : 0), Qt::AlignCenter, caption);
        break;
    }
    case ButtonArt::Primary:
    // Both kinds share shape and type size and differ only in their three colours, so one can
    // replace the other without a jump.
    case ButtonArt::StopButton: {
        const bool stop = art == ButtonArt::StopButton;
        PaintPushFace(painter, rect, state, stop ? QColor(0xe0, 0x5a, 0x4c) : QColor(0x3b, 0xb5, 0x6c),
                      stop ? QColor(0xb3, 0x2f, 0x23) : QColor(0x22, 0x86, 0x4b),
                      stop ? QColor(0x8e, 0x25, 0x1b) : QColor(0x1a, 0x6a, 0x3b), 6);
        painter.setPen(disabled ? QColor(0x90, 0x90, 0x90) : Qt::white);
        painter.setFont(SkinFont(17, true));
        painter.drawText(rect.translated(0, state == ButtonState::Pressed ? 1 : 0), Qt::AlignCenter, caption);
        break;
    }
    case ButtonArt::Tab: {
        // Tabs start 3.5 below the top of their rectangle and reach half a pixel past its bottom,
        // so they stand on the strip's lower edge.
        QRectF face = rect.adjusted(0.5, 3.5, -0.5, 0.5);
        QPainterPath path;
        path.moveTo(face.bottomLeft());
        path.lineTo(face.left(), face.top() + 5);
        path.quadTo(face.topLeft(), QPointF(face.left() + 5, face.top()));
        path.lineTo(face.right() - 5, face.top());
        path.quadTo(face.topRight(), QPointF(face.right(), face.top() + 5));
        // The path is not closed, so the border has no line along the bottom.
        path.lineTo(face.bottomRight());
        // "Pressed" is the look of the current tab: it opens into the page.
        const bool current = state == ButtonState::Pressed;
        // The current tab has no border and takes the page's colour, so nothing separates it from
        // the page. Disabled has no look of its own here and is drawn like Normal.
        painter.setPen(current ? Qt::NoPen : QPen(QColor(0x1b, 0x44, 0x6e), 1));
        painter.setBrush(current ? kPage : (state == ButtonState::Hover ? QColor(0x3d, 0x7d, 0xbf) : QColor(0x33, 0x70, 0xae)));
        painter.drawPath(path);
        painter.setPen(current ? kAccent : Qt::white);
        painter.setFont(SkinFont(13, true));
        painter.drawText(face, Qt::AlignCenter, caption);
        break;
    }
    case ButtonArt::TitleClose:
    case ButtonArt::TitleMinimise: {
        // At rest only the symbol is drawn and the title's gradient shows through. Hover and
        // pressed add a plate, with a higher alpha for pressed.
        if (state == ButtonState::Hover || state == ButtonState::Pressed) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(art == ButtonArt::TitleClose ? QColor(0xd6, 0x3c, 0x2f, state == ButtonState::Pressed ? 255 : 200)
                                                          : QColor(255, 255, 255, state == ButtonState::Pressed ? 90 : 60));
            painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), 3, 3);
        }
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = rect.center();
        if (art == ButtonArt::TitleClose) {
            painter.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
            painter.drawLine(c + QPointF(5, -5), c + QPointF(-5, 5));
        } else {
            // The bar lies 4 below the centre and is as wide as the cross of the close button, 10
            // pixels.
            painter.drawLine(c + QPointF(-5, 4), c + QPointF(5, 4));
        }
        break;
    }
    case ButtonArt::Tool: {
        if (state != ButtonState::Normal && state != ButtonState::Disabled) {
            painter.setPen(QPen(QColor(0x94, 0xa6, 0xbd), 1));
            painter.setBrush(state == ButtonState::Pressed ? QColor(0xd5, 0xe1, 0xf0) : QColor(0xe6, 0xee, 0xf8));
            painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        }
        // The page picture has a fixed size of 34 by 44, centred across the button and 8 below its
        // top.
        const QRectF page(rect.center().x() - 17, rect.top() + 8, 34, 44);
        PaintPageOutline(painter, page, Qt::white, disabled ? QColor(0xb0, 0xb0, 0xb0) : QColor(0x6f, 0x87, 0xa3));
        PaintToolSymbol(painter, page.adjusted(8, 14, -8, -10), toolIndex,
                        disabled ? QColor(0xb0, 0xb0, 0xb0) : QColor(0xd6, 0x3c, 0x2f));
        painter.setPen(disabled ? QColor(0xa0, 0xa0, 0xa0) : kText);
        painter.setFont(SkinFont(12));
        // The caption gets what is left under the page: in a button 90 high the page ends at 52,
        // so the text starts at 56 and has 34 pixels for its wrapped lines.
        painter.drawText(QRectF(rect.left(), page.bottom() + 4, rect.width(), rect.bottom() - page.bottom() - 4),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, caption);
        break;
    }
    case ButtonArt::Link: {
        QColor colour = disabled ? QColor(0xa0, 0xa0, 0xa0)
                                 : (state == ButtonState::Normal ? QColor(0x00, 0x63, 0xb8) : QColor(0x00, 0x3f, 0x80));
        QFont font = SkinFont(13);
        font.setUnderline(state != ButtonState::Normal);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(rect, Qt::AlignVCenter | Qt::AlignLeft, caption);
        break;
    }
    case ButtonArt::Card: {
        // Hover colours are chosen here, so PaintPushFace is told Normal for everything but
        // Pressed; otherwise it would lighten them a second time. A disabled card therefore looks
        // like a normal one.
        PaintPushFace(painter, rect, state == ButtonState::Pressed ? ButtonState::Pressed : ButtonState::Normal,
                      state == ButtonState::Hover ? QColor(0xf4, 0xf8, 0xfd) : Qt::white,
                      state == ButtonState::Hover ? QColor(0xe3, 0xed, 0xf8) : QColor(0xf3, 0xf6, 0xfa),
                      kCardBorder, 6);
        PaintPageOutline(painter, QRectF(rect.left() + 16, rect.top() + 18, 30, 38), Qt::white, QColor(0x6f, 0x87, 0xa3));
        painter.setPen(QColor(0x00, 0x63, 0xb8));
        painter.setFont(SkinFont(13, true));
        // The page picture ends 46 from the left, so text from 60 on leaves a gap of 14.
        painter.drawText(rect.adjusted(60, 12, -12, -12), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, caption);
        break;
    }
    }
    painter.restore();
}

QPixmap FormatPicture(int outputFormat, bool highlighted, qreal pixelRatio)
{
    struct Look {
        const char* label;
        QRgb colour;
    };
    // The output format number is the index into this table, so the order of the rows must not
    // change.
    static constexpr std::array<Look, 10> kLooks = {{{"DOC", 0x2b579a},
                                                     {"HTML", 0xe44d26},
                                                     {"RTF", 0x4a7ebb},
                                                     {"TXT", 0x6b7786},
                                                     {"XLS", 0x217346},
                                                     {"JPG", 0xb8860b},
                                                     {"TIF", 0x8e44ad},
                                                     {"PPT", 0xd24726},
                                                     {"EPUB", 0x5d9c3b},
                                                     {"MOBI", 0xe07b00}}};
    // The remainder keeps the index inside the table whatever number comes in; 10 wraps round to
    // the first row.
    const Look look = kLooks[static_cast<size_t>(outputFormat) % kLooks.size()];
    QPixmap pixmap = MakePixmap(QSize(32, 32), pixelRatio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour(look.colour);
    if (!highlighted)
        colour = Mix(colour, QColor(0xb0, 0xb8, 0xc2), 0.45);
    PaintPageOutline(painter, QRectF(5.5, 1.5, 21, 28), Qt::white, colour.darker(115));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(1, 16, 30, 11), 2, 2);
    painter.setPen(Qt::white);
    // Labels of four letters are set a pixel smaller so that they fit the badge, which is 30 wide.
    painter.setFont(SkinFont(std::strlen(look.label) > 3 ? 8 : 9, true));
    painter.drawText(QRectF(1, 16, 30, 11), Qt::AlignCenter, QString::fromLatin1(look.label));
    return pixmap;
}

QPixmap ProgressBackground(QSize size, qreal pixelRatio)
{
    // The ground is the page colour, so the bits outside the rounded corners vanish against the
    // page.
    QPixmap pixmap = MakePixmap(size, pixelRatio, kPage);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xa9, 0xb6, 0xc6), 1));
    painter.setBrush(QColor(0xf9, 0xfb, 0xfd));
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
    return pixmap;
}

// Draws the bar at full length for the given size, with the same corner radius as
// ProgressBackground so that the two cover each other. OCR gets orange and other work green.
QPixmap ProgressFill(QSize size, bool ocr, qreal pixelRatio)
{
    QPixmap pixmap = MakePixmap(size, pixelRatio, kPage);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, ocr ? QColor(0xf5, 0xb0, 0x41) : QColor(0x5c, 0xc3, 0x83));
    gradient.setColorAt(1, ocr ? QColor(0xd9, 0x84, 0x0f) : QColor(0x23, 0x8b, 0x4e));
    painter.setPen(QPen(ocr ? QColor(0xb0, 0x6a, 0x0a) : QColor(0x1a, 0x6a, 0x3b), 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
    return pixmap;
}

QPixmap ProgressMarqueeFrame(QSize size, int frame, qreal pixelRatio)
{
    QPixmap pixmap = ProgressBackground(size, pixelRatio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keeps the moving block off the one-pixel border that ProgressBackground has drawn.
    painter.setClipRect(QRectF(1, 1, size.width() - 2, size.height() - 2));
    // A block that travels across the bar in eight steps.
    const qreal block = size.width() / 4.0;
    // The block starts just outside the left edge. For a width of 200 it is 50 wide and x runs
    // from -50 at frame 0 over 75 at frame 4 to 168.75 at frame 7; frame 8 starts again, so a
    // caller can simply count upwards.
    const qreal x = -block + (size.width() + block) * (frame % 8) / 8.0;
    QLinearGradient gradient(x, 0, x + block, 0);
    // Both ends are fully transparent, so the block fades into the background instead of showing
    // hard edges.
    gradient.setColorAt(0, QColor(0x5c, 0xc3, 0x83, 0));
    gradient.setColorAt(0.5, QColor(0x2e, 0x9d, 0x5b));
    gradient.setColorAt(1, QColor(0x5c, 0xc3, 0x83, 0));
    painter.fillRect(QRectF(x, 1, block, size.height() - 2), gradient);
    return pixmap;
}

} // namespace skin
