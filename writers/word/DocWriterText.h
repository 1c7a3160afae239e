#pragma once

// One story of a Word document being written (main text, text boxes, the closing mark):
// its UTF-16 text and, by character position (CP, counting UTF-16 units), its
// character runs, finished paragraphs and section records. A story always has a
// pending paragraph, from the end of the last finished one (or from NewParagraph).
// Owned by DocWriter; everything stays local to the story until Rebase moves it to the
// story's place in the document.

#include "platform/olestorage/SpillLog.h"
#include "writers/word/PropertyListIndex.h"
#include "writers/word/SprmList.h"
#include "writers/word/StoryText.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace olestorage {
class OleStream;
}

class DocWriterText {
public:
    // A run as handed out: its property list by number (RunSprms), since a long document
    // has many runs but few distinct property lists.
    struct StoredRun {
        std::uint32_t props : 31 = 0;
        std::uint32_t paragraphMark : 1 = 0;
        std::int32_t start = 0;
        std::int32_t end = 0;
    };
    // A finished paragraph as kept: its property list by number (ParagraphSprms), since
    // a long document has thousands of paragraphs but few distinct lists.
    struct StoredParagraph {
        std::uint32_t props = 0;
        std::int32_t start = 0;
        std::int32_t end = 0;
    };
    // The pending paragraph.
    struct Paragraph {
        SprmList sprms;
        std::int32_t start = 0;
        std::int32_t end = 0;
        bool inTable = false;     // 0x2416 given
        bool tableRow = false;    // 0x2417 given
    };
    struct Section {
        SprmList sprms;
        std::int32_t start = 0;
        std::int32_t end = 0;
    };

    DocWriterText() { Clear(); }

    // Appends UTF-16 units; with filter, units below U+0020 become spaces.
    bool AppendText(std::u16string_view text, bool filter);
    // A run of units [start, end) with the properties `sprms` (the CHPX without its count
    // byte, copied only when no run had them before). Extends the last run when it is no
    // paragraph mark, ends where this one starts and has the same properties; appends
    // otherwise.
    void AddCharRun(const SprmList& sprms, std::int32_t start, std::int32_t end, bool paragraphMark);
    // A run over the units just appended since start.
    void AddRunFrom(std::int32_t start, const SprmList& sprms, bool paragraphMark = false)
    {
        AddCharRun(sprms, start, Count(), paragraphMark);
    }

    void NewParagraph();
    [[nodiscard]] Paragraph& Pending() noexcept { return m_pending; }
    // Gives a pending paragraph with (almost) no sprms the single-spacing defaults,
    // ends it at the count, keeps it and starts the next.
    void FinishParagraph();

    // start: the section's first CP, -1 for the current count.
    void NewSection(int width, int height, int marginLeft, int marginTop, int marginRight, int marginBottom,
                    std::int32_t start = -1);
    void FinishSection();

    // Moves every CP by baseCP.
    void Rebase(std::int32_t baseCP);
    void WriteText(olestorage::OleStream& stream) const;
    // Frees the text once it is written, keeping its count: the rest of the writer's
    // close needs the story's length and CPs, not its units, and the close is the
    // highest point of a long document's conversion. Nothing is appended afterwards,
    // and Text() is empty.
    void DropText();
    void Clear();

