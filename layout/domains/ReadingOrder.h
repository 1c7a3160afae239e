#pragma once

// The orders in which passes look at text runs, the reading order in which a domain's
// list is finally arranged (with its Excel variant), the painting order, and keeping each
// line chain together in its list.

#include <cstddef>
#include <cstdint>
#include <utility>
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

// Live text runs of one direction (kAnyDirection = all) in list order, from list place from on.
std::vector<PDFTextRun*> CollectTextRuns(const PDFObjectDomain& domain, int direction, bool skipTextShapes,
                                         int from = 0);
// The runs an order selects, sorted; empty for an unknown order.
std::vector<PDFTextRun*> GetSortedTextRuns(const PDFObjectDomain& domain, int order);
// The direction of the runs an order selects (kAnyDirection for all); -1 for an unknown order.
int DirectionOfOrder(int order);
// runs (as CollectTextRuns gives them for the order) sorted in the order: GetSortedTextRuns
// for a list collected once and split by direction.
std::vector<PDFTextRun*> SortTextRuns(std::vector<PDFTextRun*> runs, int order);

// The chain heads among runs (as CollectTextRuns gives them for the order) in the order
// SortTextRuns gives them, for a pass that looks only at heads. In a block whose lines are
// already chained only the heads are sorted, far fewer than its runs.
std::vector<PDFTextRun*> SortChainHeads(const std::vector<PDFTextRun*>& runs, int order);

// The chain heads of runs sorted as SortChainHeads gives them, with the place each would
// have in the whole sorted list, for a pass that looks only at heads but counts its pair
// checks over every run as a pass over the whole list would. The runs that are no heads
// are only located between the heads, not sorted among themselves.
struct PlacedHeads {
    std::vector<PDFTextRun*> heads;
    std::vector<std::size_t> places;  // each head's place in the whole sorted list
    // The runs that are no heads, in list order, each with the number of heads sorted
    // before it.
    std::vector<std::pair<std::size_t, PDFTextRun*>> others;
    std::size_t total = 0;  // all runs
};

// For a coordinate order or kOrderZ. With wanted, only the runs it picks among those that
// are no heads are located, and the places are those among the heads alone (total the
// number of heads): for a pass whose count cannot reach its bound.
PlacedHeads SortChainHeadsPlaced(const std::vector<PDFTextRun*>& runs, int order,
                                 bool (*wanted)(const PDFTextRun&) = nullptr);
void SortReadingOrder(PDFObjectDomain& domain);
// SortReadingOrder for a domain whose sub-domains were sorted with nothing in them changed
// since: those the sort left settled (PDFObjectDomain::IsSortSettled) are not sorted again
// (a worksheet's sub-domains are sorted all the same).
void SortOwnReadingOrder(PDFObjectDomain& domain);
void SortByIndex(PDFObjectDomain& domain);
void GroupChains(PDFObjectDomain& domain);

// The reading-order comparison and its Excel variant: true when a comes before b.
bool ReadingOrderLess(const PDFObject* a, const PDFObject* b);
bool ExcelOrderLess(const PDFObject* a, const PDFObject* b);

}  // namespace layout
