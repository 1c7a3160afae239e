/*
 * Collects a source document, one of four ways to split it and a destination folder, and later
 * takes the task's result list apart into file names. Update follows the source path and the
 * choices: a newly loaded document resets the range and the pages per file, and only the fields of
 * the chosen mode are enabled. OnOK checks the input for that mode against the previewed document.
 * Since a split can produce several files, the dialog asks for no output name and passes on a
 * folder instead.
 */
#include "ui/CPdfToolsSplit.h"

#include "engine/PageRangeList.h"
#include "foundation/PathBuffer.h"
#include "foundation/ResourceStrings.h"
#include "ui/CSpinButton.h"
#include "ui/DatalogicsPreviewCtrlWrapper.h"
#include "ui/FileChoosers.h"
#include "ui/PageNumberEdit.h"
#include "ui/PreviewPane.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>

CPdfToolsSplit::CPdfToolsSplit(QWidget* parent)
    : CPdfToolsBaseDialog({86, "Split PDF", "Split PDF", "Split a PDF document into page ranges, single pages, etc.",
                           "Split", 91},
                          1, parent)
{
    m_source = AddPathRow(QStringLiteral("PDF file:"), 210, 209);
    QGroupBox* how = MakeGroup(this, QStringLiteral("Split"));
    // The buttons get their mode numbers from the order in which they are added: 0 page ranges, 1
    // files of a fixed size, 2 odd pages, 3 even pages. The same number goes into the request as
    // splitMode.
    how->layout()->addWidget(MakeRadio(this, 108, QStringLiteral("Split into page range (e.g. 1-3, 5-12)"), m_mode));
    m_range = SetItemId(new QLineEdit(this), 288);
    auto* rangeRow = new QHBoxLayout;
    rangeRow->addSpacing(20);
    rangeRow->addWidget(m_range);
    static_cast<QVBoxLayout*>(how->layout())->addLayout(rangeRow);
    auto* everyRow = new QHBoxLayout;
    everyRow->addWidget(MakeRadio(this, 114, QStringLiteral("Split into files of "), m_mode));
    m_perFile = MakePageNumberEdit(this, 290);
    m_perFileSpin = SetItemId(new CSpinButton(m_perFile, this), 293);
    everyRow->addWidget(m_perFile);
    everyRow->addWidget(m_perFileSpin);
    everyRow->addWidget(new QLabel(QStringLiteral("pages"), this));
    everyRow->addStretch(1);
    static_cast<QVBoxLayout*>(how->layout())->addLayout(everyRow);
    how->layout()->addWidget(MakeRadio(this, 122, QStringLiteral("Split odd pages"), m_mode));
    how->layout()->addWidget(MakeRadio(this, 126, QStringLiteral("Split even pages"), m_mode));
    Body()->addWidget(how);

    QGroupBox* where = MakeGroup(this, QStringLiteral("Destination folder"));
    m_sameFolder = MakeCheck(this, 266, QStringLiteral("Same as source folder"));
    where->layout()->addWidget(m_sameFolder);
    auto* folderRow = new QHBoxLayout;
    m_destination = SetItemId(new QLineEdit(this), 211);
    auto* browse = SetItemId(new QPushButton(QStringLiteral("Browse..."), this), 212);
    folderRow->addWidget(m_destination, 1);
    folderRow->addWidget(browse);
    static_cast<QVBoxLayout*>(where->layout())->addLayout(folderRow);
    Body()->addWidget(where);
    Body()->addStretch(1);

    m_mode.SetIndex(0);
    m_sameFolder->setChecked(true);
    m_perFile->setText(QStringLiteral("1"));
    // Gives the folder field a usable start value for when the user clears "Same as source
    // folder"; until then the field is disabled.
    m_destination->setText(ToQString(PathBuffer().SetMyDocuments().ToWString()));
    connect(FindItem<QPushButton>(this, 209), &QPushButton::clicked, this, [this]() { BrowseSource(m_source); });
    connect(browse, &QPushButton::clicked, this, [this]() {
        // The folder string serves as both input and result: it starts as the current text and is
        // written back only if the user confirms a choice.
        std::u16string folder = m_destination->text().toStdU16String();
        if (BrowseForFolder(folder, LoadResString(49), this))
            m_destination->setText(ToQString(folder));
    });
    connect(m_source, &QLineEdit::textChanged, this, [this]() { Update(); });
    connect(m_sameFolder, &QCheckBox::clicked, this, [this]() { Update(); });
    for (QRadioButton* button : m_mode.Buttons())
        connect(button, &QRadioButton::clicked, this, [this]() { Update(); });
}

