#pragma once

// A font's code table: one value per character code (65,536 codes for a multi-byte font,
// else 256). A two-byte font names a few hundred codes, so the codes are kept in pages of
// 256 allocated when a page first gets a value other than the one every unset code
// has; reading a code is one look-up either way.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

class UnicodeCodeTable {
public:
    // size codes, each of value.
    void Assign(std::size_t size, int value) {
        m_size = size;
        m_default = value;
        m_pageOf.assign((size + kPageMask) >> kPageBits, kNoPage);
        m_pages.clear();
    }
    void Clear() { Assign(0, 0); }
    // Every code gets value.
    void Fill(int value) { Assign(m_size, value); }

    [[nodiscard]] std::size_t Size() const noexcept { return m_size; }
    [[nodiscard]] int operator[](std::size_t code) const noexcept {
        const std::size_t page = m_pageOf[code >> kPageBits];
        return page == kNoPage ? m_default : m_pages[page][code & kPageMask];
    }
    void Set(std::size_t code, int value) {
        std::size_t& page = m_pageOf[code >> kPageBits];
        if (page == kNoPage) {
            if (value == m_default) return;
            page = m_pages.size();
            m_pages.push_back(std::make_unique<int[]>(kPageSize));
            std::fill_n(m_pages.back().get(), kPageSize, m_default);
        }
        m_pages[page][code & kPageMask] = value;
    }

    // Codes first to end - 1 get value, as Set on each would (a page that only ever held
    // the unset value stays unallocated).
    void Fill(std::size_t first, std::size_t end, int value) {
        end = std::min(end, m_size);
        for (std::size_t code = first; code < end;) {
            const std::size_t pageEnd = std::min(end, ((code >> kPageBits) + 1) << kPageBits);
            if (m_pageOf[code >> kPageBits] == kNoPage && value != m_default) Touch(code >> kPageBits);
            if (const std::size_t page = m_pageOf[code >> kPageBits]; page != kNoPage)
                std::fill_n(&m_pages[page][code & kPageMask], pageEnd - code, value);
            code = pageEnd;
        }
    }

    // Replaces each value v by change(v); change must give the same result for the same value.
    template <typename Change>
    void Transform(Change change) {
        for (std::size_t page = 0; page < m_pageOf.size(); ++page)
            if (m_pageOf[page] == kNoPage && change(m_default) != m_default) Touch(page);
        for (std::size_t page = 0; page < m_pageOf.size(); ++page) {
            if (m_pageOf[page] == kNoPage) continue;
            int* values = m_pages[m_pageOf[page]].get();
            for (std::size_t i = 0; i < PageLength(page); ++i) values[i] = change(values[i]);
        }
    }
    // True when test holds for every code's value.
    template <typename Test>
    [[nodiscard]] bool AllOf(Test test) const {
        for (std::size_t page = 0; page < m_pageOf.size(); ++page) {
            if (m_pageOf[page] == kNoPage) {
                if (!test(m_default)) return false;
                continue;
            }
            const int* values = m_pages[m_pageOf[page]].get();
            if (!std::all_of(values, values + PageLength(page), test)) return false;
        }
        return true;
    }

private:
    static constexpr unsigned kPageBits = 8;
    static constexpr std::size_t kPageSize = std::size_t(1) << kPageBits;
    static constexpr std::size_t kPageMask = kPageSize - 1;
    static constexpr std::size_t kNoPage = static_cast<std::size_t>(-1);

    // Codes of the page below the table's size.
    std::size_t PageLength(std::size_t page) const {
        return std::min(kPageSize, m_size - (page << kPageBits));
    }
    void Touch(std::size_t page) {
        m_pageOf[page] = m_pages.size();
        m_pages.push_back(std::make_unique<int[]>(kPageSize));
        std::fill_n(m_pages.back().get(), kPageSize, m_default);
    }

    std::size_t m_size = 0;
    int m_default = 0;
    std::vector<std::size_t> m_pageOf;  // per page of codes: index in m_pages or kNoPage
    std::vector<std::unique_ptr<int[]>> m_pages;
};
