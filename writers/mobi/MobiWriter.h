#pragma once

// Writes a Mobipocket book (.mobi) through the writer interface. The whole book is one
// HTML text, cut into 4096-byte text records; pictures become image records. Links to
// pages of the document point at the byte position of the page in the text ("filepos"),
// filled in at Close when every page's position is known. The text and the pictures go
// to nameless scratch files as they come (SpillLog), so a long book is not held in
// memory; Close reads the text back a record at a time, fills in the links, compresses
// the record (PalmDOC) and writes the Palm database through a temporary file in the
// target folder, renamed onto the target only when complete. A scratch file that
// cannot be written fails the book.
//
// The markup is simpler than the EPUB writer's: paragraphs without styles, b, i, u,
// strike, sub and sup elements and a font-size span; it shares the escaping, link and
// case helpers (XmlText.h) and the page geometry (BookGeometry.h) with it. Text is
// 7-bit: every character from 128 up is a decimal character reference.
//
// Like the EPUB, the book joins a paragraph that a column or page break cut, with the
// same decisions (ContinuedParagraph.h): the text of the last paragraphs stays in a
// short tail, still open to rewriting, until no join can reach it any more; only then
// does it go into the records.
//
// One writer belongs to one document and its conversion thread; Open starts the next
// book (the generator text carries over until SetApplication replaces it).

#include "writers/ContinuedParagraph.h"
#include "writers/epub/InlineMarkup.h"
#include "writers/MSWordWriter.h"
#include "writers/OutputFile.h"
#include "writers/ParagraphTracer.h"
#include "writers/epub/XmlText.h"
#include "writers/mobi/MobiFile.h"
#include "platform/olestorage/SpillLog.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

class MobiWriter final : public MSWordWriter {
public:
    // Export option bits read by this writer.
    static constexpr int kNoImages = 0x02;
    static constexpr int kNoLinks = 0x04;
    static constexpr int kPlainText = 0x08;

    MobiWriter();
    ~MobiWriter() override;

    // Starts a book at path. False when the target folder does not take new files.
    [[nodiscard]] bool Open(std::u16string_view path, int options) override;
    // Finishes and writes the book. True only when the complete book stands under the
    // target name; false when nothing was open or the file could not be written (an
    // earlier file of that name is then left as it was).
    bool Close() override;
    void Abandon() noexcept override;

    // The generator is the text after the last blank (the version number).
    void SetApplication(std::u16string_view text) override;
    void SetKeywords(std::u16string_view) override {}
    void SetAuthor(std::u16string_view text) override;
    void SetSubject(std::u16string_view text) override;
    void SetTitle(std::u16string_view text) override;
    [[nodiscard]] bool IsWithinLimits() override { return true; }

    void BeginPage(int width, int height, int marginLeft, int marginTop, int marginRight,
                   int marginBottom) override;
    void EndPage(bool) override {}

    // Vector drawing, rotated text and shape styles have no place in a flowing book.
    void BeginPath() override {}
    void EndPath(bool, const char*) override {}
    void MoveTo(int, int) override {}
    void LineTo(int, int) override {}
    void CurveTo(int, int, int, int, int, int) override {}
    void ClosePath() override {}

    void SetCharFormat(const MSWordCharFormat& format) override;
    [[nodiscard]] bool BeginParagraph(const MSWordParagraphFormat& format) override;
    void WriteText(std::u16string_view text) override;
    void EndParagraph(bool joinNext) override;
    // Boxes are not drawn: their paragraphs flow where they arrive. Always returns 1.
    int BeginTextBox(const MSWordTextBox&) override { return 1; }
    void EndTextBox() override {}
    void AddPicture(MSWordPicture& picture, const char* hyperlink) override;
    void AddRotatedText(int, int, int, int, const MSWordCharFormat&, int, int, std::u16string_view,
                        const char*) override {}
    void SetLineStyle(int, int, int, int, int, bool, int, int) override {}
    void SetFillStyle(bool, int, int, int, int, int, std::span<const std::uint8_t>) override {}

