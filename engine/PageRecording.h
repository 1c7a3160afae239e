#pragma once

// A page's writer calls, made on a page worker and played into the document's writer on
// the conversion thread, in page order. The recording owns copies of everything the
// calls pass by reference (records, text, picture bytes); hyperlink targets are taken
// into the conversion's own pool, so that equal targets are one pointer as they are when
// the page is written directly.
//
// The calls that answer are answered while recording as the writer would answer them:
// BeginParagraph by the writer's paragraph rule (the page's size and whether a text area
// is open), BeginTextBox with a new number per call that the replay turns into the
// writer's answer to that call wherever it comes back (the engine only ever hands the ids
// back), JoinsTexts with the writer's own answer. The
// replay checks every answer the writer really gives against the recorded one and
// throws PageReplayMismatch when they differ: the page's calls would then not be the
// ones the engine makes writing it directly.

#include "writers/MSWordWriter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

class LinkTargetPool;

class PageReplayMismatch : public std::runtime_error {
public:
    PageReplayMismatch() : std::runtime_error("a recorded page does not replay as written") {}
};

class PageRecorder final : public MSWordWriter {
public:
    // rule and joinsTexts: the conversion writer's answers, taken before the workers start
    // (they do not change while a document is written); links: the conversion's pool.
    PageRecorder(ParagraphRule rule, bool joinsTexts, LinkTargetPool& links);
    // The same, recording into `buffer` (emptied first): a buffer a played recording gave
    // back keeps its room, and the page's calls need not grow a new one.
    PageRecorder(ParagraphRule rule, bool joinsTexts, LinkTargetPool& links, std::vector<std::byte> buffer);

    // Plays the recording into writer; throws PageReplayMismatch (see above).
    void Replay(MSWordWriter& writer) const;
    // The calls as recorded: two recordings of the same calls are equal (with the
    // character formats, which the calls name by their place in CharFormats()).
    const std::vector<std::byte>& Bytes() const { return m_bytes; }
    const std::vector<MSWordCharFormat>& CharFormats() const { return m_charFormats; }
    // The recording's buffer, for another recording; this one is then empty.
    std::vector<std::byte> TakeBuffer() { return std::exchange(m_bytes, {}); }

    bool Open(std::u16string_view, int) override { return false; }
    bool Close() override { return false; }
    void Abandon() noexcept override {}
    void SetApplication(std::u16string_view) override {}
    void SetKeywords(std::u16string_view) override {}
    void SetAuthor(std::u16string_view) override {}
    void SetSubject(std::u16string_view) override {}
    void SetTitle(std::u16string_view) override {}
    bool IsWithinLimits() override { return true; }

    void BeginPage(int width, int height, int marginLeft, int marginTop, int marginRight, int marginBottom) override;
    void EndPage(bool lastPage) override;
    void BeginPath() override;
    void EndPath(bool behindText, const char* hyperlink) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void CurveTo(int x1, int y1, int x2, int y2, int x3, int y3) override;
    void ClosePath() override;
    void SetCharFormat(const MSWordCharFormat& format) override;
    bool BeginParagraph(const MSWordParagraphFormat& format) override;
    void WriteText(std::u16string_view text) override;
    void WriteLetters(std::u16string_view text) override;
    bool JoinsTexts() const override { return m_joinsTexts; }
    void EndParagraph(bool joinNext) override;
    int BeginTextBox(const MSWordTextBox& box) override;
    void EndTextBox() override;
    void AddPicture(MSWordPicture& picture, const char* hyperlink) override;
    void AddRotatedText(int left, int top, int right, int bottom, const MSWordCharFormat& format, int rotation,
                        int zOrder, std::u16string_view text, const char* hyperlink) override;
    void SetLineStyle(int width, int dashing, int joinStyle, int endCapStyle, int miterLimit, bool stroked, int color,
                      int opacity) override;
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

private:
    template <typename T> void Put(const T& value);
    void PutText(std::u16string_view text);
    void PutBytes(std::span<const std::uint8_t> bytes);
    void Append(const void* data, std::size_t size);
    const char* Link(const char* target);
    // The character format's place in m_charFormats, added when new: a page sets a few
    // formats again and again (one per run), and a recording holding each of its 240
    // bytes every time held most of what waited to be written.
    std::uint32_t CharFormatIndex(const MSWordCharFormat& format);

    ParagraphRule m_rule;
    bool m_joinsTexts;
    LinkTargetPool& m_links;
    std::vector<std::byte> m_bytes;
    std::vector<MSWordCharFormat> m_charFormats;
    std::unordered_multimap<std::size_t, std::uint32_t> m_charFormatPlaces;  // by a hash of the format
    // The formats set last, the latest first: a line's runs go back and forth among a few
    // (the text's, a link's, an emphasis), which are found by a comparison or two rather than
    // a hash of the whole format. Places past the end of m_charFormats are empty.
    static constexpr std::size_t kRecentCharFormats = 4;
    static constexpr std::array<std::uint32_t, kRecentCharFormats> kNoRecentCharFormats = [] {
        std::array<std::uint32_t, kRecentCharFormats> none{};
        none.fill(UINT32_MAX);
        return none;
    }();
    std::array<std::uint32_t, kRecentCharFormats> m_recentCharFormats = kNoRecentCharFormats;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    bool m_textAreaOpen = false;
    int m_boxes = 0;
};
