// Rows that the page rules only every few lines (banded statistics tables): when most
// cells of a ruled row hold one line on each of the same baselines, each baseline is a
// row of its own. The cells keep their side borders, the first sub-row the top border
// and the last one the bottom border, so the table still looks as it did.

#include "layout/tables/PDFTable.h"

#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// One line of cell text reduced to what row splitting needs. LinesOf fills it from a chain of
// runs; the baselines decide which lines share a sub-row, and top and bottom decide where the cut
// between two sub-rows goes.
struct CellLine {
    std::int32_t baseline = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::int32_t size = 0;
};

// Yields one entry for each live, horizontal, non-blank text chain, taken at its head so that a
// chain of several runs counts once.
std::vector<CellLine> LinesOf(const PDFObjectDomain& d)
{
    std::vector<CellLine> lines;
    for (int i = 0; i < d.GetCount(); ++i) {
        const PDFObject* o = d.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
            continue;
        }
        const auto* head = static_cast<const PDFTextRun*>(o);
        if (head->IsTextShape() || head->direction != kTextHorizontal || head->IsBlankChain(false)) {
            continue;
        }
        CellLine l;
        std::int32_t size = head->size;
        if (!head->GetChainBaseline(&l.baseline, &size)) {
            l.baseline = head->originY;
        }
        std::int32_t left = 0, right = 0;
        head->GetChainBounds(&left, &l.top, &right, &l.bottom, true);
        l.size = std::max(size, 1);
        lines.push_back(l);
    }
    return lines;
}

// Cuts a side border down to one sub-row, at least 1 high, and keeps its other fields. The piece
// names no sources, as several pieces may come from one border.
layout::HVLine Clipped(layout::HVLine l, std::int32_t top, std::int32_t bottom)
{
    l.top = top;
    l.height = std::max(bottom - top, 1);
    l.sources.clear();
    return l;
}

}  // namespace

