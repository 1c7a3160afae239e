/*
 * Supplies the frame and the shared checks that a PDF tool dialog builds on. The constructor lays
 * out the header band, an empty body column, up to two previews and the buttons; a derived
 * constructor then fills the body. Running the dialog goes through exec, which prepares the
 * contents and the size before the modal loop starts. LoadIntoPreview decides whether a source
 * counts as a PDF, and the derived OnOK combines that answer with PathExists, CheckSourceOpened
 * and AskOutputName. The last of these leaves the accepted name in m_outputPath, where the request
 * picks it up.
 */
#include "ui/CPdfToolsBaseDialog.h"

#include "foundation/PathBuffer.h"
#include "foundation/ResourceStrings.h"
#include "platform/ui/MessageBox.h"
#include "ui/DatalogicsPreviewCtrlWrapper.h"
#include "ui/DialogItems.h"
#include "ui/FileChoosers.h"
#include "ui/PreviewPane.h"
#include "ui/ScreenKeeper.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace {

// Goes through QString because toStdString gives UTF-8, which keeps non-ASCII names intact where
// the file system takes path bytes as they are.
std::filesystem::path PathOf(const std::u16string& path)
{
    return std::filesystem::path(QString::fromStdU16String(path).toStdString());
}

} // namespace

// Judges by name and file type only; the contents are not read, so LoadIntoPreview still has to
// try opening the file. The error_code overload makes an unreachable path answer false instead of
// throwing.
bool IsPdfFile(const std::u16string& path)
{
    std::error_code error;
    const std::filesystem::path file = PathOf(path);
    if (path.empty() || !std::filesystem::is_regular_file(file, error))
        return false;
    return QString::fromStdString(file.extension().string()).compare(QStringLiteral(".pdf"), Qt::CaseInsensitive) == 0;
}

