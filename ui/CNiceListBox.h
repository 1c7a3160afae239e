#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>

#include <string>

class QLineEdit;

// The page-range data of a converter list entry: the file, its page-range text and the
// text it started with ("1-<page count>").
struct PageRangeItem {
    std::u16string filePath;
    std::u16string pageRangeText;
    std::u16string defaultPageRangeText;
};
Q_DECLARE_METATYPE(PageRangeItem)

// The file lists of the main window: white rows, a light blue selection.
class CNiceListBox : public QListWidget {
public:
    explicit CNiceListBox(int id, QWidget* parent);

    // The entry's page-range data, or null when it has none.
    static const PageRangeItem* GetItemData(const QListWidgetItem* item, PageRangeItem& storage);
    static void SetItemData(QListWidgetItem* item, const PageRangeItem& data);
};

// The converter's list: the selected entry shows its page range in a button-like cell
// at the right; a click on the cell edits the range in place. A range that does not
// parse is dropped and the old one kept.
class CNiceListBoxWithPageRanges : public CNiceListBox {
public:
    explicit CNiceListBoxWithPageRanges(int id, QWidget* parent);

    // The selected entry's range cell in viewport coordinates; empty when it has none.
    QRect RangeCell() const;
    QLineEdit* GetEditor() const { return m_edit; }
    bool IsCellHover() const { return m_hover; }
    bool IsCellPressed() const { return m_pressed; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // The range editor's keys: Enter (either key) keeps the range, Escape drops it; the
    // window around the list sees neither.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FinishEdit();

    QLineEdit* m_edit;
    bool m_pressed = false;
    bool m_hover = false;
    int m_editRow = -1;
};
