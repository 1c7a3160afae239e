#include "layout/domains/ReadingOrder.h"

#include "layout/domains/CompactList.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/PDFTable.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace layout {

namespace {

// Three-way compare helper: negative, zero or positive.
template <typename T>
int Cmp(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool RunLess(int order, const PDFTextRun* a, const PDFTextRun* b)
{
    int c = 0;
    switch (order) {
    case kOrderBaselineX: c = Cmp(a->originY, b->originY); if (c == 0) { c = Cmp(a->originX, b->originX); } break;
    case kOrderXY:
    case kOrderDownXY: c = Cmp(a->originX, b->originX); if (c == 0) { c = Cmp(a->originY, b->originY); } break;
    case kOrderDownYX: c = Cmp(a->originY, b->originY); if (c == 0) { c = Cmp(a->originX, b->originX); } break;
    case kOrderUpXYDesc: c = Cmp(a->originX, b->originX); if (c == 0) { c = Cmp(b->originY, a->originY); } break;
    case kOrderUpYDescX: c = Cmp(b->originY, a->originY); if (c == 0) { c = Cmp(a->originX, b->originX); } break;
    case kOrderText:
        c = a->text.compare(b->text);
        return c != 0 ? c < 0 : a->zOrder < b->zOrder;
    case kOrderZ: return a->zOrder < b->zOrder;
    default: break;
    }
    return c != 0 ? c < 0 : a->zOrder > b->zOrder;
}

// A run's keys under a coordinate order or kOrderZ, copied out of the run so that a sort
// compares small records side by side instead of following a pointer into each run.
struct RunKey {
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::int32_t z = 0;
    std::uint32_t index = 0;  // the run's place in the unsorted list
};

// RunLess on keys, order for order (so a sort makes exactly the same decisions).
struct RunKeyLess {
    bool zOnly = false;
    bool firstDescending = false;
    bool secondDescending = false;

    explicit RunKeyLess(int order)
        : zOnly(order == kOrderZ), firstDescending(order == kOrderUpYDescX), secondDescending(order == kOrderUpXYDesc)
    {
    }

    bool operator()(const RunKey& a, const RunKey& b) const
    {
        if (zOnly) {
            return a.z < b.z;
        }
        int c = firstDescending ? Cmp(b.first, a.first) : Cmp(a.first, b.first);
        if (c == 0) {
            c = secondDescending ? Cmp(b.second, a.second) : Cmp(a.second, b.second);
        }
        return c != 0 ? c < 0 : a.z > b.z;
    }
};

RunKey MakeRunKey(int order, const PDFTextRun& run, std::uint32_t index)
{
    const bool xFirst = order == kOrderXY || order == kOrderDownXY || order == kOrderUpXYDesc;
    return xFirst ? RunKey{run.originX, run.originY, run.zOrder, index}
                  : RunKey{run.originY, run.originX, run.zOrder, index};
}

// A signed key as an unsigned one of the same order, or of the reverse order.
std::uint64_t Ascending(std::int32_t v) { return static_cast<std::uint32_t>(v) ^ 0x80000000u; }
std::uint64_t Descending(std::int32_t v) { return ~Ascending(v) & 0xFFFFFFFFu; }

// RunKeyLess, then the list place, as one lexicographic pair of words.
struct PackedRunKey {
    std::uint64_t high = 0;
    std::uint64_t low = 0;  // the list place in its low half

    friend bool operator<(const PackedRunKey& a, const PackedRunKey& b)
    {
        return a.high != b.high ? a.high < b.high : a.low < b.low;
    }
};

PackedRunKey PackRunKey(int order, const RunKey& key)
{
    if (order == kOrderZ) {
        return {Ascending(key.z), key.index};
    }
    const RunKeyLess less(order);
    const std::uint64_t first = less.firstDescending ? Descending(key.first) : Ascending(key.first);
    const std::uint64_t second = less.secondDescending ? Descending(key.second) : Ascending(key.second);
    // The greater z order comes first among equal positions.
    return {first << 32 | second, Descending(key.z) << 32 | key.index};
}

PackedRunKey PackedKeyOf(int order, const PDFTextRun& run, std::uint32_t place)
{
    return PackRunKey(order, MakeRunKey(order, run, place));
}

// The runs in the order of their keys (each key holds its run's list place).
std::vector<PDFTextRun*> RunsInKeyOrder(const std::vector<PDFTextRun*>& runs, const std::vector<PackedRunKey>& keys)
{
    std::vector<PDFTextRun*> sorted;
    sorted.reserve(keys.size());
    for (const PackedRunKey& key : keys) {
        sorted.push_back(runs[static_cast<std::uint32_t>(key.low)]);
    }
    return sorted;
}

// Sorts keys that are all different (each holds its list place): their sorted order is
// the only one, so any way of sorting gives it. Lists are mostly in order up to a few
// objects added at their end, or two blocks' lists one after the other, each in order:
// the rest after the longest leading run already in order is put in order (its runs
// merged when it holds only a few, else sorted) and merged with that run once.
template <typename Key>
void SortDistinctKeys(std::vector<Key>& keys)
{
    // Each merge of the rest's runs moves up to the whole rest again: beyond a few runs one
    // sort of it costs less.
    constexpr int kMaxMergedRuns = 3;
    const auto inOrderEnd = std::is_sorted_until(keys.begin(), keys.end());
    if (inOrderEnd == keys.end()) {
        return;
    }
    auto restEnd = inOrderEnd;
    for (int runs = 0; restEnd != keys.end() && runs < kMaxMergedRuns; ++runs) {
        restEnd = std::is_sorted_until(restEnd, keys.end());
    }
    if (restEnd != keys.end()) {
        std::sort(inOrderEnd, keys.end());
    } else {
        for (auto runStart = std::is_sorted_until(inOrderEnd, keys.end()); runStart != keys.end();) {
            const auto runEnd = std::is_sorted_until(runStart, keys.end());
            std::inplace_merge(inOrderEnd, runStart, runEnd);
            runStart = runEnd;
        }
    }
    std::inplace_merge(keys.begin(), inOrderEnd, keys.end());
}

// Sorts keys made in rising list-place order; a list in order already stays as it is.
void SortPlaceOrderedKeys(std::vector<PackedRunKey>& keys)
{
    SortDistinctKeys(keys);
}

bool IsTextShapeRun(const PDFObject* o)
{
    return o->GetType() == kPDFTextRun && static_cast<const PDFTextRun*>(o)->IsTextShape();
}

// 0 graphics, 1 text runs, 2 domains and tables.
int ReadingClass(const PDFObject* o)
{
    if (IsDomainKind(o)) {
        return 2;
    }
    if (o->GetType() == kPDFTextRun && !IsTextShapeRun(o)) {
        return 1;
    }
    return 0;
}

int CompareTextRuns(const PDFTextRun* a, const PDFTextRun* b)
{
    int c = Cmp(a->direction, b->direction);
    if (c != 0) {
        return c;
    }
    if (a->lineDesc != nullptr && b->lineDesc != nullptr) {
        c = Cmp(a->lineDesc->top, b->lineDesc->top);
        return c != 0 ? c : Cmp(a->lineDesc->left, b->lineDesc->left);
    }
    c = Cmp(a->originY, b->originY);
    return c != 0 ? c : Cmp(a->originX, b->originX);
}

bool IsMainColumnDomain(const PDFObject* o)
{
    return o->GetType() == kPDFObjectDomain && static_cast<const PDFObjectDomain*>(o)->IsMainColumn();
}

// Sorts the domain's list with less and re-adds it in that order.
template <typename Less>
void SortList(PDFObjectDomain& domain, Less less)
{
    std::vector<std::unique_ptr<PDFObject>> objects;
    try {
        objects.reserve(static_cast<std::size_t>(domain.GetCount()));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int i = 0; i < domain.GetCount(); ++i) {
        if (std::unique_ptr<PDFObject> o = domain.ReleaseObject(i); o != nullptr) {
            objects.push_back(std::move(o));
        }
    }
    domain.Compact();
    std::stable_sort(objects.begin(), objects.end(),
                     [&less](const auto& a, const auto& b) { return less(a.get(), b.get()); });
    for (auto& o : objects) {
        (void)domain.AddObject(std::move(o));
    }
}

// What ReadingOrderLess looks at, copied out of one object.
struct ReadingKey {
    std::uint8_t aboveText = 0;
    std::uint8_t readingClass = 0;
    bool mainColumn = false;
    bool hasLine = false;
    std::int32_t direction = 0;
    std::int32_t lineTop = 0;
    std::int32_t lineLeft = 0;
    std::int32_t originY = 0;
    std::int32_t originX = 0;
    std::int32_t z = 0;
    std::uint32_t index = 0;  // the object's place in the unsorted list
};

ReadingKey MakeReadingKey(const PDFObject& o, std::uint32_t index)
{
    ReadingKey key;
    // ReadingClass and IsMainColumnDomain from one look at the object's type.
    const PDFObjectType type = o.GetType();
    const bool domainKind = type == kPDFObjectDomain || type == kPDFTable;
    const bool textRun = type == kPDFTextRun && !static_cast<const PDFTextRun&>(o).IsTextShape();
    key.aboveText = o.aboveText;
    key.readingClass = static_cast<std::uint8_t>(domainKind ? 2 : textRun ? 1 : 0);
    key.mainColumn = type == kPDFObjectDomain && static_cast<const PDFObjectDomain&>(o).IsMainColumn();
    key.z = o.zOrder;
    key.index = index;
    if (key.readingClass == 1) {
        const auto& run = static_cast<const PDFTextRun&>(o);
        key.direction = run.direction;
        key.hasLine = run.lineDesc != nullptr;
        if (key.hasLine) {
            key.lineTop = run.lineDesc->top;
            key.lineLeft = run.lineDesc->left;
        }
        key.originY = run.originY;
        key.originX = run.originX;
    }
    return key;
}

// ReadingOrderLess on keys, decision for decision.
bool ReadingKeyLess(const ReadingKey& a, const ReadingKey& b)
{
    if (a.aboveText != b.aboveText) {
        return a.aboveText == 0;
    }
    if (a.readingClass != b.readingClass) {
        return a.readingClass < b.readingClass;
    }
    if (a.readingClass == 2 && a.mainColumn != b.mainColumn) {
        return a.mainColumn;
    }
    if (a.readingClass == 1) {
        int c = Cmp(a.direction, b.direction);
        if (c == 0) {
            if (a.hasLine && b.hasLine) {
                c = Cmp(a.lineTop, b.lineTop);
                if (c == 0) {
                    c = Cmp(a.lineLeft, b.lineLeft);
                }
            } else {
                c = Cmp(a.originY, b.originY);
                if (c == 0) {
                    c = Cmp(a.originX, b.originX);
                }
            }
        }
        if (c != 0) {
            return c < 0;
        }
    }
    return a.z < b.z;
}

// ReadingKeyLess as one lexicographic triple of words, with the list place last. Over a list
// whose flags above the text are all 0 or 1 and whose text runs all have line boxes or all
// have none, ReadingKeyLess compares the same fields of every pair in the same order, so it
// is the lexicographic order of these words without the place; the place then breaks ties
// as the stable sort keeps them, and a plain sort gives the stable sort's order.
struct PackedReadingKey {
    std::uint64_t high = 0;  // above text, class, main column, direction
    std::uint64_t middle = 0;  // the two positions (line box or origin)
    std::uint64_t low = 0;  // z-order, then the list place in the low half

    friend bool operator<(const PackedReadingKey& a, const PackedReadingKey& b)
    {
        if (a.high != b.high) {
            return a.high < b.high;
        }
        return a.middle != b.middle ? a.middle < b.middle : a.low < b.low;
    }
};

// The packed keys, or none when the list holds a pair ReadingKeyLess does not compare
// field by field (a flag above 1, or runs with and without line boxes).
std::optional<std::vector<PackedReadingKey>> PackReadingKeys(const std::vector<ReadingKey>& keys)
{
    bool withLine = false;
    bool withoutLine = false;
    for (const ReadingKey& key : keys) {
        if (key.aboveText > 1) {
            return std::nullopt;
        }
        if (key.readingClass == 1) {
            (key.hasLine ? withLine : withoutLine) = true;
        }
    }
    if (withLine && withoutLine) {
        return std::nullopt;
    }
    std::vector<PackedReadingKey> packed;
    packed.reserve(keys.size());
    for (const ReadingKey& key : keys) {
        PackedReadingKey p;
        // The main column comes first among domains; the other classes leave the bit clear.
        const std::uint64_t notMain = key.readingClass == 2 && !key.mainColumn ? 1 : 0;
        p.high = std::uint64_t{key.aboveText} << 40 | std::uint64_t{key.readingClass} << 36 | notMain << 32;
        if (key.readingClass == 1) {
            p.high |= Ascending(key.direction);
            p.middle = key.hasLine ? Ascending(key.lineTop) << 32 | Ascending(key.lineLeft)
                                   : Ascending(key.originY) << 32 | Ascending(key.originX);
        }
        p.low = Ascending(key.z) << 32 | key.index;
        packed.push_back(p);
    }
    return packed;
}

// Whether the list has no empty entries and every key is in order after the one before
// it: a stable sort by ReadingKeyLess would then move nothing.
bool ListInReadingOrder(const PDFObjectDomain& domain)
{
    const int count = domain.GetCount();
    ReadingKey last;
    for (int i = 0; i < count; ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (o == nullptr) {
            return false;
        }
        ReadingKey key = MakeReadingKey(*o, static_cast<std::uint32_t>(i));
        if (i > 0 && ReadingKeyLess(key, last)) {
            return false;
        }
        last = key;
    }
    return true;
}

// Room for a list's keys and objects before they leave the list; false when there is none,
// and the list is then left as it is.
template <typename Key>
bool ReserveForSort(std::vector<Key>& keys, std::vector<std::unique_ptr<PDFObject>>& objects, int count)
{
    try {
        keys.reserve(static_cast<std::size_t>(count));
        objects.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// SortList(domain, ReadingOrderLess) through keys: the same stable sort makes the same
// decisions on the copied keys, without reaching into every object at every comparison.
void SortReadingList(PDFObjectDomain& domain)
{
    const int count = domain.GetCount();
    // Most lists are in reading order already when asked again: the stable sort would
    // leave such a list as it is, so only the owner of each object is set, as re-adding
    // it would. A list with empty entries takes the full path, which drops them.
    if (ListInReadingOrder(domain)) {
        for (int i = 0; i < count; ++i) {
            domain.GetObject(i)->parent = &domain;
        }
        return;
    }
    std::vector<ReadingKey> keys;
    std::vector<std::unique_ptr<PDFObject>> objects;
    if (!ReserveForSort(keys, objects, count)) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (std::unique_ptr<PDFObject> o = domain.ReleaseObject(i); o != nullptr) {
            keys.push_back(MakeReadingKey(*o, static_cast<std::uint32_t>(objects.size())));
            objects.push_back(std::move(o));
        }
    }
    domain.Compact();
    if (std::optional<std::vector<PackedReadingKey>> packed = PackReadingKeys(keys)) {
        std::sort(packed->begin(), packed->end());
        for (const PackedReadingKey& key : *packed) {
            (void)domain.AddObject(std::move(objects[static_cast<std::uint32_t>(key.low)]));
        }
        return;
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const ReadingKey& a, const ReadingKey& b) { return ReadingKeyLess(a, b); });
    for (const ReadingKey& key : keys) {
        (void)domain.AddObject(std::move(objects[key.index]));
    }
}


// ReadingKeyLess's fields in three words, for a list whose flags above the text are all 0 or
// 1: the words before the positions compare as ReadingKeyLess's tests up to the positions,
// so one compare of them stands for those tests, and one compare of a position word for a
// pair of field compares. Objects that are no text runs have no positions (zero words).
struct CompactReadingKey {
    std::uint64_t high = 0;    // above text, class, not the main column, direction
    std::uint64_t line = 0;    // line box top, then left
    std::uint64_t origin = 0;  // origin y, then x
    std::int32_t z = 0;
    std::uint32_t tag = 0;     // the list place, with kHasLine
};

constexpr std::uint32_t kHasLine = 0x80000000u;

// Forced inline: the walks of SortReadingOrderIn make a key for every object they visit,
// and out of line each key comes back through memory.
[[gnu::always_inline]] inline CompactReadingKey MakeCompactReadingKey(const PDFObject& o, std::uint32_t place)
{
    CompactReadingKey key;
    key.z = o.zOrder;
    key.tag = place;
    const PDFObjectType type = o.GetType();
    std::uint64_t readingClass = 0;
    std::uint64_t notMain = 0;
    std::uint64_t direction = 0;
    if (type == kPDFObjectDomain || type == kPDFTable) {
        readingClass = 2;
        notMain = type == kPDFObjectDomain && static_cast<const PDFObjectDomain&>(o).IsMainColumn() ? 0 : 1;
    } else if (type == kPDFTextRun && !static_cast<const PDFTextRun&>(o).IsTextShape()) {
        const auto& run = static_cast<const PDFTextRun&>(o);
        readingClass = 1;
        direction = Ascending(run.direction);
        if (run.lineDesc != nullptr) {
            key.line = Ascending(run.lineDesc->top) << 32 | Ascending(run.lineDesc->left);
            key.tag |= kHasLine;
        }
        key.origin = Ascending(run.originY) << 32 | Ascending(run.originX);
    }
    key.high = std::uint64_t{o.aboveText} << 40 | readingClass << 36 | notMain << 32 | direction;
    return key;
}

// The packed form of a compact key for a list whose runs all have line boxes or all lack
// them: the position that decides, then z-order over the list place.
inline PackedReadingKey PackReadingKey(const CompactReadingKey& key)
{
    const std::uint32_t place = key.tag & ~kHasLine;
    return {key.high, (key.tag & kHasLine) != 0 ? key.line : key.origin, Ascending(key.z) << 32 | place};
}

// ReadingKeyLess on compact keys, decision for decision.
inline bool CompactReadingLess(const CompactReadingKey& a, const CompactReadingKey& b)
{
    if (a.high != b.high) {
        return a.high < b.high;
    }
    const bool lines = (a.tag & b.tag & kHasLine) != 0;
    const std::uint64_t pa = lines ? a.line : a.origin;
    const std::uint64_t pb = lines ? b.line : b.origin;
    if (pa != pb) {
        return pa < pb;
    }
    return a.z < b.z;
}

// Whether CompactReadingLess orders the keys (sorted in packed, each packed with its origin)
// exactly as their packed origin keys do. It compares two runs with line boxes by the boxes
// and every other pair as packed; so when, along the packed order, each run with a line box
// that follows another in the same class and direction is after it by its box (and z-order)
// too, or level with it where the two are level, both orders agree on every pair. The order
// is then consistent, and the stable sort's result is the packed sort's.
bool LinesFollowOrigins(const std::vector<PackedReadingKey>& packed, const std::vector<CompactReadingKey>& keys)
{
    const CompactReadingKey* last = nullptr;  // the last key with a line box
    for (const PackedReadingKey& p : packed) {
        const CompactReadingKey& key = keys[static_cast<std::uint32_t>(p.low)];
        if ((key.tag & kHasLine) == 0) {
            continue;
        }
        if (last != nullptr && last->high == key.high) {
            const bool level = last->origin == key.origin && last->z == key.z;
            const bool lineLevel = last->line == key.line && last->z == key.z;
            if (level ? !lineLevel : !CompactReadingLess(*last, key)) {
                return false;
            }
        }
        last = &key;
    }
    return true;
}

// SortReadingList's sort for a list that is not in order and whose flags above the text
// are all 0 or 1, on compact keys: the same packed sort where the text runs all have line
// boxes or all have none, else the same stable sort with the same decisions.
void SortCompactReadingList(PDFObjectDomain& domain)
{
    const int count = domain.GetCount();
    std::vector<CompactReadingKey> keys;
    std::vector<std::unique_ptr<PDFObject>> objects;
    if (!ReserveForSort(keys, objects, count)) {
        return;
    }
    bool withLine = false;
    bool withoutLine = false;
    for (int i = 0; i < count; ++i) {
        if (std::unique_ptr<PDFObject> o = domain.ReleaseObject(i); o != nullptr) {
            const CompactReadingKey key = MakeCompactReadingKey(*o, static_cast<std::uint32_t>(objects.size()));
            if ((key.high >> 36 & 0xF) == 1) {
                ((key.tag & kHasLine) != 0 ? withLine : withoutLine) = true;
            }
            keys.push_back(key);
            objects.push_back(std::move(o));
        }
    }
    domain.Compact();
    if (!(withLine && withoutLine)) {
        std::vector<PackedReadingKey> packed;
        try {
            packed.reserve(keys.size());
        } catch (const std::bad_alloc&) {
            packed.clear();
        }
        if (packed.capacity() >= keys.size()) {
            for (const CompactReadingKey& key : keys) {
                packed.push_back(PackReadingKey(key));
            }
            SortDistinctKeys(packed);
            for (const PackedReadingKey& key : packed) {
                (void)domain.AddObject(std::move(objects[static_cast<std::uint32_t>(key.low)]));
            }
            return;
        }
    }
    std::stable_sort(keys.begin(), keys.end(), CompactReadingLess);
    for (const CompactReadingKey& key : keys) {
        (void)domain.AddObject(std::move(objects[key.tag & ~kHasLine]));
    }
}

// Whether every chain of a compact list (n objects read through at) already stands together
// in its order, as the grouping would arrange it, told in one walk: each object is either the
// next of the one before it (and has its previous link in the list, so that the grouping does
// not start a chain at it), or starts a chain where the one before has ended.
template <typename At>
bool ChainsStandTogether(const PDFObjectDomain& domain, int count, At at)
{
    const PDFObject* expected = nullptr;  // the next of the object before, when in the list
    for (int i = 0; i < count; ++i) {
        const PDFObject* o = at(i);
        const bool follows = o->prev != nullptr && o->prev->parent == &domain;
        if (expected != nullptr ? o != expected || !follows : follows) {
            return false;
        }
        expected = o->next != nullptr && o->next->parent == &domain ? o->next : nullptr;
    }
    return expected == nullptr;
}

// Finds the list place of an object of a compact list (n objects read through at). A chain's
// next object mostly stands just after it or close by, so the places near the one before
// are tried first; only when they miss is a table of the list's places by address made.
template <typename At>
class ListPlaces {
public:
    ListPlaces(int count, At at) : m_count(count), m_at(at) {}

    // The place of o, looked for first next to near; -1 when o is not in the list.
    int Find(const PDFObject* o, int near)
    {
        constexpr int kReach = 8;  // places tried on either side of near before the table
        for (int k = near + 1; k <= near + kReach && k < m_count; ++k) {
            if (m_at(k) == o) {
                return k;
            }
        }
        for (int k = near - 1; k >= near - kReach && k >= 0; --k) {
            if (m_at(k) == o) {
                return k;
            }
        }
        if (m_table.empty()) {
            MakeTable();
        }
        for (std::size_t slot = SlotOf(o);; slot = (slot + 1) & m_mask) {
            const int place = m_table[slot];
            if (place < 0 || m_at(place) == o) {
                return place;
            }
        }
    }

private:
    std::size_t SlotOf(const PDFObject* o) const
    {
        // Fibonacci hashing of the address; the low bits are alike for every allocation.
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(o) >> 4) * 0x9E3779B97F4A7C15ull >>
                                        m_shift) & m_mask;
    }

