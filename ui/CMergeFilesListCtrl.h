#pragma once

#include <QTreeWidget>

#include <string>

// The merge dialog's file list: a checked row per input with the file name and its page
// range ("Select Range"), which is edited in place with a click on a selected row's
// range cell.
class CMergeFilesListCtrl : public QTreeWidget {
public:
    explicit CMergeFilesListCtrl(QWidget* parent = nullptr);

    void AddFile(int row, const std::u16string& path, const std::u16string& rangeText);
    void GetItem(int row, std::u16string& path, std::u16string& rangeText) const;
    bool IsChecked(int row) const;
    void ResizeColumns();

protected:
    void resizeEvent(QResizeEvent* event) override;
};
