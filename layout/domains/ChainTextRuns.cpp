#include "layout/domains/LineChaining.h"

#include "layout/domains/BaselineIndex.h"
#include "layout/domains/ChainHeads.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/domains/ReadingOrder.h"
#include "layout/domains/RunGeometry.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace layout {

namespace {

// Share of the advance (percent) that the next run may overlap the end of a run, and the
// same after a blank, which may be overlapped entirely.
constexpr std::int32_t kOverlapPercent = 75;
constexpr std::int32_t kOverlapPercentAfterBlank = 100;
// Blanks narrower than this (twips) look ahead kChainLookAhead; wider ones five blanks.
constexpr std::int32_t kNarrowBlank = 144;
constexpr std::int32_t kWideLookAheadBlanks = 5;

// How far past the end of a run the next one may start, for a blank width sp.
std::int32_t LookAhead(std::int32_t sp)
{
    return sp < kNarrowBlank ? kChainLookAhead : kWideLookAheadBlanks * sp;
}

bool LooseBaselineChar(char16_t c)
{
    return c == u'-' || c == u'\u2013' || c == u'@' || c == u'\u03B1';
}

bool ChainHasNonBlankUpTo(const PDFTextRun& tail)
{
    for (const PDFTextRun* r = &tail; r != nullptr; r = r->PrevRun()) {
        if (!r->IsBlank()) {
            return true;
        }
    }
    return false;
}

bool ChainHasScriptRun(const PDFTextRun& head)
{
    for (const PDFTextRun* r = &head; r != nullptr; r = r->NextRun()) {
        if (IsScriptRun(*r)) {
            return true;
        }
    }
    return false;
}

// B's size and offset fit a superscript or subscript of T.
bool PassesScriptTest(const PDFTextRun& t, const PDFTextRun& b, std::int32_t offset)
{
    return b.size >= t.size / 2 && b.size <= t.size && offset >= t.size / 9 && offset <= t.size * 6 / 10;
}

// B, smaller and raised as a superscript of T, may start back over T's last letter by as
// much as its own advance: the "A" of the LaTeX logo is set under the overhang of the "L"
// ("L" + raised small "A" + "TEX"); left out of the line it stands as a line of its own.
bool RaisedOverEnd(const PDFTextRun& t, const PDFTextRun& b, std::int32_t offset, std::int32_t tolerance)
{
    // The cheap field tests first: most candidates fail them.
    return t.direction == kTextHorizontal && b.size < t.size && offset > tolerance && Across(b) < Across(t) &&
           PassesScriptTest(t, b, offset) && !t.IsBlank() && !b.IsBlank();
}

// B lies wholly under T's line: its font box starts at or below the bottom of T's.
bool LiesWhollyUnder(const PDFTextRun& t, const PDFTextRun& b)
{
    if (t.IsBlank() || t.hasMetricsQuad == 0 || b.hasMetricsQuad == 0) {
        return false;
    }
    return GetQuadRect(b.metricsQuad).top >= GetQuadRect(t.metricsQuad).bottom;
}

// Every run of B's chain becomes a script run of T's line.
void MakeScript(const PDFTextRun& t, PDFTextRun& b, bool clearOther)
{
    const bool higher = Across(b) < Across(t);
    for (PDFTextRun* r = &b; r != nullptr; r = r->NextRun()) {
        if (higher) {
            r->superscript = 1;
            if (clearOther) {
                r->subscript = 0;
            }
        } else {
            r->subscript = 1;
            if (clearOther) {
                r->superscript = 0;
            }
        }
        r->fontSize = t.fontSize;
        r->horizontalFontSize = t.horizontalFontSize;
        r->size = t.size;
        r->originY = t.originY;
    }
}

struct ChainContext {
    PDFObjectDomain& domain;
    std::int64_t checks = 0;
};

// Links t -> blank -> b; the blank joins the domain. Returns the blank or null.
PDFTextRun* LinkThroughBlank(ChainContext& ctx, PDFTextRun& t, PDFTextRun& b)
{
    std::unique_ptr<PDFTextRun> blank = t.InsertSpaceBetween(&b);
    if (blank == nullptr) {
        return nullptr;
    }
    PDFTextRun* raw = blank.get();
    if (!ctx.domain.AddObject(std::move(blank))) {
        // The chain must not point at a destroyed run.
        t.LinkNext(&b);
        return nullptr;
    }
    return raw;
}

// Links t -> blank -> b where B became a script run of T's line; the blank takes T's
// flags, as it stands on T's line, not raised.
bool LinkScriptThroughBlank(ChainContext& ctx, PDFTextRun& t, PDFTextRun& b)
{
    PDFTextRun* blank = LinkThroughBlank(ctx, t, b);
    if (blank == nullptr) {
        return false;
    }
    blank->superscript = t.superscript;
    blank->subscript = t.subscript;
    return true;
}

// Longest mark (characters) that may stand raised before the start of a line.
constexpr std::int32_t kLeadingMarkLength = 3;

// The head of T's chain when the whole chain is a short mark raised before B's line by
// less than a word space: the number that starts a footnote. Left alone it stands as a
// line of its own beside the line it numbers, and the blocks around it no longer join
// into one column. Null otherwise.
PDFTextRun* LeadingMark(PDFTextRun& t, const PDFTextRun& b, std::int32_t along, std::int32_t end,
                        std::int32_t tolerance, std::int32_t offset)
{
    if (t.direction != kTextHorizontal || t.next != nullptr || b.IsBlank() || IsScriptRun(b) || offset <= tolerance ||
        t.size >= b.size || Across(t) >= Across(b) || !PassesScriptTest(b, t, offset) || along - end >= WordSpace(b)) {
        return nullptr;
    }
    std::int32_t length = 0;
    PDFTextRun* head = &t;
    for (PDFTextRun* r = &t; r != nullptr; r = r->PrevRun()) {
        length += r->GetLength();
        if (r->IsBlank() || IsScriptRun(*r) || r->size != t.size || length > kLeadingMarkLength) {
            return nullptr;
        }
        head = r;
    }
    return head->prev == nullptr ? head : nullptr;
}

// One candidate B for the chain ending in T; true when they were linked.
bool TryLink(ChainContext& ctx, PDFTextRun& t, PDFTextRun& b, int pass, std::int32_t along,
             std::int32_t mid, std::int32_t end, std::int32_t tolerance, std::int32_t offset)
{
    const int d = t.direction;
    if (PDFTextRun* mark = LeadingMark(t, b, along, end, tolerance, offset)) {
        MakeScript(b, *mark, false);
        if (along <= end) {
            t.LinkNext(&b);
            return true;
        }
        PDFTextRun* blank = LinkThroughBlank(ctx, t, b);
        if (blank == nullptr) {
            return false;
        }
        blank->superscript = b.superscript;  // the blank stands on the line, not raised
        blank->subscript = b.subscript;
        return true;
    }
    const bool beforeMid = d == kTextBottomToTop ? along > mid : along < mid;
    if (beforeMid) {
        // The last pass counts T's character spacing as advance, so B may start a word
        // space or more past T's glyph: chart cells set as glyphs spread by the spacing
        // (some a little off the baseline of the one before). Such free space is a word
        // space as on any line.
        const std::int32_t free = d == kTextBottomToTop ? end - along : along - end;
        const bool spaced = free >= WordGap(t, b) && !t.IsBlank() && !b.IsBlank();
        if (offset <= tolerance) {
            if (spaced) {
                return LinkThroughBlank(ctx, t, b) != nullptr;
            }
            t.extraSpacing = free;
            t.LinkNext(&b);
            return true;
        }
        if (d != kTextHorizontal || !PassesScriptTest(t, b, offset) || LiesWhollyUnder(t, b) ||
            !ChainHasNonBlankUpTo(t)) {
            return false;
        }
        MakeScript(t, b, false);
        if (spaced) {
            return LinkScriptThroughBlank(ctx, t, b);
        }
        t.extraSpacing = free;
        t.LinkNext(&b);
        return true;
    }
    if (pass == 1 && d != kTextBottomToTop) {
        return false;
    }
    // A smaller run raised or lowered past the end of the line's run by less than a word
    // space (a footnote mark set a little apart) is its superscript or subscript, after a
    // blank as any gap of this width is; left alone it would stand as a line of its own
    // inside the line.
    if (d == kTextHorizontal && offset > tolerance && !b.IsBlank() && !IsScriptRun(t) && b.size < t.size &&
        PassesScriptTest(t, b, offset) && along - end < WordSpace(t) && !LiesWhollyUnder(t, b) &&
        ChainHasNonBlankUpTo(t)) {
        MakeScript(t, b, false);
        return LinkScriptThroughBlank(ctx, t, b);
    }
    if (offset <= tolerance) {
        if (t.LastChar() == u' ') {
            t.extraSpacing = d == kTextBottomToTop ? end - along : along - end;
            t.LinkNext(&b);
            return true;
        }
        return LinkThroughBlank(ctx, t, b) != nullptr;
    }
    if (d != kTextHorizontal || !IsScriptRun(t) || !PassesScriptTest(t, b, offset)) {
        return false;
    }
    if (b.size >= t.size || ChainHasScriptRun(b) || LiesWhollyUnder(t, b) || !ChainHasNonBlankUpTo(t)) {
        return false;
    }
    MakeScript(t, b, true);
    return LinkScriptThroughBlank(ctx, t, b);
}

// Fewer heads than this are scanned one by one: grouping them would cost more than it saves.
constexpr std::size_t kIndexedHeads = 64;

// Farthest a candidate's baseline may lie from the tail's for TryLink to do anything: the
// loosest baseline tolerance, or the reach of a superscript or subscript. A short mark
// before a line (LeadingMark) is measured against the line's size, which is at most twice
// its own, so its reach is twice a script's.
std::int64_t LinkReach(const PDFTextRun& t)
{
    std::int64_t reach = std::max({std::int64_t{kBaselineTolerance}, std::int64_t{kBaselineToleranceLoose},
                                   std::int64_t{t.size / 4}, std::int64_t{t.size * 6 / 10}});
    std::int32_t length = 0;
    const PDFTextRun* r = &t;
    for (; r != nullptr && length <= kLeadingMarkLength; r = r->PrevRun()) {
        length += r->GetLength();
    }
    if (r == nullptr && length <= kLeadingMarkLength) {
        reach = std::max(reach, std::int64_t{t.size} * 12 / 10);
    }
    return reach;
}

// Runs all horizontal and in order along the line, so the scan's early stop only grows
// more certain from one head to the next.
bool HorizontalInOrder(const std::vector<PDFTextRun*>& runs)
{
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (runs[k]->direction != kTextHorizontal || (k > 0 && runs[k - 1]->originX > runs[k]->originX)) {
            return false;
        }
    }
    return true;
}

