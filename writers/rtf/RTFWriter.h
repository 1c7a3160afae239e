#pragma once

// Writes a Rich Text Format document through the writer interface: one section per
// page with its size, margins and paper code; paragraphs placed as frames or flowing in
// text areas; character formats; tables; text boxes, freeform paths, rotated text and
// pictures as RTF shapes; an information group with the document properties.
//
// The body is collected while the pages come, each page's going to a scratch file once
// enough has gathered; Close writes the header, the information group, the font and
// colour tables (which the body filled) and the body into a temporary file beside the
// target, renamed onto it only when complete. Text is
// 7-bit: characters from 128 up as \uN (signed 16-bit, with a '?' fallback), characters
// beyond the basic plane as a surrogate pair of \u escapes. Lines end in CR LF.
//
// Text boxes: BeginTextBox returns an id. A box whose text follows at once (a framed
// domain, a table's box) gets its shape when its first paragraph, table or area
// arrives; a box anchored in a running paragraph gets it when the engine comes back with
// its id to write its text, so no shape is ever opened inside another paragraph's text.
//
// One writer belongs to one document and its conversion thread; Open starts afresh.

#include "platform/olestorage/SpillLog.h"
#include "writers/MSWordWriter.h"
#include "writers/OutputFile.h"
#include "writers/epub/XmlText.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class RTFWriter final : public MSWordWriter {
public:
    RTFWriter();
    ~RTFWriter() override;

    // False when no file can be made beside path. The options are not read.
    [[nodiscard]] bool Open(std::u16string_view path, int options) override;
    // True only when the complete document stands under the target name.
    bool Close() override;
    void Abandon() noexcept override;

    void SetApplication(std::u16string_view text) override { m_application = text; }
    void SetKeywords(std::u16string_view text) override { m_keywords = text; }
    void SetAuthor(std::u16string_view text) override { m_author = text; }
    void SetSubject(std::u16string_view text) override { m_subject = text; }
    void SetTitle(std::u16string_view text) override { m_title = text; }
    [[nodiscard]] bool IsWithinLimits() override { return true; }

    void BeginPage(int width, int height, int marginLeft, int marginTop, int marginRight,
                   int marginBottom) override;
    void EndPage(bool lastPage) override;

    void BeginPath() override;
    void EndPath(bool behindText, const char* hyperlink) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void CurveTo(int x1, int y1, int x2, int y2, int x3, int y3) override;
    void ClosePath() override;

    void SetCharFormat(const MSWordCharFormat& format) override;
    [[nodiscard]] bool BeginParagraph(const MSWordParagraphFormat& format) override;
    [[nodiscard]] ParagraphRule GetParagraphRule() const override { return ParagraphRule::kWithinPageOutsideTextArea; }
    void WriteText(std::u16string_view text) override;
    void EndParagraph(bool joinNext) override;
    int BeginTextBox(const MSWordTextBox& box) override;
    void EndTextBox() override;
    void AddPicture(MSWordPicture& picture, const char* hyperlink) override;
    void AddRotatedText(int left, int top, int right, int bottom, const MSWordCharFormat& format, int rotation,
                        int zOrder, std::u16string_view text, const char* hyperlink) override;
    void SetLineStyle(int width, int dashing, int joinStyle, int endCapStyle, int miterLimit, bool stroked,
                      int color, int opacity) override;
    void SetFillStyle(bool filled, int color, int opacity, int patternWidth, int patternHeight, int patternType,
                      std::span<const std::uint8_t> pattern) override;

    void BeginTable(int x, int y) override;
    void EndTable() override;
    void BeginRow() override;
    void EndRow(int height, bool lastRow) override;
    void BeginCell() override;
    void EndCell(const MSWordTableCell& cell) override;
    void SetCellPadding(int left, int top, int right, int bottom) override;
    void BeginTextArea(int left, int top, int right, int bottom) override;
    void EndTextArea() override;

    // The largest page side written (twips); larger pages are written at this size.
    static constexpr int kMaxPageSide = 23820;

