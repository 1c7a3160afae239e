/*
 * Shows the files a job produced and opens the selected one, or its folder, on the desktop. The
 * caller adds the files and the count text first; exec copies them into the widgets just before
 * the modal loop, so later additions do not appear. List rows and stored paths share one order,
 * which is how a selected row leads back to its full path.
 */
#include "ui/CSuccessDlg.h"

#include "foundation/PathBuffer.h"
#include "foundation/ProductVersion.h"
#include "ui/CHyperLink.h"
#include "ui/DesktopOpener.h"
#include "ui/HelpPages.h"
#include "ui/SkinArt.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString ToQ(std::u16string_view text)
{
    // The length is passed because a string_view need not end in a null character.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

CSuccessDlg::CSuccessDlg(bool ebook, QWidget* parent) : QDialog(parent), m_ebook(ebook)
{
    setObjectName(ebook ? QStringLiteral("successDialog350") : QStringLiteral("successDialog55"));
    setWindowTitle(QStringLiteral("Conversion complete"));
    setWindowIcon(QIcon(skin::ProgramIcon(32, devicePixelRatioF())));

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(skin::ProgramIcon(32, devicePixelRatioF()));
    top->addWidget(icon, 0, Qt::AlignTop);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("count174"));
    top->addWidget(m_count, 1);
    layout->addLayout(top);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("list201"));
    m_list->setMinimumSize(360, 120);
    layout->addWidget(m_list, 1);

    // Without the e-book form m_link stays null, and Initialise tests for that.
    if (ebook) {
        m_link = new CHyperLink(this);
        m_link->setObjectName(QStringLiteral("link295"));
        m_link->setText(QStringLiteral("How do I transfer an EPUB file to my eReader?"));
        layout->addWidget(m_link);
    }

    auto* buttons = new QHBoxLayout;
    m_openFile = new QPushButton(QStringLiteral("Open File"), this);
    m_openFile->setObjectName(QStringLiteral("button269"));
    m_openFolder = new QPushButton(QStringLiteral("Open Folder"), this);
    m_openFolder->setObjectName(QStringLiteral("button173"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("button1"));
    // Enter closes the dialog unless another button has the focus.
    close->setDefault(true);
    buttons->addWidget(m_openFile);
    buttons->addWidget(m_openFolder);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(m_openFile, &QPushButton::clicked, this, [this]() { OnOpenFile(); });
    connect(m_openFolder, &QPushButton::clicked, this, [this]() { OnOpenFolder(); });
    // The item argument is dropped: the double click has already made its row current, and
    // OnOpenFile reads the current row.
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this]() { OnOpenFile(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// Initialise clears the list before filling it, so running the dialog again does not double the
// rows.
int CSuccessDlg::exec()
{
    Initialise();
    return QDialog::exec();
}

void CSuccessDlg::Initialise()
{
    m_count->setText(ToQ(m_countText));
    if (m_link) {
        m_link->m_alwaysUnderline = true;
        const QColor blue(0x00, 0x83, 0xD7);
        m_link->SetColours(blue, blue, blue, QApplication::palette().color(QPalette::Button));
        m_link->m_openOnClick = true;
        m_link->SetFont(QStringLiteral("Liberation Sans"), 15, 400, false);
        m_link->SetURL(ToQ(HelpPagePath(kHelpEreader)));
    }
    // With no files there is nothing to open, so both buttons are disabled.
    const bool any = !m_files.empty();
    m_openFile->setEnabled(any);
    m_openFolder->setEnabled(any);
    m_list->clear();
    for (const std::u16string& file : m_files)
        m_list->addItem(ToQ(PathBuffer(file).FindFileName()));
    // Selecting the first row gives both buttons a target at once.
    if (any)
        m_list->setCurrentRow(0);
    // Replaces the title set in the constructor.
    setWindowTitle(ToQ(kProductName));
}

// Returns null when no row is current (currentRow is then -1). The pointer leads into m_files, so
// it must not be kept across an AddFile, which may move the strings.
const std::u16string* CSuccessDlg::SelectedFile() const
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= static_cast<int>(m_files.size()))
        return nullptr;
    return &m_files[static_cast<size_t>(row)];
}

void CSuccessDlg::OnOpenFile()
{
    if (const std::u16string* file = SelectedFile())
        OpenOnDesktop(*file);
}

// When the results lie in several folders, the selected row decides which one opens.
void CSuccessDlg::OnOpenFolder()
{
    // The folder that holds the file; the desktop's file manager opens it.
    if (const std::u16string* file = SelectedFile())
        OpenOnDesktop(PathBuffer(*file).RemoveFileSpec().ToWString());
}