// What the chaining scan keeps of each head in its sorted list.
struct HeadFigures {
    // The widest blank from the head's place on bounds how far ahead a candidate can lie,
    // so the scan along the sorted runs can stop early without changing the result.
    std::int32_t widestBlankFrom = 0;
    // The head's word space, read for every candidate it meets: only a link changes a
    // run's size, and then only that of the two heads it joins, whose entries are worked
    // out again.
    std::int32_t space = 0;
    // The tail of the head's chain, once found: a chain grows only in the scan, by a link
    // from its tail onto another head, so the tail it took is that head's tail, and the
    // later passes follow no chain again. Null where it is not known (after a failed
    // link, which may still have linked).
    PDFTextRun* tail = nullptr;
};

// The next index of heads, from h on, that the scan for the horizontal chain ending in T
// must look at: the head where it stops, or an earlier one close enough to T's baseline to
// be linked. Every head skipped would only have been counted as a check; the caller counts
// them at once. The stop test is the scan's own, with the same figures.
std::size_t NextToVisit(const std::vector<PDFTextRun*>& runs, const std::vector<std::size_t>& heads,
                        const BaselineIndex& index, const std::vector<HeadFigures>& figures,
                        const PDFTextRun& t, int pass, std::size_t h)
{
    const std::int32_t len = Len(t);
    const std::int32_t gap = Gap(t);
    const std::int32_t adv = pass < 3 ? len - gap : len;
    const std::int32_t start = Along(t) + adv;
    const std::int32_t blank = WordSpace(t);
    const auto stops = [&](std::size_t j) {
        return Along(*runs[j]) >= start + LookAhead(std::max(blank, figures[j].widestBlankFrom));
    };
    // Along grows and the look-ahead shrinks from head to head, so once the test holds it
    // holds for every later head; the scan stops at the first of them still a head.
    std::size_t stop = static_cast<std::size_t>(
        std::partition_point(heads.begin() + static_cast<std::ptrdiff_t>(h), heads.end(),
                             [&](std::size_t j) { return !stops(j); }) -
        heads.begin());
    while (stop < heads.size() && !runs[heads[stop]]->IsChainHead()) {
        ++stop;
    }
    return index.FirstNear(runs, heads, Across(t), LinkReach(t), h, stop);
}

