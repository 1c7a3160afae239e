#pragma once

// The Word 97-2003 writer: an OLE compound file with the streams "WordDocument" (file
// information block, text, property pages, pictures), "1Table" (style sheet, plex
// tables, fonts, drawing, document properties), "Data" (only when a paragraph's
// properties are too large for a page) and "\x01CompObj", plus the two summary
// property sets.
//
// Everything accumulates in memory from Open to Close; Close lays the file out and
// writes it under a temporary name beside the target, renamed onto the target only
// when complete. Text lives in eight stories indexed like Word's subdocuments (0 main,
// 5 text boxes, 7 the closing mark after the subdocuments); drawing objects go through
// an OfficeDrawing and are tied to the text by anchor characters.
//
// One conversion thread owns a DocWriter; it is reusable (Open closes first).
//
// Files: DocWriter.cpp (file, metadata, Close), DocWriter_Text.cpp (pages,
// paragraphs, runs, hyperlinks, bookmarks), DocWriter_Drawing.cpp (paths, pictures,
// text art, text boxes), DocWriter_Tables.cpp, DocWriter_Structures.cpp (the tables
// written at Close).

#include "writers/OutputFile.h"
#include "writers/MSWordWriter.h"
#include "writers/officeart/OfficeDrawing.h"
#include "writers/word/DocWriterText.h"
#include "writers/word/Fib.h"
#include "writers/word/FontTable.h"
#include "writers/word/FormattedPages.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace olestorage {
class CompoundFile;
class OleStream;
}

class DocWriter : public MSWordWriter {
public:
    // Story indexes.
    static constexpr int kMainStory = 0;
    static constexpr int kTextBoxStory = 5;
    static constexpr int kClosingStory = 7;
    static constexpr int kStoryCount = 8;

    DocWriter();
    ~DocWriter() override;

    [[nodiscard]] bool Open(std::u16string_view path, int options) override;
    bool Close() override;
    void Abandon() noexcept override;

    void SetApplication(std::u16string_view text) override { m_application = text; }
    void SetKeywords(std::u16string_view text) override { m_keywords = text; }
    void SetAuthor(std::u16string_view text) override { m_author = text; }
    void SetSubject(std::u16string_view text) override { m_subject = text; }
    void SetTitle(std::u16string_view text) override { m_title = text; }

    [[nodiscard]] bool IsWithinLimits() override { return m_drawing.IsWithinLimits(); }
    // A text appends its units (filtered one by one) and extends the last run when the
    // properties are the same; a field is opened only when the link changes; line and fill
    // styles only wait for the next shape. So WriteText(a + b) writes what WriteText(a)
    // then WriteText(b) would, but for a lone soft hyphen (an optional hyphen):
    // WriteLetters writes each soft hyphen on its own.
    [[nodiscard]] bool JoinsTexts() const override { return true; }
    void WriteLetters(std::u16string_view text) override;

    void BeginPage(int width, int height, int marginLeft, int marginTop, int marginRight, int marginBottom) override;
    void EndPage(bool lastPage) override;

    void BeginPath() override { m_drawing.BeginPath(); }
    void EndPath(bool behindText, const char* hyperlink) override;
    void MoveTo(int x, int y) override { m_drawing.MoveTo(x, y); }
    void LineTo(int x, int y) override { m_drawing.LineTo(x, y); }
    void CurveTo(int x1, int y1, int x2, int y2, int x3, int y3) override { m_drawing.CurveTo(x1, y1, x2, y2, x3, y3); }
    void ClosePath() override { m_drawing.ClosePath(); }

    void SetCharFormat(const MSWordCharFormat& format) override;
    [[nodiscard]] bool BeginParagraph(const MSWordParagraphFormat& format) override;
    [[nodiscard]] ParagraphRule GetParagraphRule() const override { return ParagraphRule::kWithinPage; }
    void WriteText(std::u16string_view text) override;
    void EndParagraph(bool joinNext) override;

    int BeginTextBox(const MSWordTextBox& box) override;
    void EndTextBox() override;

