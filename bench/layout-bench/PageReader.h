#pragma once

// The bench's own page reader: text runs and vector shapes of a page's content, with
// the enclosing form and group matrices applied, into a page root. It stands in for the
// engine's content walker, which does not read text yet; images, shadings and clips are
// left out, and a text run takes a quarter em as its blank width instead of the font's.

#include "platform/pdfl/PDEContent.h"

class PDFObjectDomain;
class PDFDocumentContext;

namespace bench {

struct PageReadCounts {
    long runs = 0;
    long shapes = 0;
    long failedElements = 0;
};

// Reads the content into root (already given its page box), in painting order, in PDF
// page space; the caller transforms the objects with the page matrix.
void ReadPageContent(const pdfl::PDEContent& content, PDFObjectDomain& root, PDFDocumentContext& document,
                     PageReadCounts& counts);

}  // namespace bench
