/*
 * Moves single settings between variables and registry values, in the direction fixed at
 * construction. Each exchange first checks that the key is open, then either writes the variable
 * and returns the write's result, or queries the value, checks its type and assigns the variable
 * only after that check. The int and bool forms go through the DWORD one, so they share its
 * conversions.
 */
#include "foundation/CRegistryHelper.h"

#include <cstring>

CRegistryHelper::CRegistryHelper(std::u16string_view subKey, HKEY root, bool save)
    : m_save(save)
    , m_key(save ? registry::Key::Create(root, subKey) : registry::Key::Open(root, subKey))
{
}

CRegistryHelper CRegistryHelper::OpenSubKey(std::u16string_view name) const
{
    // A sub-key of a key that is not open is itself not open, so its exchanges return false
    // without touching the variable.
    if (!m_key) {
        return CRegistryHelper(std::nullopt, m_save);
    }
    return CRegistryHelper(m_save ? m_key->CreateSubKey(name) : m_key->OpenSubKey(name), m_save);
}

// Callers have checked that the key is open; m_key is used here without a test.
std::optional<std::u16string> CRegistryHelper::LoadString(std::u16string_view name) const
{
    std::optional<registry::Value> value = m_key->QueryValue(name);
    if (!value || value->type != registry::REG_SZ) {
        return std::nullopt;
    }
    const std::vector<uint8_t>& data = value->data;
    std::u16string text;
    text.reserve(data.size() / 2);
    // An odd last byte is dropped; the text ends at its first null.
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        // Stored text is UTF-16 with the low byte first: 0x41 0x00 gives 'A'.
        char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (c == 0) {
            break;
        }
        text += c;
    }
    return text;
}

bool CRegistryHelper::ExchangeDword(std::u16string_view name, uint32_t& value)
{
    if (!m_key) {
        return false;
    }
    if (m_save) {
        return m_key->SetDword(name, value);
    }
    std::optional<registry::Value> stored = m_key->QueryValue(name);
    if (!stored) {
        return false;
    }
    if (stored->type == registry::REG_DWORD && stored->data.size() == 4) {
        const auto& d = stored->data;
        value = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
        return true;
    }
    if (stored->type != registry::REG_SZ) {
        return false;
    }
    // As "%u" reads it: optional leading white space, then decimal digits.
    std::u16string text = LoadString(name).value_or(u"");
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) {
        ++i;
    }
    if (i >= text.size() || text[i] < u'0' || text[i] > u'9') {
        return false;
    }
    // Reading stops at the first character that is not a digit, so "12 pt" loads as 12.
    uint32_t number = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        number = number * 10 + static_cast<uint32_t>(text[i] - u'0');
    }
    value = number;
    return true;
}

bool CRegistryHelper::ExchangeInt(std::u16string_view name, int& value)
{
    // The bits pass through unsigned unchanged: -1 is saved as 0xFFFFFFFF and loads as -1 again.
    uint32_t number = static_cast<uint32_t>(value);
    if (!ExchangeDword(name, number)) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

bool CRegistryHelper::ExchangeBool(std::u16string_view name, bool& value)
{
    // Starting from the current value makes a save write it as 0 or 1.
    uint32_t number = value ? 1 : 0;
    if (!ExchangeDword(name, number)) {
        return false;
    }
    value = number != 0;
    return true;
}

bool CRegistryHelper::ExchangeString(std::u16string_view name, std::u16string& value)
{
    if (!m_key) {
        return false;
    }
    if (m_save) {
        return m_key->SetString(name, value);
    }
    std::optional<std::u16string> text = LoadString(name);
    if (!text) {
        return false;
    }
    value = std::move(*text);
    return true;
}

bool CRegistryHelper::ExchangeBinary(std::u16string_view name, void* buffer, size_t size)
{
    if (!m_key || (!buffer && size > 0)) {
        return false;
    }
    if (m_save) {
        return m_key->SetValue(name, registry::REG_BINARY,
                               std::span(static_cast<const uint8_t*>(buffer), size));
    }
    std::optional<registry::Value> stored = m_key->QueryValue(name);
    if (!stored || stored->type != registry::REG_BINARY || stored->data.size() != size) {
        return false;
    }
    // With size 0 the buffer may be null, which memcpy must not be given.
    if (size > 0) {
        std::memcpy(buffer, stored->data.data(), size);
    }
    return true;
}
