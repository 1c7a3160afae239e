// A separately drawn accent glyph over a letter becomes the precomposed letter, so that
// the output holds "é" rather than "e" and a floating "´".

#include "layout/domains/CleanUpPasses.h"

#include "layout/domains/AccentTable.h"
#include "layout/domains/BoxGrid.h"
#include "layout/domains/BoxOverlap.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/QuadBox.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace layout {
namespace {

// Share of the accent's or the letter's box their overlap must cover.
constexpr double kAccentOverlapShare = 0.6;
// Grid cell (twips) for finding the letters near an accent: about a letter of body text.
constexpr std::int32_t kLetterCell = 240;

// One bit per UTF-16 unit: set for the accents of the table. Every run of a page is asked.
const std::bitset<65536>& AccentBits()
{
    static const std::bitset<65536> bits = [] {
        std::bitset<65536> b;
        for (const AccentRow& row : kAccentTable) {
            b.set(row.accent);
        }
        return b;
    }();
    return bits;
}

bool IsAccent(char16_t c) { return AccentBits().test(c); }

// The accents of the table in order; an accent's place is its bit in a mask of accents.
const std::vector<char16_t>& AccentList()
{
    static const std::vector<char16_t> list = [] {
        std::vector<char16_t> l;
        for (const AccentRow& row : kAccentTable) {
            if (l.empty() || l.back() != row.accent) {
                l.push_back(row.accent);
            }
        }
        return l;
    }();
    return list;
}

std::uint32_t AccentMask(char16_t accent)
{
    const std::vector<char16_t>& list = AccentList();
    const auto place = static_cast<unsigned>(std::lower_bound(list.begin(), list.end(), accent) - list.begin());
    return place < 32 ? std::uint32_t{1} << place : ~std::uint32_t{0};
}

// The letters that the accents of a page can take. A composition changes only a letter
// that some accent of the page takes, so a one-letter run outside this set keeps its
// text through the pass, and every accent tried on it gives nothing. Accents that
// compositions may make count as the page's own.
class TakenLetters {
public:
    explicit TakenLetters(std::uint32_t accents)
    {
        if (AccentList().size() > 32) {
            m_all = true;  // too many accents for the mask: every letter counts
            return;
        }
        for (bool grew = true; grew;) {
            grew = false;
            for (const AccentRow& row : kAccentTable) {
                if ((accents & AccentMask(row.accent)) != 0 && IsAccent(row.composed) &&
                    (accents & AccentMask(row.composed)) == 0) {
                    accents |= AccentMask(row.composed);
                    grew = true;
                }
            }
        }
        for (const AccentRow& row : kAccentTable) {
            if ((accents & AccentMask(row.accent)) != 0) {
                m_letters.push_back(row.letter);
            }
        }
        std::sort(m_letters.begin(), m_letters.end());
        m_letters.erase(std::unique(m_letters.begin(), m_letters.end()), m_letters.end());
    }

    bool Has(char16_t c) const
    {
        return m_all || std::binary_search(m_letters.begin(), m_letters.end(), c);
    }

private:
    bool m_all = false;
    std::vector<char16_t> m_letters;
};

// The accents filed in a grid whose cells are about an accent's size, each cell listing
// the accents whose boxes reach into it, in list order. A letter looks only at the cells
// it covers. None when an accent spreads over too many cells (an accent drawn huge), where
// the general grid takes over.
class AccentCells {
public:
    static std::optional<AccentCells> Make(const std::vector<int>& ids, const std::vector<TwipsRect>& boxes)
    {
        constexpr std::int64_t kMaxCellsPerBox = 16;
        if (ids.empty()) {
            return std::nullopt;
        }
        AccentCells grid;
        std::vector<std::int64_t> widths;
        std::vector<std::int64_t> heights;
        for (const int i : ids) {
            const TwipsRect box = Normalised(boxes[static_cast<std::size_t>(i)]);
            widths.push_back(std::int64_t{box.right} - box.left);
            heights.push_back(std::int64_t{box.bottom} - box.top);
        }
        const auto middle = [](std::vector<std::int64_t>& v) {
            std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
            return std::max<std::int64_t>(1, v[v.size() / 2]);
        };
        grid.m_cellW = middle(widths);
        grid.m_cellH = middle(heights);
        // Accents far apart would spread a grid of accent-sized cells over the page: the
        // cells grow until the grid stays within a bound of the accents' number.
        const std::int64_t maxCells = static_cast<std::int64_t>(ids.size()) * kMaxCellsPerBox + 16384;
        std::int64_t x0 = 0, y0 = 0, columns = 0, rows = 0;
        for (;;) {
            std::int64_t x1 = std::numeric_limits<std::int64_t>::min(), y1 = x1;
            x0 = std::numeric_limits<std::int64_t>::max();
            y0 = x0;
            for (const int i : ids) {
                const Span s = grid.SpanOf(boxes[static_cast<std::size_t>(i)]);
                x0 = std::min(x0, s.x0);
                y0 = std::min(y0, s.y0);
                x1 = std::max(x1, s.x1);
                y1 = std::max(y1, s.y1);
            }
            columns = x1 - x0 + 1;
            rows = y1 - y0 + 1;
            if (columns <= maxCells && rows <= maxCells && columns * rows <= maxCells) {
                break;
            }
            grid.m_cellW *= 2;
            grid.m_cellH *= 2;
        }
        for (const int i : ids) {
            const Span s = grid.SpanOf(boxes[static_cast<std::size_t>(i)]);
            if ((s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1) > kMaxCellsPerBox) {
                return std::nullopt;
            }
        }
        grid.m_x0 = x0;
        grid.m_y0 = y0;
        grid.m_columns = columns;
        grid.m_rows = rows;
        grid.m_starts.assign(static_cast<std::size_t>(columns * rows) + 1, 0);
        for (const int i : ids) {
            grid.ForCells(grid.SpanOf(boxes[static_cast<std::size_t>(i)]), [&grid](std::size_t c) { ++grid.m_starts[c + 1]; });
        }
        for (std::size_t c = 1; c < grid.m_starts.size(); ++c) {
            grid.m_starts[c] += grid.m_starts[c - 1];
        }
        grid.m_ids.resize(grid.m_starts.back());
        std::vector<std::uint32_t> fill(grid.m_starts.begin(), grid.m_starts.end() - 1);
        for (const int i : ids) {
            grid.ForCells(grid.SpanOf(boxes[static_cast<std::size_t>(i)]),
                          [&grid, &fill, i](std::size_t c) { grid.m_ids[fill[c]++] = i; });
        }
        return grid;
    }

