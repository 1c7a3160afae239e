/*
 * Finds page links and page anchors by plain text search, without parsing the markup. The search
 * strings hold the leading blank and the double quote, so the builder's attributes must keep
 * exactly that spelling to be found.
 */
#include "writers/epub/PageLinks.h"

#include <charconv>

namespace epubfiles {

std::string ResolvePageLinks(std::string_view markup, const std::map<int, std::string>& anchorFiles,
                             std::string_view file)
{
    constexpr std::string_view kLink = " href=\"#bkmpage";
    std::string out;
    out.reserve(markup.size());
    std::size_t at = 0;
    for (std::size_t found; (found = markup.find(kLink, at)) != std::string_view::npos;) {
        out.append(markup, at, found - at);
        const std::size_t digits = found + kLink.size();
        int page = -1;
        const auto [end, error] = std::from_chars(markup.data() + digits, markup.data() + markup.size(), page);
        const std::size_t close = static_cast<std::size_t>(end - markup.data());
        // The number must run right up to the closing quote: "#bkmpage12x" stops at x and fails,
        // as does a number too large for int.
        if (error != std::errc{} || close >= markup.size() || markup[close] != '"') {
            out.append(kLink);  // not one of ours: kept as it is
            at = digits;
            continue;
        }
        const auto anchor = anchorFiles.find(page);
        // Without an anchor nothing is written for the attribute, so <a href="#bkmpage7"> is left
        // as <a> and its </a> still matches.
        if (anchor != anchorFiles.end()) {
            out += " href=\"";
            if (anchor->second != file)
                out += anchor->second;
            out += "#bkmpage" + std::to_string(page) + "\"";
        }
        at = close + 1;
    }
    out.append(markup, at, std::string_view::npos);
    return out;
}

std::vector<int> PageAnchorsIn(std::string_view markup)
{
    constexpr std::string_view kAnchor = " id=\"bkmpage";
    std::vector<int> pages;
    for (std::size_t at = 0; (at = markup.find(kAnchor, at)) != std::string_view::npos;) {
        at += kAnchor.size();
        int page = -1;
        const auto [end, error] = std::from_chars(markup.data() + at, markup.data() + markup.size(), page);
        // The end is compared before it is read, since markup cut off after the digits leaves no
        // character there.
        if (error == std::errc{} && end < markup.data() + markup.size() && *end == '"')
            pages.push_back(page);
    }
    return pages;
}

}  // namespace epubfiles