    // An open-addressed table at most half full: each slot the place of an object, or -1.
    void MakeTable()
    {
        int bits = 1;
        while ((std::size_t{1} << bits) < 2 * static_cast<std::size_t>(m_count)) {
            ++bits;
        }
        m_shift = 64 - bits;
        m_mask = (std::size_t{1} << bits) - 1;
        m_table.assign(m_mask + 1, -1);
        for (int i = 0; i < m_count; ++i) {
            std::size_t slot = SlotOf(m_at(i));
            while (m_table[slot] >= 0) {
                slot = (slot + 1) & m_mask;
            }
            m_table[slot] = i;
        }
    }

    int m_count;
    At m_at;
    std::vector<int> m_table;
    std::size_t m_mask = 0;
    int m_shift = 0;
};

// The order the grouping gives a compact list of the domain's objects (n of them, read
// through at), as list places: each chain that starts in the list follows its head. False
// when the list stays as it is: its chains stand together already, they are not local to
// the list, or there is no room for the regrouping.
template <typename At>
bool GroupedOrder(const PDFObjectDomain& domain, int count, At at, std::vector<int>& order)
{
    if (ChainsStandTogether(domain, count, at)) {
        return false;
    }
    // Only objects of this list are regrouped: a chain that leaves the list (not yet
    // repaired by BreakForeignChains) must not pull foreign objects in.
    order.clear();
    order.reserve(static_cast<std::size_t>(count));
    ListPlaces<At> places(count, at);
    for (int i = 0; i < count; ++i) {
        PDFObject* o = at(i);
        if (o->prev != nullptr && o->prev->parent == &domain) {
            continue;
        }
        int place = i;
        for (PDFObject* f = o; f != nullptr && f->parent == &domain && static_cast<int>(order.size()) < count;
             f = f->next) {
            if (f != o) {
                place = places.Find(f, place);
                if (place < 0) {
                    return false;  // an owner's object missing from its list: keep the order
                }
            }
            order.push_back(place);
        }
    }
    if (static_cast<int>(order.size()) != count) {
        return false;  // the chains are not local to the list: keep the order as it is
    }
    for (int i = 0; i < count; ++i) {
        if (order[static_cast<std::size_t>(i)] != i) {
            return true;
        }
    }
    return false;  // every chain already stands together in its order
}

