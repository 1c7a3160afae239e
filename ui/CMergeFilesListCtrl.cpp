/*
 * Lists files as checkable rows with an editable range text beside each. A row shows only the file
 * name; the full path is stored under a private role of the first column, where GetItem finds it
 * again. The range is read back from the visible text, so edits made in place are included.
 */
#include "ui/CMergeFilesListCtrl.h"

#include "foundation/PathBuffer.h"
#include "ui/DialogItems.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>

namespace {

constexpr int kPathRole = Qt::UserRole + 1;

// Only the range column is edited in place, in a right-aligned edit.
class RangeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The editable flag set in AddFile covers the whole row, so the file name column is kept
        // read-only by returning no editor.
        if (index.column() != 1)
            return nullptr;
        auto* edit = SetItemId(new QLineEdit(parent), 15001);
        edit->setAlignment(Qt::AlignRight);
        edit->setFont(option.font);
        return edit;
    }
};

} // namespace

CMergeFilesListCtrl::CMergeFilesListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("File"), QStringLiteral("Select Range")});
    headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // The view does not take ownership of a delegate; the parent given here deletes it.
    setItemDelegate(new RangeDelegate(this));
    // Off because ResizeColumns sets both widths itself.
    header()->setStretchLastSection(false);
    setMinimumSize(300, 200);
}

void CMergeFilesListCtrl::AddFile(int row, const std::u16string& path, const std::u16string& rangeText)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, ToQString(PathBuffer(path).FindFileName()));
    item->setText(1, ToQString(rangeText));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setData(0, kPathRole, ToQString(path));
    item->setToolTip(0, ToQString(path));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
    item->setCheckState(0, Qt::Checked);
    // Any row number is accepted: -1 inserts at the top, and 99 in a list of three appends. The
    // tree then owns the item.
    insertTopLevelItem(std::clamp(row, 0, topLevelItemCount()), item);
    ResizeColumns();
}

void CMergeFilesListCtrl::GetItem(int row, std::u16string& path, std::u16string& rangeText) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    // For a row that does not exist, both outputs keep the values the caller put in.
    if (!item)
        return;
    path = item->data(0, kPathRole).toString().toStdU16String();
    rangeText = item->text(1).toStdU16String();
}

bool CMergeFilesListCtrl::IsChecked(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item && item->checkState(0) == Qt::Checked;
}

void CMergeFilesListCtrl::ResizeColumns()
{
    const int width = viewport()->width();
    setColumnWidth(0, width * 60 / 100);
    // The second column takes the remainder, so rounding loses no pixel: a width of 301 splits
    // into 180 and 121.
    setColumnWidth(1, width - width * 60 / 100);
}

void CMergeFilesListCtrl::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    ResizeColumns();
}
