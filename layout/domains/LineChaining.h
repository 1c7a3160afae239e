#pragma once

// Line chaining: text runs linked into line chains through their previous/next links,
// synthetic blanks where a space is visible but not coded, superscripts and subscripts,
// chains cut at wide gaps, underlines and strike-throughs from rulings, and chains of
// like vector shapes. Each pass works on the one domain it is given unless it says it
// recurses.

#include <vector>

class PDFObjectDomain;
class PDFTextRun;

namespace layout {

class UnderlineRulings;

// Look-ahead of the chaining along the line, in twips, for runs with a narrow blank.
inline constexpr int kChainLookAhead = 720;
// Runs whose baselines differ by at most this many twips share a line.
inline constexpr int kBaselineTolerance = 5;
// The same for runs next to a hyphen, dash, "@" or alpha, which fonts often shift.
inline constexpr int kBaselineToleranceLoose = 25;
// Baselines this close (twips) continue one line across any gap.
inline constexpr int kMergeBaselineTolerance = 10;
// Most path points a chain of joined shapes may hold.
inline constexpr int kMaxShapeChainPoints = 8000;

// The text-line stage: sub-domains first, then this domain.
void BuildTextLines(PDFObjectDomain& domain, bool excelCells);
void BuildLines(PDFObjectDomain& domain, bool excelCells);
// The same, with the rulings kept across the domains of one walk.
void BuildLines(PDFObjectDomain& domain, bool excelCells, UnderlineRulings& kept);
void ChainTextRuns(PDFObjectDomain& domain);
// The same for the domain's text runs as CollectTextRuns(domain, kAnyDirection, true) gives them.
void ChainTextRuns(PDFObjectDomain& domain, std::vector<PDFTextRun*> runs);
void ChainAdjacentRuns(PDFObjectDomain& domain, bool skipBlank);
// The same for the domain's text runs as CollectTextRuns(domain, kAnyDirection, true) gives them.
void ChainAdjacentRuns(PDFObjectDomain& domain, bool skipBlank, const std::vector<PDFTextRun*>& runs);
void SplitChainsAtWideGaps(PDFObjectDomain& domain);
void MergeBaselineRuns(PDFObjectDomain& domain, bool excelCells);
// The same for the domain's horizontal text runs as CollectTextRuns gives them.
void MergeBaselineRuns(PDFObjectDomain& domain, bool excelCells, const std::vector<PDFTextRun*>& all);
void DetectUnderlines(PDFObjectDomain& domain, bool joinFirst);
// The same; false when the page held no ruling to try, so that a later call finds none
// either while no drawing changes.
bool DetectUnderlinesFound(PDFObjectDomain& domain, bool joinFirst);
// The same, with the rulings kept across the searches of one line-building walk.
bool DetectUnderlinesFound(PDFObjectDomain& domain, bool joinFirst, UnderlineRulings& kept);
void BreakForeignChains(PDFObjectDomain& domain);
void ChainShapes(PDFObjectDomain& domain);

}  // namespace layout
