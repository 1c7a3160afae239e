/*
 * Serves a document's pages either from ready handles or from a shared KnownPageTree of object
 * numbers. KnownPageTree::Of builds that tree from a list, recording for each parent node the
 * inheritable attributes as text. A list holding a tree makes page handles on demand and answers
 * Inherited from the recorded text, until Handles turns it into a plain list of handles.
 */
#include "platform/pdfl/internal/PageList.h"

#include <set>
#include <string_view>

namespace pdfl::detail {

namespace {

// A bound on the walk up the tree besides its check for loops: no real tree is this deep.
constexpr int kDeepestTree = 1000;

// The inheritable attributes in effect at node: its own, else its nearest ancestor's.
KnownPageTree::InheritedAt InheritedAtNode(QPDFObjectHandle node)
{
    KnownPageTree::InheritedAt values;
    std::array<bool, kInheritedPageKeys.size()> found{};
    std::set<QPDFObjGen> seen;
    for (int depth = 0; depth < kDeepestTree && node.isDictionary(); ++depth) {
        // Stops at a node already visited and keeps the values found so far; direct nodes have no
        // number to remember, so the depth bound covers them.
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;  // a loop
        for (std::size_t k = 0; k < kInheritedPageKeys.size(); ++k) {
            // The nearest value wins for each key separately: with /Rotate 90 here and /Rotate 0
            // plus a /MediaBox on the parent, the result is 90 and the parent's box.
            if (found[k]) continue;
            QPDFObjectHandle value = node.getKey(kInheritedPageKeys[k]);
            if (value.isNull()) continue;
            values[k] = value.unparse();
            found[k] = true;
        }
        node = node.getKey("/Parent");
    }
    return values;
}

std::optional<std::size_t> InheritedKeyIndex(std::string_view key)
{
    for (std::size_t k = 0; k < kInheritedPageKeys.size(); ++k)
        if (key == kInheritedPageKeys[k]) return k;
    return std::nullopt;
}

}  // namespace

std::optional<KnownPageTree> KnownPageTree::Of(const PageList& list, QPDF& q)
{
    if (const std::shared_ptr<const KnownPageTree>& tree = list.Tree()) return *tree;
    KnownPageTree tree;
    tree.pages.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list.IsIndirect(i)) return std::nullopt;
        tree.pages.push_back(list.ObjGen(i));
    }
    // A partly filled map is dropped whole; the page numbers stay usable, and Inherited then
    // answers nullopt for a page whose value would come from a node.
    if (!tree.DescribeNodes(q)) tree.nodes.clear();
    return tree;
}

bool KnownPageTree::DescribeNodes(QPDF& q)
{
    for (const QPDFObjGen& id : pages) {
        QPDFObjectHandle page = q.getObject(id);
        if (!page.isDictionary()) return false;
        QPDFObjectHandle parent = page.getKey("/Parent");
        if (parent.isNull()) continue;  // a page without a tree above it inherits nothing
        if (!parent.isIndirect() || !parent.isDictionary()) return false;
        // Siblings share a parent, so the walk up runs once per distinct parent, not once per
        // page.
        if (nodes.contains(parent.getObjGen())) continue;
        nodes.emplace(parent.getObjGen(), InheritedAtNode(parent));
    }
    return true;
}

QPDFObjectHandle PageList::operator[](std::size_t i) const
{
    if (m_tree) return m_qpdf->getObject(m_tree->pages[i]);
    return m_handles[i];
}

QPDFObjGen PageList::ObjGen(std::size_t i) const
{
    if (m_tree) return m_tree->pages[i];
    return m_handles[i].getObjGen();
}

bool PageList::IsIndirect(std::size_t i) const
{
    return m_tree || m_handles[i].isIndirect();
}

const std::vector<QPDFObjectHandle>& PageList::Handles()
{
    // Switches the list over for good. The handles are completed in a local vector first, so an
    // exception leaves the list as it was. Afterwards Tree() is null and Inherited answers
    // nullopt, so attributes recorded earlier cannot be served for a tree the caller has changed.
    if (m_tree) {
        std::vector<QPDFObjectHandle> handles;
        handles.reserve(m_tree->pages.size());
        for (const QPDFObjGen& id : m_tree->pages) handles.push_back(m_qpdf->getObject(id));
        m_handles = std::move(handles);
        m_tree.reset();
        m_inherited.clear();
        m_qpdf = nullptr;
    }
    return m_handles;
}

std::optional<QPDFObjectHandle> PageList::Inherited(QPDFObjectHandle page, const char* key) const
{
    if (!m_tree || page.getOwningQPDF() != m_qpdf || !page.isDictionary()) return std::nullopt;
    const std::optional<std::size_t> k = InheritedKeyIndex(key);
    if (!k) return std::nullopt;
    QPDFObjectHandle own = page.getKey(key);
    if (!own.isNull()) return own;
    // The parent's number only: reading the node itself is what this list spares.
    QPDFObjectHandle parent = page.getKey("/Parent");
    // No parent means nothing is inherited, a definite answer given as a null object; a direct
    // parent has no number to look up, so the caller must walk the tree.
    if (!parent.isIndirect()) return parent.isNull() ? std::optional(QPDFObjectHandle::newNull()) : std::nullopt;
    const auto node = m_tree->nodes.find(parent.getObjGen());
    if (node == m_tree->nodes.end()) return std::nullopt;
    const std::string& text = node->second[*k];
    // Empty text marks a key that no node up the tree sets, which differs from a node missing in
    // the map.
    if (text.empty()) return QPDFObjectHandle::newNull();
    // Parsed on first use and then shared by the pages under this node. Parsing against m_qpdf
    // lets a recorded reference such as 12 0 R resolve in this list's own document.
    auto [made, added] = m_inherited.try_emplace({node->first, *k});
    if (added) made->second = QPDFObjectHandle::parse(m_qpdf, text, "inherited page attribute");
    return made->second;
}

}  // namespace pdfl::detail
