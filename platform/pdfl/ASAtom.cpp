/*
 * Interns strings in one process-wide table, where an atom is the text's position in a deque and a
 * hash index leads from text back to atom.
 */
#include "platform/pdfl/ASAtom.h"

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace pdfl {

namespace {

// Strings live in a deque so views handed out stay valid as the table grows.
struct AtomTable {
    std::shared_mutex mutex;
    // Slot 0 is taken from the start for ASAtomNull, so the first interned text gets atom 1.
    std::deque<std::string> texts{std::string()};
    std::unordered_map<std::string_view, ASAtom> index;
};

AtomTable& Table()
{
    static AtomTable table;
    return table;
}

}  // namespace

ASAtom ASAtomFromString(std::string_view text)
{
    AtomTable& t = Table();
    {
        std::shared_lock lock(t.mutex);
        if (auto it = t.index.find(text); it != t.index.end()) return it->second;
    }
    std::unique_lock lock(t.mutex);
    // Another thread may have added the text between the two locks; without this second look it
    // could get two atoms.
    if (auto it = t.index.find(text); it != t.index.end()) return it->second;
    const auto atom = static_cast<ASAtom>(t.texts.size());
    const std::string& stored = t.texts.emplace_back(text);
    // The key must view the stored copy, as the caller's buffer may not last.
    t.index.emplace(stored, atom);
    return atom;
}

std::string_view ASAtomGetString(ASAtom atom) noexcept
{
    AtomTable& t = Table();
    std::shared_lock lock(t.mutex);
    if (atom >= t.texts.size()) return {};
    return t.texts[atom];
}

ASAtom ASAtomExistsForString(std::string_view text) noexcept
{
    AtomTable& t = Table();
    std::shared_lock lock(t.mutex);
    auto it = t.index.find(text);
    return it == t.index.end() ? ASAtomNull : it->second;
}

}  // namespace pdfl