private:
    struct Font {
        std::string faceName;
        std::array<std::uint8_t, 10> panose{};
        int family = 0;
        bool fixedPitch = false;
        bool operator==(const Font&) const = default;
    };
    struct CharState {
        int scale = 100;
        int font = -1;
        int size = 0;
        int color = 0;
        bool bold = false, italic = false, underline = false, strike = false, smallCaps = false, caps = false,
             shadow = false, superscript = false, subscript = false;
        int raise = 0;
        int lower = 0;
        int spacing = 0;  // the last \expndtw written
    };
    struct LineStyle {
        int width = 0, dashing = 0, join = 2, endCap = 2, miterLimit = 0x80000;
        bool stroked = true;
        int color = 0, opacity = 0x10000;
    };
    struct FillStyle {
        bool filled = true;
        int color = 0, opacity = 0x10000;
        int patternWidth = 0, patternHeight = 0, patternType = 0;
        std::vector<std::uint8_t> pattern;
    };
    struct PathPoint {
        int x;
        int y;
        std::uint16_t code;  // type in the top 3 bits, count in the low 13
    };
    struct OpenBox {
        bool noParagraph = true;
    };

    void Reset();
    void Write(std::string_view text) { m_body += text; }
    void Writef(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void ResetCharState(bool lineEnd);
    void OpenLinkField();
    void CloseLinkField();
    int RegisterFont(const Font& font);
    int RegisterColor(int color);
    void WriteEscaped(std::string_view text);
    void WriteUnicode(std::u16string_view text, bool isPropertyValue);
    void WriteHex(std::span<const std::uint8_t> data);
    void WriteShapeProperty(const char* name, long value);
    void WriteShapeStringProperty(const char* name, std::string_view text);
    void WriteHyperlinkProperties(const char* target);
    void WriteLineProperties();
    void WriteFillProperties();
    void WritePictureData(int type, std::span<const std::uint8_t> data);
    [[nodiscard]] bool PageTest(int left, int top, int right, int bottom, int angle) const;
    void WriteInfoGroup(std::string& out) const;
    void OpenPendingBox();
    void ForgetPendingBox() { m_pendingBox.reset(); }
    void WriteBoxShape(const MSWordTextBox& box);

    std::optional<OutputFile> m_out;
    std::string m_body;                     // the body since the last page spilled
    olestorage::SpillLog m_spilledBody;     // earlier pages' body, with CR LF line ends
    // The text with each line feed as CR LF, as the file has it.
    static std::string WithCrLf(std::string_view text);
    std::vector<Font> m_fonts;
    std::vector<int> m_colors;
    std::u16string m_title, m_subject, m_author, m_keywords, m_application;

    int m_pageWidth = kMaxPageSide;
    int m_pageHeight = kMaxPageSide;
    bool m_firstPage = true;
    int m_pageCounter = 0;

    CharState m_state;
    // The link of the last character format, and the HYPERLINK field open for it with
    // the character state at its opening (restored when its group closes).
    std::optional<std::string> m_link;
    std::optional<std::string> m_openLink;
    CharState m_stateBeforeLink;
    int m_lastCharSpacing = 0;
    xmltext::SurrogateJoiner m_surrogates;
    LineStyle m_line;
    FillStyle m_fill;

    bool m_collecting = false;
    int m_currentX = 0, m_currentY = 0;
    std::vector<PathPoint> m_points;

    bool m_textAreaOpen = false;
    std::vector<OpenBox> m_openBoxes;
    std::vector<MSWordTextBox> m_boxes;  // by id
    std::optional<int> m_pendingBox;     // id of a box whose shape is not written yet

    bool m_inTable = false;
    int m_tableX = 0, m_tableY = 0;
    int m_rowNumber = 0;
    int m_cellsEnded = 0;
    std::vector<MSWordTableCell> m_rowCells;
};
