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
//
// Made from a document and a tree's name, the index reads the tree through a second
// reading of the document's bytes when it can (see the constructor), so that the tree's
// nodes and values never enter the document's own qpdf, which would keep them parsed, with
// every object sharing their object streams, until the document is closed (a caller that
// knows the document to be short may have it read in the document instead: opening the
// second reading and parsing the streams again there then cost more). Each value is
// kept as its text and read back into the document at its lookup: an indirect array or
// dictionary (a destination, as trees of destinations hold them) comes back as a direct
// copy, whose items refer to the document's own objects; every other value comes back as
// the tree holds it.

#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDDoc.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdfl {

class PDNameTreeIndex {
public:
    static constexpr std::size_t kMaxEntries = 1 << 16;
    static constexpr int kMaxDepth = 32;
    // A tree read apart whose values' texts outgrow these is read as the document's own.
    static constexpr std::size_t kMaxValueText = 1024;
    static constexpr std::size_t kMaxTextBytes = std::size_t(4) << 20;

    // Where an index made from a document's tree reads it.
    enum class Reading {
        kApart,       // through a second reading where it can (see below)
        kInDocument,  // in the document's own reading, as PDNameTreeIndex(PDNameTree) reads it
    };

    PDNameTreeIndex() = default;
    // Reads tree (an invalid tree gives an index that finds nothing). Never throws.
    explicit PDNameTreeIndex(PDNameTree tree);
    // The catalogue's /Names /<name> tree (PDDocGetNameTree). Read apart, it is read
    // through a second reading of the document's bytes when the document can be read
    // again exactly and the tree is one the table holds; otherwise, and in the document,
    // as the constructor above reads it. Raises where PDDocGetNameTree raises.
    PDNameTreeIndex(const PDDoc& doc, std::string_view name, Reading reading = Reading::kApart);

    // What a tree read apart holds (its values' texts), and the file it was read from.
    struct ApartTable;
    // This index's table when it was read apart; null otherwise. A table read from a
    // document in memory serves no other document.
    std::shared_ptr<const ApartTable> GetApartTable() const noexcept { return m_table; }
    // A table for other readings of doc's file: this index's own when it was read apart,
    // else one made from the values it read in doc (null where a second reading of the
    // file could read them otherwise, or where they outgrow the limits above).
    std::shared_ptr<const ApartTable> ShareTable(const PDDoc& doc) const;
    // As PDNameTreeIndex(doc, name), taking the table from `table` (another index of the
    // same tree, read apart from another reading of the same file) wherever reading the
    // tree apart again would give that table: doc could be read again exactly, it was
    // read from that file, and its tree has the same root. Several readings of one file
    // (a conversion's page workers) then read the tree once.
    PDNameTreeIndex(const PDDoc& doc, std::string_view name, std::shared_ptr<const ApartTable> table);

    // The value of key (its raw bytes), as PDNameTreeLookup(tree, key) gives it: null when
    // absent. Raises PdflError where PDNameTreeLookup does (a tree that was not read).
    CosObj Lookup(std::string_view key) const;

    // True when the tree was read into the table.
    bool IsTabled() const noexcept { return m_tabled; }
    // True when the table was read through a second reading (values kept as text).
    bool IsReadApart() const noexcept { return m_apart; }
    std::size_t GetCount() const noexcept;

private:
    void ReadTable();
    bool ReadApart(const PDDoc& doc, std::string_view name);
    bool TakeApart(const PDDoc& doc, const std::shared_ptr<const ApartTable>& table);

    PDNameTree m_tree;
    bool m_tabled = false;
    bool m_apart = false;
    CosObj m_catalog;  // when read apart: the values are read back into its document
    // Keys as the tree compares them (their UTF-8 text), ascending.
    std::vector<std::pair<std::string, CosObj>> m_entries;
    // When read apart: keys as above, each with its value's text.
    std::shared_ptr<const ApartTable> m_table;
};

}  // namespace pdfl
