#pragma once

// Text that the layout passes can measure: a real font read from a small fixture PDF and
// matched to its installed face in the pinned test font set, and builders that lay out
// words as the content reader would (one run per word, blank runs between), each word as
// wide as the font says.

#include "tests/layout/LayoutTestPages.h"
#include "tests/pdfmodel/fonts/FontFixtureReader.h"

#include <string>
#include <vector>

namespace layouttest {

// Liberation Serif, embedded by cairo and matched to the installed face of the same name.
class MeasuredFont {
public:
    MeasuredFont() : m_reader("cairo-truetype.pdf")
    {
        (void)m_reader.ReadRuns();
        if (!m_reader.usedFonts.empty()) {
            m_font = m_reader.usedFonts.front();
        }
    }

    PDFFont* Get() const { return m_font; }

    // Advance of a text at a size (twips) as the passes measure it; -1 when unmeasurable.
    std::int32_t Width(const std::u16string& text, std::int32_t size) const
    {
        PDFTextRun probe;
        probe.text = text;
        probe.size = size;
        probe.font = m_font;
        double width = 0;
        return probe.MeasureText(&width, nullptr) ? static_cast<std::int32_t>(width + 0.5) : -1;
    }

private:
    FontFixtureReader m_reader;
    PDFFont* m_font = nullptr;
};

// Splits at single blanks; a "|" inside a word cuts it into runs without a blank between.
inline std::vector<std::u16string> Words(const std::u16string& line)
{
    std::vector<std::u16string> words;
    std::u16string word;
    for (char16_t c : line) {
        if (c == u' ') {
            words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    words.push_back(word);
    return words;
}

// Width of a line of words with plain blanks, measured word by word as the passes do.
inline std::int32_t NaturalWidth(const MeasuredFont& font, const std::u16string& text, std::int32_t size = 240)
{
    const std::vector<std::u16string> words = Words(text);
    std::int32_t natural = font.Width(u" ", size) * static_cast<std::int32_t>(words.size() - 1);
    for (std::u16string w : words) {
        std::erase(w, u'|');
        natural += font.Width(w, size);
    }
    return natural;
}

// Adds one line of words to a domain as a chain starting at x on baseline y; with
// justifyTo > 0 the blanks are widened so that the line ends there. Returns the head.
inline PDFTextRun* AddMeasuredLine(PDFObjectDomain& domain, const MeasuredFont& font, const std::u16string& text,
                                   std::int32_t x, std::int32_t y, std::int32_t justifyTo = 0,
                                   std::int32_t size = 240)
{
    const std::vector<std::u16string> words = Words(text);
    const std::int32_t space = font.Width(u" ", size);
    const std::int32_t natural = NaturalWidth(font, text, size);
    const std::int32_t blanks = static_cast<std::int32_t>(words.size()) - 1;
    const std::int32_t stretch = justifyTo > 0 && blanks > 0 ? justifyTo - x - natural : 0;
    EXPECT_GE(stretch, 0) << "line wider than its justified width";
    PDFTextRun* head = nullptr;
    PDFTextRun* tail = nullptr;
    const auto add = [&](const std::u16string& t, std::int32_t width) {
        auto run = MakeRun({t, x, y, width, size, space});
        run->font = font.Get();
        PDFTextRun* raw = run.get();
        EXPECT_TRUE(domain.AddObject(std::move(run)));
        if (tail != nullptr) {
            tail->LinkNext(raw);
        } else {
            head = raw;
        }
        tail = raw;
        x += width;
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            const std::int32_t k = static_cast<std::int32_t>(i);
            add(u" ", space + stretch * k / blanks - stretch * (k - 1) / blanks);
        }
        std::size_t from = 0;
        for (std::size_t cut = words[i].find(u'|'); ; cut = words[i].find(u'|', from)) {
            const std::u16string piece = words[i].substr(from, cut - from);
            add(piece, font.Width(piece, size));
            if (cut == std::u16string::npos) {
                break;
            }
            from = cut + 1;
        }
    }
    return head;
}

}  // namespace layouttest
