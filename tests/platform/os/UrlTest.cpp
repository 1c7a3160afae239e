/*
 * Runs a table of texts through the URL check, which asks for a scheme that starts with a letter,
 * a colon, something after it and no spaces.
 */
#include "platform/os/Url.h"

#include <gtest/gtest.h>

TEST(Url, AcceptsOnlyTheFormOfAnAbsoluteUrl)
{
    struct Case {
        std::u16string_view text;
        bool valid;
    };
    const Case cases[] = {
        {u"http://www.example.com/a?b=c", true},
        {u"mailto:ann@example.com", true},
        {u"svn+ssh://host/repo", true},
        {u"file:///tmp/a.pdf", true},
        {u"www.example.com", false},
        {u"http:", false},
        {u":no-scheme", false},
        {u"1http://x", false},
        {u"http://a b", false},
        {u"ht tp://x", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        // Narrowing each UTF-16 unit to a char loses nothing here, since the texts are ASCII.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(os::IsValidUrl(c.text), c.valid);
    }
}
