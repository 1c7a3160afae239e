/*
 * Keeps an ordered list of files with a page range for each, previews the current row and hands
 * the checked rows to the merge tool. Adding, removing and moving rows all change the list widget
 * itself, which is the only store until OnOK copies the checked rows into m_paths and m_ranges.
 * GetRequest reads those copies and not the list, so it has to follow a successful OnOK. While a
 * method changes several rows, m_suspended holds back the Update calls that the list's signals
 * would start, and the method runs one Update at the end.
 */
#include "ui/CPdfToolsMerge.h"

#include "engine/PDFDocument.h"
#include "engine/PasswordCallbackClass.h"
#include "foundation/PathBuffer.h"
#include "foundation/ResourceStrings.h"
#include "ui/CMergeFilesListCtrl.h"
#include "ui/DatalogicsPreviewCtrlWrapper.h"
#include "ui/DialogItems.h"
#include "ui/FileChoosers.h"
#include "ui/PreviewPane.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

CPdfToolsMerge::CPdfToolsMerge(QWidget* parent)
    : CPdfToolsBaseDialog({79, "Merge PDF", "Merge PDF",
                           "Merge several PDF documents or parts of them into one PDF document.", "Merge", 94},
                          1, parent)
{
    m_list = SetItemId(new CMergeFilesListCtrl(this), 268);
    Body()->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    auto* add = SetItemId(new QPushButton(QStringLiteral("Add Files..."), this), 280);
    m_remove = SetItemId(new QPushButton(QStringLiteral("Remove Files"), this), 273);
    m_up = SetItemId(new QPushButton(QStringLiteral("Move Up"), this), 276);
    m_down = SetItemId(new QPushButton(QStringLiteral("Move Down"), this), 279);
    for (QPushButton* button : {add, m_remove, m_up, m_down})
        row->addWidget(button);
    Body()->addLayout(row);
    connect(add, &QPushButton::clicked, this, [this]() { OnAddFiles(); });
    connect(m_remove, &QPushButton::clicked, this, [this]() { OnRemoveFiles(); });
    connect(m_up, &QPushButton::clicked, this, [this]() { OnMoveUp(); });
    connect(m_down, &QPushButton::clicked, this, [this]() { OnMoveDown(); });
    // A click on a row can raise both signals, since selection and current row are separate things
    // in a tree widget: the buttons depend on the first, the preview on the second. Update copes
    // with running twice because it loads a document only if it is not already showing.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this]() { Update(); });
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this]() { Update(); });
}

void CPdfToolsMerge::OnInitDialog()
{
    Update();
}

void CPdfToolsMerge::Update()
{
    if (m_suspended)
        return;
    const auto selected = m_list->selectedItems();
    const int count = m_list->topLevelItemCount();
    const bool any = !selected.isEmpty();
    m_remove->setEnabled(any);
    // Moving up is offered only while the top row is unselected, and moving down only while the
    // bottom row is unselected, as a block at the edge has nowhere to go. The count is tested
    // first because an empty list has no row 0 to ask.
    m_up->setEnabled(any && count > 0 && !m_list->topLevelItem(0)->isSelected());
    m_down->setEnabled(any && count > 0 && !m_list->topLevelItem(count - 1)->isSelected());
    const int row = m_list->currentItem() ? m_list->indexOfTopLevelItem(m_list->currentItem()) : -1;
    std::u16string path;
    std::u16string range;
    // Without a current row the path stays empty, and the preview falls back to the default
    // document below.
    if (row >= 0)
        m_list->GetItem(row, path, range);
    DatalogicsPreviewCtrlWrapper* preview = GetPane(0)->GetPreview();
    if (IsPdfFile(path)) {
        if (!preview->IsShowing(path))
            preview->LoadDocument(path);
    } else if (!preview->IsShowingDefault()) {
        preview->LoadDocument(GetDefaultPreviewPath());
    }
    GetPane(0)->UpdateLabels();
}

