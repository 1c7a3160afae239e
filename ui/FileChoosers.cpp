/*
 * Asks the user for files, a folder or a save name and returns the answer as UTF-16 paths. Each of
 * the three choosers first looks in the override slot and, when a matching function is installed
 * there, takes its answer without creating a dialog. Otherwise it builds a QFileDialog that starts
 * in an existing folder, sizes it through PrepareDialog and runs it modally. The caller's path or
 * list is touched only after a choice was made, so cancelling leaves it as it was.
 */
#include "ui/FileChoosers.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace {

std::optional<ChooserOverride>& OverrideSlot()
{
    static std::optional<ChooserOverride> chooser;
    return chooser;
}

QString ToQ(const std::u16string& text)
{
    return QString::fromStdU16String(text);
}

// A chooser starts in a folder that exists: the nearest existing one above a folder that
// is gone, else the home folder (a missing folder would be taken for a file name).
QString ExistingFolder(const std::u16string& folder)
{
    QString path = QDir::cleanPath(ToQ(folder));
    // Empty and relative paths go straight to the home folder, because the climb below would end
    // at the process's current folder and not at a place the user knows.
    if (folder.empty() || QDir::isRelativePath(path))
        return QDir::homePath();
    // Climbs one level at a time: when only /home/a exists, /home/a/gone/deeper becomes
    // /home/a/gone and then /home/a.
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        // The root is its own parent; without this test the loop would not end if even the root
        // could not be read as a folder.
        if (parent == path)
            return QDir::homePath();
        path = parent;
    }
    return path;
}

// The desktop's own dialog where Qt's platform theme offers one (GTK, the desktop
// portal); Qt's dialog otherwise, sized so its columns are not cut short and kept
// within the screen.
void PrepareDialog(QFileDialog& dialog, QWidget* owner)
{
    // The owner's screen comes first, so the size limit fits the monitor the user is working on.
    const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    QSize size(860, 540);
    // Each dimension is limited separately to nine tenths of the free area: 800 by 480 allows 720
    // by 432, while 1920 by 1080 leaves 860 by 540 unchanged.
    if (screen)
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    dialog.resize(size);
}

} // namespace

std::u16string PdfFilesFilter()
{
    return u"Adobe PDF Files (*.pdf *.PDF)";
}

std::u16string SupportedFilesFilter()
{
    // Two semicolons separate the entries of the filter list, and blanks separate the patterns
    // inside the parentheses. The first entry is the one selected when the dialog opens, so the
    // combined list stays in front.
    return u"All Supported files (*.docx *.docm *.dotx *.dotm *.doc *.dot *.htm *.html *.rtf *.txt *.mht *.mhtml "
           u"*.xml *.wri *.wpd *.wps *.xlsx *.xlsm *.xlsb *.xlam *.xltx *.xltm *.xls *.xlt *.xla *.tiff *.tif *.gif "
           u"*.png *.jpeg *.jpg *.jpe *.jfif *.bmp *.pptx *.ppt *.pub *.xps *.odt *.ods *.odp);;"
           u"Microsoft Word Files (*.docx *.docm *.dotx *.dotm *.doc *.dot *.htm *.html *.rtf *.txt *.mht *.mhtml "
           u"*.xml *.wri *.wpd *.wps);;"
           u"Microsoft Excel Files (*.xlsx *.xlsm *.xlsb *.xlam *.xltx *.xltm *.xls *.xlt *.xla);;"
           u"Picture Files (*.tiff *.tif *.gif *.png *.jpeg *.jpg *.jpe *.jfif *.bmp);;"
           u"All files (*)";
}

// Chosen files are appended to m_files, which is not cleared here: a second Show on the same
// object keeps the earlier files in front of the new ones. A cancelled dialog adds nothing and
// returns 0.
int OpenFilesDialog::Show(bool pdfOnly, bool multiSelect, QWidget* owner, const std::u16string* initialFolder,
                          const std::u16string* initialFile)
{
    const std::u16string folder = initialFolder ? *initialFolder : std::u16string();
    // The slot may hold an override with only some functions set; a chooser whose function is
    // empty still shows its dialog.
    if (const auto& chooser = OverrideSlot(); chooser && chooser->files) {
        auto chosen = chooser->files(pdfOnly, folder);
        if (!chosen)
            return 0;
        m_files.insert(m_files.end(), chosen->begin(), chosen->end());
        // An override that answers with an empty list counts as cancelled, so a nonzero result
        // means at least one file was added.
        return chosen->empty() ? 0 : 1;
    }
    QFileDialog dialog(owner, QStringLiteral("Select files to convert"), ExistingFolder(folder),
                       ToQ(pdfOnly ? PdfFilesFilter() : SupportedFilesFilter()));
    dialog.setObjectName(QStringLiteral("openFilesDialog"));
    PrepareDialog(dialog, owner);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (pdfOnly)
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (initialFile)
        dialog.selectFile(ToQ(*initialFile));
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    for (const QString& path : dialog.selectedFiles())
        m_files.push_back(path.toStdU16String());
    return 1;
}

bool BrowseForFolder(std::u16string& folder, const std::u16string& title, QWidget* owner)
{
    if (const auto& chooser = OverrideSlot(); chooser && chooser->folder) {
        auto chosen = chooser->folder(folder);
        if (!chosen)
            return false;
        folder = *chosen;
        return true;
    }
    // The prompt is a sentence; as a window title it goes without its full stop.
    QString caption = ToQ(title);
    while (caption.endsWith(u'.'))
        caption.chop(1);
    QFileDialog dialog(owner, caption, ExistingFolder(folder));
    dialog.setObjectName(QStringLiteral("folderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    PrepareDialog(dialog, owner);
    // The check for an empty selection protects the front() call below.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    folder = dialog.selectedFiles().front().toStdU16String();
    return true;
}

bool SavePdfFileDialog(std::u16string& path, const std::u16string& initialFolder, QWidget* owner)
{
    if (const auto& chooser = OverrideSlot(); chooser && chooser->save) {
        // The override receives only the proposed path, not the initial folder.
        auto chosen = chooser->save(path);
        if (!chosen)
            return false;
        path = *chosen;
        return true;
    }
    QFileDialog dialog(owner, QStringLiteral("Save As"), ExistingFolder(initialFolder),
                       QStringLiteral("Adobe PDF Files (*.pdf)"));
    dialog.setObjectName(QStringLiteral("saveFileDialog"));
    PrepareDialog(dialog, owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Added when the typed name has no suffix: "report" is returned as "report.pdf".
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    // Selected after the initial folder is set, so a full path in `path` moves the dialog to its
    // own folder and takes precedence.
    if (!path.empty())
        dialog.selectFile(ToQ(path));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().front().toStdU16String();
    return true;
}

// Passing nullopt empties the slot and brings the dialogs back.
void SetChooserOverride(std::optional<ChooserOverride> chooser)
{
    OverrideSlot() = std::move(chooser);
}