// The owned objects in the grouped order (list places); an object the order names twice is
// given once (then empty) and one it leaves out is destroyed. The room is taken before any
// object moves.
std::vector<std::unique_ptr<PDFObject>> InGroupedOrder(std::vector<std::unique_ptr<PDFObject>>& owned,
                                                      const std::vector<int>& order)
{
    std::vector<std::unique_ptr<PDFObject>> grouped;
    grouped.reserve(order.size());
    for (const int place : order) {
        grouped.push_back(std::move(owned[static_cast<std::size_t>(place)]));
    }
    return grouped;
}

// Puts objects in the order of their sorted keys, each of which names the place of one
// object: the k-th object becomes the one the k-th key names. The objects are moved one
// cycle of the order at a time within their own list, so no second list is made and none
// left full of emptied entries to destroy. takePlace gives a key's place and marks the key
// done; done tells a key so marked. Every place is named once (keys and objects as many).
template <typename Key, typename TakePlace, typename Done>
void PutInKeyOrder(std::vector<std::unique_ptr<PDFObject>>& objects, std::vector<Key>& keys, TakePlace takePlace,
                   Done done)
{
    for (std::size_t start = 0; start < keys.size(); ++start) {
        if (done(keys[start])) {
            continue;
        }
        // At each step the object at j is the one that started the cycle; the one its key
        // names takes its place, and it moves on to that object's place.
        for (std::size_t j = start;;) {
            const std::size_t next = takePlace(keys[j]);
            if (next == start) {
                break;
            }
            std::swap(objects[j], objects[next]);
            j = next;
        }
    }
}

