#pragma once
// Passwords of the PDF profile as the user types them (UTF-16) and as the PDF's Standard
// security handler takes them (8-bit PDFDocEncoding bytes). A password that holds a
// character PDFDocEncoding lacks cannot be used: readers would never match what the user
// typed, so such a text is refused instead of being changed.

#include <optional>
#include <string>
#include <string_view>

// The PDFDocEncoding bytes of the typed password; nothing when a character has no byte.
std::optional<std::string> PasswordToPdfDocEncoding(std::u16string_view typed);

// The stored password as text for the password box (every byte has a character).
std::u16string PasswordFromPdfDocEncoding(std::string_view stored);
