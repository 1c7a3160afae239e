#pragma once
// The job file of the client modes: an INI file through which an outside back end and the
// "preprocess" and "printerclient" modes tell each other about one print job.
//
//   [Document] Name                 print-job title (back end)
//   [Document] PreprocessingResult  "" = make the PDF, "Cancel" = not (preprocess)
//   [Preprocess] File0              target PDF path, quoted when it holds spaces (preprocess)
//   [Preprocess] ByMainApp          "1" when a running main program chose the target
//   [PDF] File0                     the PDF the back end produced (back end)

#include "creator/IniFile.h"

#include <optional>
#include <string>

class PrintJobFile {
public:
    explicit PrintJobFile(std::u16string path) : m_path(std::move(path)) {}

    const std::u16string& GetPath() const { return m_path; }
    // False when the file is missing, cannot be read as a job file, or is not a file of
    // this user closed to changes by others.
    bool IsReadable() const;

    std::u16string GetDocumentName() const { return Get(u"Document", u"Name"); }
    std::u16string GetPreprocessingResult() const { return Get(u"Document", u"PreprocessingResult"); }
    std::u16string GetPreprocessFile() const { return Get(u"Preprocess", u"File0"); }
    int GetByMainApp() const;
    std::u16string GetPdfFile() const { return Get(u"PDF", u"File0"); }

    bool SetDocumentName(std::u16string_view v) { return Set(u"Document", u"Name", v); }
    bool SetPreprocessingResult(std::u16string_view v) { return Set(u"Document", u"PreprocessingResult", v); }
    // Written with double quotes around it when it holds spaces.
    bool SetPreprocessFile(std::u16string_view path);
    bool SetByMainApp(int value) { return Set(u"Preprocess", u"ByMainApp", std::u16string(1, u'0' + (value ? 1 : 0))); }
    bool SetPdfFile(std::u16string_view v) { return Set(u"PDF", u"File0", v); }

private:
    std::u16string Get(std::u16string_view section, std::u16string_view key) const;
    bool Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);

    std::u16string m_path;
};

// The default PDF file name for a print-job or document title ("Microsoft Word -
// report_1_.docx" -> "report(1).pdf", "http://docs/a/b" -> "docs_a_b.pdf"). Always a bare
// file name: no folder part survives.
std::u16string MakePdfNameFromTitle(std::u16string_view title);