    // Tables keep rows and cells; geometry, spans, borders and shading are not kept.
    void BeginTable(int, int) override;
    void EndTable() override;
    void BeginRow() override;
    void EndRow(int, bool) override;
    void BeginCell() override;
    void EndCell(const MSWordTableCell&) override;
    void SetCellPadding(int, int, int, int) override {}
    void BeginTextArea(int, int, int, int) override {}
    void EndTextArea() override {}

private:
    struct PageLink {
        std::size_t digitsAt;  // byte position of the ten digits in the book text
        std::size_t pageIndex;
    };
    // A piece of the book text not yet in the records.
    struct Chunk {
        std::string text;
        std::optional<std::size_t> pageStart;  // a page begins here (the text is empty)
        std::optional<std::size_t> linkPage;   // the text holds a link to this page
    };

    // A picture kept in m_images.
    struct StoredImage {
        std::uint64_t offset = 0;
        std::uint32_t size = 0;
        std::size_t hash = 0;
    };

    void PrepareBook();
    [[nodiscard]] bool WriteBook();
    // The text records, compressed, each followed by its trailing-entry byte, with the
    // page links filled in; their compressed lengths go to lengths.
    void CompressTextRecords(olestorage::SpillLog& records, std::vector<std::uint32_t>& lengths) const;
    // The record number (from 1) of the image, stored now unless the same is stored.
    [[nodiscard]] std::size_t StoreImage(std::span<const std::uint8_t> image);
    // Appends to the tail of the book text.
    void AppendChunk(std::string chunk, std::optional<std::size_t> linkPage = std::nullopt);
    void AppendRaw(std::string_view chunk);
    // Moves the tail's first `count` chunks into the records.
    void FlushTail(std::size_t count);
    void ClosePendingMarkup();
    void NoteParagraphClosed();
    void JoinAcrossPageBreak();
    void JoinAcrossColumnBreak(char16_t first);
    void JoinWith(std::size_t closedIndex, continuedparagraph::Join join);
    [[nodiscard]] std::string OpeningMarkup(const MSWordCharFormat& format, const char* link, std::string& closing,
                                            std::optional<std::size_t>& pageIndex) const;
    // The anchor for a link target, or nothing; a page link reports where its digits
    // stand within the returned tag.
    [[nodiscard]] std::optional<std::string> LinkTag(const char* link, std::optional<std::size_t>& pageIndex) const;

    std::u16string m_path;
    std::string m_title;
    std::string m_author;
    std::string m_subject;
    std::string m_generator;
    bool m_open = false;
    bool m_noImages = false;
    bool m_noLinks = false;
    bool m_plainText = false;

    olestorage::SpillLog m_text;  // the book text that left the tail
    std::size_t m_textLength = 0;
    std::vector<std::size_t> m_pageStarts;
    std::vector<PageLink> m_pageLinks;  // in text order
    olestorage::SpillLog m_images;      // the image files one after another
    std::vector<StoredImage> m_storedImages;
    // A scratch file could not be written: the book cannot be complete.
    bool m_scratchFailed = false;

    InlineMarkup m_inline;
    xmltext::SurrogateJoiner m_surrogates;
    bool m_paragraphOpen = false;
    bool m_paragraphHasNoText = false;
    int m_tableDepth = 0;

    // The end of the book text, which a join may still rewrite: from the start of the
    // oldest paragraph a join can reach. The traces' positions are indexes into it.
    std::vector<Chunk> m_tail;
    continuedparagraph::Trace m_current;
    ParagraphTracer m_tracer;
    std::vector<continuedparagraph::Trace> m_closed;  // newest last
    // What stood between the halves of a joined paragraph: it follows the paragraph.
    std::vector<Chunk> m_heldChunks;
    std::vector<continuedparagraph::Trace> m_heldClosed;  // indexes into m_heldChunks

    int m_pageWidth = 0;
    int m_pageHeight = 0;
    double m_emScale;

    std::uint32_t m_time = 0;
    std::uint32_t m_uniqueId = 0;
    std::vector<mobifile::ExthRecord> m_exth;
    std::optional<OutputFile> m_out;  // the temporary file, from Open to Close
    std::mt19937 m_random;
};