// The scan goes over the chain heads only, as no other run can be linked; each head's
// place in the sorted list of all runs counts the pair checks as a scan over that list
// would, and the runs that are no heads still widen the blank ahead of the heads they
// follow, so every stop and every count is the one over the whole list. Where the count
// cannot reach its bound the places need not be exact, and only the runs whose blank is
// wide need to be placed: the look-ahead is the same for every blank narrower than
// kNarrowBlank, so a narrow blank never moves a stop.
void ChainDirection(ChainContext& ctx, const PlacedHeads& placed)
{
    const std::vector<PDFTextRun*>& runs = placed.heads;
    const std::vector<std::size_t>& places = placed.places;
    if (runs.empty()) {
        return;  // nothing to link or to count
    }
    const bool horizontal = HorizontalInOrder(runs);
    // The figures of each head, and one entry past the last for the widest blank.
    std::vector<HeadFigures> figures(runs.size() + 1);
    for (const auto& [before, other] : placed.others) {
        // A run after head before - 1 lies at or after the places of the heads up to it.
        if (before > 0) {
            figures[before - 1].widestBlankFrom = std::max(figures[before - 1].widestBlankFrom, WordSpace(*other));
        }
    }
    for (std::size_t k = runs.size(); k-- > 0;) {
        figures[k].space = WordSpace(*runs[k]);
        figures[k].widestBlankFrom =
            std::max({figures[k].widestBlankFrom, figures[k + 1].widestBlankFrom, figures[k].space});
    }
    const auto tailOf = [&](std::size_t k) {
        return figures[k].tail != nullptr ? figures[k].tail : runs[k]->GetChainTail();
    };
    std::vector<std::size_t> heads;  // the heads when a pass starts, one storage for all passes
    for (int pass = 1; pass <= 3; ++pass) {
        ChainHeadPositions(runs, heads);
        std::optional<BaselineIndex> index;
        if (horizontal && heads.size() >= kIndexedHeads) {
            index.emplace(runs, heads);
        }
        // A run that is no head when the pass starts never becomes one in it, so only the
        // heads' places need a look.
        for (std::size_t k = 0; k < heads.size(); ++k) {
            const std::size_t i = heads[k];
            const std::size_t firstAfter = k + 1;  // the first of heads after i
            PDFTextRun* a = runs[i];
            if (!a->IsChainHead() || (a->next == nullptr && a->IsBlank())) {
                continue;
            }
            // Only this loop links onto A's chain, so its tail is followed, not searched.
            PDFTextRun* tail = tailOf(i);
            figures[i].tail = tail;
            std::size_t passed = places[i];  // the last place counted
            bool stopped = false;
            // The tail's own figures, worked out once for all the candidates it meets: the
            // tail changes only when a run is linked, and a run's fields only in TryLink,
            // after which they are worked out again.
            const PDFTextRun* measured = nullptr;  // the run the figures below are of
            std::int32_t tailSpace = 0;
            std::int32_t tailAlong = 0;
            std::int32_t tailAcross = 0;
            std::int32_t tailStart = 0;    // where the next run of the line would start
            std::int32_t tailEnd = 0;      // where the tail's glyph ends
            std::int32_t tailOverlap = 0;  // how far back over the tail a run may start, at most a word space
            for (std::size_t h = firstAfter; h < heads.size() && !stopped; ++h) {
                if (index && tail->direction == kTextHorizontal) {
                    h = NextToVisit(runs, heads, *index, figures, *tail, pass, h);
                    if (h == heads.size()) {
                        break;
                    }
                }
                const std::size_t j = heads[h];
                if (!CountPairChecks(ctx.checks, passed, places[j])) {
                    return;
                }
                passed = places[j];
                PDFTextRun* b = runs[j];
                if (!b->IsChainHead()) {
                    continue;
                }
                PDFTextRun& t = *tail;
                const int d = t.direction;
                if (measured != &t) {
                    measured = &t;
                    const std::int32_t len = Len(t);
                    const std::int32_t gap = Gap(t);
                    tailSpace = WordSpace(t);
                    tailAlong = Along(t);
                    tailAcross = Across(t);
                    const std::int32_t pct = t.LastChar() == u' ' ? kOverlapPercentAfterBlank : kOverlapPercent;
                    if (d == kTextBottomToTop) {
                        const std::int32_t adv = pass < 3 ? len + gap : len;
                        tailStart = tailAlong - adv;
                        tailEnd = tailAlong - (len + gap);
                        tailOverlap = std::max(0, adv * pct / 100);
                    } else {
                        const std::int32_t adv = pass < 3 ? len - gap : len;
                        tailStart = tailAlong + adv;
                        tailEnd = tailAlong + len - gap;
                        tailOverlap = std::max(0, adv * pct / 100);
                    }
                }
                const std::int32_t sp = std::max(tailSpace, figures[j].space);
                // Worked out only for the candidates that get as far as needing it.
                const auto tolerance = [&t, b] {
                    std::int32_t value = kBaselineTolerance;
                    if (LooseBaselineChar(t.LastChar()) || LooseBaselineChar(b->LastChar())) {
                        value = kBaselineToleranceLoose;
                    }
                    if (t.LastChar() == u'\u2022') {
                        value = std::min(t.size, b->size) / 4;
                    }
                    return value;
                };
                const std::int32_t offset = std::abs(tailAcross - Across(*b));
                const std::int32_t along = Along(*b);
                if (d == kTextBottomToTop) {
                    const std::int32_t allowance = std::min(tailOverlap, sp);
                    const std::int32_t start = tailStart;
                    const std::int32_t end = tailEnd;
                    const std::int32_t lo = start + allowance;
                    const std::int32_t hi = start - LookAhead(sp);
                    if (along <= start - LookAhead(std::max(tailSpace, figures[j].widestBlankFrom))) {
                        stopped = true;  // sorted by y descending: nothing further can fit
                        continue;
                    }
                    if (along <= hi) {
                        continue;
                    }
                    if (along > lo) {
                        continue;
                    }
                    const bool linked =
                        TryLink(ctx, t, *b, pass, along, start - WordGap(t, *b), end, tolerance(), offset);
                    figures[i].space = WordSpace(*runs[i]);
                    figures[j].space = WordSpace(*b);
                    if (linked) {
                        tail = tailOf(j);
                        figures[i].tail = tail;
                    } else {
                        figures[i].tail = nullptr;
                    }
                    measured = nullptr;
                } else {
                    const std::int32_t allowance = std::min(tailOverlap, sp);
                    const std::int32_t start = tailStart;
                    const std::int32_t end = tailEnd;
                    const std::int32_t lo = start - allowance;
                    const std::int32_t hi = start + LookAhead(sp);
                    if (along >= start + LookAhead(std::max(tailSpace, figures[j].widestBlankFrom))) {
                        stopped = true;  // sorted along the line: nothing further can fit
                        continue;
                    }
                    if (along >= hi) {
                        continue;
                    }
                    // Before the end of T only a smaller run raised over it may join (RaisedOverEnd
                    // asks for a horizontal T and a smaller B first, without the tolerance).
                    if (along < lo && (t.direction != kTextHorizontal || b->size >= t.size ||
                                       !(RaisedOverEnd(t, *b, offset, tolerance()) && along >= start - Len(*b)))) {
                        continue;
                    }
                    const bool linked =
                        TryLink(ctx, t, *b, pass, along, start + WordGap(t, *b), end, tolerance(), offset);
                    figures[i].space = WordSpace(*runs[i]);
                    figures[j].space = WordSpace(*b);
                    if (linked) {
                        tail = tailOf(j);
                        figures[i].tail = tail;
                    } else {
                        figures[i].tail = nullptr;
                    }
                    measured = nullptr;
                }
            }
            // The runs after the last head were looked at as well.
            if (!stopped && passed + 1 < placed.total && !CountPairChecks(ctx.checks, passed, placed.total - 1)) {
                return;
            }
        }
    }
}