// Marks a key with the list place in the low half of a word done. No key made of a z-order
// and a place is all ones: the place is below the list's length.
constexpr std::uint64_t kPlaceTaken = ~std::uint64_t{0};

// What re-adding a sorted list and GroupChains would make of it, done before the objects go
// back: each takes the domain as its owner, Compact's drops follow in the sorted order, then
// the chains are grouped; the list goes back once. The domain holds no list meanwhile.
// mayDrop false when the caller has seen that Compact would keep every object: the drops
// are then not looked for.
void PutSortedAndGrouped(PDFObjectDomain& domain, std::vector<std::unique_ptr<PDFObject>> sorted, bool mayDrop = true)
{
    for (const auto& o : sorted) {
        o->parent = &domain;
    }
    if (mayDrop) {
        DropAsCompact(sorted);
    }
    std::vector<int> order;
    const auto at = [&sorted](int i) { return sorted[static_cast<std::size_t>(i)].get(); };
    try {
        if (GroupedOrder(domain, static_cast<int>(sorted.size()), at, order)) {
            sorted = InGroupedOrder(sorted, order);
        }
    } catch (const std::bad_alloc&) {
        // No room to regroup: the sorted list goes back as it is.
    }
    domain.PutObjects(std::move(sorted));
}

// SortCompactReadingList followed by GroupChains, the list kept out of its domain from the
// sort to the end of the grouping. made: the keys of every object of a list without empty
// entries, each made at its place (as this would make them), or empty when they are to be
// made here; mayDrop as for PutSortedAndGrouped. False, with the list as it was, when there
// is no room for the sort's records.
bool SortAndGroupCompactReadingList(PDFObjectDomain& domain, std::vector<CompactReadingKey> made, bool mayDrop)
{
    const auto count = static_cast<std::size_t>(domain.GetCount());
    std::vector<CompactReadingKey> keys = std::move(made);
    const bool keysMade = !keys.empty() || count == 0;
    std::vector<PackedReadingKey> packed;
    try {
        keys.reserve(count);
        packed.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::vector<std::unique_ptr<PDFObject>> objects = domain.TakeObjects();
    if (!keysMade) {
        std::erase(objects, nullptr);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            keys.push_back(MakeCompactReadingKey(*objects[i], static_cast<std::uint32_t>(i)));
        }
    }
    bool withLine = false;
    bool withoutLine = false;
    for (const CompactReadingKey& key : keys) {
        if ((key.high >> 36 & 0xF) == 1) {
            ((key.tag & kHasLine) != 0 ? withLine : withoutLine) = true;
        }
    }
    const bool mixed = withLine && withoutLine;
    for (const CompactReadingKey& key : keys) {
        packed.push_back(mixed ? PackedReadingKey{key.high, key.origin, Ascending(key.z) << 32 | (key.tag & ~kHasLine)}
                               : PackReadingKey(key));
    }
    SortDistinctKeys(packed);
    if (!mixed || LinesFollowOrigins(packed, keys)) {
        PutInKeyOrder(
            objects, packed,
            [](PackedReadingKey& key) {
                const std::uint32_t place = static_cast<std::uint32_t>(key.low);
                key.low = kPlaceTaken;
                return place;
            },
            [](const PackedReadingKey& key) { return key.low == kPlaceTaken; });
    } else {
        std::stable_sort(keys.begin(), keys.end(), CompactReadingLess);
        // A tag is a place below the list's length, perhaps with kHasLine: never all ones.
        constexpr std::uint32_t kTagTaken = ~std::uint32_t{0};
        PutInKeyOrder(
            objects, keys,
            [](CompactReadingKey& key) {
                const std::uint32_t place = key.tag & ~kHasLine;
                key.tag = kTagTaken;
                return place;
            },
            [](const CompactReadingKey& key) { return key.tag == kTagTaken; });
    }
    PutSortedAndGrouped(domain, std::move(objects), mayDrop);
    return true;
}

}  // namespace