// Rebuilds m_cells row by row, renumbering the rows from 0, unsplit ones included. Old cells are
// passed on rather than copied, so pointers to them stay valid, but a split cell then covers only
// its first sub-row, and cell indices taken before the call no longer hold.
int PDFTable::SplitRowsAtSharedBaselines(bool joinShapes)
{
    // Rows touched by a span keep their shape.
    std::set<std::int32_t> spanned;
    for (const auto& c : m_cells) {
        if (c->rowSpan != 1 || c->columnSpan != 1 || c->merged != 0) {
            // A cell in row 4 with a row span of 3 marks rows 4, 5 and 6; a span below 1 still
            // marks the cell's own row.
            for (std::int32_t r = 0; r < std::max(c->rowSpan, 1); ++r) {
                spanned.insert(c->row + r);
            }
        }
    }
    std::map<std::int32_t, std::vector<CTableCell*>> rows;
    for (const auto& c : m_cells) {
        rows[c->row].push_back(c.get());
    }
    std::vector<std::unique_ptr<CTableCell>> out;
    int added = 0;
    std::int32_t newRow = 0;
    // Once filled, this map owns the cells, and m_cells holds only null pointers until it is
    // assigned again at the end.
    std::map<CTableCell*, std::unique_ptr<CTableCell>> owned;
    for (auto& c : m_cells) {
        CTableCell* raw = c.get();
        owned[raw] = std::move(c);
    }
    for (auto& [row, cells] : rows) {
        std::sort(cells.begin(), cells.end(), [](const CTableCell* a, const CTableCell* b) { return a->column < b->column; });
        // Baselines of the row's lines, clustered.
        std::vector<std::vector<CellLine>> perCell;
        std::vector<CellLine> all;
        for (CTableCell* c : cells) {
            perCell.push_back(LinesOf(*c->content));
            all.insert(all.end(), perCell.back().begin(), perCell.back().end());
        }
        std::sort(all.begin(), all.end(), [](const CellLine& a, const CellLine& b) { return a.baseline < b.baseline; });
        std::vector<std::vector<CellLine>> clusters;
        for (const CellLine& l : all) {
            // The gap is measured from the last line added, not from the cluster's first. With
            // size 240 a step of up to 80 joins, so baselines 1000, 1060 and 1300 make two
            // clusters.
            if (clusters.empty() || l.baseline - clusters.back().back().baseline > l.size / 3) {
                clusters.emplace_back();
            }
            clusters.back().push_back(l);
        }
        const std::size_t k = clusters.size();
        // Clusters cannot overlap, because equal baselines always join, so the first range that
        // holds the baseline is the only one.
        auto clusterOf = [&clusters](std::int32_t baseline) {
            for (std::size_t j = 0; j < clusters.size(); ++j) {
                if (baseline >= clusters[j].front().baseline && baseline <= clusters[j].back().baseline) {
                    return j;
                }
            }
            return clusters.size();
        };
        bool split = k >= 2 && spanned.count(row) == 0;
        std::size_t full = 0;
        std::size_t nonEmpty = 0;
        for (const std::vector<CellLine>& lines : perCell) {
            if (lines.empty()) {
                continue;
            }
            ++nonEmpty;
            std::vector<bool> seen(k, false);
            for (const CellLine& l : lines) {
                const std::size_t j = clusterOf(l.baseline);
                // One cell with two lines in the same cluster rules out the split for the whole
                // row.
                split = split && j < k && !seen[j];
                if (j < k) {
                    seen[j] = true;
                }
            }
            if (std::all_of(seen.begin(), seen.end(), [](bool b) { return b; })) {
                ++full;
            }
        }
        // At least two cells, and two thirds of those with text, must have a line in every
        // cluster. Of 5 cells with text 4 are enough (12 >= 10), but 3 are not (9 < 10).
        split = split && full >= 2 && full * 3 >= nonEmpty * 2;
        std::vector<std::int32_t> cuts;
        for (std::size_t j = 0; split && j + 1 < k; ++j) {
            std::int32_t bottom = INT32_MIN;
            std::int32_t top = INT32_MAX;
            for (const CellLine& l : clusters[j]) {
                bottom = std::max(bottom, l.bottom);
            }
            for (const CellLine& l : clusters[j + 1]) {
                top = std::min(top, l.top);
            }
            const std::int32_t lower = clusters[j].back().baseline;
            const std::int32_t upper = clusters[j + 1].front().baseline;
            // The cut lies midway between the lowest bottom above and the highest top below: 1040
            // and 1100 give 1070. The clamp keeps it between the two baselines even if the line
            // boxes overlap, and the inner max keeps the clamp's range valid when the baselines
            // are 1 apart.
            cuts.push_back(std::clamp((bottom + top) / 2, lower + 1, std::max(lower + 1, upper - 1)));
        }
        for (CTableCell* c : cells) {
            std::unique_ptr<CTableCell> cell = std::move(owned[c]);
            cell->row = newRow;
            cell->gridRow = newRow;
            if (!split) {
                out.push_back(std::move(cell));
                continue;
            }
            TwipsRect outer{};
            cell->GetOuterRect(&outer);
            // Saved first, because the first part is this same cell and loses its bottom border in
            // the loop.
            const layout::HVLine bottomBorder = cell->bottom;
            const bool hadBottom = cell->bottomPresent != 0;
            std::int32_t from = cell->topPresent ? cell->top.top : outer.top;
            const std::int32_t to = hadBottom ? cell->bottom.Bottom() : outer.bottom;
            std::vector<std::unique_ptr<CTableCell>> parts;
            for (std::size_t s = 0; s < k; ++s) {
                const std::int32_t end = s + 1 < k ? cuts[s] : to;
                // The first part is the original cell, so c still points at a live object after
                // the move and c->column can be read for the later parts.
                std::unique_ptr<CTableCell> part =
                    s == 0 ? std::move(cell) : std::make_unique<CTableCell>(newRow, c->column, GetDocument());
                part->row = part->gridRow = newRow + static_cast<std::int32_t>(s);
                part->column = part->gridColumn = c->column;
                if (s > 0) {
                    part->topPresent = 0;
                    part->leftPresent = parts.front()->leftPresent;
                    part->rightPresent = parts.front()->rightPresent;
                    part->left = parts.front()->left;
                    part->right = parts.front()->right;
                    part->content->SetFillColor(parts.front()->content->GetFillColor());
                }
                part->outerPresent = 0;
                if (part->leftPresent) part->left = Clipped(part->left, from, end);
                if (part->rightPresent) part->right = Clipped(part->right, from, end);
                part->bottomPresent = 0;
                if (s + 1 == k && hadBottom) {
                    part->bottom = bottomBorder;
                    part->bottomPresent = 1;
                }
                parts.push_back(std::move(part));
                from = end;
            }
            // Lines below the first sub-row move into their own cells.
            PDFObjectDomain& source = *parts.front()->content;
            for (std::size_t s = 1; s < k; ++s) {
                PDFObjectDomain& target = *parts[s]->content;
                // Three sub-rows have two cuts: the second sub-row takes cuts[0] to cuts[1], the
                // third cuts[1] to the old bottom edge.
                TwipsRect area{outer.left, cuts[s - 1], outer.right, s < cuts.size() ? cuts[s] : to};
                MoveRequest request;
                request.textOnly = true;
                (void)source.MoveObjectsInto(&target, area, &request);
                target.SetPageRoot(false, joinShapes);
                target.SetRoot(&target);
                target.UpdateParents();
                target.BreakForeignChains();
                target.SetMainColumn(true);
                target.UpdateBounds(true);
            }
            source.Compact();
            source.BreakForeignChains();
            source.UpdateBounds(true);
            for (auto& p : parts) {
                out.push_back(std::move(p));
            }
        }
        if (split) {
            added += static_cast<int>(k) - 1;
        }
        newRow += split ? static_cast<std::int32_t>(k) : 1;
    }
    m_cells = std::move(out);
    // Split cells were appended part by part, down one column before the next, so a sort is needed
    // to get back to row order.
    std::sort(m_cells.begin(), m_cells.end(), [](const auto& a, const auto& b) {
        return a->row != b->row ? a->row < b->row : a->column < b->column;
    });
    m_rowCount = newRow;
    m_current = m_cells.empty() ? -1 : 0;
    return added;
}
