/*
 * Asks for a PDF and the pages to copy out of it, given either as a from-to pair or as a range
 * text. m_mode chooses between the two: Update enables only the fields of the chosen mode, OnOK
 * checks only those, and GetRequest passes the mode on with both sets of values. Update runs on
 * start, on each change of the source text and on each click of a mode button, and it keeps
 * m_sourceIsPdf in step with the preview that OnOK takes the page count from.
 */
#include "ui/CPdfToolsExtract.h"

#include "engine/PageRangeList.h"
#include "foundation/ResourceStrings.h"
#include "ui/CSpinButton.h"
#include "ui/DatalogicsPreviewCtrlWrapper.h"
#include "ui/PageNumberEdit.h"
#include "ui/PreviewPane.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>


CPdfToolsExtract::CPdfToolsExtract(QWidget* parent)
    : CPdfToolsBaseDialog({82, "Extract PDF", "Extract PDF", "Extract pages from a PDF document into another PDF.",
                           "Extract", 92},
                          1, parent)
{
    m_source = AddPathRow(QStringLiteral("PDF file:"), 210, 209);
    Body()->addSpacing(8);
    auto* grid = new QGridLayout;
    grid->addWidget(MakeRadio(this, 121, QStringLiteral("Extract from page"), m_mode), 0, 0);
    m_from = MakePageNumberEdit(this, 129);
    m_fromSpin = SetItemId(new CSpinButton(m_from, this), 139);
    m_to = MakePageNumberEdit(this, 131);
    m_toSpin = SetItemId(new CSpinButton(m_to, this), 143);
    auto* pair = new QHBoxLayout;
    pair->addWidget(m_from);
    pair->addWidget(m_fromSpin);
    pair->addWidget(new QLabel(QStringLiteral("to"), this));
    pair->addWidget(m_to);
    pair->addWidget(m_toSpin);
    pair->addStretch(1);
    grid->addLayout(pair, 0, 1);
    grid->addWidget(MakeRadio(this, 113, QStringLiteral("Extract a range (e.g. 1,3,5-10)"), m_mode), 1, 0);
    m_range = SetItemId(new QLineEdit(this), 288);
    grid->addWidget(m_range, 1, 1);
    Body()->addLayout(grid);
    Body()->addStretch(1);
    m_mode.SetIndex(0);
    connect(FindItem<QPushButton>(this, 209), &QPushButton::clicked, this, [this]() { BrowseSource(m_source); });
    connect(m_source, &QLineEdit::textChanged, this, [this]() { Update(); });
    for (QRadioButton* button : m_mode.Buttons())
        connect(button, &QRadioButton::clicked, this, [this]() { Update(); });
}

void CPdfToolsExtract::OnInitDialog()
{
    // Also brings the fields in line with a mode set through SetMode before the dialog is run.
    Update();
}

void CPdfToolsExtract::Update()
{
    DatalogicsPreviewCtrlWrapper* preview = GetPane(0)->GetPreview();
    // Page fields are refilled only when another document was loaded. A click on a mode button
    // also comes through here and must not wipe what the user typed.
    if (LoadIntoPreview(GetPane(0), m_source, m_sourceIsPdf)) {
        // The default document stands for no file: its pages are no range.
        const int count = m_sourceIsPdf ? std::max(0, preview->GetPageCount()) : 0;
        m_from->setText(count > 0 ? QStringLiteral("1") : QString());
        m_to->setText(count > 0 ? QString::number(count) : QString());
        // With no pages the spin range becomes 1 to 1, since an upper end of 0 would lie below the
        // lower one.
        m_fromSpin->SetRange(1, std::max(1, count));
        m_toSpin->SetRange(1, std::max(1, count));
        m_range->setText(WholeRange(count));
    }
    const bool shown = m_sourceIsPdf && preview->IsShowing(m_source->text().toStdU16String());
    const int mode = m_mode.GetIndex();
    for (QWidget* item : std::initializer_list<QWidget*> {m_from, m_fromSpin, m_to, m_toSpin})
        item->setEnabled(shown && mode == 0);
    m_range->setEnabled(shown && mode == 1);
}

bool CPdfToolsExtract::OnOK()
{
    const std::u16string source = m_source->text().toStdU16String();
    if (!PathExists(m_source)) {
        FailCheck(this, u"Please select a PDF file.", m_source);
        return false;
    }
    if (!CheckSourceOpened(m_source, m_sourceIsPdf))
        return false;
    const unsigned count = static_cast<unsigned>(std::max(0, GetPane(0)->GetPreview()->GetPageCount()));
    PageRangeList list;
    std::u16string pages;
    if (m_mode.GetIndex() == 0) {
        const unsigned from = ReadPageNumber(m_from);
        const unsigned to = ReadPageNumber(m_to);
        // An unreadable number arrives as 0, so a bad `from` fails the first test and a bad `to`
        // fails the second. With 10 pages, 3 to 12 fails the third, and 5 to 5 passes as a single
        // page.
        if (from == 0 || to < from || to > count) {
            FailCheck(this, LoadResString(65), m_from);
            return false;
        }
        if (from == 1 && to == count) {
            FailCheck(this, u"There is no point in extracting all the pages from the file.\nIt would be the same as copying the file.",
                      m_from);
            return false;
        }
        // Becomes part of the suggested file name: 4 to 4 gives "4", 2 to 5 gives "2-5".
        pages = from == to ? FormatString(u"%1!d!", from) : FormatString(u"%1!d!-%2!d!", from, to);
    } else if (!list.Parse(m_range->text().toStdU16String())) {
        FailCheck(this, LoadResString(65), m_range);
        return false;
    } else {
        // The name is built from the parsed list written out again, not from the text as typed.
        pages = list.Format();
    }
    std::u16string stem = source;
    // Cuts the extension only if the last dot belongs to the file name; a dot followed by a slash
    // is part of a folder name. "/docs/report.pdf" with pages 2 to 5 suggests "/docs/report
    // 2-5.pdf".
    if (const auto dot = stem.rfind(u'.'); dot != std::u16string::npos && stem.find(u'/', dot) == std::u16string::npos)
        stem.resize(dot);
    return AskOutputName(stem + u" " + pages + u".pdf", {source});
}

PdfToolsRequest CPdfToolsExtract::GetRequest() const
{
    PdfToolsRequest request;
    request.tool = PdfTool::Extract;
    request.sourcePath = m_source->text().toStdU16String();
    // Tells the job which values count. The fields of the other mode are sent too, unchecked, and
    // an unreadable number among them is 0.
    request.extractMode = m_mode.GetIndex() == 0 ? 0 : 1;
    request.from = static_cast<int>(ReadPageNumber(m_from));
    request.to = static_cast<int>(ReadPageNumber(m_to));
    request.pagesText = m_range->text().toStdU16String();
    request.outputPath = m_outputPath;
    return request;
}
