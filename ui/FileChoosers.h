#pragma once
// The file and folder choosers of the windows: the add-files dialog (PDF files only, or
// every document the creator takes) and the folder picker of the output-folder buttons.
// They are the desktop's own dialogs where Qt's platform theme offers them (GTK, the
// desktop portal) and Qt's dialog otherwise; each starts in a folder that exists. Tests
// install a chooser of their own that answers without a dialog.

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

class OpenFilesDialog {
public:
    // Shows the dialog; nonzero when the user chose files (then GetFiles holds them as
    // full paths, in the order chosen).
    int Show(bool pdfOnly, bool multiSelect, QWidget* owner, const std::u16string* initialFolder,
             const std::u16string* initialFile);

    std::vector<std::u16string> GetFiles() const { return m_files; }
    void AppendFilesTo(std::vector<std::u16string>& list) const { list.insert(list.end(), m_files.begin(), m_files.end()); }

private:
    std::vector<std::u16string> m_files;
};

// Asks for a folder starting at `folder`; true with the chosen folder in `folder`, false
// (folder unchanged) when cancelled.
bool BrowseForFolder(std::u16string& folder, const std::u16string& title, QWidget* owner);

// Asks for the name of a PDF file to write, starting with `path` (a name or a full path,
// may be empty), in `initialFolder` when the name has no folder; the overwrite question is
// the dialog's. True with the chosen path in `path`; false (unchanged) when cancelled.
bool SavePdfFileDialog(std::u16string& path, const std::u16string& initialFolder, QWidget* owner);

// The filter lines of the two open dialogs.
std::u16string PdfFilesFilter();
std::u16string SupportedFilesFilter();

// A chooser that answers instead of the dialogs (tests). Files: the chosen paths, or
// nothing for Cancel. Folder: the chosen folder, or nothing for Cancel.
struct ChooserOverride {
    std::function<std::optional<std::vector<std::u16string>>(bool pdfOnly, const std::u16string& initialFolder)> files;
    std::function<std::optional<std::u16string>(const std::u16string& initialFolder)> folder;
    std::function<std::optional<std::u16string>(const std::u16string& initialName)> save;
};
void SetChooserOverride(std::optional<ChooserOverride> chooser);
