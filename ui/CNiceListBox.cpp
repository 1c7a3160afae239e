/*
 * Draws file lists with a custom row delegate and lets the user edit a page range inside the
 * selected row. Each row carries its PageRangeItem in the item's own data, so the delegate, the
 * mouse handlers and the editor all read it through GetItemData. A press and release inside the
 * range cell opens one shared line edit over it, and FinishEdit writes a valid text back to the
 * item. The hover and pressed flags set by the mouse handlers decide how the delegate draws the
 * cell.
 */
#include "ui/CNiceListBox.h"

#include "engine/PageRangeList.h"

#include "ui/SkinArt.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace {

constexpr int kDataRole = Qt::UserRole + 1;
const QColor kSelection(203, 208, 245);
const QColor kChangedRange(0, 131, 215);

QFont ListFont()
{
    return skin::UiFont(14);
}

// The cell takes the part of the row right of 83 percent. For a row 300 pixels wide starting at 0,
// left becomes 300 * 83 / 100 = 249, so the cell is 51 wide. Painting and hit testing both use
// this function, which keeps the drawn button and the clickable area the same.
QRect CellOf(const QRect& row)
{
    QRect cell = row;
    cell.setLeft(row.left() + row.width() * 83 / 100);
    return cell;
}

// Paints the rows of both list classes. The second pointer is null for the plain list, and then no
// range cell is drawn even if an item has data.
class NiceRowDelegate : public QStyledItemDelegate {
public:
    explicit NiceRowDelegate(CNiceListBox* list, CNiceListBoxWithPageRanges* ranges)
        : QStyledItemDelegate(list), m_list(list), m_ranges(ranges)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QListWidgetItem* item = m_list->item(index.row());
        if (!item)
            return;
        const bool selected = option.state & QStyle::State_Selected;
        PageRangeItem storage;
        const PageRangeItem* data = CNiceListBox::GetItemData(item, storage);
        QRect textRect = option.rect;
        if (selected && data && m_ranges) {
            const QRect cell = CellOf(option.rect);
            QStyleOptionButton button;
            button.rect = cell;
            button.state = QStyle::State_Enabled;
            // The sunken look needs both flags, so a press that is dragged out of the cell shows
            // it raised again.
            if (m_ranges->IsCellHover())
                button.state |= m_ranges->IsCellPressed() ? QStyle::State_Sunken : QStyle::State_MouseOver;
            else
                button.state |= QStyle::State_Raised;
            QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter, m_list);
            painter->setFont(ListFont());
            // The text turns blue as soon as it differs from the default, e.g. "2-5" against
            // "1-10".
            const bool changed = data->pageRangeText != data->defaultPageRangeText;
            painter->setPen(changed ? kChangedRange : option.palette.color(QPalette::Text));
            painter->drawText(cell, Qt::AlignCenter | Qt::TextSingleLine,
                              QString::fromStdU16String(data->pageRangeText));
            // The name's area must end at the cell, because the fill below runs after the button
            // was drawn and would cover it.
            textRect.setRight(cell.left());
        }
        painter->fillRect(textRect, selected ? kSelection : QColor(Qt::white));
        painter->setFont(ListFont());
        painter->setPen(QColor(0x22, 0x2b, 0x36));
        const QRect inner = textRect.adjusted(3, 0, -2, 0);
        painter->drawText(inner, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(item->text(), Qt::ElideMiddle, inner.width()));
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(100, QFontMetrics(ListFont()).height() + 4);
    }

private:
    CNiceListBox* m_list;
    CNiceListBoxWithPageRanges* m_ranges;
};

} // namespace

CNiceListBox::CNiceListBox(int id, QWidget* parent) : QListWidget(parent)
{
    setObjectName(QStringLiteral("list%1").arg(id));
    setFont(ListFont());
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new NiceRowDelegate(this, nullptr));
}

// The value is copied into the caller's storage and the result points there, so it lives only as
// long as that variable. Changing it does not touch the item; SetItemData has to write it back.
const PageRangeItem* CNiceListBox::GetItemData(const QListWidgetItem* item, PageRangeItem& storage)
{
    const QVariant value = item ? item->data(kDataRole) : QVariant();
    if (!value.isValid() || !value.canConvert<PageRangeItem>())
        return nullptr;
    storage = value.value<PageRangeItem>();
    return &storage;
}

void CNiceListBox::SetItemData(QListWidgetItem* item, const PageRangeItem& data)
{
    item->setData(kDataRole, QVariant::fromValue(data));
}