// A combining mark: the diacritics a font may draw as glyphs of no advance of their own.
bool IsCombiningMark(char16_t c)
{
    return (c >= u'\u0300' && c <= u'\u036F') || (c >= u'\u1AB0' && c <= u'\u1AFF') ||
           (c >= u'\u1DC0' && c <= u'\u1DFF') || (c >= u'\u20D0' && c <= u'\u20FF') ||
           (c >= u'\uFE20' && c <= u'\uFE2F');
}

// A run of combining marks alone, with no advance.
bool IsMarkRun(const PDFTextRun& r)
{
    return !r.text.empty() && Len(r) - Gap(r) <= 0 && std::all_of(r.text.begin(), r.text.end(), IsCombiningMark);
}

// A mark run not yet part of a line.
bool IsLoneMark(const PDFTextRun& r)
{
    return r.direction == kTextHorizontal && r.prev == nullptr && r.next == nullptr && IsMarkRun(r);
}

struct HungMark {
    PDFTextRun* mark;
    PDFTextRun* host;
};

// The lone marks raised or lowered over the glyphs of another run (a TeX accent over its
// letter), each with the run it sits on: the run whose advance covers the mark's origin
// with the nearest baseline, off it by more than any baseline tolerance and by at most
// half its size. Such a mark starts inside its letter and off its baseline, where the
// chaining takes only a smaller run, and left to the chaining the marks of a line join
// one another into a line of their own across it, which splits the paragraph when its
// lines are grouped. A mark on its letter's baseline is left to the chaining. They are
// taken out of runs.
std::vector<HungMark> TakeHungMarks(std::vector<PDFTextRun*>& runs)
{
    std::vector<HungMark> hung;
    if (std::none_of(runs.begin(), runs.end(), [](const PDFTextRun* r) { return IsLoneMark(*r); })) {
        return hung;
    }
    std::vector<PDFTextRun*> hosts;
    std::int32_t widest = 0;
    for (PDFTextRun* r : runs) {
        if (r->direction == kTextHorizontal && !r->IsBlank() && !IsLoneMark(*r)) {
            hosts.push_back(r);
            widest = std::max(widest, Len(*r) - Gap(*r));
        }
    }
    std::sort(hosts.begin(), hosts.end(), [](const PDFTextRun* a, const PDFTextRun* b) { return Along(*a) < Along(*b); });
    // Marks over one letter keep their order along the line, then their painting order.
    std::vector<PDFTextRun*> marks;
    std::copy_if(runs.begin(), runs.end(), std::back_inserter(marks), [](const PDFTextRun* r) { return IsLoneMark(*r); });
    std::stable_sort(marks.begin(), marks.end(), [](const PDFTextRun* a, const PDFTextRun* b) {
        return Along(*a) != Along(*b) ? Along(*a) < Along(*b) : a->zOrder < b->zOrder;
    });
    for (PDFTextRun* m : marks) {
        const std::int32_t along = Along(*m);
        PDFTextRun* best = nullptr;
        std::int64_t bestOffset = 0;
        // Hosts start at or before the mark, and none reaches further than the widest.
        auto h = std::upper_bound(hosts.begin(), hosts.end(), along,
                                  [](std::int32_t v, const PDFTextRun* r) { return v < Along(*r); });
        while (h != hosts.begin()) {
            PDFTextRun* r = *--h;
            if (std::int64_t{Along(*r)} + widest <= along) {
                break;
            }
            const std::int64_t offset = std::abs(std::int64_t{Across(*r)} - Across(*m));
            if (along < Along(*r) + Len(*r) - Gap(*r) && m->size <= r->size && offset > kBaselineToleranceLoose &&
                offset <= r->size / 2 && (best == nullptr || offset < bestOffset)) {
                best = r;
                bestOffset = offset;
            }
        }
        if (best != nullptr) {
            hung.push_back({m, best});
        }
    }
    std::vector<const PDFTextRun*> taken;
    for (const HungMark& m : hung) {
        taken.push_back(m.mark);
    }
    std::sort(taken.begin(), taken.end());
    std::erase_if(runs, [&taken](const PDFTextRun* r) { return std::binary_search(taken.begin(), taken.end(), r); });
    return hung;
}

