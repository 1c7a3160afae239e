#pragma once
// The programs' string table: every user-visible text with its number. Compiled into
// the programs; looked up through LoadResString (foundation/ResourceStrings.h).

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace resources {

struct StringTableEntry {
    unsigned id;
    std::u16string_view text;
};

// The two programs carry their own tables, which differ in a few texts.
enum class StringTableKind { Folvane, Helper };

// Chooses the table FindString reads (Folvane's by default); the helper's main selects its own.
void SelectStringTable(StringTableKind kind);

// All entries of the chosen table, sorted by id, each id once.
std::vector<StringTableEntry> GetStringTable();

// The text of the id; nothing when the table has no such id.
std::optional<std::u16string_view> FindString(unsigned id);

} // namespace resources