void CPdfToolsMerge::OnAddFiles()
{
    OpenFilesDialog dialog;
    if (!dialog.Show(true, true, this, GetInputFolder(), nullptr))
        return;
    const std::vector<std::u16string> files = dialog.GetFiles();
    for (const std::u16string& file : files) {
        // Each file is opened briefly just to learn its page count, with a callback that can ask
        // for a password. A file that does not open is reported and skipped, and the remaining
        // files are still added.
        PDFDocument document;
        document.SetPasswordCallback(PreviewPasswordCallback, nullptr);
        if (!document.Open(file, this)) {
            FailCheck(this, u"Cannot open file because of password.");
            continue;
        }
        const int pages = document.GetPageCount();
        document.Close();
        m_suspended = true;
        // The new row goes to the end with a range covering the whole file, so 12 pages give
        // "1-12". The text is cut to 19 characters.
        m_list->AddFile(m_list->topLevelItemCount(), file, FormatString(u"1-%1!d!", pages).substr(0, 19));
        m_suspended = false;
    }
    m_list->ResizeColumns();
    // Stores the folder of the first chosen file through the pointer that was also given to the
    // file dialog, so the next dialog gets it. The pointer can be null, hence the test.
    if (!files.empty() && GetInputFolder())
        *GetInputFolder() = PathBuffer(files.front()).RemoveFileSpec().ToWString();
    Update();
}

void CPdfToolsMerge::OnRemoveFiles()
{
    m_suspended = true;
    // Going from the last row to the first keeps the indexes of the rows still to be visited valid
    // after a removal. takeTopLevelItem hands the item over to the caller, so it must be deleted
    // here.
    for (int row = m_list->topLevelItemCount() - 1; row >= 0; --row)
        if (m_list->topLevelItem(row)->isSelected())
            delete m_list->takeTopLevelItem(row);
    m_suspended = false;
    m_list->ResizeColumns();
    Update();
}

void CPdfToolsMerge::MoveRow(int from, int to)
{
    // The row comes back checked, as a re-added row does.
    std::u16string path;
    std::u16string range;
    // Path and range are copied out before the item is deleted. The index `to` counts rows after
    // the removal, which both move methods rely on.
    m_list->GetItem(from, path, range);
    delete m_list->takeTopLevelItem(from);
    m_list->AddFile(to, path, range);
}

void CPdfToolsMerge::OnMoveUp()
{
    const int count = m_list->topLevelItemCount();
    if (count == 0 || m_list->topLevelItem(0)->isSelected())
        return;
    m_suspended = true;
    // Each unselected row just above a selected block moves below that block.
    for (int row = 1; row < count; ++row) {
        // Only unselected rows are taken out and re-added, so the selected items stay in the list
        // untouched. With A, B, C, D and B and C selected, row is 1 and end is 2; MoveRow(0, 2)
        // removes A and inserts it at index 2, giving B, C, A, D. The scan then goes on after A's
        // new place.
        if (m_list->topLevelItem(row)->isSelected() && !m_list->topLevelItem(row - 1)->isSelected()) {
            int end = row;
            while (end + 1 < count && m_list->topLevelItem(end + 1)->isSelected())
                ++end;
            MoveRow(row - 1, end);
            row = end;
        }
    }
    m_suspended = false;
    Update();
}

void CPdfToolsMerge::OnMoveDown()
{
    const int count = m_list->topLevelItemCount();
    if (count == 0 || m_list->topLevelItem(count - 1)->isSelected())
        return;
    m_suspended = true;
    for (int row = count - 2; row >= 0; --row) {
        // Mirror image of OnMoveUp, scanning from the bottom. With A, B, C, D and B and C
        // selected, row is 2 and start is 1; MoveRow(3, 1) gives A, D, B, C.
        if (m_list->topLevelItem(row)->isSelected() && !m_list->topLevelItem(row + 1)->isSelected()) {
            int start = row;
            while (start - 1 >= 0 && m_list->topLevelItem(start - 1)->isSelected())
                --start;
            MoveRow(row + 1, start);
            row = start;
        }
    }
    m_suspended = false;
    Update();
}

bool CPdfToolsMerge::OnOK()
{
    if (m_list->topLevelItemCount() <= 1) {
        FailCheck(this, u"You have to select at least 2 files to merge.");
        return false;
    }
    // Cleared first, because OK can be pressed again after AskOutputName has returned false, and
    // the files would otherwise be listed twice. The two vectors grow together, so the same index
    // in both belongs to the same row.
    m_paths.clear();
    m_ranges.clear();
    for (int row = 0; row < m_list->topLevelItemCount(); ++row) {
        if (!m_list->IsChecked(row))
            continue;
        std::u16string path;
        std::u16string range;
        m_list->GetItem(row, path, range);
        m_paths.push_back(path);
        m_ranges.push_back(range);
    }
    return AskOutputName({}, m_paths);
}

PdfToolsRequest CPdfToolsMerge::GetRequest() const
{
    PdfToolsRequest request;
    request.tool = PdfTool::Merge;
    request.outputPath = m_outputPath;
    for (size_t i = 0; i < m_paths.size(); ++i)
        request.mergeInputs.push_back({m_paths[i], m_ranges[i], false});
    return request;
}
