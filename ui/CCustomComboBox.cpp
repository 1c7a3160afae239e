/*
 * Draws a combo box from its own widgets: a text line, a button and a pop-up list, which report to
 * the combo through listener interfaces. A left click on the line or the button opens a
 * CListBoxDialog holding a copy of the entries, or closes the one that is open. A chosen row goes
 * to OnItemSelected, which updates the selection and calls the handler; then the pop-up closes and
 * m_dropDown is cleared through OnListBoxDialogClosed. CreateParts must run before SetCurSel for
 * the selected entry to be shown.
 */
#include "ui/CCustomComboBox.h"

#include "engine/ConversionSettings.h"
#include "foundation/ResourceStrings.h"
#include "ui/SkinArt.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTimerEvent>

namespace {

// Used by both the row size hint and FullHeight; if the two disagreed, the pop-up would cut off
// rows or leave a gap.
constexpr int kRowHeight = 36;
constexpr int kFrameInset = 4;
constexpr int kAnimationTimerMs = 50;
constexpr int kAnimationLengthMs = 100;

const QColor kLineBackground(229, 232, 236);
const QColor kRowBackground(245, 245, 247);
const QColor kButtonBackground(237, 241, 244);
const QColor kFrameLine(161, 167, 178);

QFont ComboFont()
{
    return skin::UiFont(14);
}

void PaintEntry(QPainter& painter, const QRect& rect, const COMBO_ITEM_DESC& item, bool highlighted)
{
    const QPixmap& picture = highlighted ? item.highlighted : item.plain;
    painter.drawPixmap(rect.left() + 4, rect.top() + (rect.height() - 32) / 2, picture);
    painter.setFont(ComboFont());
    painter.setPen(QColor(0x22, 0x2b, 0x36));
    // The text starts at 40, after a 4-pixel margin, 32 pixels for the picture and 4 more, and 8
    // pixels stay free at the right. A rectangle 200 wide leaves 152 for the text; longer text is
    // elided.
    QRect textRect(rect.left() + 40, rect.top(), rect.width() - 40 - 8, rect.height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(item.text, Qt::ElideRight, textRect.width()));
}

QString ResString(unsigned id)
{
    const std::u16string text = LoadResString(id);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// --- button and text line -----------------------------------------------------------

CCustomComboButton::CCustomComboButton(CCustomComboButtonListener* listener, QWidget* parent)
    : QWidget(parent), m_listener(listener)
{
    setObjectName(QStringLiteral("button"));
}

void CCustomComboButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kButtonBackground);
    painter.setPen(QPen(kFrameLine, 1));
    // Half-pixel coordinates put the one-pixel line on a pixel centre, so antialiasing does not
    // blur it over two columns.
    painter.drawLine(QPointF(0.5, 4), QPointF(0.5, height() - 4));
    // The arrow; one pixel lower while pressed.
    const QPointF c(width() / 2.0, height() / 2.0 + (m_pressed ? 1 : 0));
    QPainterPath arrow;
    arrow.moveTo(c + QPointF(-6, -3));
    arrow.lineTo(c + QPointF(6, -3));
    arrow.lineTo(c + QPointF(0, 4));
    arrow.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_pressed ? QColor(0x23, 0x58, 0x8f) : QColor(0x4a, 0x55, 0x63));
    painter.drawPath(arrow);
}

void CCustomComboButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    update();
    m_listener->OnButtonClicked();
}

void CCustomComboButton::mouseReleaseEvent(QMouseEvent*)
{
    m_pressed = false;
    update();
}

CCustomComboEditLine::CCustomComboEditLine(CCustomComboEditLineListener* listener, QWidget* parent)
    : QWidget(parent), m_listener(listener)
{
    setObjectName(QStringLiteral("edit"));
}

// Keeps only the pointer: the entry must stay in place while it is shown. Null leaves just the
// background.
void CCustomComboEditLine::SetItem(const COMBO_ITEM_DESC* item)
{
    m_item = item;
    update();
}

void CCustomComboEditLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kLineBackground);
    if (m_item)
        PaintEntry(painter, rect(), *m_item, true);
}

void CCustomComboEditLine::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_listener->OnEditLineClicked();
}

// --- drop-down list -------------------------------------------------------------------

