#pragma once

#include <QElapsedTimer>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

// One entry of the drawn combo box: its text, the picture of the shown entry and of the
// row under the pointer, and the picture of the other rows.
struct COMBO_ITEM_DESC {
    QString text;
    QPixmap highlighted;
    QPixmap plain;
};

class CCustomComboButtonListener {
public:
    virtual void OnButtonClicked() = 0;

protected:
    ~CCustomComboButtonListener() = default;
};

class CCustomComboEditLineListener {
public:
    virtual void OnEditLineClicked() = 0;

protected:
    ~CCustomComboEditLineListener() = default;
};

class CustomComboListBoxListener {
public:
    virtual void OnItemSelected(int index) = 0;

protected:
    ~CustomComboListBoxListener() = default;
};

class CListBoxDialogListener {
public:
    virtual void OnListBoxDialogClosed() = 0;

protected:
    ~CListBoxDialogListener() = default;
};

// The square drop button at the right of the combo.
class CCustomComboButton : public QWidget {
public:
    CCustomComboButton(CCustomComboButtonListener* listener, QWidget* parent);
    bool IsPressed() const { return m_pressed; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CCustomComboButtonListener* m_listener;
    bool m_pressed = false;
};

// The text line: the shown entry's picture and text.
class CCustomComboEditLine : public QWidget {
public:
    CCustomComboEditLine(CCustomComboEditLineListener* listener, QWidget* parent);
    void SetItem(const COMBO_ITEM_DESC* item);
    const COMBO_ITEM_DESC* GetItem() const { return m_item; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CCustomComboEditLineListener* m_listener;
    const COMBO_ITEM_DESC* m_item = nullptr;
};

// The rows of the drop-down, 36 pixels each, with the row under the pointer highlighted.
class CCustomComboListBox : public QListWidget {
public:
    CCustomComboListBox(const std::vector<COMBO_ITEM_DESC>* items, QWidget* parent);
    void SetListener(CustomComboListBoxListener* listener) { m_listener = listener; }
    int GetHoverIndex() const { return m_hover; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class ComboRowDelegate;
    const std::vector<COMBO_ITEM_DESC>* m_items;
    CustomComboListBoxListener* m_listener = nullptr;
    int m_hover = -1;
};

// The drop-down pop-up: grows from 0 to its full height in 100 ms, closes when a row is
// chosen, when it loses the focus or on a second click on the button. It opens below the
// combo box, or above it where the screen has more room there; a list taller than the room
// scrolls.
class CListBoxDialog : public QWidget {
public:
    CListBoxDialog(std::vector<COMBO_ITEM_DESC> items, CListBoxDialogListener* listener,
                   CustomComboListBoxListener* listListener, QWidget* parent);

    CCustomComboListBox* GetList() { return m_list; }
    bool IsAnimating() const { return m_animating; }
    int FullHeight() const;
    // Places the pop-up under or over the combo box's rectangle (global coordinates) at its
    // width, within the screen's free area, and starts growing it.
    void OpenAt(const QRect& combo, int width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::vector<COMBO_ITEM_DESC> m_items;
    CCustomComboListBox* m_list;
    CListBoxDialogListener* m_listener;
    bool m_animating = false;
    int m_timerId = 0;
    int m_height = 0;         // the height it grows to
    int m_anchorBottom = -1;  // opened above: its bottom edge stays here as it grows
    QElapsedTimer m_start;
};

// The drawn combo box: a text line, a drop button and a drop-down list with pictures.
class CCustomComboBox : public QWidget,
                        public CCustomComboButtonListener,
                        public CListBoxDialogListener,
                        public CustomComboListBoxListener,
                        public CCustomComboEditLineListener {
public:
    explicit CCustomComboBox(QWidget* parent = nullptr);
    ~CCustomComboBox() override;

    void CreateParts();
    void AddItem(const COMBO_ITEM_DESC& item);
    void SetCurSel(int index);
    int GetCurSel() const { return m_selected; }
    int GetCount() const { return static_cast<int>(m_items.size()); }
    void DropDown() { OnButtonClicked(); }

    // The open drop-down, or null.
    CListBoxDialog* GetDropDown() const { return m_dropDown; }
    CCustomComboEditLine* GetEditLine() const { return m_editLine; }

    // Told after the user chose a row (the main window reads the new selection).
    void SetSelectionChangedHandler(std::function<void(int)> handler) { m_onSelectionChanged = std::move(handler); }

    void OnButtonClicked() override;
    void OnEditLineClicked() override { OnButtonClicked(); }
    void OnItemSelected(int index) override;
    void OnListBoxDialogClosed() override { m_dropDown = nullptr; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CCustomComboEditLine* m_editLine = nullptr;
    CCustomComboButton* m_button = nullptr;
    QPointer<CListBoxDialog> m_dropDown;
    std::vector<COMBO_ITEM_DESC> m_items;
    int m_selected = -1;
    std::function<void(int)> m_onSelectionChanged;
};

// The converter tab's format combo with the ten output formats.
class OutputFormatComboCustom : public CCustomComboBox {
public:
    using CCustomComboBox::CCustomComboBox;
    void Fill(int selection);
};
