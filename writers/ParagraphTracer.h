#pragma once

// Follows the text an e-book writer puts into a paragraph and keeps in its Trace what
// the joining of cut paragraphs looks at (ContinuedParagraph.h): the words, the last two
// characters and the print of the last, the largest print, a blank widened like a tab.
// The engine may send a run a character at a time, so the work per text stays small.

#include "writers/ContinuedParagraph.h"
#include "writers/MSWordRecords.h"

#include <string_view>

class ParagraphTracer {
public:
    // A new paragraph: nothing of its text seen yet.
    void Begin();
    // The character format changed: the next visible character notes the new one.
    void FormatChanged() { m_formatNoted = false; }
    // Notes `text`, written in `format`, into the paragraph's trace.
    void Note(continuedparagraph::Trace& trace, std::u16string_view text, const MSWordCharFormat& format);
    // A visible character was written (blanks alone are no text).
    [[nodiscard]] bool HasText() const { return m_hasText; }

private:
    bool m_hasText = false;
    bool m_inWord = false;
    char16_t m_previousChar = 0;  // the paragraph's last character, blanks included
    bool m_formatNoted = false;   // the current format is the trace's last format
};
