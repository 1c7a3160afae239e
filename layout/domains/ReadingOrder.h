#pragma once

// The orders in which passes look at text runs, the reading order in which a domain's
// list is finally arranged (with its Excel variant), the painting order, and keeping each
// line chain together in its list.

#include <cstdint>
#include <vector>

class PDFObject;
class PDFObjectDomain;
class PDFTextRun;

namespace layout {

// Sort orders of text runs; ties left after the keys go by z-order, descending unless
// the order says otherwise.
enum TextRunOrder : int {
    kOrderBaselineX = 0,       // horizontal: baseline y, then x
    kOrderXY = 1,              // horizontal: x, then y
    kOrderDownXY = 2,          // top-to-bottom: x, then y
    kOrderDownYX = 3,          // top-to-bottom: y, then x
    kOrderUpXYDesc = 4,        // bottom-to-top: x, then y descending
    kOrderUpYDescX = 5,        // bottom-to-top: y descending, then x
    kOrderText = 6,            // all runs, text shapes too: text, then z-order ascending
    kOrderZ = 7,               // all runs but text shapes: z-order ascending
};

inline constexpr int kAnyDirection = 4;

// Live text runs of one direction (kAnyDirection = all) in list order.
std::vector<PDFTextRun*> CollectTextRuns(const PDFObjectDomain& domain, int direction, bool skipTextShapes);
// The runs an order selects, sorted; empty for an unknown order.
std::vector<PDFTextRun*> GetSortedTextRuns(const PDFObjectDomain& domain, int order);
// The direction of the runs an order selects (kAnyDirection for all); -1 for an unknown order.
int DirectionOfOrder(int order);
// runs (as CollectTextRuns gives them for the order) sorted in the order: GetSortedTextRuns
// for a list collected once and split by direction.
std::vector<PDFTextRun*> SortTextRuns(std::vector<PDFTextRun*> runs, int order);

// The order one sort of a domain's runs gave, kept so that a later pass sorting the same
// domain by the same order can start from it: the places of the runs in the collected list,
// in sorted order. Between the passes, chaining adds blanks at the end of the list and moves
// a few baselines, so the kept order is nearly right.
struct KeptTextRunOrder {
    int order = -1;
    std::vector<std::uint32_t> places;
};

// SortTextRuns for a coordinate order or kOrderZ, starting from the kept order when it is of
// the same order and no longer than the list; the new order is kept in its place. The result
// is SortTextRuns': the keys (with the list place last) are a strict total order, so every
// starting order sorts to the same list. Any other order is sorted as SortTextRuns does.
std::vector<PDFTextRun*> SortTextRuns(std::vector<PDFTextRun*> runs, int order, KeptTextRunOrder& kept);

// The chain heads among runs (as CollectTextRuns gives them for the order) in the order
// SortTextRuns gives them, for a pass that looks only at heads. In a block whose lines are
// already chained only the heads are sorted, far fewer than its runs.
std::vector<PDFTextRun*> SortChainHeads(const std::vector<PDFTextRun*>& runs, int order);
void SortReadingOrder(PDFObjectDomain& domain);
void SortByIndex(PDFObjectDomain& domain);
void GroupChains(PDFObjectDomain& domain);

// The reading-order comparison and its Excel variant: true when a comes before b.
bool ReadingOrderLess(const PDFObject* a, const PDFObject* b);
bool ExcelOrderLess(const PDFObject* a, const PDFObject* b);

}  // namespace layout