    void AddPicture(MSWordPicture& picture, const char* hyperlink) override;
    void AddRotatedText(int left, int top, int right, int bottom, const MSWordCharFormat& format, int rotation,
                        int zOrder, std::u16string_view text, const char* hyperlink) override;

    void SetLineStyle(int width, int dashing, int joinStyle, int endCapStyle, int miterLimit, bool stroked, int color,
                      int opacity) override
    {
        m_drawing.SetLineStyle(width, dashing, joinStyle, endCapStyle, miterLimit, stroked, color, opacity);
    }
    void SetFillStyle(bool filled, int color, int opacity, int patternWidth, int patternHeight, int patternType,
                      std::span<const std::uint8_t> pattern) override
    {
        m_drawing.SetFillStyle(filled, color, opacity, patternWidth, patternHeight, patternType, pattern);
    }

    void BeginTable(int x, int y) override;
    void EndTable() override;
    void BeginRow() override;
    void EndRow(int height, bool lastRow) override;
    void BeginCell() override;
    void EndCell(const MSWordTableCell& cell) override;
    // Word tables carry no cell padding of their own here.
    void SetCellPadding(int, int, int, int) override {}

    void BeginTextArea(int left, int top, int right, int bottom) override;
    void EndTextArea() override;

    // For tests: the stories as they stand (before Close).
    [[nodiscard]] const DocWriterText& Story(int index) const { return m_stories.at(static_cast<std::size_t>(index)); }

private:
    struct FieldEntry {
        std::int32_t cp = 0;
        std::uint8_t ch = 0;
        std::uint8_t flt = 0;
    };
    struct Bookmark {
        std::int32_t start = 0;
        std::int32_t end = -1;
        std::u16string name;
        std::uint16_t ibkl = 0xFFFF;
        std::uint16_t bkc = 0xFFFF;
    };
    struct AnchorEntry {
        std::int32_t cp = 0;
        ShapeAnchor anchor;
    };
    struct TextBoxEntry {
        std::int32_t start = 0;
        std::int32_t end = -1;
        std::int32_t iNextReuse = 1;  // cTxbx for a real box
        std::int32_t cReusable = 0;
        std::uint16_t fReusable = 0;
        std::int32_t reserved = -1;
        std::int32_t lid = 0;  // the box's shape id
        std::int32_t txidUndo = 0;
    };

    DocWriterText& Current() { return m_stories[static_cast<std::size_t>(m_story)]; }
    void ResetState();

    // Text (DocWriter_Text.cpp).
    // The sprms of the current character format; the reference holds until the next call.
    [[nodiscard]] const SprmList& CharacterSprms() const;
    void AddParagraphMarkRun(std::int32_t start);
    void AddFixedSizeRun(std::int32_t start, bool paragraphMark);
    void WriteFieldChar(int story, char16_t ch, std::uint8_t flt);
    void UpdateHyperlink(const char* target);
    void EndHyperlink();
    void StartBookmark(const std::u16string& name);
    void EndBookmark(const std::u16string& name);
    [[nodiscard]] bool PassesPageBounds(int left, int top, int right, int bottom, int degrees) const;
    void WriteClosingMark();

    // Drawing (DocWriter_Drawing.cpp).
    [[nodiscard]] bool FlowsInline() const { return m_hasTextArea && !m_inTextBox; }
    [[nodiscard]] std::vector<std::uint8_t> NextAnchorIndex() const;
    void WriteAnchorChar(const ShapeAnchor& anchor);
    void BeginTextBoxStory(const MSWordTextBox& box, int shapeId);
    void WriteTextBoxClosingParagraph();
    void WriteClosingTextBoxEntry();
    // The stories of the turned lines' text boxes, after every other box's, and an empty
    // story for each box made in the flow whose text never came.
    void WriteLateTextBoxStories();

