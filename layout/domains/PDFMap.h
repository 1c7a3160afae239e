#pragma once

// PDFMap: a byte grid over the page in cells of 20 x 20 twips, in which text, rulings and
// margins are marked and regions of text that belong together are grown from text cells.
// A cell's low four bits hold its value (Cell), its high four bits the word-space reach of
// the text marked over it: one grid instead of two halves the map, the largest block a
// page's layout allocates.
// One map serves one call of SplitIntoRegions; it owns its grid and region list.
//
// The grid is bounded: a page whose grid would exceed kMaxCells is refused by Init, and
// the page then gets no regions (every line is wrapped on its own instead). At most
// kMaxRegions regions are grown; text beyond them stays outside any region.

#include "pdfmodel/objects/Twips.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

class PDFObject;
class PDFTextRun;
class PDFDocumentContext;

class PDFMap {
public:
    // Cell values.
    enum Cell : std::uint8_t {
        kFree = 0,
        kText = 1,
        kRule = 2,
        kMargin = 3,
        kRegion = 4,
        kTextColumnDomain = 5,
        kOtherDomain = 6,
        kMarkedDomain = 7,
        kMainColumnDomain = 8,
        kDottedOutline = 9,
    };

    static constexpr std::int32_t kCellSize = 20;                 // twips per cell side
    static constexpr std::int64_t kMaxCells = 64LL * 1024 * 1024;  // 64 MB of grid
    static constexpr std::int32_t kMaxRegions = 2000;
    static constexpr std::int32_t kDefaultSearchWindow = 6;        // cells
    static constexpr std::uint8_t kValueBits = 0x0F;               // a cell's value
    static constexpr int kReachShift = 4;                          // a cell's reach, above it

    PDFMap() = default;

private:
    // Text cells not written yet: left..right x top..bottom as MarkText takes them (empty
    // while left > right), with the reach of their words.
    struct TextStretch {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = -1;
        std::int32_t bottom = 0;
        std::int32_t reach = 0;
    };

public:
    [[nodiscard]] bool Init(std::int32_t pageWidth, std::int32_t pageHeight);
    // box, when given, is the run's metrics or glyph box, as the caller has it already.
    void MarkObject(const PDFObject* object, const TwipsRect* box = nullptr);

    // MarkObject for many objects in turn. A line's runs come a glyph or a word at a time,
    // each a few cells wide and each written over the same rows: runs that follow each other
    // over the same rows, with the same reach and touching or shared cells, are written as one
    // stretch once the next run leaves it. Every mark is written when the marking ends; the
    // map is read only after that.
    class Marking {
    public:
        explicit Marking(PDFMap& map) : m_map(map) {}
        ~Marking() { m_map.WriteStretch(&m_stretch); }
        Marking(const Marking&) = delete;
        Marking& operator=(const Marking&) = delete;
        void Mark(const PDFObject* object, const TwipsRect* box = nullptr) { m_map.MarkObject(object, box, &m_stretch); }

    private:
        PDFMap& m_map;
        TextStretch m_stretch;
    };

