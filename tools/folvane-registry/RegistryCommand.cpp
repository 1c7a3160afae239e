/*
 * Reads, writes and deletes registry values and keys from command-line words. RunRegistryCommand
 * works on a copy of the arguments, takes off a leading --machine and then the command word, and
 * hands the rest with the chosen root to Get, Set or Delete. Each of these checks the number of
 * arguments before it touches the store and returns the exit status. Values are written to out,
 * usage text and failures to err. Nothing is kept between calls.
 */
#include "tools/folvane-registry/RegistryCommand.h"

#include "foundation/TextConversions.h"
#include "platform/registry/Registry.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

namespace folvane_registry {
namespace {

constexpr const char* kUsage =
    "usage: folvane-registry [--machine] get KEY [NAME]\n"
    "       folvane-registry [--machine] set [--dword | --binary] KEY NAME VALUE\n"
    "       folvane-registry [--machine] delete KEY [NAME]\n";

// Joins byte pairs, low byte first, up to the first zero character: 41 00 42 00 00 00 gives "AB".
// Writing the bound as i + 1 < size keeps empty data from wrapping below zero and ignores an odd
// last byte.
std::u16string StringValue(const registry::Value& value)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(value.data[i] | value.data[i + 1] << 8);
        if (c == 0) {
            break;
        }
        text += c;
    }
    return text;
}

// Strings print as text, double words in decimal and every other type as hex digits. The hex form
// is what ParseHex accepts, so printed binary data can be given back to set --binary.
std::string FormatValue(const registry::Value& value)
{
    switch (value.type) {
    case registry::REG_SZ:
        return Utf16ToUtf8(StringValue(value));
    case registry::REG_DWORD: {
        uint32_t number = 0;
        // Builds the number from the low byte up, so the bytes 10 01 give 0x0110, which is 272.
        // Short data counts as having zero high bytes, and bytes after the fourth are ignored.
        for (size_t i = 0; i < value.data.size() && i < 4; ++i) {
            number |= static_cast<uint32_t>(value.data[i]) << (8 * i);
        }
        return std::to_string(number);
    }
    default: {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string hex;
        for (uint8_t byte : value.data) {
            hex += kHex[byte >> 4];
            hex += kHex[byte & 15];
        }
        return hex;
    }
    }
}

// "31" and "0x1F" both give 31. The prefix is removed by hand because from_chars does not accept
// it. A bare "0x", a minus sign, trailing characters and anything above 4294967295 are refused.
std::optional<uint32_t> ParseDword(const std::string& text)
{
    std::string_view digits = text;
    int base = 10;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        digits.remove_prefix(2);
        base = 16;
    }
    uint32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return number;
}

// "0aFF" gives the bytes 10 and 255. Empty text gives an empty vector, which is a valid value of
// no bytes and differs from the empty optional for bad input. A "0x" prefix is refused.
std::optional<std::vector<uint8_t>> ParseHex(const std::string& text)
{
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        uint8_t byte = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        // For "1g" from_chars reads the 1 and reports no error, so only the end pointer shows that
        // the pair was not used up.
        if (error != std::errc() || end != text.data() + i + 2) {
            return std::nullopt;
        }
        bytes.push_back(byte);
    }
    return bytes;
}

int Get(registry::RootKey root, const std::vector<std::string>& rest, std::ostream& out, std::ostream& err)
{
    if (rest.empty() || rest.size() > 2) {
        err << kUsage;
        return kExitUsage;
    }
    const auto key = registry::Key::Open(root, Utf8ToUtf16(rest[0]));
    if (!key) {
        err << "folvane-registry: no key " << rest[0] << "\n";
        return kExitMissing;
    }
    if (rest.size() == 2) {
        const auto value = key->QueryValue(Utf8ToUtf16(rest[1]));
        if (!value) {
            err << "folvane-registry: no value " << rest[1] << " under " << rest[0] << "\n";
            return kExitMissing;
        }
        // A single value is printed without its name, unlike the name=value lines of the full
        // listing.
        out << FormatValue(*value) << "\n";
        return kExitOk;
    }
    for (const std::u16string& name : key->ValueNames()) {
        // A name whose value cannot be read is left out of the listing, and the status stays
        // kExitOk.
        if (const auto value = key->QueryValue(name)) {
            out << Utf16ToUtf8(name) << "=" << FormatValue(*value) << "\n";
        }
    }
    return kExitOk;
}

