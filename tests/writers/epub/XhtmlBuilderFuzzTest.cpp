/*
 * Calls the builder's methods in random order and checks that the markup still nests properly.
 * Each round resets a fresh builder with random options, makes 120 random calls, sometimes takes
 * the body and starts a new file, and finally closes what is open. The gathered bodies go through
 * a small tag scanner that keeps a stack of open elements. The generator has a fixed seed, so a
 * failing round comes back on the next run, with its list of calls in the message.
 */
#include "writers/epub/XhtmlBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// Checks that body markup nests as XHTML 1.1 allows for the elements the builder
// writes, uses only known references and is 7-bit. Returns the first fault.
std::string NestingFault(const std::string& body)
{
    static const std::set<std::string> kBlockParents{"body", "td", "div"};
    static const std::set<std::string> kInline{"span", "a", "sub", "sup"};
    static const std::set<std::string> kTextParents{"p", "span", "a", "sub", "sup", "td", "div"};
    // The innermost open element is at the back. "body" is put in by hand because the builder's
    // markup has no body tag, and it is never popped.
    std::vector<std::string> stack{"body"};
    for (std::size_t at = 0; at < body.size();) {
        const auto byte = static_cast<unsigned char>(body[at]);
        if (byte >= 128)
            return "byte above 127 at " + std::to_string(at);
        if (body[at] == '&') {
            const auto end = body.find(';', at);
            if (end == std::string::npos)
                return "unterminated reference";
            const std::string name = body.substr(at + 1, end - at - 1);
            // Five named references and decimal ones pass: &#233; is accepted, while a hexadecimal
            // &#xE9; would be reported.
            if (name != "amp" && name != "lt" && name != "gt" && name != "quot" && name != "nbsp" &&
                !(name.size() > 1 && name[0] == '#' && name.find_first_not_of("0123456789", 1) == std::string::npos))
                return "unknown reference &" + name + ";";
            // A reference counts as text even when it is &nbsp;, whereas plain white space may
            // stand between any elements, as the test further down allows.
            if (!kTextParents.contains(stack.back()))
                return "text in " + stack.back();
            at = end + 1;
            continue;
        }
        if (body[at] != '<') {
            if (!std::isspace(byte) && !kTextParents.contains(stack.back()))
                return "text in " + stack.back() + " at " + std::to_string(at);
            ++at;
            continue;
        }
        // The tag is taken to end at the first >, so attribute values must not contain that
        // character unescaped.
        const auto end = body.find('>', at);
        if (end == std::string::npos)
            return "unterminated tag";
        const std::string tag = body.substr(at + 1, end - at - 1);
        at = end + 1;
        if (tag.starts_with('/')) {
            const std::string name = tag.substr(1);
            // The size test keeps "body" on the stack, so a surplus closing tag is reported and
            // the stack never runs empty.
            if (stack.size() < 2 || stack.back() != name)
                return "</" + name + "> closes " + stack.back();
            stack.pop_back();
            continue;
        }
        const std::string name = tag.substr(0, tag.find_first_of(" /"));
        // This refers into the stack, so it must not be used after the push_back below, which may
        // move the elements.
        const std::string& parent = stack.back();
        // An element is judged by its direct parent only. A name that none of the branches knows
        // ends at false and is reported, so new markup in the builder has to be added here.
        const bool allowed = (name == "p" || name == "table" || name == "div") ? kBlockParents.contains(parent)
                             : name == "tr"                                  ? parent == "table"
                             : name == "td"                                  ? parent == "tr"
                             : kInline.contains(name) || name == "img" ? kTextParents.contains(parent)
                                                                         : false;
        if (!allowed)
            return "<" + name + "> in " + parent;
        // A tag ending in a slash, such as the img, holds nothing and is not put on the stack.
        if (!tag.ends_with('/'))
            stack.push_back(name);
    }
    if (stack.size() != 1)
        return "unclosed " + stack.back();
    return {};
}

}  // namespace

