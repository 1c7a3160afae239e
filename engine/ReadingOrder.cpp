#include "engine/ReadingOrder.h"

#include "foundation/WritingDirection.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "writers/MSWordRecords.h"

#include <algorithm>

namespace {

bool IsLeftToRightLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0x00C0 && c < 0x0590 && c != 0x00D7 && c != 0x00F7);
}

// The right-to-left and the left-to-right letters of a line.
struct LetterCounts {
    std::ptrdiff_t rightToLeft = 0;
    std::ptrdiff_t leftToRight = 0;
    void Add(std::u16string_view text)
    {
        rightToLeft += std::count_if(text.begin(), text.end(), writingdirection::IsRightToLeftChar);
        leftToRight += std::count_if(text.begin(), text.end(), IsLeftToRightLetter);
    }
    // Right-to-left letters outnumber left-to-right ones: the line reads from the right.
    bool ReadsFromTheRight() const { return rightToLeft > 0 && rightToLeft >= leftToRight; }
};

bool HasRightToLeftChar(std::u16string_view text)
{
    return std::any_of(text.begin(), text.end(), writingdirection::IsRightToLeftChar);
}

// The glyph of a bracket read from right to left is its partner's.
char16_t Mirrored(char16_t c)
{
    switch (c) {
    case u'(': return u')';
    case u')': return u'(';
    case u'[': return u']';
    case u']': return u'[';
    case u'{': return u'}';
    case u'}': return u'{';
    case u'<': return u'>';
    case u'>': return u'<';
    case u'\u00AB': return u'\u00BB';
    case u'\u00BB': return u'\u00AB';
    default: return c;
    }
}

// A stretch of a line between two fixed points (blanks): its items and whether it holds a
// right-to-left letter.
template <typename Item>
struct Token {
    std::vector<Item> items;
    bool fixed = false;
    bool rightToLeft = false;
};

// Reading order of tokens already turned round where they hold right-to-left letters:
// read from the right in groups, each a right-to-left word or a fixed point alone, or a
// stretch of left-to-right words with the blanks between them.
template <typename Item>
std::vector<Item> TokensFromTheRight(const std::vector<Token<Item>>& tokens)
{
    std::vector<std::pair<std::size_t, std::size_t>> groups;  // [first, end) of tokens
    for (std::size_t i = 0; i < tokens.size();) {
        if (tokens[i].fixed || tokens[i].rightToLeft) {
            groups.emplace_back(i, i + 1);
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end + 1 < tokens.size() && tokens[end].fixed && !tokens[end + 1].fixed && !tokens[end + 1].rightToLeft)
            end += 2;
        groups.emplace_back(i, end);
        i = end;
    }
    std::vector<Item> items;
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
        for (std::size_t i = group->first; i < group->second; ++i)
            items.insert(items.end(), tokens[i].items.begin(), tokens[i].items.end());
    }
    return items;
}

}  // namespace

std::u16string ReadingOrderText(std::span<const PDFTextRun* const> runs)
{
    std::u16string visual;
    for (const PDFTextRun* run : runs)
        visual += run->text;
    if (!HasRightToLeftChar(visual))
        return visual;
    std::vector<Token<char16_t>> tokens;
    for (char16_t c : visual) {
        const bool blank = IsWhiteSpaceChar(c);
        if (tokens.empty() || tokens.back().fixed != blank)
            tokens.push_back({{}, blank, false});
        tokens.back().items.push_back(c);
    }
    for (Token<char16_t>& token : tokens) {
        std::vector<char16_t>& text = token.items;
        token.rightToLeft = HasRightToLeftChar(std::u16string_view(text.data(), text.size()));
        if (token.rightToLeft) {
            const std::u16string turned = TurnedText(std::u16string_view(text.data(), text.size()));
            text.assign(turned.begin(), turned.end());
        }
    }
    LetterCounts counts;
    counts.Add(visual);
    std::vector<char16_t> ordered;
    if (counts.ReadsFromTheRight()) {
        ordered = TokensFromTheRight(tokens);
    } else {
        for (const Token<char16_t>& token : tokens)
            ordered.insert(ordered.end(), token.items.begin(), token.items.end());
    }
    return std::u16string(ordered.begin(), ordered.end());
}

std::u16string TurnedText(std::u16string_view text)
{
    std::u16string turned(text.rbegin(), text.rend());
    std::transform(turned.begin(), turned.end(), turned.begin(), Mirrored);
    for (std::size_t i = 0; i + 1 < turned.size(); ++i) {
        if (turned[i] >= 0xDC00 && turned[i] <= 0xDFFF && turned[i + 1] >= 0xD800 && turned[i + 1] <= 0xDBFF) {
            std::swap(turned[i], turned[i + 1]);
            ++i;
        }
    }
    return turned;
}

std::vector<OrderedRun> RunsInReadingOrder(PDFTextRun& head)
{
    // Every line of every page comes here: a line without right-to-left letters (nearly
    // all) is only looked through once.
    std::vector<OrderedRun> runs;
    bool rightToLeft = false;
    for (PDFTextRun* run = &head; run != nullptr; run = run->NextRun()) {
        runs.push_back({run, false});
        rightToLeft = rightToLeft || HasRightToLeftChar(run->text);
    }
    if (!rightToLeft)
        return runs;
    // Blank runs and Arabic commas are fixed points: blanks in a row make one token, a
    // comma is a token of its own.
    std::vector<Token<OrderedRun>> tokens;
    bool afterComma = false;
    for (const OrderedRun& ordered : runs) {
        PDFTextRun* run = ordered.run;
        const bool comma = run->text == u"\u060C";
        const bool fixed = comma || run->IsBlank(false);
        if (tokens.empty() || tokens.back().fixed != fixed || comma || afterComma)
            tokens.push_back({{}, fixed, false});
        afterComma = comma;
        tokens.back().items.push_back({run, false});
        tokens.back().rightToLeft = tokens.back().rightToLeft || HasRightToLeftChar(run->text);
    }
    for (Token<OrderedRun>& token : tokens) {
        if (token.rightToLeft && !token.fixed) {
            std::reverse(token.items.begin(), token.items.end());
            for (OrderedRun& item : token.items)
                item.turned = true;
        }
    }
    LetterCounts counts;
    for (const OrderedRun& ordered : runs)
        counts.Add(ordered.run->text);
    if (counts.ReadsFromTheRight())
        return TokensFromTheRight(tokens);
    runs.clear();
    for (const Token<OrderedRun>& token : tokens)
        runs.insert(runs.end(), token.items.begin(), token.items.end());
    return runs;
}
