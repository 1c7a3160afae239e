#pragma once

// A page's line stands left to right as its runs are placed; text files and documents hold
// characters in the order they are read. These put a line holding right-to-left letters
// (Hebrew, Arabic, Persian) in reading order.

#include <span>
#include <string>
#include <vector>

class PDFTextRun;

// The runs' text in reading order. Each word (the characters between two blanks) holding
// right-to-left letters is turned round, brackets and all; on a line where right-to-left
// letters outnumber left-to-right ones the words are read from the right, while a stretch of
// left-to-right words (a name, a number, a code sample) keeps its own order within. Text
// without right-to-left letters is returned as it stands.
[[nodiscard]] std::u16string ReadingOrderText(std::span<const PDFTextRun* const> runs);

// A run of a line in reading order; `turned` when its characters are read from the right
// (TurnedText gives them in reading order).
struct OrderedRun {
    PDFTextRun* run = nullptr;
    bool turned = false;
};

// The runs of the chain from `head` in reading order, for writers that keep each run's
// format: the same order as ReadingOrderText, at run level. A stretch of runs between
// blanks (and Arabic commas) holding a right-to-left letter is turned round, and on a line
// where right-to-left letters outnumber left-to-right ones those stretches, the blanks and
// each stretch of left-to-right words are read from the right.
[[nodiscard]] std::vector<OrderedRun> RunsInReadingOrder(PDFTextRun& head);

// Characters read from the right, in reading order: turned round, brackets mirrored, a pair
// of UTF-16 units kept in its order.
[[nodiscard]] std::u16string TurnedText(std::u16string_view text);
