#pragma once
// Reads or writes a group of settings under one registry key with one code path: the
// direction is fixed when the helper is made, and each Exchange call either loads the
// named value into the variable or saves the variable into the named value.
//
//   CRegistryHelper reg(u"Software\\Brenvik\\Folvane", HKEY_CURRENT_USER, saving);
//   reg.ExchangeInt(u"OutputFormat", settings.format);
//
// Every exchange returns false when the key is not open or the value cannot be read or
// written; a failed load leaves the variable unchanged.

#include "platform/registry/Registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using HKEY = registry::RootKey;
constexpr HKEY HKEY_CURRENT_USER = registry::RootKey::CurrentUser;
constexpr HKEY HKEY_LOCAL_MACHINE = registry::RootKey::LocalMachine;

class CRegistryHelper {
public:
    // Saving opens the key, creating it when missing; loading opens an existing key.
    CRegistryHelper(std::u16string_view subKey, HKEY root, bool save);
    virtual ~CRegistryHelper() = default;

    bool IsOpen() const { return m_key.has_value(); }
    bool IsSaving() const { return m_save; }

    // The named sub-key of this key, in the same direction.
    CRegistryHelper OpenSubKey(std::u16string_view name) const;

    // Save: REG_DWORD. Load: a 4-byte REG_DWORD, or a REG_SZ whose text starts with a
    // decimal number.
    bool ExchangeDword(std::u16string_view name, uint32_t& value);
    bool ExchangeInt(std::u16string_view name, int& value);
    // Stored as 0 or 1; any non-zero value loads as true.
    bool ExchangeBool(std::u16string_view name, bool& value);
    // Save: REG_SZ with its terminating null. Load: REG_SZ only; taken up to its first null.
    bool ExchangeString(std::u16string_view name, std::u16string& value);
    bool ExchangeCString(std::u16string_view name, std::u16string& value) { return ExchangeString(name, value); }
    // Save: REG_BINARY of exactly `size` bytes. Load: only a REG_BINARY of exactly `size` bytes.
    bool ExchangeBinary(std::u16string_view name, void* buffer, size_t size);

private:
    CRegistryHelper(std::optional<registry::Key> key, bool save) : m_save(save), m_key(std::move(key)) {}

    std::optional<std::u16string> LoadString(std::u16string_view name) const;

    bool m_save;
    std::optional<registry::Key> m_key;
};
