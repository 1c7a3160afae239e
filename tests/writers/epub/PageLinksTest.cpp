/*
 * Checks, case by case, that a link to a page gets the name of the content file holding that
 * page's anchor, stays local within the same file, and loses its address when the page has no
 * anchor.
 */
#include "writers/epub/PageLinks.h"

#include <gtest/gtest.h>

namespace {

TEST(PageLinks, PointAtTheFileHoldingTheAnchorOrLoseTheirAddress)
{
    const std::map<int, std::string> anchors{{0, "content0.xhtml"}, {7, "content2.xhtml"}};
    struct Case {
        const char* markup;
        const char* file;
        const char* expected;
    };
    // With page 7 in content2.xhtml, a link to it from content0.xhtml gains the file name.
    // Addresses that are not exactly the prefix and a page number stay as they are, including a
    // number too large for an int.
    const Case cases[] = {
        {"<a href=\"#bkmpage7\">x</a>", "content0.xhtml", "<a href=\"content2.xhtml#bkmpage7\">x</a>"},
        {"<a href=\"#bkmpage7\">x</a>", "content2.xhtml", "<a href=\"#bkmpage7\">x</a>"},
        {"<a href=\"#bkmpage3\">x</a>", "content0.xhtml", "<a>x</a>"},  // a page not in the book
        {"<a href=\"#bkmpage0x\">x</a>", "content1.xhtml", "<a href=\"#bkmpage0x\">x</a>"},  // not ours
        {"<a href=\"#bkmpage\">x</a>", "content1.xhtml", "<a href=\"#bkmpage\">x</a>"},
        {"<a href=\"http://a/#bkmpage0\">x</a> <a href=\"#bkmpage0\">y</a>", "content1.xhtml",
         "<a href=\"http://a/#bkmpage0\">x</a> <a href=\"content0.xhtml#bkmpage0\">y</a>"},
        {"<a href=\"#bkmpage99999999999999\">x</a>", "content0.xhtml", "<a href=\"#bkmpage99999999999999\">x</a>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(epubfiles::ResolvePageLinks(c.markup, anchors, c.file), c.expected) << c.markup;
}

}  // namespace
