#pragma once

// UnderlineRulings: the thin horizontal rulings underline detection tries, kept across the
// line building of one domain tree.
//
// Underline detection looks at the rulings of the page root's shapes and of the domain's
// own. A domain without shapes of its own therefore sees exactly the root's rulings, and
// line building changes no drawing until a ruling is taken, so one list of the root's
// rulings serves every such domain of the tree; a domain with shapes keeps its list for the
// two searches of its own line building. The keeper of the tree says when a drawing
// changes: after a ruling is taken, and when a domain's own list is reordered or its shapes
// are edited.

#include "layout/tables/HVLine.h"

#include <cstddef>
#include <optional>
#include <vector>

class PDFObjectDomain;

namespace layout {

class UnderlineRulings {
public:
    // One list as the underline search reads it.
    struct List {
        HVLineList lines;
        // Indices into lines by ascending top, equal tops in list order.
        std::vector<std::size_t> byTop;
    };

    // The rulings CollectHVLines(domain, horizontal thin lines only) would return now, or
    // nullptr when there is none; with joined, after MergeCollinearHVLines (which may leave
    // an empty list). The list stays valid until the next call or Forget.
    const List* For(const PDFObjectDomain& domain, bool joined);

    // A ruling was taken: shapes lost segments, and empty ones were deleted.
    void Forget();
    // The domain's own list or shapes change (sorting, shape edits, compaction).
    void Changing(const PDFObjectDomain& domain);

private:
    struct Kept {
        const PDFObjectDomain* source = nullptr;  // the root, or a domain with shapes
        double scale = 0;
        List plain;
        std::optional<List> joined;
    };

    static void Index(List& list);

    std::optional<Kept> m_root;
    std::optional<Kept> m_own;
};

}  // namespace layout
