#pragma once

#include "ui/CPdfToolsBaseDialog.h"

class CMergeFilesListCtrl;
class QPushButton;

// "Merge PDF": the checked files of the list, each with its page range, in list order,
// into one file.
class CPdfToolsMerge : public CPdfToolsBaseDialog {
public:
    explicit CPdfToolsMerge(QWidget* parent = nullptr);
    PdfToolsRequest GetRequest() const override;
    CMergeFilesListCtrl* GetList() const { return m_list; }

    void OnAddFiles();
    void OnRemoveFiles();
    void OnMoveUp();
    void OnMoveDown();

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void Update();
    void MoveRow(int from, int to);

    CMergeFilesListCtrl* m_list;
    QPushButton* m_remove;
    QPushButton* m_up;
    QPushButton* m_down;
    bool m_suspended = false;
    std::vector<std::u16string> m_paths;
    std::vector<std::u16string> m_ranges;
};