    void MarkRule(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
    void FindRegions(PDFDocumentContext* document);
    void MarkMargins();
    void Fill(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::int32_t value);
    bool GrowRegion(std::int32_t column, std::int32_t row);
    bool AddRegion(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    int GetRegionCount() const { return static_cast<int>(m_regions.size()); }
    // Region i in twips; false out of range.
    bool GetRegion(int i, TwipsRect* out) const;

    // Inline: the region search reads the grid cell by cell.
    std::uint8_t At(std::int32_t column, std::int32_t row) const
    {
        if (!Inside(column, row)) {
            return kFree;
        }
        if (m_marginsUnwritten && !InContent(column, row)) {
            return kMargin;
        }
        return RowReady(row) ? At0(column, row) : static_cast<std::uint8_t>(kFree);
    }
    std::int32_t GetColumns() const { return m_columns; }
    std::int32_t GetRows() const { return m_rows; }
    std::int32_t GetSearchWindow() const { return m_searchWindow; }
    std::int32_t GetCrossingRulings() const { return m_crossingRulings; }
    TwipsRect GetContentCells() const { return {m_contentLeft, m_contentTop, m_contentRight, m_contentBottom}; }

    bool imageMode = false;   // diagnostic marking of images
    bool domainMode = false;  // diagnostic marking of sub-domains

private:
    static std::int32_t RunSpaceReach(const PDFTextRun& run);
    // MarkObject with the text held back in pending, to be joined by the runs that follow.
    void MarkObject(const PDFObject* object, const TwipsRect* box, TextStretch* pending);
    // Holds the text cells left..right x top..bottom back in pending, which they join when
    // they lie over its rows with its reach and touch or share its cells; else pending is
    // written first. Marking text sets a value and raises a reach: cells marked twice, or
    // runs marked in any order, come out the same.
    // Inline: every run marked on the map comes through here.
    void AddText(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::int32_t reach,
                 TextStretch* pending)
    {
        TextStretch& p = *pending;
        if (left <= right && p.left <= p.right && top == p.top && bottom == p.bottom && reach == p.reach &&
            left <= p.right + 1 && right >= p.left - 1) {
            p.left = std::min(p.left, left);
            p.right = std::max(p.right, right);
            return;
        }
        WriteStretch(pending);
        p = {left, top, right, bottom, reach};
    }
    // Writes pending, which is left empty.
    void WriteStretch(TextStretch* pending);
    // Marks cells left..right x top..bottom (clipped to the grid) as text whose words stand
    // reach cells apart.
    void MarkText(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::int32_t reach);
    std::int32_t SpaceReachAt(std::int32_t column, std::int32_t row) const;
    // Records that cells l..r x t..b (on the grid, not empty) are about to be written with
    // values that are not free. Inline: every run marked on the map comes through here.
    void Touch(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b)
    {
        ReadyRows(t, b);
        if (m_markedLeft > m_markedRight) {
            m_markedLeft = l;
            m_markedTop = t;
            m_markedRight = r;
            m_markedBottom = b;
        } else {
            m_markedLeft = std::min(m_markedLeft, l);
            m_markedTop = std::min(m_markedTop, t);
            m_markedRight = std::max(m_markedRight, r);
            m_markedBottom = std::max(m_markedBottom, b);
        }
        if (m_marginsUnwritten && !(InContent(l, t) && InContent(r, b))) {
            // The write would land on margin cells, which must then hold their value first.
            WriteMargins();
        }
    }
    // Clears the rows t..b of the grid that are not cleared yet.
    void ReadyRows(std::int32_t t, std::int32_t b)
    {
        // Nearly every write lands on rows of one word, or of two words side by side (a
        // line across a word's end), that are cleared already: one test a word, no call.
        const auto first = static_cast<std::size_t>(t) >> 6;
        const auto last = static_cast<std::size_t>(b) >> 6;
        if (last - first <= 1) {
            const std::uint64_t from = ~std::uint64_t{0} << (t & 63);
            const std::uint64_t to = ~std::uint64_t{0} >> (63 - (b & 63));
            const std::uint64_t head = first == last ? from & to : from;
            const std::uint64_t tail = first == last ? head : to;
            if ((m_rowReady[first] & head) == head && (m_rowReady[last] & tail) == tail) {
                return;
            }
        }
        ClearRows(t, b);
    }
    // ReadyRows past its test for rows cleared already.
    void ClearRows(std::int32_t t, std::int32_t b);
    bool RowReady(std::int32_t row) const
    {
        return (m_rowReady[static_cast<std::size_t>(row) >> 6] >> (row & 63) & 1) != 0;
    }
    // Writes the margin cells that are so far only implied (see m_marginsUnwritten).
    void WriteMargins();
    bool InContent(std::int32_t column, std::int32_t row) const
    {
        return column >= m_contentLeft && column <= m_contentRight && row >= m_contentTop && row <= m_contentBottom;
    }
    // The byte of a cell known to be on the grid: its value and its reach.
    std::uint8_t& CellRef(std::int32_t column, std::int32_t row)
    {
        return m_grid[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns) +
                      static_cast<std::size_t>(column)];
    }
    const std::uint8_t* CellPtr(std::int32_t column, std::int32_t row) const
    {
        return &m_grid[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns) +
                       static_cast<std::size_t>(column)];
    }
    // The value of a cell known to be on the grid.
    std::uint8_t At0(std::int32_t column, std::int32_t row) const { return *CellPtr(column, row) & kValueBits; }
    bool Inside(std::int32_t column, std::int32_t row) const
    {
        return column >= 0 && row >= 0 && column < m_columns && row < m_rows;
    }
    void MergeRegions();
    // Looks up to reach lines (columns, or rows) out from a region's side over the cells
    // from..to of each; the first cell that is not free decides: a text cell moves the
    // side to the far end of its run of text cells (true), anything else ends the look.
    // What a look sideways from a side found over rows from..to: the line k of the nearest
    // cell that is not free (0 when none) and its row.
    struct SideMemo {
        bool valid = false;
        std::int32_t side = 0;
        std::int32_t from = 0;
        std::int32_t to = 0;
        std::int32_t k = 0;
        std::int32_t row = 0;
    };
    // A look sideways given a memo of the look before it from the same side (the grid
    // unchanged since) reads only the rows the stretch has gained, and leaves its own.
    bool ReachOut(std::int32_t* side, std::int32_t step, std::int32_t reach, std::int32_t from, std::int32_t to,
                  bool columns, SideMemo* memo = nullptr) const;

