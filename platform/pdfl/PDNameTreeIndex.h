#pragma once

// A name tree read once into a sorted table, for callers that look up many names in one
// tree (a link-heavy document resolves hundreds of named destinations, and every
// PDNameTreeLookup walks the tree from its root again).
//
// Only a tree whose every node is as it should be is read into the table: nodes are
// dictionaries, kids indirect and visited once, each leaf's keys are strings in strictly
// ascending order across the whole tree, and each kid's /Limits name its first and last
// key. On such a tree a lookup in the table gives what PDNameTreeLookup gives, without
// its warnings. Any other tree (a loop, a missing or wrong limit, a key out of order, more
// than kMaxEntries names or kMaxDepth levels) is left to PDNameTreeLookup, key by key, so
// its repairs, warnings and errors stay the same.

#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDDoc.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdfl {

class PDNameTreeIndex {
public:
    static constexpr std::size_t kMaxEntries = 1 << 16;
    static constexpr int kMaxDepth = 32;

    PDNameTreeIndex() = default;
    // Reads tree (an invalid tree gives an index that finds nothing). Never throws.
    explicit PDNameTreeIndex(PDNameTree tree);

    // The value of key (its raw bytes), as PDNameTreeLookup(tree, key) gives it: null when
    // absent. Raises PdflError where PDNameTreeLookup does (a tree that was not read).
    CosObj Lookup(std::string_view key) const;

    // True when the tree was read into the table.
    bool IsTabled() const noexcept { return m_tabled; }
    std::size_t GetCount() const noexcept { return m_entries.size(); }

private:
    PDNameTree m_tree;
    bool m_tabled = false;
    // Keys as the tree compares them (their UTF-8 text), ascending.
    std::vector<std::pair<std::string, CosObj>> m_entries;
};

}  // namespace pdfl
