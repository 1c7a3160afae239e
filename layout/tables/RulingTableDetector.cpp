/*
 * Runs one whole detection on a page and fixes the order of its stages. It resets the state, picks
 * the colours, splits the rulings by direction, and then snaps, filters and merges the two member
 * sets in place before the page is cut into regions. Each stage works on what the one before left
 * in those sets, so moving one changes what the later ones see. Too few rulings or no region end
 * the run early with false.
 */
#include "layout/tables/RulingTableDetector.h"

#include "layout/tables/RulingSort.h"

#include <algorithm>

namespace layout {
namespace {

// More colour groups than this: the page is a drawing, not a table.
constexpr std::size_t kMaxColourGroups = 60;
// Rounds to the nearest whole number: 13 at scale 1.5 gives 8.67 and becomes 9.
std::int32_t ScaledTolerance(std::int32_t value, double scale)
{
    return static_cast<std::int32_t>(value / scale + 0.5);
}

}  // namespace

bool RulingTableDetector::Detect(const std::vector<RulingLine>& rulings, std::int32_t pageWidth,
                                 std::int32_t pageHeight, double scale)
{
    m_pageWidth = pageWidth;
    m_pageHeight = pageHeight;
    m_scale = scale > 0.0 ? scale : 1.0;
    // The snap tolerance is 86 on every page; the crossing values follow the scale.
    m_snapTolerance = 86;
    m_reachLeft = ScaledTolerance(80, m_scale);
    m_overshoot = ScaledTolerance(13, m_scale);
    m_shortestHorizontal = ScaledTolerance(26, m_scale);
    m_shortestVertical = ScaledTolerance(26, m_scale);
    m_status = 0;
    m_results.clear();
    m_droppedIds.clear();
    m_outsideIds.clear();
    m_horizontals.clear();
    m_verticals.clear();
    m_smallestHorizontal = -1;
    m_smallestVertical = -1;
    m_cornerSteps = 0;

    m_all = rulings;
    ChooseWhiteOrColoured(m_all);
    if (GroupByColour(m_all).size() > kMaxColourGroups) {
        return false;
    }
    std::sort(m_all.begin(), m_all.end(), ByPosition);
    Rulings nearSquare;
    ClassifyRulings(m_all, &nearSquare);
    DropThickRulings(m_horizontals, m_verticals);
    AttachNearSquare(std::move(nearSquare));
    if (m_horizontals.empty() || m_verticals.empty()) {
        return false;
    }

    std::sort(m_horizontals.begin(), m_horizontals.end(), ByPosition);
    std::sort(m_verticals.begin(), m_verticals.end(), ByColumn);
    // Rulings too far from a run's average stay behind in the first call and can form runs of
    // their own in the second: lefts 0, 10, 50, 90, 130, 170 become 0, 10, 75, 75, 130, 170 and
    // then 5, 5, 75, 75, 150, 150.
    SnapColumns(m_verticals);
    SnapColumns(m_verticals);
    SnapRows(m_horizontals);
    FilterByDominantColour(m_horizontals, true);
    FilterByDominantColour(m_verticals, false);

    if (!m_horizontals.empty()) {
        MergeHorizontalSegments();
    }
    if (!m_verticals.empty()) {
        MergeVerticalSegments();
    }
    if (!m_horizontals.empty()) {
        DropThickNeighbours(m_horizontals, true, AverageThickness(m_verticals, false));
    }
    if (!m_verticals.empty()) {
        // The average comes from the horizontals that the step above has already thinned out.
        DropThickNeighbours(m_verticals, false, AverageThickness(m_horizontals, true));
    }
    if (m_horizontals.size() < 2 || m_verticals.size() < 2) {
        m_status = kDetectedNoTable;
        return false;
    }

    FuseParallelDuplicates();
    JoinCollinearPieces();
    DropTinyRulings(m_horizontals);
    DropTinyRulings(m_verticals);
    RemovePageFrame(m_horizontals, m_verticals);

    const RulingBox page{0, 0, pageWidth, pageHeight};
    std::vector<Region> columnsFirst = Segment(page, false);
    std::vector<Region> rowsFirst = Segment(page, true);
    // On a tie the columns-first regions are used.
    std::vector<Region>& regions = rowsFirst.size() > columnsFirst.size() ? rowsFirst : columnsFirst;
    if (regions.empty()) {
        m_status = kDetectedNoTable;
        return false;
    }
    ProcessRegions(regions);
    return std::any_of(m_results.begin(), m_results.end(),
                       [](const DetectedTable& r) { return r.status == kDetectedTable; });
}

}  // namespace layout