std::vector<PDFTextRun*> CollectTextRuns(const PDFObjectDomain& domain, int direction, bool skipTextShapes, int from)
{
    std::vector<PDFTextRun*> runs;
    // Most entries of a list are text runs: one allocation instead of a doubling series.
    runs.reserve(static_cast<std::size_t>(std::max(domain.GetCount() - std::max(from, 0), 0)));
    for (int i = std::max(from, 0); i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFTextRun) {
            continue;
        }
        auto* run = static_cast<PDFTextRun*>(o);
        if ((direction != kAnyDirection && run->direction != direction) || (skipTextShapes && run->IsTextShape())) {
            continue;
        }
        runs.push_back(run);
    }
    return runs;
}

int DirectionOfOrder(int order)
{
    static constexpr int kDirectionOfOrder[] = {0, 0, 1, 1, 2, 2, kAnyDirection, kAnyDirection};
    return order < 0 || order > kOrderZ ? -1 : kDirectionOfOrder[order];
}

std::vector<PDFTextRun*> GetSortedTextRuns(const PDFObjectDomain& domain, int order)
{
    if (order < 0 || order > kOrderZ) {
        return {};
    }
    return SortTextRuns(CollectTextRuns(domain, DirectionOfOrder(order), order != kOrderText), order);
}