    // Close (DocWriter_Structures.cpp).
    struct SectionEntry {
        std::int32_t start = 0;
        std::int32_t end = 0;
        std::uint32_t fcSepx = 0;
    };
    struct PageTables {
        std::vector<BinTableEntry> chars;
        std::vector<BinTableEntry> paragraphs;
        std::vector<SectionEntry> sections;
    };
    void FinishText();
    [[nodiscard]] PageTables WritePropertyPages();
    void WriteTableStreamStructures(const PageTables& pages);
    void WriteSummaryProperties();
    // Appends bytes to the table stream and records them in the FIB pair.
    void PutTable(Fib::Pair pair, const std::vector<std::uint8_t>& bytes);
    [[nodiscard]] std::int32_t TotalCharacters() const;

    std::unique_ptr<olestorage::CompoundFile> m_file;
    std::optional<OutputFile> m_out;  // where the laid-out file goes, while open
    olestorage::OleStream* m_document = nullptr;
    olestorage::OleStream* m_table = nullptr;
    olestorage::OleStream* m_data = nullptr;
    Fib m_fib;
    std::uint64_t m_created = 0;  // FILETIME
    std::u16string m_title, m_subject, m_keywords, m_author, m_application;
    int m_pageCount = 0;
    FontTable m_fonts;
    int m_currentFont = 0;
    std::optional<std::string> m_lastFace;  // the face name last selected in m_fonts
    int m_lastFaceFont = 0;                 // and its number there
    OfficeDrawing m_drawing;
    std::array<DocWriterText, kStoryCount> m_stories;
    int m_story = kMainStory;

    MSWordCharFormat m_format;  // its hyperlink pointer is not kept: see m_formatLink
    // What CharacterSprms reads, and the list it last made from it: runs mostly come in
    // stretches of one format, so the list is made again only when one of these changes.
    struct CharacterSprmInputs {
        bool bold = false;
        bool italic = false;
        std::int32_t underline = 0;
        bool strike = false;
        bool shadow = false;
        bool smallCaps = false;
        bool allCaps = false;
        std::int32_t spacing = 0;
        std::int32_t color = 0;
        std::int32_t size = 0;
        std::int32_t baselineShift = 0;
        bool subscript = false;
        bool superscript = false;
        std::int32_t horizontalScale = 100;
        int font = 0;

        bool operator==(const CharacterSprmInputs&) const = default;
    };
    mutable std::optional<std::pair<CharacterSprmInputs, SprmList>> m_lastCharacterSprms;
    bool m_formatSet = false;
    std::optional<std::string> m_formatLink;  // copy of the format's link target
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    bool m_hasTextArea = false;
    int m_areaLeft = 0, m_areaTop = 0, m_areaRight = 0, m_areaBottom = 0;
    int m_flowY = 0;
    bool m_flowMode = false;
    bool m_firstParagraphInArea = false;

    std::string m_openLink;
    bool m_fieldOpen = false;
    bool m_separatorWritten = false;
    int m_fieldStory = kMainStory;  // the story the open field began in
    std::vector<Bookmark> m_bookmarks;
    std::vector<std::int32_t> m_bookmarkEnds;
    std::vector<FieldEntry> m_mainFields;
    std::vector<FieldEntry> m_textBoxFields;

    std::vector<AnchorEntry> m_anchors;
    std::vector<TextBoxEntry> m_textBoxes;
    struct TurnedText {
        int shapeId = 0;
        MSWordCharFormat format;
        std::u16string text;
    };
    std::vector<TurnedText> m_turnedTexts;
    std::vector<int> m_flowBoxIds;  // boxes made in the flow, their text to come
    TextBoxEntry m_currentBox;
    bool m_inTextBox = false;
    bool m_textBoxWritten = false;  // something went into the open box
    std::int32_t m_textBoxStartCount = 0;

    bool m_inTable = false;
    int m_tableX = 0, m_tableY = 0;
    bool m_inRow = false, m_inCell = false;
    int m_rowCount = 0;
    std::vector<MSWordTableCell> m_cells;
    // The row mark of the cells written so far, with its table definition; height 0 lets
    // the row take the height of its text.
    void WriteRowMark(int height);
};
