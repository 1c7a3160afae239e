/*
 * Asks for author, title and crop rectangle before an e-book export and hands the answers to the
 * converter. Values travel in two hops: ExchangeSettings moves them between the conversion's block
 * and the members, DoDataExchange between the members and the controls. The handler set by
 * InstallBookDetailsDialog fixes the order: load the block, set the input path, run exec, then
 * save the block and read the crop. exec fills the controls before the window shows and accept
 * reads them back before it closes, so a cancelled dialog changes nothing in the block.
 */
#include "ui/CBookDetailsDlg.h"

#include "engine/DatalogicsPdfConverter.h"
#include "foundation/PathBuffer.h"
#include "ui/DatalogicsPreviewCtrlWrapper.h"
#include "ui/DialogItems.h"
#include "ui/PreviewPane.h"
#include "ui/UiThread.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The crop button's icon: two crossing corner brackets.
QIcon CropIcon()
{
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined pixels, so it is cleared before drawing; the parts not drawn on
    // stay see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x2f, 0x4f, 0x7a), 3, Qt::SolidLine, Qt::SquareCap));
    // The two brackets cross at (9, 9) and (23, 23), which leaves a square of 14 units between
    // them as the cropped area.
    painter.drawPolyline(QPolygonF({QPointF(9, 3), QPointF(9, 23), QPointF(29, 23)}));
    painter.drawPolyline(QPolygonF({QPointF(3, 9), QPointF(23, 9), QPointF(23, 29)}));
    return QIcon(pixmap);
}

// "Use filename as title": a page with a text line.
QIcon TitleIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(QColor(0x2f, 0x4f, 0x7a), 2));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(7, 3, 18, 26));
    painter.drawLine(QPointF(11, 10), QPointF(21, 10));
    painter.drawLine(QPointF(11, 16), QPointF(21, 16));
    return QIcon(pixmap);
}

} // namespace

// The child widgets get this dialog as parent and are destroyed with it, so the raw member
// pointers need no delete. The numbers given to SetItemId identify the controls; 1 and 2 are OK
// and Cancel.
CBookDetailsDlg::CBookDetailsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("bookDetails1006"));
    setWindowTitle(QStringLiteral("Enter Book Details"));
    auto* columns = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    auto* form = new QFormLayout;
    m_fileName = SetItemId(new QLineEdit(this), 136);
    // Display only: OnInitDialog fills it and DoDataExchange does not read it back.
    m_fileName->setReadOnly(true);
    form->addRow(QStringLiteral("File name:"), m_fileName);
    m_authorEdit = SetItemId(new QLineEdit(this), 104);
    form->addRow(QStringLiteral("Author:"), m_authorEdit);
    auto* titleRow = new QHBoxLayout;
    m_titleEdit = SetItemId(new QLineEdit(this), 129);
    auto* fromName = SetItemId(new QToolButton(this), 3003);
    fromName->setIcon(TitleIcon());
    fromName->setAutoRaise(true);
    fromName->setToolTip(QStringLiteral("Use filename as title"));
    titleRow->addWidget(m_titleEdit);
    titleRow->addWidget(fromName);
    form->addRow(QStringLiteral("Title:"), titleRow);
    for (QLineEdit* edit : {m_fileName, m_authorEdit, m_titleEdit})
        edit->setMinimumWidth(240);
    left->addLayout(form);
    auto* hint = new QLabel(QStringLiteral("To convert only a part of every page, press Crop\n"
                                           "and draw a rectangle on the page."), this);
    left->addWidget(hint);
    m_crop = SetItemId(new QToolButton(this), 3010);
    m_crop->setCheckable(true);
    m_crop->setText(QStringLiteral("Crop"));
    m_crop->setIcon(CropIcon());
    m_crop->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    left->addWidget(m_crop);
    left->addStretch(1);
    m_showBox = MakeCheck(this, 162, QStringLiteral("Show this window before conversion"));
    left->addWidget(m_showBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    SetItemId(buttons->button(QDialogButtonBox::Ok), 1);
    SetItemId(buttons->button(QDialogButtonBox::Cancel), 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &CBookDetailsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CBookDetailsDlg::reject);
    left->addWidget(buttons);
    columns->addLayout(left);

    m_pane = new PreviewPane(false, this);
    m_pane->setMinimumSize(300, 380);
    // The stretch factor of 1 gives the preview the extra width when the dialog grows.
    columns->addWidget(m_pane, 1);

    connect(fromName, &QToolButton::clicked, this, [this]() { UseFileNameAsTitle(); });
    // Follows toggled, not clicked, so the selection mode matches the button's checked state even
    // when code changes it.
    connect(m_crop, &QToolButton::toggled, this,
            [this](bool on) { m_pane->GetPreview()->SetSelectionMode(on); });
}