QPixmap PdfToolIcon(int icon, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are on a 50 by 50 grid. A size of 100 scales them by 2, pen widths
    // included, so the drawing keeps its proportions.
    painter.scale(size / 50.0, size / 50.0);
    // A sheet with a folded corner, and the tool's mark over its lower right.
    QPainterPath sheet;
    sheet.moveTo(9, 3);
    sheet.lineTo(31, 3);
    sheet.lineTo(41, 13);
    sheet.lineTo(41, 47);
    sheet.lineTo(9, 47);
    sheet.closeSubpath();
    painter.setPen(QPen(QColor(0x5a, 0x6b, 0x80), 1.5));
    painter.setBrush(Qt::white);
    painter.drawPath(sheet);
    painter.setPen(QPen(QColor(0xc9, 0xd2, 0xdd), 2));
    // Text lines at y = 18, 24, 30 and 36; the tool's mark is painted later and so lies over them.
    for (int y = 18; y < 42; y += 6)
        painter.drawLine(QPointF(14, y), QPointF(36, y));
    const QColor mark(0xc0, 0x39, 0x2b);
    painter.setPen(QPen(mark, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (icon) {
    case 94: // merge: two arrows meeting
        painter.drawLine(QPointF(24, 30), QPointF(36, 38));
        painter.drawLine(QPointF(24, 46), QPointF(36, 38));
        painter.drawLine(QPointF(36, 38), QPointF(47, 38));
        break;
    case 91: // split: one arrow parting
        painter.drawLine(QPointF(24, 38), QPointF(34, 38));
        painter.drawLine(QPointF(34, 38), QPointF(46, 30));
        painter.drawLine(QPointF(34, 38), QPointF(46, 46));
        break;
    case 92: // extract: an arrow out
        painter.drawLine(QPointF(28, 38), QPointF(46, 38));
        painter.drawLine(QPointF(40, 32), QPointF(46, 38));
        painter.drawLine(QPointF(40, 44), QPointF(46, 38));
        break;
    case 93: // insert: a plus
        painter.drawLine(QPointF(37, 28), QPointF(37, 48));
        painter.drawLine(QPointF(27, 38), QPointF(47, 38));
        break;
    case 95: // remove: a cross
        painter.drawLine(QPointF(29, 30), QPointF(45, 46));
        painter.drawLine(QPointF(45, 30), QPointF(29, 46));
        break;
    default: { // the three security tools: a padlock
        painter.setPen(QPen(QColor(0x2f, 0x4f, 0x7a), 3));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. From 0
        // over 180 * 16 is therefore the upper half of the ellipse, the shackle of the padlock.
        painter.drawArc(QRectF(30, 22, 12, 14), 0, 180 * 16);
        painter.setPen(Qt::NoPen);
        // Icon 342 gets the red body; any other icon without a case of its own gets the amber one.
        painter.setBrush(icon == 342 ? mark : QColor(0xd4, 0xa0, 0x17));
        painter.drawRoundedRect(QRectF(27, 30, 18, 16), 2, 2);
        break;
    }
    }
    // The painter must let go of the pixmap before it is returned, since a paint device should not
    // be copied or handed on while it is being painted.
    painter.end();
    return pixmap;
}

CPdfToolsBaseDialog::CPdfToolsBaseDialog(const Header& header, int previews, QWidget* parent)
    : QDialog(parent), m_header(header)
{
    setObjectName(QStringLiteral("pdfTools%1").arg(header.templateId));
    setWindowTitle(QString::fromUtf8(header.caption));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 10);

    // The header band: white, with the bold title, the text and the tool's icon.
    auto* band = new QWidget(this);
    band->setObjectName(QStringLiteral("headerBand"));
    // A plain child widget does not paint its palette background unless this is set; without it
    // the band would show the dialog's colour.
    band->setAutoFillBackground(true);
    QPalette white = band->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    band->setPalette(white);
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(14, 8, 14, 8);
    auto* texts = new QVBoxLayout;
    auto* title = SetItemId(new QLabel(QString::fromUtf8(header.title), band), 301);
    QFont bold(QStringLiteral("Tahoma"));
    bold.setBold(true);
    bold.setPixelSize(16);
    title->setFont(bold);
    texts->addWidget(title);
    texts->addWidget(SetItemId(new QLabel(QString::fromUtf8(header.text), band), 300));
    bandLayout->addLayout(texts, 1);
    auto* icon = SetItemId(new QLabel(band), 302);
    icon->setPixmap(PdfToolIcon(header.icon, 50));
    icon->setFixedSize(50, 50);
    bandLayout->addWidget(icon);
    outer->addWidget(band);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(14, 6, 14, 0);
    m_body = new QVBoxLayout;
    middle->addLayout(m_body, 1);
    // With `previews` 0 both pane pointers stay null, with 1 only the second does. A derived
    // dialog may use GetPane only for the panes it asked for.
    if (previews >= 1) {
        m_first = new PreviewPane(false, this);
        middle->addWidget(m_first);
    }
    if (previews >= 2) {
        m_second = new PreviewPane(true, this);
        middle->addWidget(m_second);
    }
    outer->addLayout(middle, 1);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = SetItemId(buttons->addButton(QString::fromUtf8(header.okText), QDialogButtonBox::AcceptRole), 1);
    SetItemId(buttons->addButton(QDialogButtonBox::Cancel), 2);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPdfToolsBaseDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPdfToolsBaseDialog::reject);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(14, 0, 14, 0);
    buttonRow->addWidget(buttons);
    outer->addLayout(buttonRow);
}

// Does nothing if the screen room is unknown or the layout already fits. It only ever lowers
// minimum widths: a path edit goes from 260 to 180, while one already at 180 or less is left
// alone.
void CPdfToolsBaseDialog::FitNarrowScreen()
{
    const QRect room = RoomOnScreen(*this);
    if (room.isEmpty() || minimumSizeHint().width() <= room.width())
        return;
    // Too wide for the screen (two previews at a large scale): narrower path fields and
    // previews whose zoom row goes under the page row.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        if (edit->minimumWidth() > kNarrowPathWidth)
            edit->setMinimumWidth(kNarrowPathWidth);
    for (PreviewPane* pane : {m_first, m_second})
        if (pane)
            pane->SetCompact();
    // The layouts take the new least sizes now, not at the next event, so the window is
    // sized by them when it is first shown.
    layout()->invalidate();
    layout()->activate();
}

// By default a tool writes the single file named in the dialog, so the task is not consulted. The
// method is virtual for tools whose results are only known from the finished task.
std::vector<std::u16string> CPdfToolsBaseDialog::GetOutputFiles(const PdfToolsTask&) const
{
    return {m_outputPath};
}

int CPdfToolsBaseDialog::exec()
{
    // Called here and not in the constructor, where a virtual call would not reach the derived
    // class. It comes before the fitting so that the width is measured with the initial contents
    // in place.
    OnInitDialog();
    FitNarrowScreen();
    return QDialog::exec();
}

