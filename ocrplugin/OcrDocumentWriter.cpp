/*
 * Turns recognised pages into a document through one interface with two implementations: one hands
 * each piece of text with its page position to a word-processor writer, the other encodes the text
 * straight into a file. Create picks the implementation, Open comes first, AddPage follows once
 * per page in page order, and Close or Abandon ends it. Both split a paragraph at its short lines
 * and join a piece's words into one string; only the first also needs sizes, so it converts pixels
 * to twips and estimates the type size from line heights.
 */
#include "ocrplugin/OcrDocumentWriter.h"

#include "foundation/TextConversions.h"
#include "writers/OutputFile.h"
#include "writers/epub/EpubWriter.h"
#include "writers/excel/ExcelWriter.h"
#include "writers/mobi/MobiWriter.h"
#include "writers/rtf/RTFWriter.h"
#include "writers/word/DocWriter.h"
#include "platform/ocrplugin/OcrPluginInterface.h"

#include <algorithm>
#include <optional>

namespace ocrplugin {
namespace {

// The program's default page margins (twips); e-books keep a wider left margin.
constexpr int kMarginLeft = 1417;
constexpr int kMarginLeftEbook = 2834;
constexpr int kMarginTop = 1417;
constexpr int kMarginRight = 720;
constexpr int kMarginRightWide = 1417;
constexpr int kMarginBottom = 1417;

// A twip is 1/1440 inch: 2480 pixels at 300 dpi give 11904. The product is taken in 64 bits
// because it passes the int range from about 1.49 million pixels. dpi must not be zero.
int Twips(int pixels, int dpi) { return static_cast<int>(static_cast<long long>(pixels) * 1440 / dpi); }

// Tests the first UTF-16 unit against basic Latin, Cyrillic and Latin-1 small letters. A word
// starting with anything else, a Greek letter for example, counts as not lower-case, so
// ParagraphText leaves the hyphen before it alone.
bool IsLowerStart(const std::string& word)
{
    const std::u16string text = Utf8ToUtf16(word);
    if (text.empty()) return false;
    const char16_t c = text.front();
    return (c >= u'a' && c <= u'z') || (c >= 0x0430 && c <= 0x045F) || (c >= 0x00DF && c <= 0x00FF);
}

// DOC, RTF, XLS, EPUB and MOBI through the program's writer of that kind.
class WriterOutput final : public OcrDocumentWriter {
public:
    WriterOutput(std::unique_ptr<MSWordWriter> writer, bool ebook) : m_writer(std::move(writer)), m_ebook(ebook) {}

    bool Open(const std::string& path, const OcrDocumentInfo& info) override
    {
        // Kept because AddPage takes the right margin from wideText.
        m_info = info;
        if (!m_writer->Open(Utf8ToUtf16(path), info.writerOptions)) return false;
        if (!info.title.empty()) m_writer->SetTitle(Utf8ToUtf16(info.title));
        if (!info.author.empty()) m_writer->SetAuthor(Utf8ToUtf16(info.author));
        m_writer->SetApplication(Utf8ToUtf16(info.creator));
        return true;
    }

    void AddPage(const OcrPage& page, bool last) override
    {
        // A page is at least an inch each way: 100 pixels at 300 dpi would be 480 twips and become
        // 1440.
        const int width = std::max(Twips(page.width, page.dpi), 1440);
        const int height = std::max(Twips(page.height, page.dpi), 1440);
        m_writer->BeginPage(width, height, m_ebook ? kMarginLeftEbook : kMarginLeft, kMarginTop,
                            m_info.wideText ? kMarginRightWide : kMarginRight, kMarginBottom);
        for (const OcrParagraph& whole : page.paragraphs) {
          for (const OcrParagraph& paragraph : SplitAtShortLines(whole)) {
            MSWordParagraphFormat format;
            format.left = Twips(paragraph.box.left, page.dpi);
            format.top = Twips(paragraph.box.top, page.dpi);
            format.right = Twips(paragraph.box.right, page.dpi);
            format.bottom = Twips(paragraph.box.bottom, page.dpi);
            format.spaceAfter = 120;
            format.alignment = 0;
            // A paragraph the writer turns down gets neither text nor EndParagraph; the page goes
            // on with the next piece.
            if (!m_writer->BeginParagraph(format)) continue;
            MSWordCharFormat character;
            character.SetFaceName("Times New Roman");
            character.family = 1;
            character.size = ParagraphHalfPoints(paragraph, page.dpi);
            m_writer->SetCharFormat(character);
            m_writer->WriteText(Utf8ToUtf16(ParagraphText(paragraph)));
            m_writer->EndParagraph(false);
          }
        }
        m_writer->EndPage(last);
    }

    bool Close() override { return m_writer->Close(); }
    void Abandon() noexcept override { m_writer->Abandon(); }

private:
    std::unique_ptr<MSWordWriter> m_writer;
    bool m_ebook = false;
    OcrDocumentInfo m_info;
};

// The program's plain text: UTF-16 little-endian with a byte-order mark, one line per
// paragraph, pages parted by a form feed.
class TextOutput final : public OcrDocumentWriter {
public:
    bool Open(const std::string& path, const OcrDocumentInfo&) override
    {
        m_file = OutputFile::Create(path);
        if (!m_file) return false;
        Write(u"\uFEFF");
        return true;
    }