    // Calls f with every accent filed in a cell that box covers (an accent once per cell).
    template <typename F>
    void ForEachNear(const TwipsRect& box, F&& f) const
    {
        Span s = SpanOf(box);
        s.x0 = std::max(s.x0, m_x0);
        s.y0 = std::max(s.y0, m_y0);
        s.x1 = std::min(s.x1, m_x0 + m_columns - 1);
        s.y1 = std::min(s.y1, m_y0 + m_rows - 1);
        ForCells(s, [this, &f](std::size_t c) {
            for (std::uint32_t p = m_starts[c]; p < m_starts[c + 1]; ++p) {
                f(m_ids[p]);
            }
        });
    }

private:
    struct Span {
        std::int64_t x0, y0, x1, y1;
    };

    static TwipsRect Normalised(const TwipsRect& r)
    {
        return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
    }
    static std::int64_t Cell(std::int64_t v, std::int64_t size) { return v >= 0 ? v / size : -((-v + size - 1) / size); }

    // The cells of a box's closed extent: two boxes that overlap share a point of both.
    Span SpanOf(const TwipsRect& box) const
    {
        const TwipsRect r = Normalised(box);
        return {Cell(r.left, m_cellW), Cell(r.top, m_cellH), Cell(r.right, m_cellW), Cell(r.bottom, m_cellH)};
    }

    template <typename F>
    void ForCells(const Span& s, F&& f) const
    {
        for (std::int64_t y = s.y0; y <= s.y1; ++y) {
            for (std::int64_t x = s.x0; x <= s.x1; ++x) {
                f(static_cast<std::size_t>((y - m_y0) * m_columns + (x - m_x0)));
            }
        }
    }

    std::int64_t m_cellW = 1;
    std::int64_t m_cellH = 1;
    std::int64_t m_x0 = 0;
    std::int64_t m_y0 = 0;
    std::int64_t m_columns = 0;
    std::int64_t m_rows = 0;
    std::vector<std::uint32_t> m_starts;
    std::vector<int> m_ids;
};

}  // namespace

char16_t ComposeAccent(char16_t accent, char16_t letter)
{
    const auto it = std::lower_bound(kAccentTable.begin(), kAccentTable.end(), AccentRow{accent, letter, 0},
                                     [](const AccentRow& a, const AccentRow& b) {
                                         return a.accent != b.accent ? a.accent < b.accent : a.letter < b.letter;
                                     });
    return it != kAccentTable.end() && it->accent == accent && it->letter == letter ? it->composed : u'\0';
}

