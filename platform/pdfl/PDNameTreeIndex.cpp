#include "platform/pdfl/PDNameTreeIndex.h"

#include "platform/pdfl/PdflError.h"
#include "platform/pdfl/internal/QpdfBridge.h"

#include <algorithm>
#include <set>

namespace pdfl {

using detail::Guarded;
using detail::ToCos;

namespace {

using Entries = std::vector<std::pair<std::string, CosObj>>;

// Reads a tree into entries in key order; false as soon as the tree is not one that a
// lookup walks without a warning or an error and with the table's result (see the header).
class TreeReader {
public:
    explicit TreeReader(Entries& entries) : m_entries(entries) {}

    bool Read(const QPDFObjectHandle& root)
    {
        if (root.isIndirect()) m_seen.insert(root.getObjGen());
        return Node(root, 0, true);
    }

private:
    bool Node(QPDFObjectHandle node, int depth, bool root)
    {
        if (depth > PDNameTreeIndex::kMaxDepth || !node.isDictionary()) return false;
        const std::size_t first = m_entries.size();
        // A lookup takes a node's names before its kids, as here.
        QPDFObjectHandle names = node.getKey("/Names");
        const int nameCount = names.isArray() ? names.getArrayNItems() : 0;
        if (nameCount > 0) {
            if (nameCount % 2 != 0) return false;
            if (m_entries.size() + static_cast<std::size_t>(nameCount / 2) > PDNameTreeIndex::kMaxEntries) return false;
            for (int i = 0; i < nameCount; i += 2) {
                QPDFObjectHandle key = names.getArrayItem(i);
                if (!key.isString()) return false;
                std::string text = key.getUTF8Value();
                if (!m_entries.empty() && !(m_entries.back().first < text)) return false;
                m_entries.emplace_back(std::move(text), ToCos(names.getArrayItem(i + 1)));
            }
        } else {
            QPDFObjectHandle kids = node.getKey("/Kids");
            const int kidCount = kids.isArray() ? kids.getArrayNItems() : 0;
            if (kidCount == 0) return false;
            for (int i = 0; i < kidCount; ++i) {
                QPDFObjectHandle kid = kids.getArrayItem(i);
                if (!kid.isIndirect() || !m_seen.insert(kid.getObjGen()).second) return false;
                if (!Node(kid, depth + 1, false)) return false;
            }
        }
        if (root) return true;
        // The limits a lookup steers by must be the node's first and last key: looser ones
        // can send it into a kid where it stops with an error.
        QPDFObjectHandle limits = node.getKey("/Limits");
        if (!limits.isArray() || limits.getArrayNItems() < 2) return false;
        QPDFObjectHandle low = limits.getArrayItem(0);
        QPDFObjectHandle high = limits.getArrayItem(1);
        return low.isString() && high.isString() && low.getUTF8Value() == m_entries[first].first
            && high.getUTF8Value() == m_entries.back().first;
    }

    Entries& m_entries;
    std::set<QPDFObjGen> m_seen;
};

}  // namespace

PDNameTreeIndex::PDNameTreeIndex(PDNameTree tree) : m_tree(std::move(tree))
{
    if (!PDNameTreeIsValid(m_tree)) return;
    try {
        Entries entries;
        if (TreeReader(entries).Read(detail::Qpdf(m_tree.Root()))) {
            entries.shrink_to_fit();
            m_entries = std::move(entries);
            m_tabled = true;
        }
    } catch (...) {
        // Left to the lookups of the tree itself, which report what they meet.
    }
}

CosObj PDNameTreeIndex::Lookup(std::string_view key) const
{
    if (!m_tabled) return PDNameTreeLookup(m_tree, key);
    return Guarded(kErrBadPDF, "PDNameTreeLookup", [&] {
        // The key as a lookup of the tree compares it: made a text string, read as UTF-8.
        const std::string text = QPDFObjectHandle::newUnicodeString(std::string(key)).getUTF8Value();
        const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), text,
                                            [](const auto& entry, const std::string& wanted) { return entry.first < wanted; });
        return found != m_entries.end() && found->first == text ? found->second : CosObj();
    });
}

}  // namespace pdfl