// Where a hung mark goes in its run's line: before the run when it stands over the first
// half of its advance (XeTeX's grave for a typed backquote, over the first letter of the
// word it opens), else after it, as a combining mark follows its letter.
bool HangsBefore(const HungMark& hung)
{
    const PDFTextRun& host = *hung.host;
    return std::int64_t{Along(*hung.mark)} - Along(host) < (std::int64_t{Len(host)} - Gap(host)) / 2;
}

// The mark joins its run's line at the end of the run it is nearer, after the marks that
// stand there already (chained on the run's baseline, or hung earlier), so that marks
// stacked on one letter keep their order. It moves to that end, so that the gaps of the
// line stay those of its runs, and takes the line's baseline as a script run does; its
// glyph keeps its height.
void HangMark(const HungMark& hung)
{
    PDFTextRun& m = *hung.mark;
    PDFTextRun& host = *hung.host;
    const bool before = HangsBefore(hung);
    const std::int32_t at = before ? Along(host) : Along(host) + Len(host) - Gap(host);
    const std::int32_t dx = at - Along(m);
    for (TwipsPoint& p : m.quad) {
        p.x += dx;
    }
    if (m.hasMetricsQuad != 0) {
        for (TwipsPoint& p : m.metricsQuad) {
            p.x += dx;
        }
    }
    m.originX += dx;
    m.originY = host.originY;
    m.superscript = host.superscript;
    m.subscript = host.subscript;
    if (before) {
        // Right before the run, so after the marks hung before it earlier.
        PDFObject* preceding = host.prev;
        if (preceding != nullptr) {
            preceding->LinkNext(&m);
        }
        m.LinkNext(&host);
        return;
    }
    // The marks are hung in their order along the line, so none hung before the next run
    // stands here yet.
    PDFTextRun* after = &host;
    while (after->NextRun() != nullptr && IsMarkRun(*after->NextRun())) {
        after = after->NextRun();
    }
    PDFObject* following = after->next;
    after->LinkNext(&m);
    m.LinkNext(following);
}