std::vector<PDFTextRun*> SortTextRuns(std::vector<PDFTextRun*> runs, int order)
{
    if (order < 0 || order > kOrderZ) {
        return {};
    }
    if (order == kOrderText) {
        std::stable_sort(runs.begin(), runs.end(),
                         [order](const PDFTextRun* a, const PDFTextRun* b) { return RunLess(order, a, b); });
        return runs;
    }
    // Each run's keys packed into two words that compare as RunKeyLess with ties broken
    // by list place: a strict total order, so a plain sort gives the stable sort's order,
    // and one integer compare stands for the chain of field compares.
    std::vector<PackedRunKey> keys;
    keys.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        keys.push_back(PackedKeyOf(order, *runs[i], static_cast<std::uint32_t>(i)));
    }
    SortPlaceOrderedKeys(keys);
    return RunsInKeyOrder(runs, keys);
}

namespace {

std::size_t CountChainHeads(const std::vector<PDFTextRun*>& runs)
{
    return static_cast<std::size_t>(
        std::count_if(runs.begin(), runs.end(), [](const PDFTextRun* r) { return r->IsChainHead(); }));
}

}  // namespace

std::vector<PDFTextRun*> SortChainHeads(const std::vector<PDFTextRun*>& runs, int order)
{
    if (order < 0 || order > kOrderZ || order == kOrderText) {
        std::vector<PDFTextRun*> heads = SortTextRuns(runs, order);
        std::erase_if(heads, [](const PDFTextRun* r) { return !r->IsChainHead(); });
        return heads;
    }
    // The heads keep their places in the whole list, so their keys compare as in the
    // whole list's sort, and leaving out the other runs leaves the heads' order as it is.
    std::vector<PackedRunKey> keys;
    keys.reserve(CountChainHeads(runs));  // one allocation rather than a doubling series
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i]->IsChainHead()) {
            keys.push_back(PackedKeyOf(order, *runs[i], static_cast<std::uint32_t>(i)));
        }
    }
    SortPlaceOrderedKeys(keys);
    return RunsInKeyOrder(runs, keys);
}

