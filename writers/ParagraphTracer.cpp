#include "writers/ParagraphTracer.h"

#include <algorithm>
#include <utility>

namespace {

// A blank widened by this many blanks' width is a tab's gap (a row of a table or chart);
// a scan's text layer widens its blanks by two or three.
constexpr int kTabGapBlanks = 5;

}  // namespace

void ParagraphTracer::Begin()
{
    m_hasText = false;
    m_inWord = false;
    m_previousChar = 0;
    m_formatNoted = false;
}

void ParagraphTracer::Note(continuedparagraph::Trace& trace, std::u16string_view text, const MSWordCharFormat& format)
{
    for (const char16_t c : text) {
        const char16_t before = std::exchange(m_previousChar, c);
        if (IsWhiteSpaceChar(c)) {
            m_inWord = false;
            if (format.spaceWidth > 0 && format.spacing >= kTabGapBlanks * format.spaceWidth)
                trace.tabGap = true;
            continue;
        }
        if (!std::exchange(m_inWord, true))
            ++trace.words;
        m_hasText = true;
        trace.lastButOneChar = before;
        trace.lastChar = c;
        // Once per format: the engine sets it per run and writes the run a character a call.
        if (!std::exchange(m_formatNoted, true)) {
            trace.lastFormat = format;
            trace.lastFormat.hyperlink = nullptr;
            if (trace.lastFormat.size != MSWordCharFormat::kSizeNotSet)
                trace.largestSize = std::max(trace.largestSize, trace.lastFormat.size);
        }
    }
}
