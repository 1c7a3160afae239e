#pragma once
// The store behind registry::Key: the parsed contents of one store file, the file format,
// and the locked read-change-write transaction. Internal to the registry stand-in.

#include "platform/registry/Registry.h"

#include <functional>
#include <map>
#include <memory>

namespace registry {

struct NamedValue {
    std::u16string name; // as first written
    Value value;
    uint64_t order = 0;  // write order, for listing
};

struct KeyData {
    std::u16string path; // as first created
    std::map<std::u16string, NamedValue> values; // by folded name
};

// Keys by folded path.
using StoreData = std::map<std::u16string, KeyData>;

// Case folding used for key paths and value names.
std::u16string FoldName(std::u16string_view name);
// "\"-separated path without empty components.
std::u16string NormalizeKeyPath(std::u16string_view path);

// Serialised form of the store; Parse gives nothing for bytes that are not a whole store.
std::vector<uint8_t> SerializeStore(const StoreData& data);
std::optional<StoreData> ParseStore(std::span<const uint8_t> bytes);

// A snapshot of the store for reading, shared while the file is unchanged; never null.
std::shared_ptr<const StoreData> ReadStore(RootKey root);
// Runs `change` on the current store under the exclusive lock and writes the result when
// `change` returns true. False when the store could not be locked or written (the store
// on disk is then unchanged) or when `change` returned false.
bool ChangeStore(RootKey root, const std::function<bool(StoreData&)>& change);

} // namespace registry
