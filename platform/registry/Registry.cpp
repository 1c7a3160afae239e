/*
 * Reads and changes keys held as one sorted map per root; a Key itself carries nothing but its
 * root and normalised path. Lookups work on a snapshot from ReadStore and fold paths and names
 * first, because the maps are indexed by folded text. Changes run inside ChangeStore and find the
 * key's record again there, so they act on what the file holds at that moment, not on what it held
 * when the Key was opened. A key may exist without a record of its own, merely because a key below
 * it has one.
 */
#include "platform/registry/Registry.h"

#include "platform/registry/RegistryStore.h"

#include <algorithm>

namespace registry {
namespace {

bool KeyExists(const StoreData& data, const std::u16string& folded)
{
    // The empty path is the root itself, which exists even in an empty store.
    if (folded.empty() || data.count(folded)) {
        return true;
    }
    // A key also exists when a key below it does.
    auto below = data.lower_bound(folded + u"\\");
    // One comparison is enough because the map is sorted. With "software\brenvik" stored,
    // "software" exists, but "soft" does not, since the separator is part of the prefix.
    return below != data.end() && below->first.compare(0, folded.size() + 1, folded + u"\\") == 0;
}

std::u16string JoinKeyPath(const std::u16string& path, std::u16string_view name)
{
    // Normalising afterwards drops the leading separator when the parent is the root, and lets the
    // name hold several components, such as "A/B".
    std::u16string joined = path;
    joined += u'\\';
    joined += name;
    return NormalizeKeyPath(joined);
}

} // namespace

std::optional<Key> Key::Open(RootKey root, std::u16string_view path)
{
    std::u16string normal = NormalizeKeyPath(path);
    if (!KeyExists(*ReadStore(root), FoldName(normal))) {
        return std::nullopt;
    }
    return Key(root, normal);
}

std::optional<Key> Key::Create(RootKey root, std::u16string_view path)
{
    std::u16string normal = NormalizeKeyPath(path);
    const std::u16string folded = FoldName(normal);
    if (KeyExists(*ReadStore(root), folded)) {
        return Key(root, normal);
    }
    bool created = ChangeStore(root, [&](StoreData& data) {
        // Another process may have created the key since the check above, which ran outside the
        // lock; its record and spelling are then kept.
        if (!data.count(folded)) {
            data[folded].path = normal;
        }
        return true;
    });
    if (!created) {
        return std::nullopt;
    }
    return Key(root, normal);
}

std::optional<Key> Key::OpenSubKey(std::u16string_view name) const
{
    return Open(m_root, JoinKeyPath(m_path, name));
}

std::optional<Key> Key::CreateSubKey(std::u16string_view name) const
{
    return Create(m_root, JoinKeyPath(m_path, name));
}

std::optional<Value> Key::QueryValue(std::u16string_view name) const
{
    const std::shared_ptr<const StoreData> data = ReadStore(m_root);
    auto key = data->find(FoldName(m_path));
    if (key == data->end()) {
        return std::nullopt;
    }
    auto value = key->second.values.find(FoldName(name));
    if (value == key->second.values.end()) {
        return std::nullopt;
    }
    return value->second.value;
}

bool Key::SetValue(std::u16string_view name, uint32_t type, std::span<const uint8_t> bytes)
{
    const std::u16string folded = FoldName(m_path);
    const std::u16string foldedName = FoldName(name);
    return ChangeStore(m_root, [&](StoreData& data) {
        // Makes the record when the key exists only through a key below it, or was deleted after
        // this Key was opened.
        KeyData& key = data[folded];
        if (key.path.empty()) {
            key.path = m_path;
        }
        auto existing = key.values.find(foldedName);
        if (existing == key.values.end()) {
            uint64_t order = 0;
            // A new value goes after the highest order in use: with orders 0 and 2 left after a
            // deletion it gets 3. Overwriting a value keeps its order and its first spelling.
            for (const auto& [unused, named] : key.values) {
                order = std::max(order, named.order + 1);
            }
            existing = key.values.emplace(foldedName, NamedValue {std::u16string(name), {}, order}).first;
        }
        existing->second.value.type = type;
        existing->second.value.data.assign(bytes.begin(), bytes.end());
        return true;
    });
}

std::optional<std::u16string> Key::QueryString(std::u16string_view name) const
{
    const auto value = QueryValue(name);
    if (!value || value->type != REG_SZ) {
        return std::nullopt;
    }
    std::u16string text;
    // Stops before an odd last byte, and accepts data without a terminating null. The bytes 41 00
    // 00 00 give "A".
    for (std::size_t i = 0; i + 1 < value->data.size(); i += 2) {
        const auto c = static_cast<char16_t>(value->data[i] | value->data[i + 1] << 8);
        if (c == 0) {
            break;
        }
        text += c;
    }
    return text;
}

bool Key::SetString(std::u16string_view name, std::u16string_view text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return SetValue(name, REG_SZ, bytes);
}

bool Key::SetDword(std::u16string_view name, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return SetValue(name, REG_DWORD, bytes);
}

bool Key::DeleteValue(std::u16string_view name)
{
    const std::u16string folded = FoldName(m_path);
    const std::u16string foldedName = FoldName(name);
    return ChangeStore(m_root, [&](StoreData& data) {
        auto key = data.find(folded);
        // False makes ChangeStore skip the write. The key's record stays even when its last value
        // goes, so the key still exists.
        return key != data.end() && key->second.values.erase(foldedName) > 0;
    });
}

std::vector<std::u16string> Key::ValueNames() const
{
    const std::shared_ptr<const StoreData> data = ReadStore(m_root);
    auto key = data->find(FoldName(m_path));
    if (key == data->end()) {
        return {};
    }
    // The pointers lead into the snapshot, which `data` keeps alive until the names are copied.
    std::vector<const NamedValue*> values;
    for (const auto& [unused, named] : key->second.values) {
        values.push_back(&named);
    }
    std::sort(values.begin(), values.end(), [](const NamedValue* a, const NamedValue* b) { return a->order < b->order; });
    std::vector<std::u16string> names;
    for (const NamedValue* named : values) {
        names.push_back(named->name);
    }
    return names;
}

bool DeleteKey(RootKey root, std::u16string_view path)
{
    const std::u16string folded = FoldName(NormalizeKeyPath(path));
    // The root cannot be deleted; its empty path would not match the keys below it by prefix
    // anyway.
    if (folded.empty()) {
        return false;
    }
    return ChangeStore(root, [&](StoreData& data) {
        bool removed = data.erase(folded) > 0;
        // The separator keeps siblings out: deleting "a\b" removes "a\b\c" but not "a\bc". Keys
        // below are neighbours in the sorted map, so the loop ends at the first mismatch.
        const std::u16string prefix = folded + u"\\";
        for (auto it = data.lower_bound(prefix); it != data.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
            it = data.erase(it);
            removed = true;
        }
        return removed;
    });
}

} // namespace registry