void CPdfToolsSplit::SetDestinationFolder(const std::u16string& folder)
{
    m_destination->setText(ToQString(folder));
}

void CPdfToolsSplit::OnInitDialog()
{
    Update();
}

void CPdfToolsSplit::Update()
{
    if (LoadIntoPreview(GetPane(0), m_source, m_sourceIsPdf)) {
        // A source that is not a PDF counts as 0 pages, which leaves the pages-per-file field
        // blank. The spin button still gets the range 1 to 1, so its limits stay in order. Texts
        // are set only after LoadIntoPreview returns true, so a click on a radio button does not
        // by itself overwrite what the user typed.
        const int count = m_sourceIsPdf ? std::max(0, GetPane(0)->GetPreview()->GetPageCount()) : 0;
        m_range->setText(WholeRange(count));
        m_perFileSpin->SetRange(1, std::max(1, count));
        m_perFile->setText(count > 0 ? QStringLiteral("1") : QString());
    }
    const int mode = m_mode.GetIndex();
    m_range->setEnabled(m_sourceIsPdf && mode == 0);
    m_perFile->setEnabled(m_sourceIsPdf && mode == 1);
    m_perFileSpin->setEnabled(m_sourceIsPdf && mode == 1);
    // The folder field and its Browse button matter only if the pieces do not go beside the
    // source.
    const bool own = !m_sameFolder->isChecked();
    m_destination->setEnabled(own);
    FindItem<QPushButton>(this, 212)->setEnabled(own);
}

bool CPdfToolsSplit::OnOK()
{
    if (!PathExists(m_source)) {
        FailCheck(this, u"You must select a valid PDF file.", m_source);
        return false;
    }
    if (!CheckSourceOpened(m_source, m_sourceIsPdf))
        return false;
    // Passing an error code makes is_directory return false for a path it cannot examine, where
    // the other overload would throw out of the dialog.
    std::error_code folderError;
    if (!m_sameFolder->isChecked() &&
        (m_destination->text().isEmpty() ||
         !std::filesystem::is_directory(std::filesystem::path(m_destination->text().toStdString()), folderError))) {
        FailCheck(this, u"Destination folder must be a valid directory.", m_destination);
        return false;
    }
    if (m_mode.GetIndex() == 1) {
        const unsigned perFile = ReadPageNumber(m_perFile);
        // The count is kept from going negative before the cast, because it would turn into a huge
        // unsigned limit. For a document of 10 pages, 1 to 10 pages per file are accepted; 0 and
        // 11 are refused.
        const unsigned count = static_cast<unsigned>(std::max(0, GetPane(0)->GetPreview()->GetPageCount()));
        if (perFile == 0 || perFile > count) {
            FailCheck(this, u"Pages per file must be in range.");
            return false;
        }
    }
    if (m_mode.GetIndex() == 0) {
        // A range text that does not parse would split nothing: refused here.
        PageRangeList list;
        if (!list.Parse(m_range->text().toStdU16String())) {
            FailCheck(this, LoadResString(65), m_range);
            return false;
        }
    }
    return true;
}

PdfToolsRequest CPdfToolsSplit::GetRequest() const
{
    PdfToolsRequest request;
    request.tool = PdfTool::Split;
    request.sourcePath = m_source->text().toStdU16String();
    // The fields of all modes are filled in, so splitMode tells which of pagesText and
    // pagesPerFile applies. A group without a selection, with a negative index, becomes mode 0.
    request.splitMode = std::max(0, m_mode.GetIndex());
    request.pagesText = m_range->text().toStdU16String();
    request.pagesPerFile = static_cast<int>(ReadPageNumber(m_perFile));
    request.sameAsSourceFolder = m_sameFolder->isChecked();
    request.destinationFolder = m_destination->text().toStdU16String();
    return request;
}

std::vector<std::u16string> CPdfToolsSplit::GetOutputFiles(const PdfToolsTask& task) const
{
    // Every piece followed by "|" is one file; text after the last "|" is not one.
    std::vector<std::u16string> files;
    const std::u16string& list = task.GetResultList();
    size_t start = 0;
    // For "a.pdf|b.pdf|" the first bar is at 5 and yields "a.pdf", start moves to 6, the next bar
    // at 11 yields "b.pdf", and the search from 12 finds nothing more. An empty list gives no
    // files, and two bars in a row give an empty name.
    for (size_t bar = list.find(u'|'); bar != std::u16string::npos; bar = list.find(u'|', start)) {
        files.push_back(list.substr(start, bar - start));
        start = bar + 1;
    }
    return files;
}
