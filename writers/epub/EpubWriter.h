#pragma once

// Writes an EPUB 2 book (OCF container, OPF 2.0 package, NCX navigation, XHTML 1.1
// content files and a style sheet) through the writer interface. The page content
// becomes flowing XHTML (XhtmlBuilder); this class owns the book as a whole.
//
// While a book is written its files live in a private work folder (mode 0700) under
// the temporary folder, removed on every path; pictures stay in memory. Content files
// are cut at the first page end after their markup passes 60000 bytes, so a book's
// XHTML is never all in memory. Close packs everything into the target file through a
// temporary name in the target folder, renamed only when the archive is complete, so
// no partly written book ever stands under the target name.
//
// One writer belongs to one document and its conversion thread; it is reused for the
// document's next book (Open resets it, keeping author, subject and generator until
// replaced).

#include "writers/OutputFile.h"
#include "writers/MSWordWriter.h"

#include <map>
#include "writers/epub/EpubPackageFiles.h"
#include "writers/epub/WorkFolder.h"
#include "writers/epub/XhtmlBuilder.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class EpubWriter final : public MSWordWriter {
public:
    EpubWriter();
    ~EpubWriter() override;

    // Starts a book at path. Reads the option bits of XhtmlOptions. False when the
    // target folder is not writable or the work folder cannot be made.
    [[nodiscard]] bool Open(std::u16string_view path, int options) override;
    // Packs the book. True only when the complete book stands under the target name;
    // false when nothing was open or any step failed (then no file was made or
    // replaced). The work folder is removed in every case.
    bool Close() override;
    void Abandon() noexcept override;

    // How many threads may compress the book's files at once when it is packed (1 by
    // default); the archive is the same whatever the number.
    void SetPackingThreads(int threads) { m_packingThreads = threads; }

    // The generator is the text after the last blank (the version number).
    void SetApplication(std::u16string_view text) override;
    void SetKeywords(std::u16string_view) override {}  // a book's package has no keywords
    void SetAuthor(std::u16string_view text) override;
    void SetSubject(std::u16string_view text) override;
    void SetTitle(std::u16string_view text) override;
    [[nodiscard]] bool IsWithinLimits() override { return true; }

    void BeginPage(int width, int height, int marginLeft, int marginTop, int marginRight,
                   int marginBottom) override;
    void EndPage(bool lastPage) override;

    // Vector drawing has no place in a flowing book.
    void BeginPath() override {}
    void EndPath(bool, const char*) override {}
    void MoveTo(int, int) override {}
    void LineTo(int, int) override {}
    void CurveTo(int, int, int, int, int, int) override {}
    void ClosePath() override {}

    void SetCharFormat(const MSWordCharFormat& format) override;
    [[nodiscard]] bool BeginParagraph(const MSWordParagraphFormat& format) override;
    void WriteText(std::u16string_view text) override;
    // A format set again and shape styles change nothing in a book.
    [[nodiscard]] bool JoinsTexts() const override { return true; }
    void WriteLetters(std::u16string_view text) override;
    void EndParagraph(bool joinNext) override;
    // Boxes are not drawn: their paragraphs flow where they arrive. Always returns 1.
    int BeginTextBox(const MSWordTextBox& box) override;
    void EndTextBox() override;
    void AddPicture(MSWordPicture& picture, const char* hyperlink) override;
    // Rotated text and shape styles have no place in a flowing book.
    void AddRotatedText(int, int, int, int, const MSWordCharFormat&, int, int, std::u16string_view,
                        const char*) override {}
    void SetLineStyle(int, int, int, int, int, bool, int, int) override {}
    void SetFillStyle(bool, int, int, int, int, int, std::span<const std::uint8_t>) override {}

    // Tables keep rows and cells; widths, spans, borders and shading are not kept.
    void BeginTable(int x, int y) override;
    void EndTable() override;
    void BeginRow() override;
    void EndRow(int height, bool lastRow) override;
    void BeginCell() override;
    void EndCell(const MSWordTableCell& cell) override;
    void SetCellPadding(int, int, int, int) override {}  // no cell geometry in the book
    // Paragraphs flow anyway: areas need no marking.
    void BeginTextArea(int, int, int, int) override {}
    void EndTextArea() override {}

    // Text as the book stores it: 7-bit, escaped, non-ASCII as character references.
    static std::string EscapeXmlText(std::u16string_view text);

private:
    [[nodiscard]] bool WriteContentFile();
    [[nodiscard]] bool WriteWorkFile(const std::filesystem::path& relative, std::string_view text) const;
    [[nodiscard]] bool PackageBook();
    [[nodiscard]] bool FinishBook();

    XhtmlBuilder m_builder;
    epubfiles::BookMetadata m_book;
    std::filesystem::path m_outputPath;
    std::optional<OutputFile> m_out;  // the book's temporary file while open
    std::optional<WorkFolder> m_workFolder;
    int m_packingThreads = 1;
    std::vector<std::string> m_contentFiles;  // names, in reading order
    int m_nextContentNumber = 0;
    std::map<int, std::string> m_anchorFiles;  // page anchor -> content file holding it
    bool m_open = false;
};
