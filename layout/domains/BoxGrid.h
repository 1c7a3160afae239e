#pragma once

// A uniform grid over boxes, so that the passes which look for boxes overlapping one box
// visit only the boxes near it instead of every box of the page. A query returns the
// numbers of the boxes that may overlap, in increasing order, so a pass that takes the
// first match in list order keeps its result.

#include "pdfmodel/objects/Twips.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace layout {

class BoxGrid {
public:
    // cell: side of a grid cell in twips.
    explicit BoxGrid(std::int32_t cell = 720) : m_cell(std::max<std::int32_t>(cell, 1)) {}

    // Files box number index; a box spread over too many cells is kept aside and
    // returned by every query.
    void Insert(int index, const TwipsRect& box)
    {
        const TwipsRect r = Normalised(box);
        const std::int64_t columns = Cell(r.right) - Cell(r.left) + 1;
        const std::int64_t rows = Cell(r.bottom) - Cell(r.top) + 1;
        if (columns * rows > kMaxCellsPerBox) {
            m_wide.push_back(index);
            return;
        }
        for (std::int64_t y = Cell(r.top); y <= Cell(r.bottom); ++y) {
            for (std::int64_t x = Cell(r.left); x <= Cell(r.right); ++x) {
                m_cells[Key(x, y)].push_back(index);
            }
        }
    }

    // The numbers of the boxes filed in the cells that box touches, widened by margin
    // twips on every side: sorted, each once.
    std::vector<int> Query(const TwipsRect& box, std::int32_t margin = 1) const
    {
        const TwipsRect r = Normalised(box);
        const std::int64_t left = Cell(std::int64_t{r.left} - margin), right = Cell(std::int64_t{r.right} + margin);
        const std::int64_t top = Cell(std::int64_t{r.top} - margin), bottom = Cell(std::int64_t{r.bottom} + margin);
        std::vector<int> found = m_wide;
        if ((right - left + 1) * (bottom - top + 1) > kMaxCellsPerBox) {
            for (const auto& [key, indices] : m_cells) {
                found.insert(found.end(), indices.begin(), indices.end());
            }
        } else {
            for (std::int64_t y = top; y <= bottom; ++y) {
                for (std::int64_t x = left; x <= right; ++x) {
                    if (const auto it = m_cells.find(Key(x, y)); it != m_cells.end()) {
                        found.insert(found.end(), it->second.begin(), it->second.end());
                    }
                }
            }
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }

private:
    static constexpr std::int64_t kMaxCellsPerBox = 256;

    static TwipsRect Normalised(const TwipsRect& r)
    {
        return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
    }
    std::int64_t Cell(std::int64_t value) const
    {
        return value >= 0 ? value / m_cell : -((-value + m_cell - 1) / m_cell);
    }
    static std::uint64_t Key(std::int64_t x, std::int64_t y)
    {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) | static_cast<std::uint32_t>(y);
    }

    std::int32_t m_cell;
    std::unordered_map<std::uint64_t, std::vector<int>> m_cells;
    std::vector<int> m_wide;
};

}  // namespace layout
