#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class CHyperLink;

// The end of every job: the files produced, with buttons that open the selected file or
// its folder. The e-book form adds a link about moving an EPUB file to a reader.
class CSuccessDlg : public QDialog {
public:
    explicit CSuccessDlg(bool ebook, QWidget* parent = nullptr);

    void AddFile(const std::u16string& path) { m_files.push_back(path); }
    int GetFileCount() const { return static_cast<int>(m_files.size()); }
    // Shown above the list; the caller sets it before the dialog runs.
    void SetCountText(const std::u16string& text) { m_countText = text; }

    int exec() override;

    void OnOpenFile();
    void OnOpenFolder();

private:
    void Initialise();
    const std::u16string* SelectedFile() const;

    std::u16string m_countText;
    std::vector<std::u16string> m_files;
    bool m_ebook;
    QLabel* m_count = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_openFile = nullptr;
    QPushButton* m_openFolder = nullptr;
    CHyperLink* m_link = nullptr;
};