// Longest piece (visible characters) that may stand stacked in a hole of a line: the
// numerator or denominator of a fraction set in the text, a limit over a sum sign.
constexpr std::int32_t kStackedPieceLength = 12;

// A line of small runs raised or lowered into a hole of another line, with the host's
// runs on either side of the hole.
struct StackedPiece {
    PDFTextRun* head = nullptr;
    PDFTextRun* before = nullptr;  // the host's last visible run before the hole
    PDFTextRun* after = nullptr;   // its first visible run after it
    std::int32_t left = 0;
    std::int32_t right = 0;
};

// The extent of the chain at head along the line: from its head's origin to the end of its
// tail's advance.
std::pair<std::int32_t, std::int32_t> ChainSpan(const PDFTextRun& head)
{
    std::int32_t left = Along(head);
    std::int32_t right = left;
    for (const PDFTextRun* r = &head; r != nullptr; r = r->NextRun()) {
        left = std::min(left, Along(*r));
        right = std::max(right, Along(*r) + Len(*r) - Gap(*r));
    }
    return {left, right};
}

// Whether the chain at head may be a stacked piece: horizontal plain text, short, with
// something visible, and (for a size above 0) every visible run smaller than size and at
// least half of it (a script's sizes).
bool MayStack(const PDFTextRun& head, std::int32_t size)
{
    std::int32_t visible = 0;
    for (const PDFTextRun* r = &head; r != nullptr; r = r->NextRun()) {
        if (r->direction != kTextHorizontal || r->IsTextShape()) {
            return false;
        }
        if (size > 0 && !r->IsBlank() && (r->size >= size || r->size < size / 2)) {
            return false;
        }
        for (const char16_t c : r->text) {
            visible += c != u' ' ? 1 : 0;
        }
        if (visible > kStackedPieceLength) {
            return false;  // a line of text, not a piece: the rest of it need not be read
        }
    }
    return visible >= 1;
}

// The hole of host's line that the span left..right stands in: two visible runs of the
// line on its baseline (scripts already set in the hole between them are stepped over),
// the span between the end of the first's advance and the start of the second's (give or
// take a tenth of their size), and the span's baseline raised or lowered off theirs by at
// least a ninth and at most six tenths of their size (a script's offset). Null (before)
// when there is none.
std::pair<PDFTextRun*, PDFTextRun*> HoleOf(PDFTextRun& host, const PDFTextRun& piece, std::int32_t left,
                                           std::int32_t right)
{
    PDFTextRun* before = nullptr;
    for (PDFTextRun* r = &host; r != nullptr; r = r->NextRun()) {
        if (r->IsBlank() || IsScriptRun(*r)) {
            continue;
        }
        if (before != nullptr && before->originY == r->originY && before->size == r->size) {
            const std::int32_t slack = r->size / 10;
            const std::int32_t end = Along(*before) + Len(*before) - Gap(*before);
            const std::int64_t offset = std::abs(std::int64_t{Across(piece)} - Across(*r));
            if (left >= end - slack && right <= Along(*r) + slack && offset >= r->size / 9 &&
                offset <= r->size * 6 / 10 && MayStack(piece, r->size)) {
                return {before, r};
            }
        }
        if (Along(*r) > right) {
            break;
        }
        before = r;
    }
    return {nullptr, nullptr};
}

// A stretch of a line's chain: a piece, the runs already in a hole, or the blanks there.
struct Stretch {
    PDFTextRun* first = nullptr;
    PDFTextRun* last = nullptr;
    bool piece = false;
    bool blank = false;
    std::int32_t left = 0;
    std::int32_t right = 0;
};

// The stretch of runs first..last (linked in that order) as the chain has them.
Stretch StretchOf(PDFTextRun* first, PDFTextRun* last, bool piece)
{
    Stretch s{first, last, piece, true, Along(*first), Along(*first)};
    for (PDFTextRun* r = first;; r = r->NextRun()) {
        s.blank = s.blank && r->IsBlank();
        s.left = std::min(s.left, Along(*r));
        s.right = std::max(s.right, Along(*r) + Len(*r) - Gap(*r));
        if (r == last) {
            break;
        }
    }
    return s;
}

// Moves a stretch along the line by dx, as a hung mark is moved.
void ShiftStretch(const Stretch& s, std::int32_t dx)
{
    for (PDFTextRun* r = s.first;; r = r->NextRun()) {
        for (TwipsPoint& p : r->quad) {
            p.x += dx;
        }
        if (r->hasMetricsQuad != 0) {
            for (TwipsPoint& p : r->metricsQuad) {
                p.x += dx;
            }
        }
        if (r->hasMetricsBox != 0) {
            r->metricsBox.x0 += dx;
            r->metricsBox.x1 += dx;
        }
        r->originX += dx;
        if (r == s.last) {
            break;
        }
    }
}

