#pragma once

// HVLine: one axis-parallel ruling segment or filled box made from a path segment, with
// the list operations every ruling consumer uses (underlines, regions, fills, tables).
// A list lives inside one call of the stage that collects it.
//
// The sources are the path segments an entry stands for; erasing them (EraseHVLineSources)
// stops the shape from drawing that part, and RemoveEmptyShapes then deletes a shape left
// with nothing to draw.

#include <array>
#include <cstdint>
#include <vector>

class PDFObjectDomain;
class PDFShape;
struct TwipsRect;

namespace layout {

// A filled box or ruling longer than this on both sides (twips) is an area, not a line.
inline constexpr std::int32_t kMaxRulingThickness = 150;

struct HVLineSource {
    PDFShape* shape = nullptr;
    int segment = 0;
};

struct HVLine {
    std::int32_t id = -1;
    std::int32_t zOrder = 0;
    std::int32_t color = 0;  // 0x00BBGGRR
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint8_t deleted = 0;
    std::uint8_t visited = 0;
    std::uint8_t consumed = 0;
    std::uint8_t keptOut = 0;
    std::vector<HVLineSource> sources;

    std::int32_t Right() const { return left + width; }
    std::int32_t Bottom() const { return top + height; }
};

// Entries in list order.
using HVLineList = std::vector<HVLine>;

struct HVLineOptions {
    bool dropBoxes = false;       // drop entries above the ruling thickness both ways
    bool horizontalOnly = false;  // only horizontal lines (underline detection)
    bool ownShapesOnly = false;   // leave out the page root's shapes
};

HVLineList CollectHVLines(const PDFObjectDomain& domain, const HVLineOptions& options);
// Erases the sources of every entry marked deleted and drops those entries.
void SweepHVLines(HVLineList& lines);
void EraseHVLineSources(const HVLine& line);
// Joins touching collinear entries of one colour (rows, then columns, until stable).
void MergeCollinearHVLines(HVLineList& lines);
// Four rulings of one colour and thickness forming a frame: outer and inner boxes and the
// thickness.
bool MatchFrameRectangle(const std::array<const HVLine*, 4>& lines, TwipsRect* outer, TwipsRect* inner,
                         std::int32_t* width);

}  // namespace layout
