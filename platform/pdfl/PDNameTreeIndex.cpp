#include "platform/pdfl/PDNameTreeIndex.h"

#include "platform/pdfl/PdflError.h"
#include "platform/pdfl/internal/DocImpl.h"
#include "platform/pdfl/internal/QpdfBridge.h"

#include <algorithm>
#include <optional>
#include <set>

namespace pdfl {

struct PDNameTreeIndex::ApartTable {
    std::optional<detail::FileIdentity> file;  // none for a document read from memory
    bool indirectRoot = false;
    QPDFObjGen root;
    std::vector<std::pair<std::string, std::string>> texts;
};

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

// The entry of key in a table sorted by key; end() when there is none.
template <class Table>
auto FindKey(const Table& table, const std::string& key)
{
    const auto found = std::lower_bound(table.begin(), table.end(), key,
                                        [](const auto& entry, const std::string& wanted) { return entry.first < wanted; });
    return found != table.end() && found->first == key ? found : table.end();
}

// The file doc was read from when a second reading of it would read the same bytes (the
// conditions OpenPrivateReading sets, as they stand now); none otherwise.
std::optional<detail::FileIdentity> ReadableAgain(const PDDoc& doc)
{
    const detail::DocImpl& impl = detail::ImplOf(doc);
    if (!impl.qpdf || impl.inMemory || !impl.file || impl.encrypted || impl.repaired || impl.writeState
        || impl.qpdf->anyWarnings())
        return std::nullopt;
    return impl.file;
}

// The entries' values as a table read apart keeps them; nothing when they outgrow its
// limits.
std::optional<std::vector<std::pair<std::string, std::string>>> ValueTexts(const Entries& entries)
{
    std::vector<std::pair<std::string, std::string>> texts;
    texts.reserve(entries.size());
    std::size_t bytes = 0;
    for (const auto& [key, value] : entries) {
        QPDFObjectHandle h = detail::Qpdf(value);
        // Kept as the one item of an array (where a reference reads as one object); an
        // indirect array's or dictionary's own items keep their references, which the
        // document resolves as its own.
        std::string text = "[ ";
        text += h.isIndirect() && (h.isArray() || h.isDictionary()) ? h.unparseResolved() : h.unparse();
        text += " ]";
        bytes += key.size() + text.size();
        if (text.size() > PDNameTreeIndex::kMaxValueText || bytes > PDNameTreeIndex::kMaxTextBytes)
            return std::nullopt;
        texts.emplace_back(key, std::move(text));
    }
    return texts;
}

// A table of the tree whose root is `root`, read from `file`.
std::shared_ptr<PDNameTreeIndex::ApartTable> MakeTable(const std::optional<detail::FileIdentity>& file,
                                                       const QPDFObjectHandle& root,
                                                       std::vector<std::pair<std::string, std::string>> texts)
{
    auto table = std::make_shared<PDNameTreeIndex::ApartTable>();
    table->file = file;
    table->indirectRoot = root.isIndirect();
    if (root.isIndirect()) table->root = root.getObjGen();
    table->texts = std::move(texts);
    return table;
}

}  // namespace

PDNameTreeIndex::PDNameTreeIndex(PDNameTree tree) : m_tree(std::move(tree))
{
    if (PDNameTreeIsValid(m_tree)) ReadTable();
}

PDNameTreeIndex::PDNameTreeIndex(const PDDoc& doc, std::string_view name, Reading reading)
    : m_tree(PDDocGetNameTree(doc, name))
{
    if (!PDNameTreeIsValid(m_tree) || (reading == Reading::kApart && ReadApart(doc, name))) return;
    ReadTable();
}

PDNameTreeIndex::PDNameTreeIndex(const PDDoc& doc, std::string_view name, std::shared_ptr<const ApartTable> table)
    : m_tree(PDDocGetNameTree(doc, name))
{
    if (!PDNameTreeIsValid(m_tree) || TakeApart(doc, table) || ReadApart(doc, name)) return;
    ReadTable();
}

std::size_t PDNameTreeIndex::GetCount() const noexcept
{
    return m_apart ? m_table->texts.size() : m_entries.size();
}

bool PDNameTreeIndex::TakeApart(const PDDoc& doc, const std::shared_ptr<const ApartTable>& table)
{
    try {
        if (!table) return false;
        const std::optional<detail::FileIdentity> file = ReadableAgain(doc);
        const QPDFObjectHandle own = detail::Qpdf(m_tree.Root());
        if (!file || !table->file || !(*file == *table->file) || own.isIndirect() != table->indirectRoot
            || (own.isIndirect() && own.getObjGen() != table->root))
            return false;
        m_catalog = PDDocGetCatalog(doc);
        m_table = table;
        m_apart = true;
        m_tabled = true;
        return true;
    } catch (...) {
        return false;  // read as the tree is read without a table at hand
    }
}

bool PDNameTreeIndex::ReadApart(const PDDoc& doc, std::string_view name)
{
    try {
        const std::optional<detail::FileIdentity> file = ReadableAgain(doc);
        const std::shared_ptr<QPDF> apart = detail::OpenPrivateReading(detail::ImplOf(doc));
        if (!apart) return false;
        QPDFObjectHandle names = apart->getRoot().getKey("/Names");
        if (!names.isDictionary()) return false;
        QPDFObjectHandle root = names.getKey(std::string("/").append(name));
        // The same tree as the document's own (its root is already read there).
        const QPDFObjectHandle own = detail::Qpdf(m_tree.Root());
        if (!root.isDictionary() || root.isIndirect() != own.isIndirect()
            || (own.isIndirect() && root.getObjGen() != own.getObjGen()))
            return false;
        Entries entries;
        if (!TreeReader(entries).Read(root)) return false;
        std::optional<std::vector<std::pair<std::string, std::string>>> texts = ValueTexts(entries);
        if (!texts || apart->anyWarnings()) return false;
        m_catalog = PDDocGetCatalog(doc);
        m_table = MakeTable(file, own, std::move(*texts));
        m_apart = true;
        m_tabled = true;
        return true;
    } catch (...) {
        return false;  // read as the document's own
    }
}

std::shared_ptr<const PDNameTreeIndex::ApartTable> PDNameTreeIndex::ShareTable(const PDDoc& doc) const
{
    if (m_apart || !m_tabled) return m_table;
    try {
        // A reading no other reading could take a table from does not read its values for
        // one.
        if (!ReadableAgain(doc)) return nullptr;
        std::optional<std::vector<std::pair<std::string, std::string>>> texts = ValueTexts(m_entries);
        // Again after the values were read: a reading that warned while reading them is one
        // a second reading could read otherwise.
        const std::optional<detail::FileIdentity> file = ReadableAgain(doc);
        if (!texts || !file) return nullptr;
        return MakeTable(file, detail::Qpdf(m_tree.Root()), std::move(*texts));
    } catch (...) {
        return nullptr;
    }
}

void PDNameTreeIndex::ReadTable()
{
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
        if (m_apart) {
            const auto found = FindKey(m_table->texts, text);
            if (found == m_table->texts.end()) return CosObj();
            QPDF* document = detail::Qpdf(m_catalog).getOwningQPDF();
            if (document == nullptr) ASRaise(kErrBadPDF, "name tree of a closed document");
            return ToCos(QPDFObjectHandle::parse(document, found->second, "name tree value").getArrayItem(0));
        }
        const auto found = FindKey(m_entries, text);
        return found != m_entries.end() ? found->second : CosObj();
    });
}

}  // namespace pdfl
