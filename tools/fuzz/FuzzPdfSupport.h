#pragma once
// The PDF side of the fuzz entries: a small PDF put together around the fuzzed bytes and
// the walk over a page's content that touches every object the converter would.

#include "platform/pdfl/PDEContent.h"
#include "tools/fuzz/FuzzSupport.h"

#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// "<<dict /Length n>> stream ... endstream" around data.
std::string Stream(std::string_view dict, std::string_view data);

// A whole PDF file of the given object bodies: object 1 is the catalog, 2 the page tree,
// 3 the one page; the caller's objects follow from number 4 on.
std::string BuildPdf(std::string_view pageDictExtras, const std::vector<std::string>& objects);

// Walks content (forms and containers included): decodes images and their masks,
// translates every character and asks every box. Gives up after `budget` elements.
void WalkContent(const pdfl::PDEContent& content, long budget);

// Opens the PDF from memory and walks its first pages, their annotation appearances,
// the document information and the name tree. Library errors end it quietly.
void WalkDocument(std::string pdf, int maxPages = 64);

}  // namespace fuzz
