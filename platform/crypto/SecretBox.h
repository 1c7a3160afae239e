#pragma once
// Small secrets kept at rest (the PDF passwords of the printer profile), sealed with a
// key that belongs to the user, never with a key built into the program.
//
// The key is 32 random bytes in a file of the user's own ("profile-secret.key" in the
// settings folder), made at first use with mode 0600 and refused when it is anything but
// a private regular file of this user. A sealed secret is
//   "FVS1" | 12-byte random nonce | AES-256-GCM ciphertext | 16-byte tag
// with a context text (the value name) bound in as associated data, so a sealed value
// cannot be moved under another name. Opening fails on any change of the bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace crypto {

// The key file: $XDG_CONFIG_HOME/brenvik/profile-secret.key.
std::string GetUserKeyPath();

// The user's key, made when missing; nothing when the file is unsafe or cannot be made.
std::optional<std::vector<uint8_t>> LoadOrCreateUserKey(const std::string& path = GetUserKeyPath());

// Seals the secret; nothing when no key is available.
std::optional<std::vector<uint8_t>> SealSecret(std::string_view secret, std::string_view context);
// Opens a sealed secret; nothing when it was not sealed with this user's key and context.
std::optional<std::string> OpenSecret(const std::vector<uint8_t>& sealed, std::string_view context);

} // namespace crypto
