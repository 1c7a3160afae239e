#pragma once

// RulingTableDetector: finds ruled tables on one page from its straight rulings alone.
// The stages: page-wide clean-up and classification, merging of pieces, cutting the page
// into regions, per-region repair, and per region the grid cells handed to the
// table-structure builder. One detector serves one detection; its results share the grids
// it made.
//
// Bounds: the caller hands at most a few thousand rulings; a region whose crossing matrix
// would pass kMaxCrossingMatrix entries is rejected, the corner search stops after
// kMaxCornerSteps (its region and every later one are then rejected whole), and more than
// kMaxNestedTestCells cells skip the nesting test, so a hostile page ends in bounded time
// and memory.

#include "layout/tables/TableGrid.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace layout {

class RulingTableDetector {
public:
    static constexpr std::size_t kMaxCrossingMatrix = 4u << 20;
    static constexpr std::int64_t kMaxCornerSteps = 20'000'000;
    static constexpr std::size_t kMaxNestedTestCells = 10'000;

    RulingTableDetector() = default;

    bool Detect(const std::vector<RulingLine>& rulings, std::int32_t pageWidth, std::int32_t pageHeight,
                double scale);
    std::vector<DetectedTable> GetResults() const { return m_results; }
    std::int32_t GetStatus() const { return m_status; }
    // Steps the corner search of one detection may take (kMaxCornerSteps unless lowered).
    void SetCornerStepLimit(std::int64_t limit) { m_cornerStepLimit = limit; }

    // Stages, public for the tests.
    using Rulings = std::vector<RulingLine>;
    struct ColourGroup {
        std::int32_t red = 0;
        std::int32_t green = 0;
        std::int32_t blue = 0;
        std::vector<RulingLine> members;
        std::vector<std::int32_t> indexes;
    };
    struct Region {
        RulingBox box;
        Rulings horizontals;
        Rulings verticals;
    };
    static std::vector<ColourGroup> GroupByColour(const Rulings& list);
    static void ChooseWhiteOrColoured(Rulings& list);
    void ClassifyRulings(const Rulings& all, Rulings* nearSquare);
    static void DropThickRulings(Rulings& horizontals, Rulings& verticals);
    void AttachNearSquare(Rulings nearSquare);
    static bool SnapColumns(Rulings& verticals);
    static bool SnapRows(Rulings& horizontals);
    static void FilterByDominantColour(Rulings& set, bool horizontal);
    static void DropThickNeighbours(Rulings& set, bool horizontal, std::int32_t otherAverage);
    void DropTinyRulings(Rulings& set);
    static void RemovePageFrame(Rulings& horizontals, Rulings& verticals);
    static std::int32_t AverageThickness(const Rulings& set, bool horizontal);

    void MergeHorizontalSegments();
    void MergeVerticalSegments();
    void FuseParallelDuplicates();
    void JoinCollinearPieces();

    std::vector<RulingLine> FindHorizontalCuts(const RulingBox& box) const;
    std::vector<RulingLine> FindVerticalCuts(const RulingBox& box) const;
    static std::vector<RulingBox> SplitByCuts(const RulingBox& box, const std::vector<RulingLine>& cuts);
    std::vector<Region> Segment(const RulingBox& pageBox, bool rowsFirst);

    void ProcessRegions(std::vector<Region>& regions);
    static double AverageSpacing(const Rulings& set, bool rows);
    static void BridgeGaps(Rulings& h, Rulings& v);
    static void MergeOverlappingRulings(Rulings& h, Rulings& v);
    static void MergeVerticalColourGroups(const std::vector<ColourGroup>& groups, Rulings& v);
    static void MergeStackedHorizontals(Rulings& h);
    static void CompleteFrame(Rulings& h, Rulings& v, std::int32_t tH, std::int32_t tV);
    static void AlignFrameEnds(Rulings& h, Rulings& v);
    static void UnifyEdgeVerticals(Rulings& h, Rulings& v);
    std::vector<RulingCell> ExtractCells(Rulings& h, Rulings& v);
    static std::vector<RulingCell> SeparateNestedCells(std::vector<RulingCell>& cells);
    static std::vector<std::vector<RulingCell>> SplitCellBands(std::vector<RulingCell> cells);
    static std::shared_ptr<TableGrid> BuildRegularGrid(const TableGrid& grid);

    Rulings& Horizontals() { return m_horizontals; }
    Rulings& Verticals() { return m_verticals; }
    std::vector<std::int32_t>& DroppedIds() { return m_droppedIds; }

private:
    void BuildRegionTables(Region& region);
    void RunCellSet(std::vector<RulingCell> cells, Region& region, bool firstOfRegion);
    std::vector<RulingLine> CollectTableRulings(TableGrid& grid) const;
    void CollectOutsideIds(const TableGrid& grid, const std::vector<RulingLine>& rulings);
    void KeepLargeDroppedIds(DetectedTable& record) const;
    std::vector<RulingLine> RulingsStrictlyInside(const Rulings& set, const RulingBox& box) const;

    std::vector<DetectedTable> m_results;
    std::int32_t m_status = 0;
    std::int32_t m_pageWidth = 0;
    std::int32_t m_pageHeight = 0;
    std::int32_t m_smallestHorizontal = -1;
    std::int32_t m_smallestVertical = -1;
    double m_scale = 1.0;
    // Tuning, scaled by the page scale.
    std::int32_t m_snapTolerance = 86;
    std::int32_t m_reachLeft = 80;
    std::int32_t m_overshoot = 13;
    std::int32_t m_shortestHorizontal = 26;
    std::int32_t m_shortestVertical = 26;
    std::vector<std::int32_t> m_droppedIds;
    Rulings m_all;
    Rulings m_horizontals;
    Rulings m_verticals;
    std::vector<std::int32_t> m_outsideIds;
    std::int64_t m_cornerSteps = 0;
    std::int64_t m_cornerStepLimit = kMaxCornerSteps;
};

}  // namespace layout
