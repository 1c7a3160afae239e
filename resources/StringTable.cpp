#include "resources/StringTable.h"

#include <algorithm>

namespace resources {
namespace {

// Sorted by id.
constexpr StringTableEntry kStrings[] = {
#include "resources/StringTableEntries.inc"
};

constexpr bool IsSortedAndUnique()
{
    for (size_t i = 1; i < std::size(kStrings); ++i) {
        if (kStrings[i - 1].id >= kStrings[i].id) {
            return false;
        }
    }
    return true;
}
static_assert(IsSortedAndUnique(), "string table ids must be sorted and unique");

} // namespace

std::span<const StringTableEntry> GetStringTable()
{
    return kStrings;
}

std::optional<std::u16string_view> FindString(unsigned id)
{
    auto entry = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                  [](const StringTableEntry& e, unsigned value) { return e.id < value; });
    if (entry == std::end(kStrings) || entry->id != id) {
        return std::nullopt;
    }
    return entry->text;
}

} // namespace resources