// Lines of small runs raised or lowered into a hole that another line leaves for them (the
// numerator and the denominator of a fraction set in a line of text, each a line of its
// own above and below the line's baseline) join that line in the hole, top to bottom,
// a word apart, as its scripts. Left alone they stand as lines of their own inside the
// line's column, which no longer reads as a column; its lines are then taken apart and
// the pieces read away from their line. The hole must hold a stack (a piece over or under
// another piece, or over or under a script the line took already) and be made for it: no
// wider than the stack and three word spaces, so that the gap between a table's cells
// takes no smaller cell of the row above or below. The pieces are set one after the
// other from the stack's left edge, as close as the hole asks.
void JoinStackedPieces(ChainContext& ctx, const std::vector<PDFTextRun*>& runs)
{
    std::vector<PDFTextRun*> hosts;
    std::vector<PDFTextRun*> candidates;
    for (PDFTextRun* r : runs) {
        if (!r->IsChainHead() || r->direction != kTextHorizontal || r->IsTextShape()) {
            continue;
        }
        if (r->next != nullptr) {
            hosts.push_back(r);
        }
        if (MayStack(*r, 0)) {
            candidates.push_back(r);
        }
    }
    if (hosts.empty() || candidates.empty()) {
        return;
    }
    std::sort(hosts.begin(), hosts.end(),
              [](const PDFTextRun* a, const PDFTextRun* b) { return Across(*a) < Across(*b); });
    std::int32_t largest = 0;
    for (const PDFTextRun* h : hosts) {
        largest = std::max(largest, h->size);
    }
    std::vector<StackedPiece> pieces;
    for (PDFTextRun* c : candidates) {
        const auto [left, right] = ChainSpan(*c);
        const std::int64_t reach = std::int64_t{largest} * 6 / 10;
        auto h = std::lower_bound(hosts.begin(), hosts.end(), std::int64_t{Across(*c)} - reach,
                                  [](const PDFTextRun* r, std::int64_t y) { return Across(*r) < y; });
        StackedPiece best;
        std::int64_t bestOffset = 0;
        for (; h != hosts.end() && Across(**h) <= std::int64_t{Across(*c)} + reach; ++h) {
            if (*h == c) {
                continue;
            }
            const auto [before, after] = HoleOf(**h, *c, left, right);
            const std::int64_t offset = std::abs(std::int64_t{Across(*c)} - Across(**h));
            if (before != nullptr && (best.head == nullptr || offset < bestOffset)) {
                best = {c, before, after, left, right};
                bestOffset = offset;
            }
        }
        if (best.head != nullptr) {
            pieces.push_back(best);
        }
    }
    // A host is no piece: a line taken into another line's hole takes none itself.
    std::erase_if(pieces, [&pieces](const StackedPiece& p) {
        return std::any_of(pieces.begin(), pieces.end(), [&p](const StackedPiece& q) {
            const PDFTextRun* r = q.before;
            while (r->PrevRun() != nullptr) {
                r = r->PrevRun();
            }
            return r == p.head;
        });
    });
    // The pieces of one hole together, top to bottom.
    std::sort(pieces.begin(), pieces.end(), [](const StackedPiece& a, const StackedPiece& b) {
        if (a.after != b.after) {
            return a.after < b.after;
        }
        return Across(*a.head) != Across(*b.head) ? Across(*a.head) < Across(*b.head) : a.left < b.left;
    });
    for (std::size_t k = 0; k < pieces.size();) {
        std::size_t end = k;
        while (end < pieces.size() && pieces[end].after == pieces[k].after) {
            ++end;
        }
        PDFTextRun& before = *pieces[k].before;
        PDFTextRun& after = *pieces[k].after;
        // The hole's order: the blanks after the run before it, the raised pieces top to
        // bottom, what the hole held already, its blanks, the lowered pieces.
        std::vector<PDFTextRun*> inner;
        for (PDFTextRun* r = before.NextRun(); r != nullptr && r != &after; r = r->NextRun()) {
            inner.push_back(r);
        }
        std::size_t lead = 0;
        while (lead < inner.size() && inner[lead]->IsBlank()) {
            ++lead;
        }
        std::size_t trail = inner.size();
        while (trail > lead && inner[trail - 1]->IsBlank()) {
            --trail;
        }
        std::vector<Stretch> order;
        if (lead > 0) {
            order.push_back(StretchOf(inner[0], inner[lead - 1], false));
        }
        for (std::size_t i = k; i < end; ++i) {
            if (Across(*pieces[i].head) < Across(before)) {
                order.push_back(StretchOf(pieces[i].head, pieces[i].head->GetChainTail(), true));
            }
        }
        if (trail > lead) {
            order.push_back(StretchOf(inner[lead], inner[trail - 1], false));
        }
        if (trail < inner.size()) {
            order.push_back(StretchOf(inner[trail], inner.back(), false));
        }
        for (std::size_t i = k; i < end; ++i) {
            if (Across(*pieces[i].head) >= Across(before)) {
                order.push_back(StretchOf(pieces[i].head, pieces[i].head->GetChainTail(), true));
            }
        }
        // The hole must hold a stack, two of its stretches one over the other (a lone
        // mark a word space from the words on either side is left apart), and be made
        // for what it holds.
        bool stacked = false;
        for (std::size_t i = 0; i < order.size() && !stacked; ++i) {
            for (std::size_t j = i + 1; j < order.size() && !stacked; ++j) {
                stacked = !order[i].blank && !order[j].blank && (order[i].piece || order[j].piece) &&
                          std::max(order[i].left, order[j].left) < std::min(order[i].right, order[j].right);
            }
        }
        if (!stacked) {
            k = end;
            continue;
        }
        std::int32_t stackLeft = INT32_MAX;
        std::int32_t stackRight = INT32_MIN;
        std::int64_t widths = 0;
        std::int64_t count = 0;
        for (const Stretch& st : order) {
            if (!st.blank) {
                stackLeft = std::min(stackLeft, st.left);
                stackRight = std::max(stackRight, st.right);
                widths += st.right - st.left;
                ++count;
            }
        }
        const std::int32_t holeLeft = Along(before) + Len(before) - Gap(before);
        const std::int32_t space = WordSpace(before);
        if (std::int64_t{Along(after)} - holeLeft > std::int64_t{stackRight} - stackLeft + 3 * space) {
            k = end;
            continue;
        }
        // Set one after the other from the stack's left edge, a word apart as far as the
        // hole has room.
        const std::int64_t room = std::int64_t{Along(after)} - stackLeft - widths;
        const auto between =
            static_cast<std::int32_t>(count > 1 ? std::clamp<std::int64_t>(room / (count - 1), 0, space) : 0);
        std::int32_t x = stackLeft;
        for (Stretch& st : order) {
            if (st.blank) {
                continue;
            }
            ShiftStretch(st, x - st.left);
            st.right += x - st.left;
            st.left = x;
            x = st.right + between;
            if (st.piece) {
                MakeScript(before, *st.first, true);
            }
        }
        // Linked in that order. A piece and what stands next to it in the hole are two
        // words; the run before the hole and the one after it take a blank only where the
        // gap between them and the stack as the page set it asks for one.
        (void)before.UnlinkNext();
        for (const Stretch& st : order) {
            (void)st.last->UnlinkNext();
        }
        const auto join = [&](PDFTextRun& t, const Stretch* ts, PDFTextRun& b, const Stretch* bs) {
            const bool tBlank = ts != nullptr && ts->blank;
            const bool bBlank = bs != nullptr && bs->blank;
            const bool withPiece = (ts != nullptr && ts->piece) || (bs != nullptr && bs->piece);
            const bool inside = ts != nullptr && bs != nullptr;
            const std::int32_t from = bs == nullptr ? stackRight : Along(t) + Len(t) - Gap(t);
            const bool spaced = std::int64_t{Along(b)} - from >= WordGap(t, b);
            PDFTextRun* blank = nullptr;
            if (!tBlank && !bBlank && withPiece && (inside || spaced)) {
                blank = LinkThroughBlank(ctx, t, b);
            }
            if (blank != nullptr) {
                // It stands on the host's line, not raised.
                blank->superscript = before.superscript;
                blank->subscript = before.subscript;
            } else {
                t.LinkNext(&b);
            }
        };
        const Stretch* prev = nullptr;
        for (const Stretch& st : order) {
            join(prev != nullptr ? *prev->last : before, prev, *st.first, &st);
            prev = &st;
        }
        join(*prev->last, prev, after, nullptr);
        k = end;
    }
}

}  // namespace