PlacedHeads SortChainHeadsPlaced(const std::vector<PDFTextRun*>& runs, int order, bool (*wanted)(const PDFTextRun&))
{
    PlacedHeads placed;
    std::vector<PackedRunKey> keys;
    keys.reserve(CountChainHeads(runs));  // one allocation rather than a doubling series
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i]->IsChainHead()) {
            keys.push_back(PackedKeyOf(order, *runs[i], static_cast<std::uint32_t>(i)));
        }
    }
    SortPlaceOrderedKeys(keys);
    placed.heads = RunsInKeyOrder(runs, keys);
    // The keys with the list place are all different, so a run follows exactly the heads
    // whose keys are less than its own, in the whole sorted list as here.
    // How many of them fall before each head; left empty (all none) when every run is a head.
    std::vector<std::size_t> before;
    if (keys.size() < runs.size()) {
        before.assign(keys.size() + 1, 0);
        placed.others.reserve(runs.size() - keys.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (runs[i]->IsChainHead() || (wanted != nullptr && !wanted(*runs[i]))) {
                continue;
            }
            const PackedRunKey key = PackedKeyOf(order, *runs[i], static_cast<std::uint32_t>(i));
            const auto g = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
            ++before[g];
            placed.others.emplace_back(g, runs[i]);
        }
    }
    placed.places.resize(keys.size());
    std::size_t passed = 0;  // runs that are no heads before the head at hand
    for (std::size_t k = 0; k < keys.size(); ++k) {
        passed += wanted == nullptr && !before.empty() ? before[k] : 0;
        placed.places[k] = k + passed;
    }
    placed.total = wanted == nullptr ? runs.size() : keys.size();
    return placed;
}

bool ReadingOrderLess(const PDFObject* a, const PDFObject* b)
{
    if (a->aboveText != b->aboveText) {
        return a->aboveText == 0;
    }
    const int ca = ReadingClass(a);
    const int cb = ReadingClass(b);
    if (ca != cb) {
        return ca < cb;
    }
    if (ca == 2 && IsMainColumnDomain(a) != IsMainColumnDomain(b)) {
        return IsMainColumnDomain(a);
    }
    if (ca == 1) {
        const int c = CompareTextRuns(static_cast<const PDFTextRun*>(a), static_cast<const PDFTextRun*>(b));
        if (c != 0) {
            return c < 0;
        }
    }
    return a->zOrder < b->zOrder;
}

bool ExcelOrderLess(const PDFObject* a, const PDFObject* b)
{
    // 0 tables, 1 graphics, 2 domains, 3 text runs.
    const auto excelClass = [](const PDFObject* o) {
        switch (o->GetType()) {
        case kPDFTable: return 0;
        case kPDFObjectDomain: return 2;
        case kPDFTextRun: return 3;
        default: return 1;
        }
    };
    const int ca = excelClass(a);
    const int cb = excelClass(b);
    if (ca != cb) {
        return ca < cb;
    }
    if (ca == 0) {
        // Tables compare by their origin; a table without one by its box's corner.
        std::int32_t ax = a->bounds.left, ay = a->bounds.top, bx = b->bounds.left, by = b->bounds.top;
        // The first cell is looked up without selecting it: a comparison moves no cursor.
        const auto origin = [](const PDFObject* o, std::int32_t* x, std::int32_t* y) {
            const auto* t = static_cast<const PDFTable*>(o);
            const CTableCell* first = t->CellAt(t->FindCell(0, 0));
            return first != nullptr && first->GetOrigin(x, y);
        };
        std::int32_t x = 0, y = 0;
        if (origin(a, &x, &y)) {
            ax = x;
            ay = y;
        }
        if (origin(b, &x, &y)) {
            bx = x;
            by = y;
        }
        int c = Cmp(ay, by);
        if (c == 0) {
            c = Cmp(ax, bx);
        }
        if (c != 0) {
            return c < 0;
        }
    }
    if (ca == 2 && IsMainColumnDomain(a) != IsMainColumnDomain(b)) {
        return IsMainColumnDomain(a);
    }
    if (ca == 3) {
        const int c = CompareTextRuns(static_cast<const PDFTextRun*>(a), static_cast<const PDFTextRun*>(b));
        if (c != 0) {
            return c < 0;
        }
    }
    return a->zOrder < b->zOrder;
}