    [[nodiscard]] std::int32_t Count() const noexcept
    {
        return static_cast<std::int32_t>(m_droppedUnits + m_text.Size());
    }
    [[nodiscard]] std::int32_t BaseCP() const noexcept { return m_base; }
    [[nodiscard]] std::u16string Text() const { return m_text.ToString(); }
    // The runs in order, each given once to visit (const StoredRun&); Runs() copies them.
    template <class Visit>
    void ForEachRun(Visit&& visit) const
    {
        RunDecoder decoder(*this);
        StoredRun run;
        m_packedRuns.ForEachPiece([&](std::span<const std::uint8_t> piece) {
            for (const std::uint8_t byte : piece)
                if (decoder.Take(byte, run))
                    visit(static_cast<const StoredRun&>(run));
        });
        if (m_lastRun)
            visit(static_cast<const StoredRun&>(*m_lastRun));
    }
    [[nodiscard]] std::vector<StoredRun> Runs() const;
    [[nodiscard]] std::size_t RunCount() const noexcept { return m_runCount + (m_lastRun ? 1 : 0); }
    [[nodiscard]] const SprmList& RunSprms(const StoredRun& run) const { return m_runProps.at(run.props); }
    // The finished paragraphs in order, each given once to visit (const StoredParagraph&).
    template <class Visit>
    void ForEachParagraph(Visit&& visit) const
    {
        std::array<std::uint8_t, sizeof(StoredParagraph)> record{};
        std::size_t filled = 0;
        m_packedParagraphs.ForEachPiece([&](std::span<const std::uint8_t> piece) {
            for (const std::uint8_t byte : piece) {
                record[filled++] = byte;
                if (filled < record.size())
                    continue;
                filled = 0;
                StoredParagraph paragraph;
                std::memcpy(&paragraph, record.data(), record.size());
                paragraph.start = static_cast<std::int32_t>(paragraph.start + m_paragraphShift);
                paragraph.end = static_cast<std::int32_t>(paragraph.end + m_paragraphShift);
                visit(static_cast<const StoredParagraph&>(paragraph));
            }
        });
        if (m_lastParagraph)
            visit(static_cast<const StoredParagraph&>(*m_lastParagraph));
    }
    // The last finished paragraph; null before the first.
    [[nodiscard]] const StoredParagraph* LastParagraph() const noexcept
    {
        return m_lastParagraph ? &*m_lastParagraph : nullptr;
    }
    [[nodiscard]] const SprmList& ParagraphSprms(const StoredParagraph& paragraph) const
    {
        return m_paragraphProps.at(paragraph.props);
    }
    [[nodiscard]] const std::vector<Section>& Sections() const noexcept { return m_sections; }

private:
    // The text grows by a few units at a time to the document's length.
    StoryText m_text;
    std::size_t m_droppedUnits = 0;  // units freed by DropText
    std::int32_t m_base = 0;
    // Reads the packed runs back in order, a byte at a time.
    class RunDecoder {
    public:
        explicit RunDecoder(const DocWriterText& text) : m_text(text) {}
        // True when byte completes a run, then in run.
        bool Take(std::uint8_t byte, StoredRun& run);

    private:
        const DocWriterText& m_text;
        std::uint64_t m_bits = 0;
        int m_shift = 0;
        int m_field = 0;  // property number and mark, start from the previous end, length
        std::int64_t m_fields[3] = {};
        std::int64_t m_end = 0;
    };

    // Runs and paragraphs only grow until the document is written: kept in blocks, they
    // never need a doubled copy while growing nor carry growth slack, which a long
    // document's vectors did at the writer's peak.
    // A long document has a run every few characters, nearly all starting where the one
    // before ends: all runs but the last are packed as variable-length numbers (property
    // number and mark, start from the previous end, length), four bytes a run or so
    // instead of twelve, and go to a scratch file as they come. The last run stays open,
    // for AddCharRun to extend. Positions are packed as they were before the Rebase moves
    // since (m_runShift).
    olestorage::SpillLog m_packedRuns;
    std::size_t m_runCount = 0;          // packed runs
    std::int64_t m_packedEnd = 0;        // end of the last packed run, unshifted
    std::int64_t m_runShift = 0;         // Rebase moves since the runs began
    std::optional<StoredRun> m_lastRun;  // in today's positions
    void PackLastRun();
    std::vector<SprmList> m_runProps;  // distinct run property lists
    PropertyListIndex m_runPropIndex;  // their numbers by content
    // Numbers of lists met lately by a hash of their bytes, 0 for none, else number + 1: a
    // letter-spaced line alternates among a few lists, each found here without the index
    // (an entry counts only when its list has the same bytes).
    static constexpr std::size_t kRecentRunProps = 64;
    std::array<std::uint32_t, kRecentRunProps> m_recentRunProps{};
    // Paragraphs likewise: all but the last on a scratch file, twelve bytes each, their
    // positions as they were before the Rebase moves since (m_paragraphShift).
    olestorage::SpillLog m_packedParagraphs;
    std::int64_t m_paragraphShift = 0;
    std::optional<StoredParagraph> m_lastParagraph;
    std::vector<SprmList> m_paragraphProps;  // distinct lists
    PropertyListIndex m_paragraphPropIndex;  // their numbers
    Paragraph m_pending;
    std::vector<Section> m_sections;
    std::optional<Section> m_pendingSection;
};

// The single-spacing paragraph defaults: 0x6412 {240, 1}, 0xA414 0, 0x2431, 0x2448,
// 0x2437, 0x2438 all 0.
void AddDefaultParagraphSprms(SprmList& sprms);
