#pragma once

#include "pdfmodel/objects/PDFObject.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace layout {

// A domain's compaction on a list of its objects, from entry `kept` on (the entries before
// it stay as they are), in list order: deleted objects are destroyed, and so are empty
// sub-domains without a frame, marked deleted first. Empty entries are dropped.
void DropAsCompact(std::vector<std::unique_ptr<PDFObject>>& objects, std::size_t kept = 0);

}  // namespace layout