    void AddPage(const OcrPage& page, bool) override
    {
        // The form feed goes before every page but the first, so three pages have two and none
        // trails. A page without text still counts, which keeps the page numbering intact.
        if (m_pages++ > 0) Write(u"\f");
        for (const OcrParagraph& whole : page.paragraphs) {
            for (const OcrParagraph& paragraph : SplitAtShortLines(whole)) {
                Write(Utf8ToUtf16(ParagraphText(paragraph)));
                Write(u"\r\n");
            }
        }
    }

    bool Close() override
    {
        // No file means Open failed or the document has already ended. The file is let go whether
        // or not Commit succeeds, so a second Close returns false.
        if (!m_file) return false;
        const bool done = m_file->Commit();
        m_file.reset();
        return done;
    }
    void Abandon() noexcept override { m_file.reset(); }

private:
    // Puts the low byte first whatever the machine's own byte order, so U+FEFF becomes FF FE.
    // Needs an open file: call it only between a successful Open and Close or Abandon.
    void Write(std::u16string_view text)
    {
        std::string bytes;
        bytes.reserve(text.size() * 2);
        for (const char16_t unit : text) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        m_file->Write(bytes);
    }

    std::optional<OutputFile> m_file;
    int m_pages = 0;
};

}  // namespace

std::unique_ptr<OcrDocumentWriter> OcrDocumentWriter::Create(int outputKind)
{
    // The flag is true for the two e-book kinds and only selects the wider left margin.
    switch (outputKind) {
    case BRENVIK_OCR_OUTPUT_DOC: return std::make_unique<WriterOutput>(std::make_unique<DocWriter>(), false);
    case BRENVIK_OCR_OUTPUT_RTF: return std::make_unique<WriterOutput>(std::make_unique<RTFWriter>(), false);
    case BRENVIK_OCR_OUTPUT_EXCEL: return std::make_unique<WriterOutput>(std::make_unique<ExcelWriter>(), false);
    case BRENVIK_OCR_OUTPUT_EPUB: return std::make_unique<WriterOutput>(std::make_unique<EpubWriter>(), true);
    case BRENVIK_OCR_OUTPUT_MOBI: return std::make_unique<WriterOutput>(std::make_unique<MobiWriter>(), true);
    case BRENVIK_OCR_OUTPUT_TEXT: return std::make_unique<TextOutput>();
    default: return nullptr;
    }
}

std::vector<OcrParagraph> SplitAtShortLines(const OcrParagraph& paragraph)
{
    // Short: ends more than a fifth of the paragraph's width before its right edge.
    const int width = paragraph.box.right - paragraph.box.left;
    std::vector<OcrParagraph> pieces;
    for (const OcrLine& line : paragraph.lines) {
        if (pieces.empty()) pieces.emplace_back();
        OcrParagraph& piece = pieces.back();
        // A new piece's box is all zeros; without this start from its first line, the minimums
        // below would keep left and top at 0.
        if (piece.lines.empty()) piece.box = line.box;
        piece.box.left = std::min(piece.box.left, line.box.left);
        piece.box.top = std::min(piece.box.top, line.box.top);
        piece.box.right = std::max(piece.box.right, line.box.right);
        piece.box.bottom = std::max(piece.box.bottom, line.box.bottom);
        piece.lines.push_back(line);
        // For a paragraph from 100 to 1100 the limit is 200: a line ending at 880 leaves 220 and
        // closes its piece, one ending at 900 leaves exactly 200 and does not.
        if (paragraph.box.right - line.box.right > width / 5) pieces.emplace_back();
    }
    // A short last line has opened a piece that no line will fill.
    if (!pieces.empty() && pieces.back().lines.empty()) pieces.pop_back();
    return pieces;
}

std::string ParagraphText(const OcrParagraph& paragraph)
{
    std::string text;
    for (const OcrLine& line : paragraph.lines) {
        for (const OcrWord& word : line.words) {
            // The first word gets no separator. A hyphen is dropped only between lines and before
            // a small letter, so "Jean-" and "Paul" become "Jean- Paul"; a dash standing alone
            // after a space stays too. The size test protects the look at the character before the
            // hyphen.
            if (!text.empty()) {
                // "exam-" at a line's end and "ple" starting the next: one word.
                const bool broken = text.size() > 1 && text.back() == '-' && &word == &line.words.front() &&
                                    IsLowerStart(word.text) && text[text.size() - 2] != ' ';
                if (broken) text.pop_back();
                else text += ' ';
            }
            text += word.text;
        }
    }
    return text;
}

int ParagraphHalfPoints(const OcrParagraph& paragraph, int dpi)
{
    // A line's box runs from the tallest ascender to the lowest descender: about 1.2
    // times the type size for ordinary text.
    std::vector<int> heights;
    for (const OcrLine& line : paragraph.lines) heights.push_back(line.box.bottom - line.box.top);
    std::nth_element(heights.begin(), heights.begin() + static_cast<long>(heights.size() / 2), heights.end());
    const double points = heights[heights.size() / 2] * 72.0 / dpi / 1.2;
    // Kept between 4 and 72 points.
    return std::clamp(static_cast<int>(points * 2 + 0.5), 8, 144);
}

}  // namespace ocrplugin