int CombineAccents(PDFObjectDomain& domain)
{
    // The table's bits taken once: the guarded look-up of the static costs more than the
    // test itself, and every run of the page is asked.
    const std::bitset<65536>& accentBits = AccentBits();
    const auto isAccentRun = [&accentBits](const PDFObject* o) {
        if (!IsLive(o) || o->GetType() != kPDFTextRun) {
            return false;
        }
        const auto* run = static_cast<const PDFTextRun*>(o);
        return run->text.size() == 1 && accentBits.test(run->text[0]);
    };
    // Most pages have no accent drawn apart, or only accents that no letter of the page
    // takes ("c" over "©"): they need no grid of their letters.
    std::uint32_t accentsSeen = 0;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (isAccentRun(o)) {
            accentsSeen |= AccentMask(static_cast<const PDFTextRun*>(o)->text[0]);
        }
    }
    if (accentsSeen == 0) {
        return domain.Compact();
    }
    const TakenLetters taken(accentsSeen);
    const auto isTakenLetter = [&taken](const PDFObject* o) {
        return IsLive(o) && o->GetType() == kPDFTextRun && static_cast<const PDFTextRun*>(o)->text.size() == 1 &&
               taken.Has(static_cast<const PDFTextRun*>(o)->text[0]);
    };
    bool anyLetter = false;
    for (int i = 0; i < domain.GetCount() && !anyLetter; ++i) {
        anyLetter = isTakenLetter(domain.GetObject(i));
    }
    if (!anyLetter) {
        return domain.Compact();
    }
    // Only one-letter runs can take an accent, and of them only the letters some accent of
    // the page takes. The accents are few, so they are filed by place and each such letter
    // looks up the accents it meets: every pair of overlapping boxes shares a grid cell
    // whichever side is filed. Each accent then tries its letters in list order, as a scan
    // of the whole list would.
    const int count = domain.GetCount();
    std::vector<TwipsRect> boxes(static_cast<std::size_t>(count));
    std::vector<int> letters;
    std::vector<int> accentIds;
    std::vector<bool> filed(static_cast<std::size_t>(count), false);
    for (int k = 0; k < count; ++k) {
        PDFObject* c = domain.GetObject(k);
        if (IsLive(c) && c->GetType() == kPDFTextRun && static_cast<PDFTextRun*>(c)->text.size() == 1) {
            const char16_t ch = static_cast<PDFTextRun*>(c)->text[0];
            const bool accent = accentBits.test(ch);
            const bool letter = taken.Has(ch);
            if (!accent && !letter) {
                continue;
            }
            boxes[static_cast<std::size_t>(k)] = QuadBox(static_cast<PDFTextRun*>(c)->quad);
            if (letter) {
                letters.push_back(k);
            }
            if (accent) {
                accentIds.push_back(k);
                filed[static_cast<std::size_t>(k)] = true;
            }
        }
    }
    // (accent, letter) for every letter whose box meets a filed accent's.
    std::vector<std::pair<int, int>> pairs;
    const auto pairUp = [&](int i, int k) {
        if (i != k && IntersectBoxes(boxes[static_cast<std::size_t>(i)], boxes[static_cast<std::size_t>(k)])) {
            pairs.emplace_back(i, k);
        }
    };
    if (const std::optional<AccentCells> rows = AccentCells::Make(accentIds, boxes)) {
        for (const int k : letters) {
            rows->ForEachNear(boxes[static_cast<std::size_t>(k)], [&](int i) { pairUp(i, k); });
        }
    } else {
        BoxGrid accents(kLetterCell);
        for (const int i : accentIds) {
            accents.Insert(i, boxes[static_cast<std::size_t>(i)]);
        }
        for (const int k : letters) {
            for (const int i : accents.Query(boxes[static_cast<std::size_t>(k)], 0)) {
                pairUp(i, k);
            }
        }
    }
    // A pair may be found from two cells of the grid.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<bool> changed(static_cast<std::size_t>(count), false);
    const auto tryLetter = [&](PDFTextRun& accent, const TwipsRect& boxA, int k) {
        PDFObject* c = domain.GetObject(k);
        if (!IsLive(c)) {
            return false;
        }
        auto* letter = static_cast<PDFTextRun*>(c);
        const TwipsRect& boxC = boxes[static_cast<std::size_t>(k)];
        const auto common = IntersectBoxes(boxA, boxC);
        if (!common) {
            return false;
        }
        const char16_t composed = ComposeAccent(accent.text[0], letter->text[0]);
        if (composed == u'\0') {
            return false;
        }
        const double area = GetRectArea(*common);
        if (area >= kAccentOverlapShare * WidenedArea(boxA) || area >= kAccentOverlapShare * WidenedArea(boxC)) {
            letter->text[0] = composed;
            changed[static_cast<std::size_t>(k)] = true;
            accent.SetDeleted();
            return true;
        }
        return false;
    };
    auto next = pairs.begin();
    for (int i = 0; i < count; ++i) {
        PDFObject* o = domain.GetObject(i);
        const auto own = next;
        while (next != pairs.end() && next->first == i) {
            ++next;
        }
        const auto ownEnd = next;
        // Only a run composed since the filing can have turned into an accent or out of
        // one; the filed ones are live until their own turn.
        if (!(changed[static_cast<std::size_t>(i)] ? isAccentRun(o) : filed[static_cast<std::size_t>(i)])) {
            continue;
        }
        auto* accent = static_cast<PDFTextRun*>(o);
        const TwipsRect boxA = boxes[static_cast<std::size_t>(i)];
        if (filed[static_cast<std::size_t>(i)]) {
            for (auto p = own; p != ownEnd; ++p) {
                if (tryLetter(*accent, boxA, p->second)) {
                    break;
                }
            }
            continue;
        }
        // A letter turned into an accent by an earlier composition was not filed: it looks
        // at every letter.
        for (const int k : letters) {
            if (k != i && tryLetter(*accent, boxA, k)) {
                break;
            }
        }
    }
    return domain.Compact();
}

}  // namespace layout