namespace {

// GroupChains for a list with nothing for Compact to drop; true when it moved anything.
bool GroupCompactList(PDFObjectDomain& domain);

// SortReadingOrder; sortSettled false for a caller whose sub-domains were sorted with nothing
// in them changed since: those the sort found settled would stay as they are, and are not
// sorted again. The domain is marked settled when the sort leaves its tree as it was.
void SortReadingOrderIn(PDFObjectDomain& domain, bool sortSettled)
{
    domain.SetSortSettled(false);
    if (domain.GetDocumentKind() == kDocumentExcel) {
        for (int i = 0; i < domain.GetCount(); ++i) {
            PDFObject* o = domain.GetObject(i);
            if (IsLive(o) && o->GetType() == kPDFObjectDomain) {
                SortReadingOrder(*static_cast<PDFObjectDomain*>(o));
            }
        }
        SortList(domain, ExcelOrderLess);
        GroupChains(domain);
        return;
    }
    // One walk sorts the sub-domains and tells whether this list is in reading order
    // already (no empty entry, each key in order after the one before) and whether
    // Compact would drop anything from it. Sorting a sub-domain changes nothing this list
    // compares, and what Compact looks at in a sub-domain is known once it is sorted.
    const int count = domain.GetCount();
    bool inOrder = true;
    bool nothingToDrop = true;
    bool compactKeys = true;  // every flag above the text is 0 or 1
    bool subsSettled = true;
    // Each object's key, kept for the sort while the list has no empty entry: the sort
    // would make the same keys again (sorting a sub-domain changes none of them).
    CompactReadingKey last;
    std::vector<CompactReadingKey> keys;
    bool keepKeys = true;
    try {
        keys.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        keepKeys = false;
    }
    // A sub-domain is sorted, and what Compact would drop from the list is noted, as the
    // walk reaches it.
    const auto visit = [&](PDFObject* o) {
        if (o->IsDeleted()) {
            nothingToDrop = false;
        } else if (o->GetType() == kPDFObjectDomain) {
            auto* sub = static_cast<PDFObjectDomain*>(o);
            if (sortSettled || !sub->IsSortSettled()) {
                SortReadingOrderIn(*sub, sortSettled);
            }
            subsSettled = subsSettled && sub->IsSortSettled();
            if (sub->GetCount() == 0 && !sub->IsFramed()) {
                nothingToDrop = false;
            }
        }
    };
    int i = 0;
    // Most lists have no empty entry and no flag above the text over 1: while that holds,
    // each key is kept and checked against the one before with no other state to consult.
    // The first entry that is not so is left, untouched, to the general walk below.
    if (keepKeys) {
        for (; i < count; ++i) {
            PDFObject* o = domain.GetObject(i);
            if (o == nullptr || o->aboveText > 1) {
                break;
            }
            visit(o);
            const CompactReadingKey key = MakeCompactReadingKey(*o, static_cast<std::uint32_t>(i));
            if (inOrder && i > 0 && CompactReadingLess(key, keys.back())) {
                inOrder = false;
            }
            keys.push_back(key);  // within the room taken above
        }
    }
    for (; i < count; ++i) {
        PDFObject* o = domain.GetObject(i);
        if (o == nullptr) {
            inOrder = false;
            nothingToDrop = false;
            keepKeys = false;
            continue;
        }
        visit(o);
        if (o->aboveText > 1) {
            compactKeys = false;
        }
        if (compactKeys && keepKeys) {
            // The key before is the last one kept: the list has had no empty entry.
            const CompactReadingKey key = MakeCompactReadingKey(*o, static_cast<std::uint32_t>(i));
            if (inOrder && i > 0 && CompactReadingLess(key, keys.back())) {
                inOrder = false;
            }
            keys.push_back(key);  // within the room taken above
        } else if (compactKeys && inOrder) {
            const CompactReadingKey key = MakeCompactReadingKey(*o, static_cast<std::uint32_t>(i));
            if (i > 0 && CompactReadingLess(key, last)) {
                inOrder = false;
            }
            last = key;
        }
    }
    if (!compactKeys) {
        SortReadingList(domain);
        GroupChains(domain);
        return;
    }
    if (!inOrder) {
        if (!keepKeys) {
            keys.clear();
        }
        if (!SortAndGroupCompactReadingList(domain, std::move(keys), !nothingToDrop)) {
            SortCompactReadingList(domain);
            GroupChains(domain);
        }
        return;
    }
    // The stable sort would leave the list as it is: only the owner of each object is
    // set, as re-adding it would.
    for (int k = 0; k < count; ++k) {
        domain.GetObject(k)->parent = &domain;
    }
    if (nothingToDrop) {
        const bool regrouped = GroupCompactList(domain);
        domain.SetSortSettled(subsSettled && !regrouped);
    } else {
        GroupChains(domain);
    }
}

}  // namespace

void SortReadingOrder(PDFObjectDomain& domain) { SortReadingOrderIn(domain, true); }

void SortOwnReadingOrder(PDFObjectDomain& domain) { SortReadingOrderIn(domain, false); }

namespace {

// The stable sort by z-order as a plain sort of (z-order, list place), then GroupChains:
// z-order is a consistent order, so the stable sort's result is exactly this one. False,
// with the list as it was, when there is no room for the sort.
bool SortByZAndGroup(PDFObjectDomain& domain)
{
    const auto count = static_cast<std::size_t>(domain.GetCount());
    std::vector<std::uint64_t> keys;
    try {
        keys.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::vector<std::unique_ptr<PDFObject>> objects = domain.TakeObjects();
    std::erase(objects, nullptr);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        keys.push_back(Ascending(objects[i]->zOrder) << 32 | i);
    }
    SortDistinctKeys(keys);
    PutInKeyOrder(
        objects, keys,
        [](std::uint64_t& key) {
            const std::uint32_t place = static_cast<std::uint32_t>(key);
            key = kPlaceTaken;
            return place;
        },
        [](std::uint64_t key) { return key == kPlaceTaken; });
    PutSortedAndGrouped(domain, std::move(objects));
    return true;
}

// Whether Compact would keep every entry of the list as it is.
bool WouldCompactKeep(const PDFObject* o)
{
    if (o == nullptr || o->IsDeleted()) {
        return false;
    }
    if (o->GetType() != kPDFObjectDomain) {
        return true;
    }
    const auto* sub = static_cast<const PDFObjectDomain*>(o);
    return sub->GetCount() != 0 || sub->IsFramed();
}

}  // namespace

void SortByIndex(PDFObjectDomain& domain)
{
    // A list already in z-order would come back as it is (the sort is stable); the lines
    // of a merged block mostly are. The same walk tells whether Compact would drop anything.
    bool sorted = true;
    bool nothingToDrop = true;
    const PDFObject* last = nullptr;
    for (int i = 0; i < domain.GetCount() && sorted; ++i) {
        const PDFObject* o = domain.GetObject(i);
        nothingToDrop = nothingToDrop && WouldCompactKeep(o);
        if (o != nullptr) {
            sorted = last == nullptr || o->zOrder >= last->zOrder;
            last = o;
        }
    }
    if (!sorted) {
        if (SortByZAndGroup(domain)) {
            return;
        }
        GroupChains(domain);
    } else if (nothingToDrop) {
        GroupCompactList(domain);
    } else {
        GroupChains(domain);
    }
}

void GroupChains(PDFObjectDomain& domain)
{
    domain.Compact();
    GroupCompactList(domain);
}

namespace {

bool GroupCompactList(PDFObjectDomain& domain)
{
    std::vector<int> order;
    const auto at = [&domain](int i) { return domain.GetObject(i); };
    std::vector<std::unique_ptr<PDFObject>> owned;
    try {
        if (!GroupedOrder(domain, domain.GetCount(), at, order)) {
            return false;
        }
        owned = domain.TakeObjects();
        domain.PutObjects(InGroupedOrder(owned, order));
        return true;
    } catch (const std::bad_alloc&) {
        // No room to regroup: the list keeps its order (InGroupedOrder takes its room
        // before it moves any object), but another try might regroup it.
        if (!owned.empty()) {
            domain.PutObjects(std::move(owned));
        }
        return true;
    }
}

}  // namespace

}  // namespace layout