void CPdfToolsBaseDialog::accept()
{
    // When OnOK returns false the base accept is skipped, so the dialog stays open with the user's
    // input.
    if (OnOK())
        QDialog::accept();
}

// The button is created but not connected. The derived dialog finds it by `browseId` and ties it
// to the returned edit.
QLineEdit* CPdfToolsBaseDialog::AddPathRow(const QString& label, int editId, int browseId)
{
    m_body->addWidget(new QLabel(label, this));
    auto* row = new QHBoxLayout;
    auto* edit = SetItemId(new QLineEdit(this), editId);
    edit->setMinimumWidth(260);
    auto* browse = SetItemId(new QPushButton(QStringLiteral("Browse..."), this), browseId);
    row->addWidget(edit, 1);
    row->addWidget(browse);
    m_body->addLayout(row);
    return edit;
}

void CPdfToolsBaseDialog::BrowseSource(QLineEdit* edit)
{
    OpenFilesDialog dialog;
    if (!dialog.Show(true, false, this, m_inputFolder, nullptr) || dialog.GetFiles().empty())
        return;
    const std::u16string chosen = dialog.GetFiles().front();
    // Setting the text fires textChanged, so a dialog that listens to the edit has updated its
    // preview before the input folder moves on.
    edit->setText(ToQString(chosen));
    if (m_inputFolder)
        *m_inputFolder = PathBuffer(chosen).RemoveFileSpec().ToWString();
}

bool CPdfToolsBaseDialog::LoadIntoPreview(PreviewPane* pane, QLineEdit* edit, bool& isPdf)
{
    DatalogicsPreviewCtrlWrapper* preview = pane->GetPreview();
    const std::u16string path = edit->text().toStdU16String();
    isPdf = IsPdfFile(path);
    bool loaded = false;
    if (isPdf) {
        // A file already on display is not loaded again and the result stays false. Callers refill
        // their page fields only on true, so page numbers the user typed survive a repeated
        // update.
        if (!preview->IsShowing(path)) {
            loaded = true;
            // The name test is replaced by the outcome of the load: a broken file ending in ".pdf"
            // gives `isPdf` false, while the result is still true so that callers reset their page
            // fields.
            isPdf = preview->LoadDocument(path);
        }
    } else if (!preview->IsShowingDefault()) {
        preview->LoadDocument(GetDefaultPreviewPath());
        loaded = true;
    }
    pane->UpdateLabels();
    return loaded;
}

bool CPdfToolsBaseDialog::AskOutputName(std::u16string initialName, const std::vector<std::u16string>& sources)
{
    const std::u16string folder = m_inputFolder ? *m_inputFolder : std::u16string();
    while (true) {
        // Each round starts from the suggested name again, not from the one just refused.
        std::u16string chosen = initialName;
        if (!SavePdfFileDialog(chosen, folder, this))
            return false;
        bool isSource = false;
        for (const std::u16string& source : sources)
            isSource = isSource || source == chosen;
        if (!isSource) {
            // Written only for an accepted name; cancelling leaves the earlier value untouched.
            m_outputPath = chosen;
            return true;
        }
        ui::MessageBox(FormatString(u"Can't overwrite %1 because it is the original file. Please select another name.",
                                    PathBuffer(chosen).FindFileName()),
                       {}, ui::MB_OK | ui::MB_ICONEXCLAMATION, this);
    }
}

bool CPdfToolsBaseDialog::PathExists(const QLineEdit* edit)
{
    std::error_code error;
    return !edit->text().isEmpty() && std::filesystem::exists(PathOf(edit->text().toStdU16String()), error);
}

bool CPdfToolsBaseDialog::CheckSourceOpened(QLineEdit* edit, bool isPdf)
{
    if (isPdf)
        return true;
    FailCheck(this, FormatString(LoadResString(18), edit->text().toStdU16String()), edit);
    return false;
}

QString CPdfToolsBaseDialog::WholeRange(int pageCount)
{
    if (pageCount < 1)
        return {};
    return pageCount == 1 ? QStringLiteral("1") : QStringLiteral("1-%1").arg(pageCount);
}

unsigned CPdfToolsBaseDialog::ReadPageNumber(const QLineEdit* edit)
{
    bool ok = false;
    // Signs of minus, fractions, empty text and values too large for an unsigned all fail to
    // convert: " 7 " gives 7, "-3" and "2.5" give 0. A typed 0 looks the same as a failure, which
    // suits callers because pages count from 1.
    const unsigned value = edit->text().trimmed().toUInt(&ok);
    return ok ? value : 0;
}