void ChainTextRuns(PDFObjectDomain& domain)
{
    ChainTextRuns(domain, CollectTextRuns(domain, kAnyDirection, true));
}

void ChainTextRuns(PDFObjectDomain& domain, std::vector<PDFTextRun*> runs)
{
    ChainContext ctx{domain};
    // One scan of the list for all directions; most domains hold no vertical runs, and
    // the vertical orders would only give empty lists then. Chaining horizontal runs
    // never makes a vertical one, so the vertical lists are collected as before.
    const int down = DirectionOfOrder(kOrderDownYX);
    const int up = DirectionOfOrder(kOrderUpYDescX);
    const int along = DirectionOfOrder(kOrderXY);
    const bool vertical = std::any_of(runs.begin(), runs.end(), [down, up](const PDFTextRun* r) {
        return r->direction == down || r->direction == up;
    });
    std::erase_if(runs, [along](const PDFTextRun* r) { return r->direction != along; });
    // Each of the three passes scans each head at most up to the last run, so with h heads
    // among n runs the checks stay under 3 * h * (n - 1). When that cannot pass the bound,
    // the count never stops a scan. Vertical runs share the count: with them the places are
    // always exact.
    const auto n = static_cast<std::int64_t>(runs.size());
    const auto h = static_cast<std::int64_t>(
        std::count_if(runs.begin(), runs.end(), [](const PDFTextRun* r) { return r->IsChainHead(); }));
    const bool countBound = !vertical && (n <= 1 || h == 0 || h <= kMaxPairChecks / 3 / (n - 1));
    const auto wideBlank = [](const PDFTextRun& r) { return WordSpace(r) >= kNarrowBlank; };
    const std::vector<HungMark> hung = TakeHungMarks(runs);
    ChainDirection(ctx, SortChainHeadsPlaced(runs, kOrderXY, countBound ? +wideBlank : nullptr));
    for (const HungMark& m : hung) {
        HangMark(m);
    }
    JoinStackedPieces(ctx, runs);
    if (vertical) {
        for (const int order : {kOrderDownYX, kOrderUpYDescX}) {
            ChainDirection(ctx, SortChainHeadsPlaced(CollectTextRuns(domain, DirectionOfOrder(order), true), order));
        }
    }
}

}  // namespace layout
