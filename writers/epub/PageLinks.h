#pragma once

// Links to pages of the book: the builder writes them as "#bkmpage<n>" while the page's
// content file is still unknown; once every file is written they are pointed at the
// file that holds the anchor.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace epubfiles {

// Every href="#bkmpage<n>" of the markup of `file` becomes href="<anchor's file>#bkmpage<n>"
// (or stays "#bkmpage<n>" inside the same file); a link whose page has no anchor in the
// book (a page that was not converted) loses its href.
std::string ResolvePageLinks(std::string_view markup, const std::map<int, std::string>& anchorFiles,
                             std::string_view file);

// The pages whose anchors (id="bkmpage<n>") the markup holds, in order.
std::vector<int> PageAnchorsIn(std::string_view markup);

}  // namespace epubfiles
