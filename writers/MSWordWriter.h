#pragma once

// The one interface every editable output format implements (Word, Excel, RTF, EPUB,
// MOBI). The engine replays an analysed page into it as a stream of calls:
//
//   Open, [SetTitle, SetSubject, SetAuthor, SetKeywords], SetApplication,
//   per page: BeginPage ... content ... EndPage(lastPage),
//   IsWithinLimits, Close.
// or, when the conversion fails or is stopped at any point after Open: Abandon.
//
// Content within a page, in reading order: text areas and text boxes holding
// paragraphs (BeginParagraph, SetCharFormat, WriteText, EndParagraph), tables
// (BeginTable, BeginRow, BeginCell ... EndCell, EndRow, EndTable), paths (BeginPath,
// MoveTo/LineTo/CurveTo/ClosePath, EndPath), pictures and rotated text. A paragraph
// may also arrive outside any area; the writer then places it as an absolute frame.
//
// Records are passed by reference and belong to the caller, who refills them before
// every call; a writer copies what it keeps. Hyperlink targets are 8-bit, not owned,
// null = none. A writer reports no failure of single content calls: it drops what it
// cannot place. Only Open, Close, BeginParagraph and BeginTextBox have results; the
// ids BeginTextBox returns are only ever handed back to it.
//
// A writer lives on the conversion thread of its document and is reusable. Only Close
// publishes a document: Open abandons whatever was open first, and so does the
// destructor, so a half-written document never replaces the file at its target.

#include "writers/MSWordRecords.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

class MSWordWriter {
public:
    virtual ~MSWordWriter() = default;

    MSWordWriter(const MSWordWriter&) = delete;
    MSWordWriter& operator=(const MSWordWriter&) = delete;

    // Creates the output at path (UTF-16) with the export option bits of the running
    // conversion; false when nothing could be created (the engine then stops).
    [[nodiscard]] virtual bool Open(std::u16string_view path, int options) = 0;
    // Writes everything pending and releases the file. True when the output is
    // complete under its name; false when nothing was open or writing failed, in
    // which case no partly written file is left under the target name.
    virtual bool Close() = 0;
    // Drops the document being written: nothing appears under the target name, a file
    // that stood there stays as it was, and the writer holds no file or page state.
    // Harmless when nothing is open.
    virtual void Abandon() noexcept = 0;

    // Document properties; the writer copies the text. SetApplication receives the
    // product name and version joined by one blank.
    virtual void SetApplication(std::u16string_view text) = 0;
    virtual void SetKeywords(std::u16string_view text) = 0;
    virtual void SetAuthor(std::u16string_view text) = 0;
    virtual void SetSubject(std::u16string_view text) = 0;
    virtual void SetTitle(std::u16string_view text) = 0;

    // False when the output exceeds what the target program handles; asked once after
    // the last page. Not an error: the document is written all the same.
    [[nodiscard]] virtual bool IsWithinLimits() = 0;

    // Page size and margins (twips) of the page that follows.
    virtual void BeginPage(int width, int height, int marginLeft, int marginTop, int marginRight,
                           int marginBottom) = 0;
    virtual void EndPage(bool lastPage) = 0;

    // One freeform shape, in page space, drawn with the line and fill styles in force.
    virtual void BeginPath() = 0;
    virtual void EndPath(bool behindText, const char* hyperlink) = 0;
    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;
    virtual void CurveTo(int x1, int y1, int x2, int y2, int x3, int y3) = 0;
    virtual void ClosePath() = 0;

    // Format of the text written by the following WriteText calls.
    virtual void SetCharFormat(const MSWordCharFormat& format) = 0;
    // False when refused (direction not 0, 1 or 2, or a frame wholly off the page);
    // the engine then writes none of the line's text nor its paragraph end.
    [[nodiscard]] virtual bool BeginParagraph(const MSWordParagraphFormat& format) = 0;
    // Which paragraphs BeginParagraph refuses, told without the writer's state, so that a
    // page can be written ahead into a recording of its calls (on another thread) and
    // answered as the writer would answer: every paragraph accepted; refused when its
    // direction is not 0, 1 or 2 or its frame lies wholly off the page; the same, but only
    // while no text area or text box is open.
    enum class ParagraphRule { kAcceptsAll, kWithinPage, kWithinPageOutsideTextArea };
    [[nodiscard]] virtual ParagraphRule GetParagraphRule() const { return ParagraphRule::kAcceptsAll; }
    virtual void WriteText(std::u16string_view text) = 0;
    // Writes what WriteText of each UTF-16 code unit of text in turn would. Writers with
    // a faster way to the same output override it.
    virtual void WriteLetters(std::u16string_view text)
    {
        for (std::size_t i = 0; i < text.size(); ++i)
            WriteText(text.substr(i, 1));
    }
    // True when SetCharFormat with the format already set and the line and fill styles
    // set between texts change nothing of what is written: the engine then hands a
    // line's letters of one format over in one WriteLetters.
    [[nodiscard]] virtual bool JoinsTexts() const { return false; }
    // joinNext: inside a text area the next paragraph continues this one.
    virtual void EndParagraph(bool joinNext) = 0;

    // Returns the id of the box's shape, -1 when none was made. Given a box whose
    // shapeId is 0 or more, makes no new shape and returns that id.
    virtual int BeginTextBox(const MSWordTextBox& box) = 0;
    virtual void EndTextBox() = 0;

    // The writer may set the picture's isInline, flowY and behindText.
    virtual void AddPicture(MSWordPicture& picture, const char* hyperlink) = 0;
    // One line of text at an angle (16.16 degrees) inside the box.
    virtual void AddRotatedText(int left, int top, int right, int bottom, const MSWordCharFormat& format,
                                int rotation, int zOrder, std::u16string_view text,
                                const char* hyperlink) = 0;

    // Stroke of the next shapes. Both styles stay in force until set again (a text box may
    // set its own); text and format calls leave them as they are. width in EMU; dashing an OfficeArt dash style
    // (0 solid ... 10 long dash-dot-dot); join 0 bevel, 1 miter, 2 round; cap 0 round,
    // 1 square, 2 flat; miterLimit and opacity 16.16.
    virtual void SetLineStyle(int width, int dashing, int joinStyle, int endCapStyle, int miterLimit,
                              bool stroked, int color, int opacity) = 0;
    // Fill of the next shapes; pattern is an optional picture fill, encoded as
    // MSWordPicture::encoding says (patternType), empty = none.
    virtual void SetFillStyle(bool filled, int color, int opacity, int patternWidth, int patternHeight,
                              int patternType, std::span<const std::uint8_t> pattern) = 0;

    // x, y: the table's top-left corner; cells' edges arrive relative to x.
    virtual void BeginTable(int x, int y) = 0;
    virtual void EndTable() = 0;
    virtual void BeginRow() = 0;
    // height: the exact row height in twips.
    virtual void EndRow(int height, bool lastRow) = 0;
    virtual void BeginCell() = 0;
    virtual void EndCell(const MSWordTableCell& cell) = 0;
    virtual void SetCellPadding(int left, int top, int right, int bottom) = 0;

    // Until EndTextArea, paragraphs flow inside this rectangle instead of being placed
    // as absolute frames.
    virtual void BeginTextArea(int left, int top, int right, int bottom) = 0;
    virtual void EndTextArea() = 0;

protected:
    MSWordWriter() = default;
};
