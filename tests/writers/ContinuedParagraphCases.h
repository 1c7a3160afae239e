#pragma once

// The cases of paragraphs cut by a column or page break, shared by the tests of both
// e-book writers (EPUB and MOBI): they join the same paragraphs. Pages are 12240 by 15840
// twips: a running head lies within 7 % of the top.

#include "writers/MSWordRecords.h"

#include <string>
#include <string_view>
#include <vector>

namespace continuedcases {

constexpr int kPageWidth = 12240;
constexpr int kPageHeight = 15840;

// One paragraph of a page as the engine sends it: its first line's box and its text.
struct PlacedParagraph {
    bool newPage;  // a page begins before it
    int left;
    int top;
    int size;  // half-points
    std::u16string_view text;
    int blankSpacing = 0;  // twips added to each blank (a space is 60 wide)
    int lines = 1;         // lines of its frame
    int width = 4800;      // of its frame: a column's

    // Its first line's box.
    [[nodiscard]] MSWordParagraphFormat Format() const;
    // The format of its character `c`, which the engine sets before every character.
    [[nodiscard]] MSWordCharFormat CharFormat(char16_t c) const;
};

struct Case {
    const char* name;
    std::vector<PlacedParagraph> paragraphs;
    const char* expected;  // ParagraphTexts of the book
};

[[nodiscard]] const std::vector<Case>& Cases();

// The paragraphs' texts of a book's markup without tags, one a line, widened blanks as
// plain ones and empty paragraphs left out; a soft hyphen shows as '~'.
[[nodiscard]] std::string ParagraphTexts(std::string_view markup);

}  // namespace continuedcases
