#pragma once

// The fixed-layout HTML writer: HTML 4.0 pages in which every piece of a PDF page keeps
// its place. Each text line is an absolutely positioned paragraph, pictures are
// positioned images and filled or stroked rectangles empty positioned boxes. The HTML
// export calls it directly, page by page; it is not an MSWordWriter but takes the same
// character format.
//
// Lengths arrive in twips and are written in points; colours are 0x00BBGGRR. Text is
// written as ASCII with every other character as a numeric character reference, so
// the file needs no declared encoding.
//
// The document goes, 64 KB at a time, to an OutputFile, which publishes it under the
// target name at Close only when complete. One thread owns an HTMLWriter.

#include "writers/MSWordRecords.h"
#include "writers/OutputFile.h"

#include <optional>
#include <string>
#include <string_view>

class HTMLWriter {
public:
    HTMLWriter() = default;
    virtual ~HTMLWriter();
    HTMLWriter(const HTMLWriter&) = delete;
    HTMLWriter& operator=(const HTMLWriter&) = delete;

    // Closes what was open, then reserves the output; false when no file can be made
    // beside the target.
    [[nodiscard]] bool Open(std::u16string_view path);
    // Ends the document and writes it; true when it is complete under its name. False
    // when nothing was open or writing failed (then the target is left as it was).
    bool Close();
    // Drops the document: the target is left as it was. Also run by Open and the
    // destructor, so only Close ever publishes.
    void Abandon() noexcept;

    void BeginHead();
    void EndHead();
    void WriteMeta(std::string_view name, std::string_view content);
    void WriteTitle(std::u16string_view text);
    void BeginBody();
    void EndBody();
    void WriteImage(int left, int top, int width, int height, int pixelWidth, int pixelHeight,
                    std::string_view source);
    void WriteRectangle(int left, int top, int width, int height, bool filled, int fillColor, bool stroked,
                        int strokeColor, int strokeWidth);
    // direction: 1 top to bottom, 2 bottom to top, else left to right.
    bool BeginParagraph(int x, int y, int direction, const MSWordCharFormat& format);
    void WriteText(const MSWordCharFormat& format, std::u16string_view text);
    void EndParagraph();

    // A table: placed on the page at (left, top), `width` wide, or in the flow of the
    // table cell it stands in. Rows hold cells; a cell spans `columns` columns of the
    // row, is `width` wide and has the borders and shading of its record.
    void BeginTable(int left, int top, int width, bool placed);
    void BeginTableRow(int height);
    void BeginTableCell(const MSWordTableCell& cell, int width, int columns);
    void EndTableCell();
    void EndTableRow();
    void EndTable();
    // A line in the flow of a table cell; ended by EndParagraph.
    bool BeginCellParagraph(const MSWordCharFormat& format);

    // Twips as points: "1pt", "1.5pt", "1.25pt", "-0.25pt".
    [[nodiscard]] static std::string FormatLength(int twips);
    // "color:#rrggbb", or "color:transparent" without the flag.
    [[nodiscard]] static std::string FormatColor(bool flag, int color);
    // Text as HTML: markup characters as entities, controls and non-ASCII characters as
    // numeric references (a surrogate pair as one).
    [[nodiscard]] static std::string Escaped(std::u16string_view text);

private:
    void Put(std::string_view text);
    void CloseSpan();
    void CloseStyles();
    void ResetText();
    void OpenParagraph(const std::string& place, const MSWordCharFormat& format);

    std::optional<OutputFile> m_file;  // while open
    std::string m_target;              // UTF-8, for messages
    std::string m_out;
    MSWordCharFormat m_paragraphFormat;
    std::optional<MSWordCharFormat> m_spanFormat;
    MSWordCharFormat m_lastFormat;
    bool m_inParagraph = false;
    int m_spacingMode = 0;  // 0 none, 1 letter spacing, 2 word spacing
};
