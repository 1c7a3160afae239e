/*
 * Turns a link target into one fit to be written out, or into nothing. CleanLinkTarget mends a
 * known misspelling, checks the characters, lets page anchors through, completes web addresses
 * that lack their scheme or slashes, and finally tests the syntax and the scheme. The order
 * matters, as each step relies on what the earlier ones settled.
 */
#include "engine/LinkTargets.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

constexpr std::string_view kMailToTypo = "mail to: ";

// Schemes that run code in the reader's program.
constexpr std::array<std::string_view, 3> kRefusedSchemes{"javascript", "vbscript", "data"};
// A link to a file of the reader's own machine: only a document its reader opens with
// a word processor, which asks before following it, keeps one.
constexpr std::string_view kFileScheme = "file";

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    // The size test keeps the comparison from reading past a text shorter than the prefix.
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

bool IsUrlSafe(std::string_view target)
{
    if (target.empty())
        return false;
    return std::all_of(target.begin(), target.end(), [](char c) {
        // Passes letters, digits and most URL punctuation, including the percent sign of escapes.
        // Spaces, commas, double quotes, angle brackets, backslashes, braces and non-ASCII bytes
        // are refused.
        return (c >= '#' && c <= '+') || (c >= '-' && c <= ';') || c == '=' || (c >= '?' && c <= '[') || c == ']'
            || c == '_' || (c >= 'a' && c <= 'z') || c == '~';
    });
}

bool IsValidUrl(std::string_view target)
{
    const std::size_t colon = target.find(':');
    // Something must stand on both sides of the colon: "a:b" passes, "http:" and ":b" do not.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= target.size())
        return false;
    if (!std::isalpha(static_cast<unsigned char>(target[0])))
        return false;
    return std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

std::optional<std::string> CleanLinkTarget(std::string_view target, bool keepFileLinks)
{
    std::string link(target);
    // Mended before the character check, which would refuse the spaces: "Mail to: x" becomes
    // "mailto:x".
    if (StartsWithNoCase(link, kMailToTypo))
        link = "mailto:" + link.substr(kMailToTypo.size());
    if (!IsUrlSafe(link))
        return std::nullopt;
    // Returned before the steps below, so an anchor is neither cut at a second '#' nor held to the
    // scheme rules.
    if (link.starts_with(kPageAnchorScheme))
        return link;
    const std::size_t first = link.find('#');
    // Only one fragment is kept: "a#b#c" becomes "a#b".
    if (first != std::string::npos) {
        const std::size_t second = link.find('#', first + 1);
        if (second != std::string::npos)
            link.resize(second);
    }
    if (StartsWithNoCase(link, "www"))
        link = "http://" + link;
    else if (StartsWithNoCase(link, "http:") && (link.size() == 5 || link[5] != '/'))
        link = "http://" + link.substr(5);
    if (!IsValidUrl(link))
        return std::nullopt;
    // IsValidUrl has shown that there is a colon. The view points into link, which must not change
    // from here on.
    const std::string_view scheme(link.data(), link.find(':'));
    const auto isScheme = [&scheme](std::string_view name) {
        // The lengths must agree too, or "database:" would be taken for "data:".
        return scheme.size() == name.size() && StartsWithNoCase(scheme, name);
    };
    if (std::any_of(kRefusedSchemes.begin(), kRefusedSchemes.end(), isScheme))
        return std::nullopt;
    if (!keepFileLinks && isScheme(kFileScheme))
        return std::nullopt;
    return link;
}