// The show flag is reached through a pointer that may be empty; m_show then keeps its value, 0 in
// a new dialog, and nothing is stored.
void CBookDetailsDlg::ExchangeSettings(EbookOptions& block, bool save)
{
    if (block.showBookDetails) {
        if (save)
            block.showBookDetails->store(m_show);
        else
            m_show = block.showBookDetails->load();
    }
    ExchangeStringW(m_author, block.author, save);
    ExchangeStringW(m_title, block.title, save);
}

// The corners come straight from the preview's selection; use them only when the result is true.
bool CBookDetailsDlg::GetCropRect(pdfl::ASFixedPoint& topLeft, pdfl::ASFixedPoint& bottomRight) const
{
    return m_pane->GetPreview()->GetSelection(topLeft, bottomRight);
}

// With save false the members overwrite the controls, with save true the controls overwrite the
// members.
void CBookDetailsDlg::DoDataExchange(bool save)
{
    ExchangeCheck(m_showBox, m_show, save);
    if (save) {
        m_author = m_authorEdit->text().toStdU16String();
        m_title = m_titleEdit->text().toStdU16String();
    } else {
        m_authorEdit->setText(ToQString(m_author));
        m_titleEdit->setText(ToQString(m_title));
    }
}

// Needs SetInputPath and ExchangeSettings(block, false) to have run: it shows the members as they
// are and opens m_inputPath in the preview. The labels are updated after the load, since they
// describe the loaded document.
bool CBookDetailsDlg::OnInitDialog()
{
    DoDataExchange(false);
    m_pane->GetPreview()->LoadDocument(m_inputPath);
    m_pane->UpdateLabels();
    m_fileName->setText(ToQString(PathBuffer(m_inputPath).FindFileName()));
    return true;
}

// For an input named "Report.pdf" the title becomes "Report". It reaches the block only if the
// dialog is accepted afterwards.
void CBookDetailsDlg::UseFileNameAsTitle()
{
    PathBuffer name(PathBuffer(m_inputPath).FindFileName());
    name.RemoveExtension();
    m_title = name.ToWString();
    // The controls are rewritten from the dialog's values: edits since opening revert.
    DoDataExchange(false);
}

int CBookDetailsDlg::exec()
{
    OnInitDialog();
    return QDialog::exec();
}

// The controls are read before the base class ends exec, because the handler saves the members as
// soon as exec returns.
void CBookDetailsDlg::accept()
{
    DoDataExchange(true);
    QDialog::accept();
}

void InstallBookDetailsDialog(QObject* uiContext)
{
    // The inner lambda captures the arguments by reference, which holds because the calling worker
    // waits until the window's thread has answered. uiContext must live as long as the handler is
    // installed.
    DatalogicsPdfConverter::SetBookDetailsHandler(
        [uiContext](EbookOptions& block, const std::u16string& inputPath, DatalogicsPdfConverter::BookDetails& details) {
            return SendToUiThread(uiContext, [&]() {
                CBookDetailsDlg dialog;
                dialog.ExchangeSettings(block, false);
                dialog.SetInputPath(inputPath);
                // Cancel leaves before anything is written, so block and details stay as the
                // converter passed them.
                if (dialog.exec() != QDialog::Accepted)
                    return false;
                dialog.ExchangeSettings(block, true);
                pdfl::ASFixedPoint topLeft;
                pdfl::ASFixedPoint bottomRight;
                // hasCrop is written in both cases, the four edges only when it is true; a reader
                // has to test it first.
                details.hasCrop = dialog.GetCropRect(topLeft, bottomRight);
                if (details.hasCrop) {
                    details.cropLeft = topLeft.h;
                    details.cropTop = topLeft.v;
                    details.cropRight = bottomRight.h;
                    details.cropBottom = bottomRight.v;
                }
                return true;
            });
        });
}

// Must run before the uiContext given at installation is destroyed, as the handler keeps that
// pointer.
void RemoveBookDetailsDialog()
{
    DatalogicsPdfConverter::SetBookDetailsHandler(nullptr);
}
