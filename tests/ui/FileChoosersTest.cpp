#include "ui/FileChoosers.h"

#include "tests/support/ScopedTempFolder.h"
#include "tests/ui/UiTestSupport.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// The desktop's own dialog (where a platform theme offers one) cannot be driven from the
// test: Qt's dialog stands in for it while the object lives.
class ScopedQtFileDialogs {
public:
    ScopedQtFileDialogs() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }
    ~ScopedQtFileDialogs() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false); }
};

// Picks the path in the chooser and accepts it; a chooser that stays open refused it.
void Choose(QFileDialog* dialog, const std::filesystem::path& path)
{
    dialog->selectFile(Q(path));
    static_cast<QDialog*>(dialog)->accept(); // accept() is protected in QFileDialog
    if (dialog->isVisible()) {
        ADD_FAILURE() << "the dialog refused " << dialog->selectedFiles().join(u'|').toStdString();
        dialog->reject();
    }
}

// Any message box shown while a chooser runs is a refusal the test did not expect.
std::unique_ptr<WhenShown> FailOnAnyMessage()
{
    return std::unique_ptr<WhenShown>(WhenShown::Watch<QMessageBox>([](QMessageBox* box) {
        ADD_FAILURE() << box->text().toStdString();
        box->reject();
    }));
}

} // namespace

// The real open dialog: its title, filter, several files allowed, and a start in the nearest
// folder that exists when the remembered one is gone (not in the home folder with the
// missing folder's name as the file name).
TEST(FileChoosers, TheOpenDialogStartsInAFolderThatExistsAndOffersPdfFiles)
{
    SetChooserOverride(std::nullopt);
    ScopedQtFileDialogs qtDialogs;
    ScopedTempFolder folder;
    for (const char* name : {"a.pdf", "b.pdf"})
        std::ofstream(folder.Path() / name) << "%PDF-1.4\n";
    const std::u16string gone = (folder.Path() / "Documents" / "old").u16string();
    QString directory;
    QString title;
    QStringList filters;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    std::unique_ptr<WhenShown> chooser(WhenShown::Watch<QFileDialog>([&](QFileDialog* dialog) {
        directory = dialog->directory().absolutePath();
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        mode = dialog->fileMode();
        Choose(dialog, folder.Path() / "b.pdf");
    }));
    const std::unique_ptr<WhenShown> refusal = FailOnAnyMessage();
    OpenFilesDialog dialog;
    ASSERT_EQ(dialog.Show(true, true, nullptr, &gone, nullptr), 1);
    EXPECT_EQ(directory, Q(folder.Path()));
    EXPECT_EQ(title, QStringLiteral("Select files to convert"));
    EXPECT_EQ(filters, QStringList {QStringLiteral("Adobe PDF Files (*.pdf *.PDF)")});
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog.GetFiles(), std::vector<std::u16string> {(folder.Path() / "b.pdf").u16string()});
}

// The folder picker's title is the prompt without its full stop; it starts in the folder
// given and answers the folder chosen.
TEST(FileChoosers, TheFolderPickerHasATitleWithoutAFullStop)
{
    SetChooserOverride(std::nullopt);
    ScopedQtFileDialogs qtDialogs;
    ScopedTempFolder folder;
    std::filesystem::create_directories(folder.Path() / "out");
    QString title;
    QString directory;
    std::unique_ptr<WhenShown> chooser(WhenShown::Watch<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        directory = dialog->directory().absolutePath();
        Choose(dialog, folder.Path() / "out");
    }));
    const std::unique_ptr<WhenShown> refusal = FailOnAnyMessage();
    std::u16string chosen = folder.Path().u16string();
    ASSERT_TRUE(BrowseForFolder(chosen, u"Select an output folder.", nullptr));
    EXPECT_EQ(title, QStringLiteral("Select an output folder"));
    EXPECT_EQ(directory, Q(folder.Path()));
    EXPECT_EQ(chosen, (folder.Path() / "out").u16string());
}