CNiceListBoxWithPageRanges::CNiceListBoxWithPageRanges(int id, QWidget* parent) : CNiceListBox(id, parent)
{
    // Replaces the delegate set by the base constructor. A view does not own its delegate, so the
    // first one stays alive as a child of the list until the list is destroyed.
    setItemDelegate(new NiceRowDelegate(this, this));
    // Without tracking, Qt sends move events only while a button is down, and hover would not
    // work.
    setMouseTracking(true);
    m_edit = new QLineEdit(viewport());
    m_edit->setObjectName(QStringLiteral("edit15001"));
    m_edit->setAlignment(Qt::AlignCenter);
    m_edit->setFont(font());
    m_edit->hide();
    // Covers the editor losing the focus; Enter is handled in the event filter before the line
    // edit sees it.
    connect(m_edit, &QLineEdit::editingFinished, this, [this]() { FinishEdit(); });
    m_edit->installEventFilter(this);
}

bool CNiceListBoxWithPageRanges::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            FinishEdit();
            setFocus();
            return true;
        case Qt::Key_Escape:
            // The editor is hidden before the focus moves, so an editingFinished caused by the
            // focus change finds it invisible and FinishEdit returns without storing.
            m_edit->hide();
            m_editRow = -1;
            setFocus();
            return true;
        default: break;
        }
    }
    return CNiceListBox::eventFilter(watched, event);
}

QRect CNiceListBoxWithPageRanges::RangeCell() const
{
    QListWidgetItem* item = currentItem();
    PageRangeItem storage;
    if (!item || !item->isSelected() || !GetItemData(item, storage))
        return {};
    return CellOf(visualItemRect(item));
}

void CNiceListBoxWithPageRanges::mousePressEvent(QMouseEvent* event)
{
    const QRect cell = RangeCell();
    if (event->button() == Qt::LeftButton && cell.contains(event->position().toPoint())) {
        m_pressed = true;
        viewport()->update(cell);
        // The base class does not see this press, so it cannot change the selection or start a
        // drag.
        return; // the selection stays
    }
    CNiceListBox::mousePressEvent(event);
}

void CNiceListBoxWithPageRanges::mouseReleaseEvent(QMouseEvent* event)
{
    CNiceListBox::mouseReleaseEvent(event);
    const QRect cell = RangeCell();
    // Editing starts only if the press began in the cell and the release is still inside it.
    if (m_pressed && cell.contains(event->position().toPoint())) {
        PageRangeItem storage;
        if (const PageRangeItem* data = GetItemData(currentItem(), storage)) {
            // The row is remembered because the current row may be another one by the time the
            // editor loses the focus.
            m_editRow = currentRow();
            m_edit->setGeometry(cell);
            m_edit->setText(QString::fromStdU16String(data->pageRangeText));
            m_edit->show();
            m_edit->selectAll();
            m_edit->setFocus();
        }
    }
    m_pressed = false;
}

void CNiceListBoxWithPageRanges::mouseMoveEvent(QMouseEvent* event)
{
    CNiceListBox::mouseMoveEvent(event);
    const QRect cell = RangeCell();
    const bool inside = cell.contains(event->position().toPoint());
    // Repaints only when the pointer crosses the cell's edge, not on each move.
    if (inside != m_hover) {
        m_hover = inside;
        viewport()->update(cell);
    }
}

void CNiceListBoxWithPageRanges::leaveEvent(QEvent* event)
{
    CNiceListBox::leaveEvent(event);
    if (m_hover) {
        m_hover = false;
        viewport()->update(RangeCell());
    }
}

void CNiceListBoxWithPageRanges::FinishEdit()
{
    // Hiding the editor can trigger this method again; the visibility test makes the second call
    // do nothing.
    if (!m_edit->isVisible())
        return;
    m_edit->hide();
    QListWidgetItem* entry = item(m_editRow);
    m_editRow = -1;
    PageRangeItem storage;
    if (!entry || !GetItemData(entry, storage))
        return;
    // A range that does not parse is dropped; the old text stays.
    PageRangeList ranges;
    const std::u16string text = m_edit->text().toStdU16String();
    if (!ranges.Parse(text))
        return;
    // The text is stored as typed, and storage still holds the file path and default text read
    // above, so those survive the write.
    storage.pageRangeText = text;
    SetItemData(entry, storage);
    viewport()->update();
}
