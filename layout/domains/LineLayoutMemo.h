#pragma once

// LineLayoutMemo: what the line layout and the paragraph passes of one page share. The line
// layout measures every segment of every line and asks each domain whether it is a text
// column; the paragraph passes ask the same of the same lines and domains. Neither pass
// edits what these answers depend on before the other has read them:
//  - the line layout changes only the runs' spacing, horizontal scale and baseline shift
//    (it cuts a line at a segment and joins it again unchanged), none of which a run's
//    width or the column test reads;
//  - the paragraph passes edit a line's text (a tail hyphen or no-break space) only when
//    they write its paragraph, after its last measuring, and add blanks that no kept width
//    names; no run and no domain is freed while the memo lives.
// So one memo serves a page from its line layout to the end of its paragraph pass, no
// longer: made before ComputeLineLayout, handed to the BuildParagraphs that follows.

#include "pdfmodel/objects/RunWidths.h"

#include <unordered_map>

class PDFObjectDomain;

namespace layout {

struct LineLayoutMemo {
    RunWidths widths;
    // IsTextColumn(domain) as the line layout found it.
    std::unordered_map<const PDFObjectDomain*, bool> columns;
};

}  // namespace layout
