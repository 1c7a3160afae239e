#pragma once
// The per-user settings store: keys named by paths ("Software\Brenvik\Folvane"), each
// holding named, typed values (REG_SZ, REG_DWORD, REG_BINARY) as in the Windows registry.
//
// Storage: one file per root in $XDG_CONFIG_HOME/brenvik/ ("registry.dat" for the current
// user, "registry-machine.dat" for machine-wide values). Every change is one transaction
// under an exclusive lock (flock on "registry.lock"): the store is read fresh, changed,
// written to a temporary file, flushed to disk and renamed over the old one, so readers
// see the old or the new store, never a half-written one, and two processes changing
// values at once both keep their change. A store file that cannot be read as a whole
// (truncated, damaged) reads as empty; the first change then keeps a copy of it as
// "registry.dat.corrupt" before writing a new one.
//
// Key and value names compare without regard to ASCII letter case; "\" and "/" both
// separate key names. All functions may be called from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace registry {

// Value types with their Windows numbers.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;

enum class RootKey { CurrentUser, LocalMachine };

struct Value {
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data; // REG_SZ: UTF-16LE with terminating null; REG_DWORD: 4 bytes LE
};

// An open key. Copyable; holds no file open: each call reads or changes the store.
class Key {
public:
    // Opens an existing key; nothing when it does not exist.
    static std::optional<Key> Open(RootKey root, std::u16string_view path);
    // Opens the key, creating it when missing; nothing when the store cannot be written.
    static std::optional<Key> Create(RootKey root, std::u16string_view path);

    std::optional<Key> OpenSubKey(std::u16string_view name) const;
    std::optional<Key> CreateSubKey(std::u16string_view name) const;

    // The value, or nothing when it is missing (or the key was deleted meanwhile).
    std::optional<Value> QueryValue(std::u16string_view name) const;
    // Writes the value; false when the store cannot be written.
    bool SetValue(std::u16string_view name, uint32_t type, std::span<const uint8_t> data);
    bool SetString(std::u16string_view name, std::u16string_view text);
    // A REG_SZ value's text up to its first null; nothing when missing or of another type.
    std::optional<std::u16string> QueryString(std::u16string_view name) const;
    bool SetDword(std::u16string_view name, uint32_t value);
    // True when the value existed and was removed.
    bool DeleteValue(std::u16string_view name);
    // Names of the key's values, in the order they were first written.
    std::vector<std::u16string> ValueNames() const;

    RootKey Root() const { return m_root; }
    const std::u16string& Path() const { return m_path; }

private:
    Key(RootKey root, std::u16string path) : m_root(root), m_path(std::move(path)) {}

    RootKey m_root;
    std::u16string m_path; // normalised: "\"-separated, no leading or trailing separator
};

// Removes the key with its values and every key below it. True when something was removed.
bool DeleteKey(RootKey root, std::u16string_view path);

// The store file of the root (UTF-8 path).
std::string GetStoreFilePath(RootKey root);

} // namespace registry