class ComboRowDelegate : public QStyledItemDelegate {
public:
    explicit ComboRowDelegate(CCustomComboListBox* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        if (row < 0 || row >= static_cast<int>(m_list->m_items->size()))
            return;
        // The highlight follows m_hover, not the view's own current row, so it goes away when the
        // pointer leaves although the current row stays.
        const bool hover = row == m_list->m_hover;
        const QRect rect = option.rect.adjusted(1, 1, -1, -1);
        painter->fillRect(option.rect, kRowBackground);
        painter->fillRect(rect, hover ? kLineBackground : kRowBackground);
        PaintEntry(*painter, rect, (*m_list->m_items)[static_cast<size_t>(row)], hover);
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(100, kRowHeight); }

private:
    CCustomComboListBox* m_list;
};

CCustomComboListBox::CCustomComboListBox(const std::vector<COMBO_ITEM_DESC>* items, QWidget* parent)
    : QListWidget(parent), m_items(items)
{
    setObjectName(QStringLiteral("list197"));
    // Without tracking, move events arrive only while a button is held, and rows would not light
    // up under a plain hover.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setItemDelegate(new ComboRowDelegate(this));
    // The view needs one item per row; the delegate paints from m_items by row number, so both
    // must keep the same order.
    for (const COMBO_ITEM_DESC& item : *items)
        addItem(item.text);
}

void CCustomComboListBox::mouseMoveEvent(QMouseEvent* event)
{
    QListWidget::mouseMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    const int hover = index.isValid() ? index.row() : -1;
    if (hover != m_hover) {
        m_hover = hover;
        setCurrentRow(hover);
        viewport()->update();
    }
}

void CCustomComboListBox::leaveEvent(QEvent* event)
{
    QListWidget::leaveEvent(event);
    m_hover = -1;
    viewport()->update();
}

void CCustomComboListBox::mousePressEvent(QMouseEvent* event)
{
    QListWidget::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || event->button() != Qt::LeftButton)
        return;
    if (m_listener)
        m_listener->OnItemSelected(index.row());
    // The pop-up closes after the choice; the combo has already been told.
    if (QWidget* popup = window())
        popup->close();
}

CListBoxDialog::CListBoxDialog(std::vector<COMBO_ITEM_DESC> items, CListBoxDialogListener* listener,
                               CustomComboListBoxListener* listListener, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), m_items(std::move(items)), m_listener(listener)
{
    setObjectName(QStringLiteral("formatDropDown"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The list points into this object's own m_items, not into the combo's vector, so entries
    // added to the combo while the pop-up is open do not disturb it.
    m_list = new CCustomComboListBox(&m_items, this);
    m_list->SetListener(listListener);
    m_animating = true;
}

int CListBoxDialog::FullHeight() const
{
    return kRowHeight * static_cast<int>(m_items.size()) + 2 * kFrameInset;
}

void CListBoxDialog::OpenAt(const QRect& combo, int width)
{
    m_height = FullHeight();
    m_anchorBottom = -1;
    const QScreen* screen = QGuiApplication::screenAt(combo.center());
    const QRect free = screen ? screen->availableGeometry() : QRect();
    // On a screen area 1040 high with a 36-high combo at y 800, below is 204 and above is 800. Ten
    // rows need 368, so the pop-up opens above with its bottom edge at 800. Without a screen it
    // opens below at full height.
    const int below = free.isEmpty() ? m_height : free.bottom() + 1 - (combo.bottom() + 1);
    const int above = free.isEmpty() ? 0 : combo.top() - free.top();
    if (m_height > below && above > below) {
        m_height = std::min(m_height, above);
        m_anchorBottom = combo.top();
    } else {
        // Room for one row with its frame, 44 pixels, is kept even where less is free below.
        m_height = std::min(m_height, std::max(below, 2 * kFrameInset + kRowHeight));
    }
    setGeometry(combo.left(), m_anchorBottom >= 0 ? m_anchorBottom : combo.bottom() + 1, width, 0);
    show();
    m_start.start();
    m_timerId = startTimer(kAnimationTimerMs);
}

void CListBoxDialog::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId) {
        QWidget::timerEvent(event);
        return;
    }
    // The height follows the elapsed time rather than a count of ticks, so late ticks do not slow
    // the growth. For a full height of 368, 50 ms gives 184, and from 100 ms on it is exactly 368.
    const int progress = static_cast<int>(std::min<qint64>(m_start.elapsed(), kAnimationLengthMs));
    const int height = m_height * progress / kAnimationLengthMs;
    // Opened above, the top edge moves up as the height grows: with the bottom at 800 and a height
    // of 184 it is at 616.
    if (m_anchorBottom >= 0)
        setGeometry(x(), m_anchorBottom - height, width(), height);
    else
        resize(width(), height);
    if (progress >= kAnimationLengthMs) {
        killTimer(m_timerId);
        m_timerId = 0;
        m_animating = false;
        // The mask is cut from the final size; set earlier, it would hide the part still to grow.
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
        update();
    }
}