    // A block of cells left as the allocator gives it: its rows are cleared as they are
    // first written (see m_rowReady), so the rows a page never marks, its margins and the
    // space between its lines, are never cleared.
    class RawCells {
    public:
        // n cells, not cleared; false, and empty, when there is no room.
        bool Assign(std::size_t n)
        {
            m_cells.reset(new (std::nothrow) std::uint8_t[n]);
            m_size = m_cells != nullptr ? n : 0;
            return m_cells != nullptr;
        }
        void Clear()
        {
            m_cells.reset();
            m_size = 0;
        }
        bool Empty() const { return m_size == 0; }
        std::size_t Size() const { return m_size; }
        std::uint8_t* Data() { return m_cells.get(); }
        const std::uint8_t* Data() const { return m_cells.get(); }
        std::uint8_t& operator[](std::size_t i) { return m_cells[i]; }
        const std::uint8_t& operator[](std::size_t i) const { return m_cells[i]; }

    private:
        std::unique_ptr<std::uint8_t[]> m_cells;
        std::size_t m_size = 0;
    };

    static constexpr std::size_t kPadding = 16;
    // A cell's reach is, on a text cell, the widest word space (in cells) of the runs marked
    // over it; it is raised only where text is marked, and a cell once marked never turns
    // free again, so a cell is free exactly when its whole byte is zero.
    RawCells m_grid;
    // Whether each row of the grid has been cleared, a bit a row: a row is cleared by the
    // first write to it (Touch), and a row not yet cleared reads as free cells (zero
    // reaches) wherever the grid is read. A run's rows are nearly always in one word,
    // so a write to rows already cleared is told by one test.
    std::vector<std::uint64_t> m_rowReady;
    std::int32_t m_columns = 0;
    std::int32_t m_rows = 0;
    // The box of the cells written with values that are not free (empty while left > right).
    std::int32_t m_markedLeft = 0;
    std::int32_t m_markedTop = 0;
    std::int32_t m_markedRight = -1;
    std::int32_t m_markedBottom = -1;
    std::int32_t m_contentLeft = 0;
    std::int32_t m_contentTop = 0;
    std::int32_t m_contentRight = -1;
    std::int32_t m_contentBottom = -1;
    // Every cell outside the content box is a margin once the margins are marked. Until a
    // write reaches past the content box they are not written but read as margins by At;
    // the grid there is free, and the region search, which never leaves the content box
    // with text found, decides the same on free cells as on margin cells.
    bool m_marginsUnwritten = false;
    std::vector<TwipsRect> m_regions;  // inclusive cell bounds
    std::int32_t m_searchWindow = kDefaultSearchWindow;
    std::int32_t m_crossingRulings = 0;
    std::int64_t m_characters = 0;
    std::int64_t m_sizeSum = 0;
    std::int64_t m_spacedCharacters = 0;  // characters of runs whose blank width is known
    std::int64_t m_spaceSum = 0;          // their blank widths (twips), weighted by characters
};
