/*
 * Builds one viewer pane: the preview with its two scroll bars in a grid, and below them a row of
 * paging and zoom buttons with page and zoom labels. A click goes to the preview, then
 * UpdateLabels reads the page and zoom back from it; the preview's change handler calls
 * UpdateLabels too. The constructor's flag picks between two sets of item ids, so a first and a
 * second pane can be told apart.
 */
#include "ui/PreviewPane.h"

#include "ui/DatalogicsPreviewCtrlWrapper.h"
#include "ui/DialogItems.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolButton>

#include <functional>

namespace {

// The order matches the ids, buttons and actions arrays in the constructor, where one index picks
// from each, so they have to change together.
enum ViewerIcon { kFirst, kPrevious, kNext, kLast, kZoomOut, kZoomIn };

// The viewer row's icons, drawn here: triangles with bars for paging, a magnifier with
// minus or plus for zooming.
QIcon MakeViewerIcon(int kind)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x2f, 0x4f, 0x7a);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    // x is the left edge of a triangle 10 wide. For kLast it covers 10 to 20 and the bar 22 to 25,
    // the mirror image of kFirst within the 32 pixel square.
    const auto triangle = [&](bool left, qreal x) {
        QPainterPath path;
        if (left) {
            path.moveTo(x + 10, 7);
            path.lineTo(x, 16);
            path.lineTo(x + 10, 25);
        } else {
            path.moveTo(x, 7);
            path.lineTo(x + 10, 16);
            path.lineTo(x, 25);
        }
        path.closeSubpath();
        painter.drawPath(path);
    };
    switch (kind) {
    case kFirst: painter.drawRect(QRectF(7, 7, 3, 18)); triangle(true, 12); break;
    case kPrevious: triangle(true, 11); break;
    case kNext: triangle(false, 11); break;
    case kLast: triangle(false, 10); painter.drawRect(QRectF(22, 7, 3, 18)); break;
    default: {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ink, 2.5));
        painter.drawEllipse(QRectF(5, 5, 16, 16));
        painter.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(19, 19), QPointF(27, 27));
        painter.setPen(QPen(ink, 2));
        painter.drawLine(QPointF(9, 13), QPointF(17, 13));
        // Both zoom icons have the level stroke; the upright one turns the minus into a plus.
        if (kind == kZoomIn)
            painter.drawLine(QPointF(13, 9), QPointF(13, 17));
        break;
    }
    }
    painter.end();
    return QIcon(pixmap);
}

} // namespace

PreviewPane::PreviewPane(bool second, QWidget* parent) : QWidget(parent)
{
    setObjectName(second ? QStringLiteral("previewPane2") : QStringLiteral("previewPane1"));
    auto* grid = m_grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    m_preview = SetItemId(new DatalogicsPreviewCtrlWrapper(this), second ? 193 : 123);
    m_preview->setMinimumSize(220, 240);
    auto* horizontal = SetItemId(new QScrollBar(Qt::Horizontal, this), second ? 208 : 205);
    auto* vertical = SetItemId(new QScrollBar(Qt::Vertical, this), second ? 215 : 206);
    grid->addWidget(m_preview, 0, 0);
    grid->addWidget(vertical, 0, 1);
    grid->addWidget(horizontal, 1, 0);
    m_preview->SetScrollBars(horizontal, vertical);
    m_preview->SetChangedHandler([this]() { UpdateLabels(); });

    auto* row = m_row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(2);
    const int ids[2][6] = {{130, 132, 135, 138, 147, 140}, {182, 183, 185, 187, 191, 189}};
    QToolButton* buttons[6];
    for (int i = 0; i < 6; ++i) {
        buttons[i] = MakeButton(ids[second ? 1 : 0][i], i);
        row->addWidget(buttons[i]);
        if (i == 3)
            row->addSpacing(8);
    }
    m_pageLabel = SetItemId(new QLabel(this), second ? 157 : 155);
    m_zoomLabel = SetItemId(new QLabel(this), second ? 153 : 151);
    for (QLabel* label : {m_pageLabel, m_zoomLabel}) {
        // Room for a long text keeps the row from shifting as the numbers grow.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("10000/10000")) + 4);
        label->setAlignment(Qt::AlignCenter);
    }
    // Index 4 is just behind the Last button and ahead of the spacing added in the loop, so the
    // row reads paging buttons, page label, gap, zoom buttons, zoom label.
    row->insertWidget(4, m_pageLabel);
    row->addWidget(m_zoomLabel);
    m_zoomOut = buttons[4];
    m_zoomIn = buttons[5];
    row->addStretch(1);
    grid->addLayout(row, 2, 0, 1, 2);

    // Each viewer button acts on the preview and then rewrites the labels.
    const std::function<void()> actions[6] = {
        [this]() { m_preview->FirstPage(); },  [this]() { m_preview->PreviousPage(); },
        [this]() { m_preview->NextPage(); },   [this]() { m_preview->LastPage(); },
        [this]() { m_preview->ZoomOut(); },    [this]() { m_preview->ZoomIn(); },
    };
    // PDFPreviewCtrl gives its change notice from Refresh, which ZoomIn and ZoomOut do not go
    // through, so a click has to update the labels itself.
    for (int i = 0; i < 6; ++i) {
        connect(buttons[i], &QToolButton::clicked, this, [this, action = actions[i]]() {
            action();
            UpdateLabels();
        });
    }
    UpdateLabels();
}

// Moves the zoom controls to a row of their own, in the order minus, label, plus, so the pane can
// be narrower. There is no way back, and the flag keeps a second call from adding another row.
// Taking a widget out of a layout does not delete it, so the member pointers stay valid.
void PreviewPane::SetCompact()
{
    if (m_compact)
        return;
    m_compact = true;
    m_preview->setMinimumSize(160, 240);
    auto* zoomRow = new QHBoxLayout;
    zoomRow->setContentsMargins(0, 2, 0, 0);
    zoomRow->setSpacing(2);
    for (QWidget* moved : {static_cast<QWidget*>(m_zoomOut), static_cast<QWidget*>(m_zoomLabel),
                           static_cast<QWidget*>(m_zoomIn)}) {
        m_row->removeWidget(moved);
        zoomRow->addWidget(moved);
    }
    zoomRow->addStretch(1);
    m_grid->addLayout(zoomRow, 3, 0, 1, 2);
    m_grid->activate();
    updateGeometry();
}

QToolButton* PreviewPane::MakeButton(int id, int icon)
{
    auto* button = SetItemId(new QToolButton(this), id);
    button->setAutoRaise(true);
    button->setIcon(MakeViewerIcon(icon));
    button->setIconSize(QSize(16, 16));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void PreviewPane::UpdateLabels()
{
    // A page count of -1, which PDFPreviewCtrl has while no file is open, is shown as 0.
    m_pageLabel->setText(QStringLiteral("%1/%2").arg(m_preview->GetPageNumber()).arg(m_preview->GetPageCount() < 0 ? 0 : m_preview->GetPageCount()));
    m_zoomLabel->setText(QStringLiteral("%1%").arg(m_preview->GetZoomPercent()));
}