TEST(XhtmlBuilderFuzz, AnyOrderOfCallsGivesWellNestedMarkup)
{
    // The texts aim at special handling: leader dots whole and in pieces, a lone number,
    // characters to escape, and the two halves of U+1F600 as separate texts, which may meet or
    // stay alone.
    static constexpr std::array<std::u16string_view, 12> kTexts{
        u"a", u".", u" ", u"Chapter", u"......", u"5", u"\xD83D", u"\xDE00", u"&<>\"", u"x.", u"- - -", u"\u00E9"};
    static constexpr std::array<const char*, 4> kLinks{nullptr, "http://example.com/a&b", "bkm://bkmpage1",
                                                       "javascript:x"};
    static constexpr std::array<std::uint8_t, 4> kBytes{0xFF, 0xD8, 0xFF, 0xD9};
    std::mt19937 random(20261212);
    for (int round = 0; round < 300; ++round) {
        XhtmlBuilder builder;
        // Values from 0 to 15 run through every combination of the four lowest option bits.
        builder.Reset(XhtmlOptions::FromBits(static_cast<int>(random() % 16)));
        std::string body;
        std::vector<std::string> calls;
        for (int step = 0; step < 120; ++step) {
            // Formats take two of the sixteen choices and texts three, so that they come up more
            // often than the single structural calls.
            const unsigned choice = random() % 16;
            calls.push_back(std::to_string(choice));
            switch (choice) {
            case 0: builder.BeginPage(12240, 15840, 1440, 1440); break;
            case 1:
            case 2: {
                MSWordCharFormat format;
                format.bold = random() % 2;
                format.italic = random() % 3 == 0;
                format.allCaps = random() % 5 == 0;
                format.size = static_cast<int>(random() % 3) * 12;
                format.hyperlink = kLinks[random() % kLinks.size()];
                format.spacing = static_cast<int>(random() % 400);
                format.spaceWidth = 100;
                builder.SetCharFormat(format);
                break;
            }
            case 3:
            case 4:
            case 5: builder.WriteText(kTexts[random() % kTexts.size()]); break;
            case 6: {
                MSWordParagraphFormat format;
                format.top = static_cast<int>(random() % 3000);
                // The range is -100 to 899, so line spacings below zero occur as well.
                format.lineSpacing = static_cast<int>(random() % 1000) - 100;
                builder.BeginParagraph(format);
                break;
            }
            case 7: builder.EndParagraph(); break;
            case 8: builder.BeginTextBox(); break;
            case 9: builder.EndTextBox(); break;
            case 10: {
                MSWordPicture picture;
                picture.encoding = static_cast<int>(random() % 3);
                picture.data = kBytes.data();
                picture.dataSize = static_cast<int>(kBytes.size());
                picture.right = static_cast<int>(random() % 12000);
                builder.AddPicture(picture, kLinks[random() % kLinks.size()]);
                break;
            }
            case 11: builder.BeginTable(); break;
            case 12: builder.EndTable(); break;
            case 13: random() % 2 ? builder.BeginRow() : builder.EndRow(); break;
            case 14: random() % 2 ? builder.BeginCell() : builder.EndCell(); break;
            case 15:
                // Besides cutting when the file is full, one in eight of these steps tries a cut
                // at any size, also inside tables and boxes.
                if (builder.IsFileFull() || random() % 8 == 0) {
                    builder.EndParagraph();
                    // Asked again because ending the paragraph can add to the body.
                    if (builder.IsFileFull() || random() % 2) {
                        // Open elements are closed before the body is taken, so every part should
                        // be balanced and the parts can be joined for a single check.
                        builder.CloseOpenElements();
                        body += builder.Body();
                        builder.StartNewFile();
                    }
                }
                break;
            }
        }
        builder.CloseOpenElements();
        body += builder.Body();
        const std::string fault = NestingFault(body);
        if (!fault.empty()) {
            std::string trace;
            for (const auto& call : calls)
                trace += call + " ";
            FAIL() << "round " << round << ": " << fault << "\ncalls: " << trace << "\n" << body;
        }
    }
}
