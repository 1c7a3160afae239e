// Tables painted stroke by stroke in word-processor order: the joints of the grid as small
// boxes and the borders between them as bars, row by row. The reader follows that order
// through the ruling list with a small state machine and builds the table cell by cell
// while the sequence fits, giving up at the first stroke that does not.

#include "layout/tables/TableDetection.h"

#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/PDFTable.h"
#include "layout/tables/RulingPasses.h"

#include <new>

namespace layout {
namespace {

// Joints and bars are at most this thick (twips).
constexpr std::int32_t kJoint = 150;
// One page's stroke-order attempts read at most this many strokes together, so that a page
// of many small boxes cannot make the backward walk quadratic without end.
constexpr std::int64_t kMaxStrokeReads = 2'000'000;

enum Stroke { kJointBox = 0, kPair = 1, kHorizontalRule = 2, kVerticalRule = 3, kOther = 4 };

bool IsJointBox(const HVLine& l) { return l.deleted == 0 && l.width <= kJoint && l.height <= kJoint; }

// An index past the end gives kOther, so the reader can look ahead without a bounds check. The
// pair is tested before the single box, because its first box alone would pass as a joint.
Stroke Classify(const HVLineList& lines, std::size_t i)
{
    if (i >= lines.size() || lines[i].deleted != 0) {
        return kOther;
    }
    const HVLine& l = lines[i];
    if (IsStackedJointPair(lines, i)) {
        return kPair;
    }
    if (IsJointBox(l)) {
        return kJointBox;
    }
    if (l.width > kJoint && l.height <= kJoint) {
        return kHorizontalRule;
    }
    if (l.width <= kJoint && l.height > kJoint) {
        return kVerticalRule;
    }
    return kOther;
}

// A pair takes up two entries, so after a pair at index 4 the next stroke is at 6, or later if
// deleted entries follow. The result can be lines.size().
std::size_t Advance(const HVLineList& lines, std::size_t i, Stroke c)
{
    i += c == kPair ? 2 : 1;
    while (i < lines.size() && lines[i].deleted != 0) {
        ++i;
    }
    return i;
}

// Adds up over all attempts until DetectMWordTables resets it; once the limit is passed, further
// attempts fail at their first stroke.
thread_local std::int64_t t_strokeReads = 0;

}  // namespace

// The second box must end exactly where the first begins, or start level with it; one below does
// not count. With the first at top 200, a second at top 180 pairs when it is 20 high.
bool IsStackedJointPair(const HVLineList& lines, std::size_t i)
{
    if (i + 1 >= lines.size() || !IsJointBox(lines[i]) || !IsJointBox(lines[i + 1])) {
        return false;
    }
    const HVLine& a = lines[i];
    const HVLine& b = lines[i + 1];
    return b.left == a.left && b.width == a.width && (b.top + b.height == a.top || b.top == a.top);
}

// Reads into a table of its own and reaches the domain's content only through InsertTable, so
// giving up earlier leaves no table behind. Each stroke is judged together with the next one,
// which tells whether a row goes on or ends.
bool BuildMWordTable(PDFObjectDomain& domain, HVLineList& lines, std::size_t start)
{
    if (start >= lines.size()) {
        return false;
    }
    std::unique_ptr<PDFTable> table;
    try {
        table = std::make_unique<PDFTable>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    table->SetDocument(domain.GetDocument());
    std::int32_t row = 0;
    std::int32_t column = -1;
    // State s is 0 in the top border, 1 in the vertical rules of a row, 2 in the border between
    // two rows, and 3 or 4 in the bottom border. Step p is 1 after the first pair, 2 after the
    // pair that ends the top border and 3 once the bottom border is reached.
    int s = 0;
    int p = 0;
    int v = -1;
    int w = -1;
    std::size_t cur = start;
    Stroke c = Classify(lines, cur);
    std::size_t endMarker = lines.size();
    bool ended = false;
    auto count = [&]() { return table->GetCellCount(row); };
    // The next cell of a row's top border or separator, framed at its corner by `joint`.
    auto jointCell = [&](std::int32_t r, const HVLine& joint) {
        ++column;
        table->AddCell(r, column);
        table->SetCellOuterBorders(joint, joint);
    };
    // The next cell of the row, with `rule` as its left border; false past the row above.
    auto nextCell = [&](const HVLine& rule) {
        // A row's cells are added while its upper border is read, so a row of two cells allows
        // columns 0 and 1, and a third left border ends the attempt.
        if (column >= count() - 1) {
            return false;
        }
        ++column;
        table->AddCell(row, column);
        table->SetCellLeftBorder(rule);
        return true;
    };
    while (cur < lines.size() && !ended) {
        if (++t_strokeReads > kMaxStrokeReads) {
            return false;
        }
        const std::size_t next = Advance(lines, cur, c);
        const Stroke n = Classify(lines, next);
        HVLine& e = lines[cur];
        e.visited = 1;
        switch (s) {
        case 0:
            if (c == kPair) {
                if (p == 0) {
                    row = 0;
                    column = 0;
                    table->AddCell(0, 0);
                    table->SetCellOuterBorders(e, lines[cur + 1]);
                    p = 1;
                    if (n != kHorizontalRule) return false;
                } else if (p == 1) {
                    column = -1;
                    if (n != kVerticalRule) return false;
                    p = 2;
                    s = 1;
                    v = 0;
                } else {
                    return false;
                }
            } else if (c == kJointBox) {
                if (p != 1) return false;
                jointCell(0, e);
            } else if (c == kHorizontalRule) {
                table->SetCellTopBorder(e);
            } else {
                return false;
            }
            break;
        case 1:
            if (c != kVerticalRule) return false;
            if (column >= 0) table->SetCellRightBorder(e);
            ++v;
            // A joint after this rule means the row is complete and a border between rows follows.
            // A pair or a horizontal rule means the bottom border has begun.
            if (n == kJointBox) {
                ++row;
                column = -1;
                s = 2;
                w = 0;
            } else {
                if (!nextCell(e)) return false;
                if (n == kPair) {
                    s = 3;
                } else if (n == kHorizontalRule) {
                    s = 4;
                    p = 3;
                }
            }
            break;
        case 2:
            if (c == kJointBox) {
                ++w;
                if (n == kVerticalRule) {
                    column = -1;
                    // A row of two columns has three vertical rules, and the border below it three
                    // joints, so v and w both reach 3. The last joint adds no cell, as nothing
                    // lies to its right.
                    if (v >= 0 && w >= 0 && v != w) return false;
                    s = 1;
                    v = 0;
                } else {
                    jointCell(row, e);
                }
            } else if (c == kHorizontalRule) {
                table->SetCellTopBorder(e);
            } else {
                return false;
            }
            break;
        case 3:
            if (c == kJointBox) {
                if (column > 0) table->SelectCell(row, column - 1);
                table->SelectCell(row, column);
            } else if (c == kPair) {
                if (p == 2) {
                    p = 3;
                } else {
                    ended = true;
                }
            } else if (c == kHorizontalRule) {
                table->SetCellBottomBorder(e);
            } else if (c == kVerticalRule) {
                if (column >= 0) table->SetCellRightBorder(e);
                // The rule before the closing pair is the table's right edge, so it opens no
                // further cell.
                if (!(p == 3 && n == kPair) && !nextCell(e)) {
                    return false;
                }
            } else {
                return false;
            }
            break;
        case 4:
            if (c == kJointBox) {
                ended = true;
            } else if (c == kHorizontalRule) {
                table->SetCellBottomBorder(e);
            } else if (c == kVerticalRule) {
                if (p == 3 && n == kJointBox) {
                    table->SetCellRightBorder(e);
                } else if (!nextCell(e)) {
                    return false;
                }
            } else {
                return false;
            }
            break;
        default: return false;
        }
        if (ended) {
            endMarker = next;
            break;
        }
        cur = next;
        c = n;
    }
    // Running out of strokes before a closing joint or pair counts as failure, even if whole rows
    // were read.
    if (!ended || !table->Normalize()) {
        return false;
    }
    // The flags are set before InsertTable receives the list and cleared again if it refuses,
    // because later attempts in the same round share this list.
    for (std::size_t i = start; i < endMarker && i < lines.size(); ++i) {
        lines[i].consumed = 1;
        lines[i].keptOut = 1;
    }
    if (InsertTable(domain, std::move(table), lines, false)) {
        return true;
    }
    for (std::size_t i = start; i < endMarker && i < lines.size(); ++i) {
        lines[i].consumed = 0;
        lines[i].keptOut = 0;
    }
    return false;
}

// Builds at most one table a round, then collects again, because the cleanup may delete shapes
// that the old list's sources point to. It ends with the first round that builds nothing.
int DetectMWordTables(PDFObjectDomain& domain)
{
    int tables = 0;
    t_strokeReads = 0;
    for (int round = 0; round < 1000; ++round) {
        HVLineOptions options;
        // A box over the limit both ways would classify as kOther and break the stroke sequence.
        options.dropBoxes = true;
        options.ownShapesOnly = true;
        HVLineList lines = CollectHVLines(domain, options);
        if (lines.empty()) {
            break;
        }
        bool built = false;
        // Goes backward, so of several tables the one listed last is tried first.
        for (std::size_t i = lines.size(); i-- > 0 && !built;) {
            if (IsStackedJointPair(lines, i)) {
                built = BuildMWordTable(domain, lines, i);
            }
        }
        RemoveEmptyShapes(domain);
        domain.Compact();
        domain.SortByIndex();
        if (!built) {
            break;
        }
        ++tables;
    }
    return tables;
}

}  // namespace layout
