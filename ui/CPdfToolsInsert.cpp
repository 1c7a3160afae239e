/*
 * Lets the user pick two PDF documents, a page choice and an insert position, and turns them into
 * a request for the insert tool. Each path change runs Update, which hands the paths to the two
 * preview panes, refreshes the page fields from the page counts found there and enables the fields
 * that the current radio choices use. OnOK checks the input against those same page counts, so it
 * relies on the panes showing the documents named in the path fields. GetRequest then reads the
 * controls directly, which means they must still hold what OnOK accepted.
 */
#include "ui/CPdfToolsInsert.h"

#include "foundation/ResourceStrings.h"
#include "ui/CSpinButton.h"
#include "ui/DatalogicsPreviewCtrlWrapper.h"
#include "ui/PageNumberEdit.h"
#include "ui/PreviewPane.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>


CPdfToolsInsert::CPdfToolsInsert(QWidget* parent)
    : CPdfToolsBaseDialog({84, "Insert PDF", "Insert Pages", "Insert selected pages from one PDF document into another.",
                           "Insert", 93},
                          2, parent)
{
    m_from = AddPathRow(QStringLiteral("Insert pages from:"), 210, 209);
    m_into = AddPathRow(QStringLiteral("Insert pages into:"), 211, 212);

    QGroupBox* pages = MakeGroup(this, QStringLiteral("Pages"));
    // The order of the MakeRadio calls gives each choice its index in the group: here 0 is all
    // pages and 1 is the page range. Update, OnOK and GetRequest compare against these numbers, so
    // a button added in between would change their meaning.
    pages->layout()->addWidget(MakeRadio(this, 112, QStringLiteral("Insert all pages"), m_pages));
    auto* range = new QHBoxLayout;
    range->addWidget(MakeRadio(this, 121, QStringLiteral("Insert from page"), m_pages));
    m_firstPage = MakePageNumberEdit(this, 291);
    m_firstSpin = SetItemId(new CSpinButton(m_firstPage, this), 139);
    m_lastPage = MakePageNumberEdit(this, 292);
    m_lastSpin = SetItemId(new CSpinButton(m_lastPage, this), 143);
    range->addWidget(m_firstPage);
    range->addWidget(m_firstSpin);
    range->addWidget(new QLabel(QStringLiteral("to"), this));
    range->addWidget(m_lastPage);
    range->addWidget(m_lastSpin);
    range->addStretch(1);
    static_cast<QVBoxLayout*>(pages->layout())->addLayout(range);
    Body()->addWidget(pages);

    QGroupBox* position = MakeGroup(this, QStringLiteral("Position"));
    position->layout()->addWidget(MakeRadio(this, 125, QStringLiteral("Insert at the beginning"), m_position));
    position->layout()->addWidget(MakeRadio(this, 134, QStringLiteral("Insert at the end "), m_position));
    auto* after = new QHBoxLayout;
    // Third button of the position group, hence index 2, the value that Update and OnOK test
    // before they use the page number beside it.
    after->addWidget(MakeRadio(this, 213, QStringLiteral("Insert after page "), m_position));
    m_afterPage = MakePageNumberEdit(this, 137);
    m_afterSpin = SetItemId(new CSpinButton(m_afterPage, this), 148);
    after->addWidget(m_afterPage);
    after->addWidget(m_afterSpin);
    after->addStretch(1);
    static_cast<QVBoxLayout*>(position->layout())->addLayout(after);
    Body()->addWidget(position);
    Body()->addStretch(1);

    m_pages.SetIndex(0);
    m_position.SetIndex(0);
    m_afterPage->setText(QStringLiteral("1"));
    connect(FindItem<QPushButton>(this, 209), &QPushButton::clicked, this, [this]() { BrowseSource(m_from); });
    connect(FindItem<QPushButton>(this, 212), &QPushButton::clicked, this, [this]() { BrowseSource(m_into); });
    for (QLineEdit* edit : {m_from, m_into})
        connect(edit, &QLineEdit::textChanged, this, [this]() { Update(); });
    // The first Update, called from OnInitDialog, sets these page texts itself while m_initialised
    // is still false, so it does not start a nested Update through this handler. Typing in the
    // fields later does run Update.
    for (QLineEdit* edit : {m_firstPage, m_lastPage})
        connect(edit, &QLineEdit::textChanged, this, [this]() {
            if (m_initialised)
                Update();
        });
    for (const RadioGroup* group : {&m_pages, &m_position})
        for (QRadioButton* button : group->Buttons())
            connect(button, &QRadioButton::clicked, this, [this]() { Update(); });
}

