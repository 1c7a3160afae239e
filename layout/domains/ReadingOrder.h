#pragma once

// The orders in which passes look at text runs, the reading order in which a domain's
// list is finally arranged (with its Excel variant), the painting order, and keeping each
// line chain together in its list.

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
void SortReadingOrder(PDFObjectDomain& domain);
void SortByIndex(PDFObjectDomain& domain);
void GroupChains(PDFObjectDomain& domain);

// The reading-order comparison and its Excel variant: true when a comes before b.
bool ReadingOrderLess(const PDFObject* a, const PDFObject* b);
bool ExcelOrderLess(const PDFObject* a, const PDFObject* b);

}  // namespace layout
