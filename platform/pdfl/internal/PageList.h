#pragma once

// The pages of an open document in order. A reading that opened with another reading's
// list (PDDocKnownPages) holds the pages' object numbers only, shared with that list, and
// asks its qpdf for a page's handle when the page is wanted: a handle made at open for
// every page cost each page worker of a 2,058-page document 0.4 MB, most of it for pages
// that other workers convert. Such a reading also takes the attributes a page inherits
// from the list rather than from its page tree, whose nodes name every page below them:
// parsing a flat tree's one node to find a page's crop box cost each reading another
// 0.9 MB on that document. Only the thread that uses the document may use its list.

// qpdf's headers are read with its transition setting settled, as everywhere here.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pdfl::detail {

// The attributes a page may inherit, in the order of InheritedAt's values.
inline constexpr std::array<const char*, 4> kInheritedPageKeys{"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

class PageList;

// A page list as one reading found it, for others of the same file.
struct KnownPageTree {
    std::vector<QPDFObjGen> pages;
    // The inheritable attributes in effect at each node that is some page's /Parent (its
    // own or its nearest ancestor's, as qpdf's walk up the tree finds them), unparsed (an
    // indirect value as its reference); empty where no node up the tree sets one.
    using InheritedAt = std::array<std::string, kInheritedPageKeys.size()>;
    std::map<QPDFObjGen, InheritedAt> nodes;
    // The pages of `list`, read from q, with their nodes where the tree can be described
    // so (every node an indirect dictionary; else the readings walk up the tree
    // themselves); nullopt when a page is no indirect object.
    static std::optional<KnownPageTree> Of(const PageList& list, QPDF& q);

private:
    // Fills `nodes` for every page of `pages`; false when a node is no indirect dictionary.
    bool DescribeNodes(QPDF& q);
};

class PageList {
public:
    PageList() = default;
    // The handles of a walk of the page tree.
    explicit PageList(std::vector<QPDFObjectHandle> handles) : m_handles(std::move(handles)) {}
    // The pages of tree, of q (which must outlive the list).
    PageList(QPDF& q, std::shared_ptr<const KnownPageTree> tree) : m_qpdf(&q), m_tree(std::move(tree)) {}

    std::size_t size() const { return m_tree ? m_tree->pages.size() : m_handles.size(); }
    bool empty() const { return size() == 0; }
    // Page i's handle (i < size()).
    QPDFObjectHandle operator[](std::size_t i) const;
    // Page i's object number and generation, without reading the page.
    QPDFObjGen ObjGen(std::size_t i) const;
    // Whether page i is an indirect object (every page of a list of numbers is).
    bool IsIndirect(std::size_t i) const;
    // Every page's handle, made now where the list held numbers: for the calls that
    // change the page tree.
    const std::vector<QPDFObjectHandle>& Handles();
    // The value of key that page (of this list's qpdf) inherits, as qpdf's walk up its
    // tree would find it (a null object when none); nullopt when this list cannot tell:
    // the caller walks the tree.
    std::optional<QPDFObjectHandle> Inherited(QPDFObjectHandle page, const char* key) const;
    // The list of numbers it holds; null for a list of handles.
    const std::shared_ptr<const KnownPageTree>& Tree() const { return m_tree; }

private:
    std::vector<QPDFObjectHandle> m_handles;
    QPDF* m_qpdf = nullptr;
    std::shared_ptr<const KnownPageTree> m_tree;  // set: handles made when asked
    // The inherited values parsed so far, by node and key: every page under a node gets
    // the same object, as from the node itself.
    mutable std::map<std::pair<QPDFObjGen, std::size_t>, QPDFObjectHandle> m_inherited;
};

}  // namespace pdfl::detail