void CPdfToolsInsert::OnInitDialog()
{
    Update();
    m_initialised = true;
}

void CPdfToolsInsert::Update()
{
    // The page fields are reset only when LoadIntoPreview returns true and the document is a PDF.
    // Update also runs on radio clicks and page edits, and a reset outside this condition would
    // overwrite the numbers the user has typed.
    if (LoadIntoPreview(GetPane(0), m_from, m_fromIsPdf) && m_fromIsPdf) {
        const int count = std::max(0, GetPane(0)->GetPreview()->GetPageCount());
        m_firstPage->setText(QStringLiteral("1"));
        m_lastPage->setText(QString::number(count));
        // An empty or unreadable document gives count 0; the upper limit stays at 1 so that the
        // range never runs backwards.
        m_firstSpin->SetRange(1, std::max(1, count));
        m_lastSpin->SetRange(1, std::max(1, count));
    }
    if (LoadIntoPreview(GetPane(1), m_into, m_intoIsPdf) && m_intoIsPdf) {
        m_afterPage->setText(QStringLiteral("1"));
        m_afterSpin->SetRange(1, std::max(1, GetPane(1)->GetPreview()->GetPageCount()));
    }
    const bool range = m_fromIsPdf && m_pages.GetIndex() == 1;
    for (QWidget* item : std::initializer_list<QWidget*> {m_firstPage, m_firstSpin, m_lastPage, m_lastSpin})
        item->setEnabled(range);
    const bool afterPage = m_intoIsPdf && m_position.GetIndex() == 2;
    m_afterPage->setEnabled(afterPage);
    m_afterSpin->setEnabled(afterPage);
}

bool CPdfToolsInsert::OnOK()
{
    // Checks run from the top of the dialog down, and each failure names the field concerned. Both
    // documents must have passed before the page numbers are compared, because those comparisons
    // use the page counts of the previews.
    if (!PathExists(m_from)) {
        FailCheck(this, u"Please select a PDF file.", m_from);
        return false;
    }
    if (!CheckSourceOpened(m_from, m_fromIsPdf))
        return false;
    if (!PathExists(m_into)) {
        FailCheck(this, u"Please select a PDF file.", m_into);
        return false;
    }
    if (!CheckSourceOpened(m_into, m_intoIsPdf))
        return false;
    if (m_pages.GetIndex() == 1) {
        const unsigned first = ReadPageNumber(m_firstPage);
        const unsigned last = ReadPageNumber(m_lastPage);
        // A negative page count is raised to 0 before the cast; as an unsigned value it would
        // become huge and let any page number through. With 10 pages, 3 to 10 passes, while 3 to
        // 12, 5 to 4 and a first page of 0 are refused.
        const unsigned count = static_cast<unsigned>(std::max(0, GetPane(0)->GetPreview()->GetPageCount()));
        if (first == 0 || last < first || last > count) {
            FailCheck(this, LoadResString(65), m_firstPage);
            return false;
        }
    }
    if (m_position.GetIndex() == 2) {
        const unsigned afterPage = ReadPageNumber(m_afterPage);
        const unsigned count = static_cast<unsigned>(std::max(0, GetPane(1)->GetPreview()->GetPageCount()));
        if (afterPage == 0 || afterPage > count) {
            FailCheck(this, LoadResString(65), m_afterPage);
            return false;
        }
    }
    return AskOutputName({}, {m_from->text().toStdU16String(), m_into->text().toStdU16String()});
}

// The document that receives the pages is the request's sourcePath, and the one they come from is
// insertFromPath. The page numbers are filled in whatever the radio buttons say, so a reader of
// the request has to look at insertPagesChoice and insertPosition first. A group without a
// selection, with a negative index, counts as its first choice.
PdfToolsRequest CPdfToolsInsert::GetRequest() const
{
    PdfToolsRequest request;
    request.tool = PdfTool::Insert;
    request.sourcePath = m_into->text().toStdU16String();
    request.insertFromPath = m_from->text().toStdU16String();
    request.insertPagesChoice = m_pages.GetIndex() == 1 ? 1 : 0;
    request.from = static_cast<int>(ReadPageNumber(m_firstPage));
    request.to = static_cast<int>(ReadPageNumber(m_lastPage));
    request.insertPosition = std::max(0, m_position.GetIndex());
    request.afterPage = static_cast<int>(ReadPageNumber(m_afterPage));
    request.outputPath = m_outputPath;
    return request;
}
