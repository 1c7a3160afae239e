#include "writers/epub/EpubPackageFiles.h"

#include <gtest/gtest.h>

#include <string>

// The book stores its files with CR LF: for each text, the bytes are those of putting a
// CR before every LF one character at a time (as the writer first did), and nothing else
// changes, a CR already there included.
TEST(EpubPackageFiles, WithCrLfPutsACarriageReturnBeforeEveryLineFeed)
{
    const auto oneByOne = [](std::string_view text) {
        std::string stored;
        for (const char c : text) {
            if (c == '\n')
                stored += '\r';
            stored += c;
        }
        return stored;
    };
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::string longLines = std::string(5000, 'x') + "\n" + std::string(7000, 'y') + "\n\n" + "z";
    const Case cases[] = {
        {"empty", "", ""},
        {"no line end", "<p>text</p>", "<p>text</p>"},
        {"line ends", "a\nbc\n", "a\r\nbc\r\n"},
        {"only line ends", "\n\n\n", "\r\n\r\n\r\n"},
        {"first and last", "\nmiddle\n", "\r\nmiddle\r\n"},
        {"a CR kept", "a\r\nb\rc", "a\r\r\nb\rc"},
        {"a NUL inside", std::string("a\0b\nc", 5), std::string("a\0b\r\nc", 6)},
        {"long lines", longLines, oneByOne(longLines)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(epubfiles::WithCrLf(c.text), c.expected) << c.name;
        EXPECT_EQ(epubfiles::WithCrLf(c.text), oneByOne(c.text)) << c.name;
    }
}
