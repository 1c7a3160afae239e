#pragma once

#include "engine/PdfToolsTask.h"

#include <QDialog>

#include <string>
#include <vector>

class PreviewPane;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// What every PDF tools dialog shares: the white header band with the tool's title, text
// and icon, up to two previews with their viewer rows, the source choosers, the output
// name question and OK and Cancel. A dialog only gathers and checks; the job reads the
// finished dialog's request (GetRequest) on a worker.
class CPdfToolsBaseDialog : public QDialog {
public:
    struct Header {
        int templateId;
        const char* caption;
        const char* title;
        const char* text;
        const char* okText;
        int icon;
    };

    CPdfToolsBaseDialog(const Header& header, int previews, QWidget* parent = nullptr);

    // The main window's PDF tools input folder; choosing a file moves it there.
    void SetInputFolder(std::u16string* folder) { m_inputFolder = folder; }
    std::u16string* GetInputFolder() const { return m_inputFolder; }

    virtual PdfToolsRequest GetRequest() const = 0;
    // The files the finished job wrote, for the success dialog.
    virtual std::vector<std::u16string> GetOutputFiles(const PdfToolsTask& task) const;
    const std::u16string& GetOutputPath() const { return m_outputPath; }
    const Header& GetHeader() const { return m_header; }

    int exec() override;
    void accept() override;

    PreviewPane* GetPane(int index) const { return index == 0 ? m_first : m_second; }

protected:
    virtual void OnInitDialog() {}
    // The checks of the tool; true ends the dialog with OK.
    virtual bool OnOK() = 0;

    QVBoxLayout* Body() const { return m_body; }
    // A labelled path edit with its "Browse..." button.
    QLineEdit* AddPathRow(const QString& label, int editId, int browseId);
    // The file chooser for a source edit: PDF only, one file, from the input folder.
    void BrowseSource(QLineEdit* edit);
    // Shows `path` in the pane's preview when it is a PDF file (else the default
    // document); true when a new file was loaded. A file that does not load shows the
    // default document and is no PDF file (`isPdf` false); its path stays in the edit, so
    // the user can see and mend it. The viewer labels are rewritten.
    bool LoadIntoPreview(PreviewPane* pane, QLineEdit* edit, bool& isPdf);
    // The output name question; false when cancelled (the dialog stays open). A name equal
    // to one of `sources` is refused and asked again.
    bool AskOutputName(std::u16string initialName, const std::vector<std::u16string>& sources);
    // The edit names something that exists (a file or a folder).
    static bool PathExists(const QLineEdit* edit);
    // A source that exists but did not open as a PDF file (`isPdf` false): the user is
    // told, the typed path kept and the edit focused; false then.
    bool CheckSourceOpened(QLineEdit* edit, bool isPdf);
    // A page number typed into an edit as an unsigned number; 0 when it is not one.
    static unsigned ReadPageNumber(const QLineEdit* edit);
    // The range of every page of a document of `pageCount` pages: "1-N", "1" for one
    // page, empty when there is no page (no file, or one that could not be read).
    static QString WholeRange(int pageCount);

    std::u16string m_outputPath;

private:
    static constexpr int kNarrowPathWidth = 180;
    // Narrows the dialog when its layout is wider than the screen leaves room for.
    void FitNarrowScreen();

    Header m_header;
    std::u16string* m_inputFolder = nullptr;
    QVBoxLayout* m_body = nullptr;
    PreviewPane* m_first = nullptr;
    PreviewPane* m_second = nullptr;
};

// An existing file, not a folder, whose name ends in ".pdf" (any case).
bool IsPdfFile(const std::u16string& path);
// The header icon of a tool, drawn here.
QPixmap PdfToolIcon(int icon, int size);
