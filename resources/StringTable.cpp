/*
 * Serves texts by number from two constant arrays compiled into the program. While the helper is
 * selected, its own entries take precedence over the main array's. Lookups are binary searches, so
 * both arrays must be in order, which is asserted at compile time. The selection is one atomic
 * shared by the whole process and read on every call.
 */
#include "resources/StringTable.h"

#include <algorithm>
#include <atomic>

namespace resources {
namespace {

constexpr StringTableEntry kStrings[] = {
#include "resources/StringTableEntries.inc"
};

constexpr StringTableEntry kHelperStrings[] = {
#include "resources/HelperStringTableEntries.inc"
};

template <size_t N>
constexpr bool IsSortedAndUnique(const StringTableEntry (&entries)[N])
{
    for (size_t i = 1; i < N; ++i) {
        // Using >= rejects equal neighbours as well as falling ones, so one pass proves both order
        // and uniqueness.
        if (entries[i - 1].id >= entries[i].id) {
            return false;
        }
    }
    return true;
}
static_assert(IsSortedAndUnique(kStrings), "string table ids must be sorted and unique");
static_assert(IsSortedAndUnique(kHelperStrings), "helper string table ids must be sorted and unique");

std::atomic<StringTableKind> g_kind {StringTableKind::Folvane};

template <size_t N>
const StringTableEntry* Find(const StringTableEntry (&entries)[N], unsigned id)
{
    auto entry = std::lower_bound(std::begin(entries), std::end(entries), id,
                                  [](const StringTableEntry& e, unsigned value) { return e.id < value; });
    // lower_bound may stop at the next larger id: with ids 10 and 20, a search for 15 lands on 20,
    // hence the second comparison.
    return entry == std::end(entries) || entry->id != id ? nullptr : entry;
}

} // namespace

void SelectStringTable(StringTableKind kind)
{
    g_kind = kind;
}

std::vector<StringTableEntry> GetStringTable()
{
    std::vector<StringTableEntry> table(std::begin(kStrings), std::end(kStrings));
    if (g_kind == StringTableKind::Helper) {
        for (StringTableEntry& entry : table) {
            if (const StringTableEntry* own = Find(kHelperStrings, entry.id)) {
                entry = *own;
            }
        }
    }
    return table;
}

std::optional<std::u16string_view> FindString(unsigned id)
{
    if (g_kind == StringTableKind::Helper) {
        if (const StringTableEntry* own = Find(kHelperStrings, id)) {
            return own->text;
        }
    }
    if (const StringTableEntry* entry = Find(kStrings, id)) {
        return entry->text;
    }
    return std::nullopt;
}

} // namespace resources