// Takes its own copy of the arguments because it removes the type option from the front. That
// option must come before KEY, and exactly three words must remain.
int Set(registry::RootKey root, std::vector<std::string> rest, std::ostream& err)
{
    uint32_t type = registry::REG_SZ;
    if (!rest.empty() && (rest[0] == "--dword" || rest[0] == "--binary")) {
        type = rest[0] == "--dword" ? registry::REG_DWORD : registry::REG_BINARY;
        rest.erase(rest.begin());
    }
    if (rest.size() != 3) {
        err << kUsage;
        return kExitUsage;
    }
    auto key = registry::Key::Create(root, Utf8ToUtf16(rest[0]));
    if (!key) {
        err << "folvane-registry: the settings store cannot be written\n";
        return kExitWriteFailed;
    }
    const std::u16string name = Utf8ToUtf16(rest[1]);
    bool written = false;
    if (type == registry::REG_SZ) {
        written = key->SetString(name, Utf8ToUtf16(rest[2]));
    } else if (type == registry::REG_DWORD) {
        const auto number = ParseDword(rest[2]);
        if (!number) {
            err << "folvane-registry: not a 32-bit number: " << rest[2] << "\n";
            // Text that does not fit the chosen type is a usage error, which keeps it apart from a
            // failed write.
            return kExitUsage;
        }
        written = key->SetDword(name, *number);
    } else {
        const auto bytes = ParseHex(rest[2]);
        if (!bytes) {
            err << "folvane-registry: not an even number of hex digits: " << rest[2] << "\n";
            return kExitUsage;
        }
        written = key->SetValue(name, registry::REG_BINARY, *bytes);
    }
    if (!written) {
        err << "folvane-registry: the settings store cannot be written\n";
        return kExitWriteFailed;
    }
    return kExitOk;
}

int Delete(registry::RootKey root, const std::vector<std::string>& rest, std::ostream& err)
{
    if (rest.empty() || rest.size() > 2) {
        err << kUsage;
        return kExitUsage;
    }
    if (rest.size() == 1) {
        if (!registry::DeleteKey(root, Utf8ToUtf16(rest[0]))) {
            err << "folvane-registry: no key " << rest[0] << "\n";
            return kExitMissing;
        }
        return kExitOk;
    }
    auto key = registry::Key::Open(root, Utf8ToUtf16(rest[0]));
    // The key is tested first, so DeleteValue is not called without one. A missing key and a
    // failed deletion give the same message and status.
    if (!key || !key->DeleteValue(Utf8ToUtf16(rest[1]))) {
        err << "folvane-registry: no value " << rest[1] << " under " << rest[0] << "\n";
        return kExitMissing;
    }
    return kExitOk;
}

} // namespace

int RunRegistryCommand(std::span<const std::string> args, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> rest(args.begin(), args.end());
    registry::RootKey root = registry::RootKey::CurrentUser;
    if (!rest.empty() && rest[0] == "--machine") {
        root = registry::RootKey::LocalMachine;
        rest.erase(rest.begin());
    }
    if (rest.empty()) {
        err << kUsage;
        return kExitUsage;
    }
    // This has to be a copy, since the erase on the next line shifts the elements and a reference
    // would then show the following argument.
    const std::string command = rest[0];
    rest.erase(rest.begin());
    if (command == "get") {
        return Get(root, rest, out, err);
    }
    if (command == "set") {
        return Set(root, std::move(rest), err);
    }
    if (command == "delete") {
        return Delete(root, rest, err);
    }
    err << kUsage;
    return kExitUsage;
}

} // namespace folvane_registry
