#include "ui/CCreatorSaveAsDlg.h"

#include "ui/CPrintPdfSettingsSheet.h"
#include "ui/ScreenKeeper.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTabWidget>

#include <algorithm>
#include <functional>

namespace {

// Qt's own file dialog as a child control: its accept and cancel reach the owner
// instead of closing it.
class EmbeddedFileDialog : public QFileDialog {
public:
    EmbeddedFileDialog(QWidget* parent, std::function<void(int)> onDone)
        : QFileDialog(parent), m_onDone(std::move(onDone))
    {
        setWindowFlags(Qt::Widget);
    }

    void done(int result) override { m_onDone(result); }

private:
    std::function<void(int)> m_onDone;
};

} // namespace

CCreatorSaveAsDlg::CCreatorSaveAsDlg(const std::u16string& defaultPath, QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("saveToPdfDialog"));
    setWindowTitle(QStringLiteral("Save To PDF"));
    auto* layout = new QHBoxLayout(this);

    m_files = new EmbeddedFileDialog(this, [this](int result) {
        if (result == QDialog::Accepted)
            OnFileNameOK();
        else
            reject();
    });
    m_files->setObjectName(QStringLiteral("fileControls1119"));
    m_files->setOption(QFileDialog::DontUseNativeDialog);
    m_files->setAcceptMode(QFileDialog::AcceptSave);
    m_files->setFileMode(QFileDialog::AnyFile);
    m_files->setNameFilter(QStringLiteral("Adobe PDF Files (*.pdf)"));
    m_files->setDefaultSuffix(QStringLiteral("pdf"));
    const QFileInfo proposed(QString::fromStdU16String(defaultPath));
    if (!defaultPath.empty()) {
        m_files->setDirectory(proposed.absolutePath());
        m_files->selectFile(proposed.fileName());
    }
    layout->addWidget(m_files, 1);

    m_sheet = new CPrintPdfSettingsSheet;
    m_sheet->EmbedIn(this);
    // Wide enough for the folder list, the name and the filter at any scale, as far as the
    // screen leaves room beside the settings.
    const int chars = m_files->fontMetrics().averageCharWidth();
    const QRect room = RoomOnScreen(*this);
    const int beside = room.isEmpty() ? 72 * chars : room.width() - m_sheet->sizeHint().width() - 40;
    m_files->setMinimumWidth(std::clamp(beside, 40 * chars, 72 * chars));
    layout->addWidget(m_sheet, 0, Qt::AlignTop);
}

void CCreatorSaveAsDlg::OnFileNameOK()
{
    const QStringList chosen = m_files->selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return;
    if (!m_sheet->PressOk())
        return; // a page refused its values: the user corrects them first
    m_path = chosen.first().toStdU16String();
    accept();
}

void CCreatorSaveAsDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_forceForeground) {
        raise();
        activateWindow();
    }
}
