#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A selection of pages written as text such as "1-5, 7": sorted, merged pairs of
// 1-based page numbers. Used by the converter's per-file page ranges, the page
// fields of the PDF tools and the page selection of a conversion. A plain value
// type; not shared between threads.
class PageRangeList {
public:
    using Range = std::pair<int, int>; // (from, to), from <= to

    // Replaces the list by the pairs of `text`. An invalid text leaves the list
    // empty and returns false, so no part of a bad selection is ever used.
    [[nodiscard]] bool Parse(std::u16string_view text);

    // The pairs joined by ", ", each "a" or "a-b"; "" for an empty list.
    std::u16string Format() const;

    bool Contains(int page) const;

    // Adds one page; neighbouring pairs are not joined ("1-8, 9").
    void AddPage(int page);
    void RemovePage(int page);

    const std::vector<Range>& GetRanges() const { return m_ranges; }
    bool IsEmpty() const { return m_ranges.empty(); }

private:
    std::vector<Range> m_ranges;
};
