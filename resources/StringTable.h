#pragma once
// The programs' string table: every user-visible text with its number. Compiled into
// the programs; looked up through LoadResString (foundation/ResourceStrings.h).

#include <optional>
#include <span>
#include <string_view>

namespace resources {

struct StringTableEntry {
    unsigned id;
    std::u16string_view text;
};

// All entries, sorted by id, each id once.
std::span<const StringTableEntry> GetStringTable();

// The text of the id; nothing when the table has no such id.
std::optional<std::u16string_view> FindString(unsigned id);

} // namespace resources
