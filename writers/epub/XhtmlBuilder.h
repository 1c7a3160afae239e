#pragma once

// Turns the content calls of the writer interface into XHTML body markup for an
// e-book: paragraphs with inline styles, character formats as span classes, links,
// pictures, tables. The page layout is not kept: the book flows, with sizes in em and
// percent so it reads on small screens. Three things a paged PDF gives badly are
// repaired on the way: paragraphs cut by a page or column break are joined again (the
// running heads, margin lines and footnotes between the halves follow the joined
// paragraph), a one-letter text box beside a paragraph becomes a drop cap, and contents
// lines with dot leaders become two-cell rows.
//
// The markup is kept as a list of chunks, because several of those repairs look back
// and rewrite it; the owner takes the body of a content file when the chunks grow past
// kFullFileSize and starts a new file (StartNewFile). Style classes, the style sheet
// rules and the pictures live for one book (Reset). Holds no file: EpubWriter decides
// where the bodies go. The MOBI writer's simpler markup shares the pieces below it
// (XmlText.h: escaping, links, case; BookGeometry.h: em scale and pictures). One
// builder belongs to one conversion thread.

#include "writers/ContinuedParagraph.h"
#include "writers/ParagraphTracer.h"
#include "writers/epub/InlineMarkup.h"
#include "writers/MSWordRecords.h"
#include "writers/epub/BookGeometry.h"
#include "writers/epub/XmlText.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Export option bits of a book conversion that the builder reads.
struct XhtmlOptions {
    static constexpr int kNoImages = 0x02;
    static constexpr int kNoLinks = 0x04;
    static constexpr int kPlainText = 0x08;

    bool noImages = false;
    bool noLinks = false;
    bool plainText = false;  // no spans, links or spacer paragraphs

    static XhtmlOptions FromBits(int bits)
    {
        return {(bits & kNoImages) != 0, (bits & kNoLinks) != 0, (bits & kPlainText) != 0};
    }
};

// A picture of the book, kept in memory until the book is packed.
struct BookImage {
    std::string name;       // "image<index>.<extension>"
    std::string extension;  // "jpeg" or "png"; the media type is "image/" + extension
    std::vector<std::uint8_t> data;
};

class XhtmlBuilder {
public:
    // A content file is cut at the first page end after its markup passes this size.
    static constexpr std::size_t kFullFileSize = 60000;  // bytes

    XhtmlBuilder();

    // Starts a new book: no chunks, classes, rules (but the fixed ones) or pictures.
    void Reset(const XhtmlOptions& options);

    void BeginPage(int width, int height, int marginTop, int marginBottom);
    void SetCharFormat(const MSWordCharFormat& format);
    void BeginParagraph(const MSWordParagraphFormat& format);
    void WriteText(std::u16string_view text);
    // Writes what WriteText of each code unit of text in turn would, with one chunk for
    // each stretch of letters that only extends the text before it.
    void WriteLetters(std::u16string_view text);
    void EndParagraph();
    void BeginTextBox();
    void EndTextBox();
    void AddPicture(const MSWordPicture& picture, const char* link);
    void BeginTable();
    void EndTable();
    void BeginRow();
    void EndRow();
    void BeginCell();
    void EndCell();

    // Ends an open paragraph and any open cell, row and table, so the body is well formed.
    void CloseOpenElements();
    // True when the content file may be cut here: its markup is over the size and no
    // table is open.
    [[nodiscard]] bool IsFileFull() const;

    // The markup of the current content file.
    [[nodiscard]] std::string Body() const;
    [[nodiscard]] bool HasBody() const { return !m_chunks.empty(); }
    // Forgets the current file's markup once its owner has written it.
    void StartNewFile();

    // Page anchors: every page's place in the book gets the id "bkmpage<n>" (0-based
    // in writing order) at its first text; links to pages point at "#bkmpage<n>" until
    // the owner knows which content file holds the anchor (epubfiles::ResolvePageLinks).
    // Anchors of pages that had no text yet, as empty blocks at the body's level (call
    // outside any paragraph or table).
    void FlushPageAnchors();

