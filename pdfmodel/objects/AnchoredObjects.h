#pragma once

// AnchoredObjects: the floating objects hung on a text run (not owned), in the shape of
// the vector the passes read. Nearly every run of a page has none, so the list takes one
// pointer in the run and its storage is made on the first object added.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

class PDFObject;

class AnchoredObjects {
public:
    using value_type = PDFObject*;
    using iterator = PDFObject**;
    using const_iterator = PDFObject* const*;

    bool empty() const { return m_list == nullptr || m_list->empty(); }
    std::size_t size() const { return m_list == nullptr ? 0 : m_list->size(); }

    iterator begin() { return m_list == nullptr ? nullptr : m_list->data(); }
    iterator end() { return m_list == nullptr ? nullptr : m_list->data() + m_list->size(); }
    const_iterator begin() const { return m_list == nullptr ? nullptr : m_list->data(); }
    const_iterator end() const { return m_list == nullptr ? nullptr : m_list->data() + m_list->size(); }

    PDFObject* operator[](std::size_t i) const { return (*m_list)[i]; }

    void push_back(PDFObject* object) { Items().push_back(object); }
    // Frees the storage too: the run goes back to holding nothing.
    void clear() { m_list.reset(); }

    // The list as a vector (made empty when there was none), for passes that work on
    // several lists of floating objects alike.
    std::vector<PDFObject*>& Items()
    {
        if (m_list == nullptr) {
            m_list = std::make_unique<std::vector<PDFObject*>>();
        }
        return *m_list;
    }

    friend bool operator==(const AnchoredObjects& a, const std::vector<PDFObject*>& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    std::unique_ptr<std::vector<PDFObject*>> m_list;
};
