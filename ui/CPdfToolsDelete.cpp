/*
 * Asks for a PDF and the pages to drop from it, and turns the answers into a request. Every change
 * of the source text runs Update, which loads the preview and keeps m_sourceIsPdf current. OnOK
 * relies on that flag and on the preview's page count, then asks for the output name. GetRequest
 * is meant for after a successful OnOK, when m_outputPath is set.
 */
#include "ui/CPdfToolsDelete.h"

#include "engine/PageRangeList.h"
#include "foundation/ResourceStrings.h"
#include "ui/DatalogicsPreviewCtrlWrapper.h"
#include "ui/DialogItems.h"
#include "ui/PreviewPane.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>


CPdfToolsDelete::CPdfToolsDelete(QWidget* parent)
    : CPdfToolsBaseDialog({83, "Remove Pages from PDF", "Remove Pages", "Remove selected pages from a PDF document.",
                           "Remove", 95},
                          1, parent)
{
    m_source = AddPathRow(QStringLiteral("PDF file:"), 210, 209);
    Body()->addSpacing(8);
    Body()->addWidget(new QLabel(QStringLiteral("Remove these pages (e.g. 1, 3, 5-10)"), this));
    m_pages = SetItemId(new QLineEdit(this), 288);
    Body()->addWidget(m_pages);
    Body()->addStretch(1);
    connect(FindItem<QPushButton>(this, 209), &QPushButton::clicked, this, [this]() { BrowseSource(m_source); });
    connect(m_source, &QLineEdit::textChanged, this, [this]() { Update(); });
}

void CPdfToolsDelete::OnInitDialog()
{
    Update();
}

void CPdfToolsDelete::Update()
{
    // A newly loaded file of 12 pages fills in "1-12". OnOK refuses that full range, so the user
    // has to narrow it first.
    if (LoadIntoPreview(GetPane(0), m_source, m_sourceIsPdf))
        m_pages->setText(WholeRange(m_sourceIsPdf ? GetPane(0)->GetPreview()->GetPageCount() : 0));
    m_pages->setEnabled(m_sourceIsPdf);
}

bool CPdfToolsDelete::OnOK()
{
    const std::u16string source = m_source->text().toStdU16String();
    if (!PathExists(m_source)) {
        FailCheck(this, u"Please select a PDF file.", m_source);
        return false;
    }
    if (!CheckSourceOpened(m_source, m_sourceIsPdf))
        return false;
    PageRangeList list;
    if (!list.Parse(m_pages->text().toStdU16String())) {
        FailCheck(this, LoadResString(65), m_pages);
        return false;
    }
    const int count = std::max(0, GetPane(0)->GetPreview()->GetPageCount());
    bool all = true;
    // Stops at the first page that is kept. With 3 pages, "1,3" leaves page 2 and passes, while
    // "1-3" covers them all and is refused. A count of 0 skips the loop and is refused as well.
    for (int page = 1; page <= count && all; ++page)
        all = list.Contains(page);
    if (all) {
        FailCheck(this, u"There is no point in removing all the pages from the PDF.\nIt would be the same as deleting the file.",
                  m_pages);
        return false;
    }
    // No name is suggested; the source is passed so that it cannot be chosen as the output.
    return AskOutputName({}, {source});
}

PdfToolsRequest CPdfToolsDelete::GetRequest() const
{
    PdfToolsRequest request;
    request.tool = PdfTool::RemovePages;
    request.sourcePath = m_source->text().toStdU16String();
    request.pagesText = m_pages->text().toStdU16String();
    request.outputPath = m_outputPath;
    return request;
}
