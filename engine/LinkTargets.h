#pragma once

// Link targets read from a PDF are outside input: they are checked and put into the
// one form the writers understand before any output sees them.

#include <optional>
#include <string>
#include <string_view>

// The prefix of a target inside the document; the page anchor is "bkm://bkmpage<n>".
inline constexpr std::string_view kPageAnchorScheme = "bkm://";

// True when the target is not empty and every character is one a link may carry
// unescaped (no blanks, quotes, angle brackets, backslashes or bytes beyond ASCII).
bool IsUrlSafe(std::string_view target);

// True for an absolute address: a scheme (a letter, then letters, digits, '+', '-' or
// '.') and a colon with something after it.
bool IsValidUrl(std::string_view target);

// The target as the writers take it, or nothing when it must be dropped: "mail to: "
// becomes "mailto:", a second '#' and what follows are cut, "www" gains "http://",
// "http:" without '/' gains the slashes; unsafe characters, addresses without a scheme
// and script and data links are dropped, file links too unless keepFileLinks (Word and
// RTF output keep them). Page anchors pass unchanged.
std::optional<std::string> CleanLinkTarget(std::string_view target, bool keepFileLinks);