    [[nodiscard]] const std::vector<std::string>& StyleSheetRules() const { return m_styleRules; }
    [[nodiscard]] const std::vector<BookImage>& Images() const { return m_images; }
    void ClearImages() { m_images.clear(); }

private:
    struct ParagraphStart {
        std::size_t chunkIndex;  // just after the start tag
        int top;
        int lineSpacing;
    };
    struct StyleClass {
        double sizePoints;
        std::int32_t color;
        std::string faceName;
    };

    void AppendChunk(std::string chunk);
    void InsertChunk(std::size_t index, std::string chunk);
    void RemoveChunk(std::size_t index);
    void ShiftPositions(std::size_t index, bool inserted);
    [[nodiscard]] bool IsParagraphStartTag(std::size_t index) const;

    void JoinAcrossPageBreak();
    bool JoinAcrossColumnBreak(char16_t first);
    void JoinWith(std::size_t closedIndex, continuedparagraph::Join join);
    void NoteParagraphClosed();
    [[nodiscard]] bool ExtendsOpenText() const;
    void WriteOpenLetters(std::u16string_view text);
    // Leaders in a text that has some or follows some (WriteText skips the others).
    [[nodiscard]] std::u16string ProcessLeaders(std::u16string_view text, bool& leadersStart);
    bool MakeContentsRow();
    [[nodiscard]] std::string OpeningMarkup(const MSWordCharFormat& format, const char* link, std::string& closing);
    [[nodiscard]] int StyleClassOf(const MSWordCharFormat& format);
    [[nodiscard]] std::optional<std::string> LinkTag(const char* link) const;
    void MakeDropCap();
    void EnsureCellOpen();
    [[nodiscard]] std::string TakePageAnchors();

    XhtmlOptions m_options;
    // A deque: one page of small runs can make tens of thousands of chunks, and a vector
    // grown to that size held twice its length (and both buffers while it moved).
    std::deque<std::string> m_chunks;
    std::size_t m_runningSize = 0;
    int m_paragraphsClosed = 0;
    std::vector<std::string> m_styleRules;
    std::vector<StyleClass> m_styleClasses;
    std::vector<BookImage> m_images;

    int m_pageWidth = 0;
    int m_pageHeight = 0;
    double m_emScale = bookgeometry::kDefaultEmScale;

    InlineMarkup m_inline;
    xmltext::SurrogateJoiner m_surrogates;
    std::string m_paragraphEnd;  // empty, or the end of a contents row

    bool m_paragraphOpen = false;
    bool m_paragraphHasNoText = false;
    bool m_brokenByPicture = false;
    MSWordParagraphFormat m_savedParagraph;
    std::vector<ParagraphStart> m_paragraphStarts;
    bool m_firstParagraphOfPage = false;
    // The paragraph being written, and the last ones closed in this file (newest last),
    // for joining a paragraph that a column or page break cut.
    continuedparagraph::Trace m_current;
    ParagraphTracer m_tracer;
    std::vector<continuedparagraph::Trace> m_closed;
    // Paragraphs taken out from between the halves of a joined paragraph: they follow it.
    std::vector<std::string> m_heldChunks;
    std::vector<continuedparagraph::Trace> m_heldClosed;  // chunk indexes into m_heldChunks
    bool m_pageBegun = false;
    int m_pageIndex = -1;
    std::vector<int> m_pendingAnchors;  // pages begun whose anchor is not written yet

    // Between BeginTextBox and EndTextBox. Not a nesting count: a box anchored in a
    // paragraph is opened there and ended only after its text comes, later.
    bool m_inTextBox = false;
    std::size_t m_textBoxChars = 0;
    int m_textBoxTop = 0;
    int m_textBoxLineSpacing = 0;
    std::optional<std::size_t> m_textBoxTextChunk;   // the box's text, for a drop cap
    std::optional<std::size_t> m_textBoxCloseChunk;  // the spans closing it

    int m_leaderCount = 0;
    std::size_t m_leaderChunk = 0;
    std::string m_leaderClose;  // the spans open after the leaders' first text

    // Open tables, innermost last, so every table and row gets the cell XHTML requires.
    struct TableState {
        int rows = 0;
        int cellsInRow = 0;
        bool rowOpen = false;
        bool cellOpen = false;
        // The paragraph format in force before the table: text that goes on after the
        // table (a paragraph the table broke) continues in it, not in the last cell's.
        MSWordParagraphFormat outside;
    };
    std::vector<TableState> m_tables;
};