void CListBoxDialog::resizeEvent(QResizeEvent*)
{
    // The pop-up starts at height 0, where taking off both insets would give a negative size.
    m_list->setGeometry(kFrameInset, kFrameInset, std::max(0, width() - 2 * kFrameInset),
                        std::max(0, height() - 2 * kFrameInset));
}

void CListBoxDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kRowBackground);
    painter.setPen(QPen(kFrameLine, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 3, 3);
}

void CListBoxDialog::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (m_listener)
        m_listener->OnListBoxDialogClosed();
    // Cleared so that a second close event does not report again.
    m_listener = nullptr;
}

// --- the combo ------------------------------------------------------------------------

CCustomComboBox::CCustomComboBox(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("combo196"));
}

CCustomComboBox::~CCustomComboBox()
{
    // Closed while the combo's members still exist, because closing calls back into
    // OnListBoxDialogClosed.
    if (m_dropDown) {
        m_dropDown->close();
    }
}

void CCustomComboBox::CreateParts()
{
    if (!m_editLine) {
        m_editLine = new CCustomComboEditLine(this, this);
        m_button = new CCustomComboButton(this, this);
    }
    m_selected = -1;
    // The combo may already have its size when the parts are made, so they are placed here instead
    // of waiting for a resize. Children added to a visible parent also stay hidden until shown.
    resizeEvent(nullptr);
    m_editLine->show();
    m_button->show();
}

void CCustomComboBox::resizeEvent(QResizeEvent*)
{
    if (!m_editLine)
        return;
    const int w = width();
    const int h = height();
    m_editLine->setGeometry(0, 0, std::max(0, w - h), h);
    m_button->setGeometry(w - h, 0, h, h);
}

void CCustomComboBox::AddItem(const COMBO_ITEM_DESC& item)
{
    // The text line points into the entries: keep it pointing at the same entry.
    const int shown = m_editLine && m_editLine->GetItem() ? static_cast<int>(m_editLine->GetItem() - m_items.data()) : -1;
    // push_back may move the whole array, which would leave the text line's pointer dangling; the
    // index taken before stays valid.
    m_items.push_back(item);
    if (m_editLine && shown >= 0)
        m_editLine->SetItem(&m_items[static_cast<size_t>(shown)]);
}

void CCustomComboBox::SetCurSel(int index)
{
    // -1 keeps the shown entry; an index past the end selects nothing new.
    if (index >= static_cast<int>(m_items.size()))
        return;
    m_selected = index;
    if (index >= 0 && m_editLine)
        m_editLine->SetItem(&m_items[static_cast<size_t>(index)]);
}

void CCustomComboBox::OnButtonClicked()
{
    if (m_dropDown) {
        m_dropDown->close();
        return;
    }
    auto* dropDown = new CListBoxDialog(m_items, this, this, this);
    m_dropDown = dropDown;
    dropDown->OpenAt(QRect(mapToGlobal(QPoint(0, 0)), size()), std::max(0, width() - height()));
}

void CCustomComboBox::OnItemSelected(int index)
{
    // The handler is called here and not in SetCurSel, so a selection set by code is silent.
    // Choosing the row already selected calls it too.
    SetCurSel(index);
    if (m_onSelectionChanged)
        m_onSelectionChanged(index);
}

void OutputFormatComboCustom::Fill(int selection)
{
    CreateParts();
    // Listed by output format number, so a row's index is also the format passed to FormatPicture.
    static constexpr unsigned kTextIds[kOutputFormatCount] = {304, 305, 306, 307, 308, 309, 310, 324, 343, 352};
    const qreal ratio = devicePixelRatioF();
    for (int format = 0; format < kOutputFormatCount; ++format) {
        AddItem({ResString(kTextIds[format]), skin::FormatPicture(format, true, ratio),
                 skin::FormatPicture(format, false, ratio)});
    }
    SetCurSel(selection);
}
