#pragma once

// Records of the ruling-line table detector and its table-structure builder: rulings and
// cells in page twips (y down), the grid the builder makes of a region's cells, and one
// result per region outcome.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace layout {

// One ruling reduced to an axis-aligned box with a colour. The ids name the caller's
// rulings that this record stands for; merging appends.
struct RulingLine {
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t red = 0;
    std::int32_t green = 0;
    std::int32_t blue = 0;
    std::uint8_t flag = 0;
    std::vector<std::int32_t> ids;

    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    bool SameColour(const RulingLine& o) const { return red == o.red && green == o.green && blue == o.blue; }
};

struct RulingBox {
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// One table cell between grid intersections with its four borders, each the whole ruling
// clipped to the cell (colour and ids of the whole ruling).
struct RulingCell {
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    RulingLine leftBorder;
    RulingLine topBorder;
    RulingLine rightBorder;
    RulingLine bottomBorder;
};

struct GridCell {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t gridColumn = -1;
    std::int32_t gridRow = -1;
    RulingCell source;
    RulingLine leftBorder;
    RulingLine topBorder;
    RulingLine rightBorder;
    RulingLine bottomBorder;
    std::int32_t columnSpan = 1;
    std::int32_t rowSpan = 1;
    std::uint8_t fitsOneColumn = 0;
    std::uint8_t fitsOneRow = 0;
    std::uint8_t covered = 0;  // regular grid: inside another cell's span
};

struct GridRow {
    std::vector<GridCell> cells;  // ordered by left edge
    std::int32_t left = -1;
    std::int32_t top = -1;
    std::int32_t right = -1;
    std::int32_t bottom = -1;
};

// (position, extent): a column line is (x, width), a row line is (y, height).
using GridLine = std::pair<std::int32_t, std::int32_t>;

struct TableGrid {
    std::int32_t left = -1;
    std::int32_t top = -1;
    std::int32_t right = -1;
    std::int32_t bottom = -1;
    std::vector<RulingCell> cells;
    std::vector<GridRow> rows;  // ordered by top
    std::vector<GridLine> rowLines;
    std::vector<GridLine> columnLines;
    std::int32_t borderColourCount = 0;
    std::int32_t width = -1;
};

enum DetectedStatus : std::int32_t {
    kDetectedTable = 1,
    kDetectedRejected = 2,
    kDetectedNoTable = 3,
    kDetectedRegionRejected = 4,
};

// One outcome of the detector. The grids are shared with the detector's own record.
struct DetectedTable {
    std::shared_ptr<TableGrid> grid;
    std::int32_t status = 0;
    std::vector<std::int32_t> consumedIds;  // ascending, each once
    std::vector<std::int32_t> droppedIds;
    RulingBox regionBox;
    std::vector<RulingLine> regionHorizontals;
    std::vector<RulingLine> regionVerticals;
    std::uint8_t hasSpans = 0;
    std::shared_ptr<TableGrid> regularGrid;
    std::vector<std::int32_t> outsideIds;
};

struct TableGridVerdict {
    bool isTable = false;
    std::int32_t status = kDetectedRejected;
    std::shared_ptr<TableGrid> grid;
};

// Rows and columns of one region's cells with their spans; status 1 for a consistent grid,
// 2 otherwise. Positions are twips at the given scale.
TableGridVerdict BuildTableGrid(const std::vector<RulingCell>& cells, std::int32_t halfWidth, std::int32_t halfHeight,
                                std::int32_t smallestHorizontal, std::int32_t smallestVertical, double scale);

}  // namespace layout
