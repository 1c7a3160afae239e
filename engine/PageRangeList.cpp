/*
 * Reads, writes and edits page selections kept as pairs of first and last page. Parse checks the
 * text one character at a time, then sorts the pairs and merges those that overlap. AddPage goes
 * through Format and Parse to get the same merging, while RemovePage edits the pairs directly.
 */
#include "engine/PageRangeList.h"

#include <algorithm>
#include <limits>

namespace {

// The kind of the last character read, spaces aside; it decides which character may follow.
enum class ParseState { Start, AfterDigit, AfterHyphen, AfterComma };

// Page numbers beyond this are refused rather than overflowing the int.
constexpr int kMaxPageNumber = std::numeric_limits<int>::max() / 10 - 9;

} // namespace

bool PageRangeList::Parse(std::u16string_view text)
{
    // Cleared first and filled only after the whole text has passed, so each early return leaves
    // the list empty.
    m_ranges.clear();
    std::vector<Range> ranges;
    ParseState state = ParseState::Start;
    int from = 0;
    int to = 0;
    bool readingTo = false;

    // Ends the pair being read, at a comma or at the end of the text. It needs a digit just
    // before, which refuses "", "1-", "1," and ",2"; a backward pair such as "5-3" is refused as
    // well.
    auto closePair = [&]() -> bool {
        if (state != ParseState::AfterDigit)
            return false;
        Range range = readingTo ? Range{from, to} : Range{from, from};
        if (range.first > range.second)
            return false;
        ranges.push_back(range);
        from = 0;
        to = 0;
        readingTo = false;
        state = ParseState::AfterComma;
        return true;
    };

    for (char16_t c : text) {
        if (c == u' ')
            continue;
        if (c >= u'0' && c <= u'9') {
            int& current = readingTo ? to : from;
            // Tested before the multiplication: the largest number let through, 214748355, grows
            // to at most 2147483559, which still fits.
            if (current > kMaxPageNumber)
                return false;
            current = current * 10 + (c - u'0');
            state = ParseState::AfterDigit;
        } else if (c == u'-') {
            // Refuses a leading hyphen and a second one, as in "1-2-3".
            if (state != ParseState::AfterDigit || readingTo)
                return false;
            readingTo = true;
            state = ParseState::AfterHyphen;
        } else if (c == u',') {
            if (!closePair())
                return false;
        } else {
            return false;
        }
    }
    // The last pair has no comma after it, so it is closed here.
    if (!closePair())
        return false;

    // Once sorted by first page, a pair can only overlap the last one kept. "3-8, 1-5" becomes
    // 1-8, while "1-8, 9" stays two pairs because 9 is past 8.
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.first < b.first; });
    for (const Range& range : ranges) {
        if (!m_ranges.empty() && range.first <= m_ranges.back().second)
            m_ranges.back().second = std::max(m_ranges.back().second, range.second);
        else
            m_ranges.push_back(range);
    }
    return true;
}

std::u16string PageRangeList::Format() const
{
    auto number = [](int value) {
        std::string digits = std::to_string(value);
        return std::u16string(digits.begin(), digits.end());
    };
    std::u16string text;
    for (const Range& range : m_ranges) {
        if (!text.empty())
            text += u", ";
        text += number(range.first);
        if (range.second != range.first) {
            text += u'-';
            text += number(range.second);
        }
    }
    return text;
}

bool PageRangeList::Contains(int page) const
{
    return std::any_of(m_ranges.begin(), m_ranges.end(), [page](const Range& range) {
        return range.first <= page && page <= range.second;
    });
}

void PageRangeList::AddPage(int page)
{
    // An empty list formats to "", and the text ",7" would not parse, so the first page is stored
    // directly.
    if (m_ranges.empty()) {
        m_ranges.push_back({page, page});
        return;
    }
    std::string digits = std::to_string(page);
    std::u16string text = Format() + u"," + std::u16string(digits.begin(), digits.end());
    // Parsed into a separate list, because Parse clears its own list first; a refused text leaves
    // this one as it was.
    PageRangeList merged;
    if (merged.Parse(text))
        *this = std::move(merged);
}

void PageRangeList::RemovePage(int page)
{
    std::vector<Range> kept;
    // The pairs do not overlap after Parse, so at most one holds the page, and splitting it adds
    // one pair: removing 5 from 1-8 leaves 1-4 and 6-8.
    kept.reserve(m_ranges.size() + 1);
    for (const Range& range : m_ranges) {
        if (page < range.first || page > range.second) {
            kept.push_back(range);
        } else if (page == range.first && page == range.second) {
            // the pair held only this page
        } else if (page == range.first) {
            kept.push_back({page + 1, range.second});
        } else if (page == range.second) {
            kept.push_back({range.first, page - 1});
        } else {
            kept.push_back({range.first, page - 1});
            kept.push_back({page + 1, range.second});
        }
    }
    m_ranges = std::move(kept);
}
