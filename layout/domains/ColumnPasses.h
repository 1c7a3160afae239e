#pragma once

// Columns and blocks: which sub-domains are text columns (lines that can be written as
// consecutive paragraphs), merging blocks that continue one another, splitting blocks
// that are not columns back into lines, drop capitals, and the page's main column.

#include "pdfmodel/objects/Twips.h"

#include <cstdint>
#include <span>
#include <vector>

class PDFObject;
class PDFObjectDomain;
class PDFTextRun;

namespace layout {

// One sub-domain seen as a block of the page.
struct Block {
    TwipsRect rect;
    double characters = 0;
    PDFObjectDomain* domain = nullptr;
    bool textColumn = false;
    bool candidate = false;
};

// Overlap of one block with a rectangle.
struct BlockOverlap {
    bool overlaps = false;
    double area = 0;
};

// The domain's list entries (null and deleted ones included), for the list tests.
std::vector<PDFObject*> ObjectsOf(const PDFObjectDomain& domain);

bool IsTextColumn(const PDFObjectDomain& domain);
// index (when given) receives the position of the first line of the pair that failed.
bool IsTextColumnOf(std::span<PDFObject* const> objects, int* index, bool skipEmpty);
bool CanMergeColumns(std::span<PDFObject* const> a, std::span<PDFObject* const> b);

// One line as the text-column test sees it.
struct ColumnLine {
    const PDFTextRun* head = nullptr;
    std::int32_t baseline = 0;
    std::int32_t size = 0;
    TwipsRect glyphs = TwipsRect::Empty();
    TwipsRect metrics = TwipsRect::Empty();
    bool hasMetrics = false;
};
// The lines of a list, described once so that the list can be tested together with one
// list after another without reading its lines again. Valid while the list and its lines
// stay as they were.
struct ColumnLines {
    bool columnLinesOnly = true;  // false: a line that no column can hold
    std::vector<ColumnLine> lines;
};
ColumnLines DescribeColumnLines(std::span<PDFObject* const> objects, bool skipEmpty);
// The same for a domain's list, read in place.
ColumnLines DescribeColumnLines(const PDFObjectDomain& domain, bool skipEmpty);
// IsTextColumnOf(first + more, nullptr, skipEmpty), where first was described by
// DescribeColumnLines(first, skipEmpty).
bool IsTextColumnWith(const ColumnLines& first, std::span<PDFObject* const> more, bool skipEmpty);
// The same with the second list described as well (both with the same skipEmpty).
bool IsTextColumnWith(const ColumnLines& first, const ColumnLines& rest);
// IsTextColumnOf(objects, nullptr, false) for the lines DescribeColumnLines(objects, false)
// gave.
bool IsTextColumnLines(const ColumnLines& described);
// Every described line can be measured along its chain.
bool AllLinesMeasurable(const ColumnLines& described);
// CanMergeColumns(a, b) for two non-empty lists whose lines (described with skipEmpty
// false) are all column lines and all measurable: no line of one side stands beside or
// over a line of the other.
bool CanMergeColumnLines(const ColumnLines& a, const ColumnLines& b);
// IsTextColumnWith(first, rest) for two lists each of which is a text column on its own
// (IsTextColumnLines): only pairs of one line of each side are tested.
bool ColumnsStackTogether(const ColumnLines& first, const ColumnLines& rest);
std::vector<Block> MakeBlockList(const PDFObjectDomain& domain);
// The same, taking rectangle, characters and text-column verdict from known for the
// domains it holds (blocks whose domains have not changed since they were measured).
std::vector<Block> MakeBlockList(const PDFObjectDomain& domain, std::span<const Block> known);
std::vector<BlockOverlap> GetBlockOverlaps(const std::vector<Block>& blocks, const TwipsRect& r);
std::int32_t GetLastLineSize(const PDFObjectDomain& domain);

// A debug check of the merge shortcut (blocks stacked apart keep their built lines): while
// it is on, every merge is rebuilt in full and, where the shortcut would have been taken,
// the rebuilt lines, order and description are compared with the ones it would have kept.
// FOLVANE_CHECK_MERGE_SHORTCUT in the environment switches it on as well and prints the
// counts at exit.
struct MergeShortcutCounts {
    long merges = 0;    // every merge since the program started
    long compared = 0;  // merges the shortcut would have taken, rebuilt in full
    long differed = 0;  // of those, the ones where the rebuild changed something
    long nearCompared = 0;  // merges whose near lines alone would have been rebuilt, rebuilt in full
    long nearDiffered = 0;  // of those, the ones where the full rebuild made something else
};
void CheckMergeShortcut(bool on);
MergeShortcutCounts GetMergeShortcutCounts();

void MergeBlocks(PDFObjectDomain& domain);
// The live blocks of a page that the column passes may join: neither framed (form
// fields) nor drop caps.
std::vector<PDFObjectDomain*> PlainBlocks(const PDFObjectDomain& page);
// Each label of a column of one-word labels (line numbers, bibliography keys) joins the
// front of the line of another block it faces on its baseline, when most of its labels
// face one; true when a label moved.
bool AttachMarginLabels(PDFObjectDomain& domain);
// The same, taking the text-column verdict from known for the blocks it holds (measured
// since their domains last changed).
bool AttachMarginLabels(PDFObjectDomain& domain, std::span<const Block> known);
// Each mark of a block of one-glyph marks ("+", "-", bullets) joins the front of the line
// of another block it faces on its baseline a word space or two away, so that block
// merging does not stack the marks as a column of their own; true when a mark moved.
bool AttachLineMarks(PDFObjectDomain& domain);
// The pieces of a running head or foot the region split cut apart (a title at the left
// margin, a date or page number at the right one) join one block when their line stands
// alone at the page's top or bottom edge, clear of the body; the number of lines joined.
int JoinRunningLines(PDFObjectDomain& domain);
// A block of one line that continues a line of another block one word space away, in a
// font the file does not embed (the region split cut the line where the installed face's
// ink stands apart wider than a space), joins that block; the number of blocks joined.
int JoinLinePieces(PDFObjectDomain& domain);
int SplitIrregularBlocks(PDFObjectDomain& domain);
// The same, taking the text-column verdict from known for the blocks it holds (measured
// since their domains last changed).
int SplitIrregularBlocks(PDFObjectDomain& domain, std::span<const Block> known);
int SplitDropCaps(PDFObjectDomain& domain);
void MarkMainColumn(PDFObjectDomain& domain);
int MergeIntoMainColumn(PDFObjectDomain& domain);
bool IsSingleLine(const PDFObjectDomain& domain);

}  // namespace layout
