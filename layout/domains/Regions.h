#pragma once

// Regions: the page divided along its free areas into sub-domains of text that belongs
// together, and every line no region took wrapped in a sub-domain of its own.

#include <cstdint>

class PDFObjectDomain;

namespace layout {

// Page root only.
void SplitIntoRegions(PDFObjectDomain& root, std::int32_t pageWidth, std::int32_t pageHeight);
// Returns the list's count before compaction.
int WrapLinesInDomains(PDFObjectDomain& domain);

}  // namespace layout
