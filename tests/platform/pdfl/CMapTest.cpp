/*
 * Checks that CMap text turns into the right code splitting and translations, and that damaged
 * text still gives a usable map. Text goes through CMap::Parse; NextCode then cuts a CharCode, a
 * value with its byte length, from a run of bytes, and LookupUnicode or LookupCid translates it.
 * The length is part of each lookup, so tests must give it along with the value. One sample map
 * serves the exact checks and is also the seed text for the randomly edited ones, whose generators
 * have fixed seeds so that a failure repeats.
 */
#include "platform/pdfl/CMap.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace pdfl {
namespace {

// Takes ints so that callers can write 0x80 and above, or computed values, without narrowing
// errors; the cast keeps the low eight bits.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Holds one-byte codes 00 to 7F and two-byte codes from 8000, then each way of giving a target:
// one unit, several units, a surrogate pair, a stepped range, an array with one entry per code,
// and a glyph name. The mutation tests start from this text too, so editing it changes what they
// try.
constexpr const char* kToUnicode = R"(/CIDInit /ProcSet findresource begin
12 dict begin begincmap
/CMapName /Test def
2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange
3 beginbfchar
<41> <0041>
<42> <00660069>
<8001> <D83DDE00>
endbfchar
3 beginbfrange
<61> <63> <0061>
<9000> <9002> [<0031> <0032> <D835DC00>]
<A000> <A001> <D83DDFFF>
endbfrange
1 beginbfchar <43> /Euro endbfchar
endcmap end end
)";

TEST(CMap, TranslatesCharsRangesAndArrays) {
    const auto map = CMap::Parse(kToUnicode);
    struct Case {
        CharCode code;
        std::u16string expected;
    };
    // For 0x62 the range starting at 61 gives 0061 plus 1, which is "b". For 0xA001 the start D83D
    // DFFF is U+1F7FF, and one more is U+1F800, written D83E DC00; adding 1 to the low unit alone
    // would give an invalid pair.
    const Case cases[] = {
        {{0x41, 1}, u"A"},
        {{0x42, 1}, u"fi"},
        {{0x8001, 2}, u"\U0001F600"},
        {{0x62, 1}, u"b"},
        {{0x9002, 2}, u"\U0001D400"},
        {{0xA001, 2}, u"\U0001F800"},  // the stepped value crosses a surrogate boundary
        {{0x43, 1}, u"\u20AC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.value);
        const auto text = map->LookupUnicode(c.code);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.expected);
    }
    // 0x64 is one past the end of the range 61 to 63, so this catches a range bound taken one too
    // far.
    EXPECT_FALSE(map->LookupUnicode({0x64, 1}).has_value());
}

TEST(CMap, SplitsCodesByCodespace) {
    const auto map = CMap::Parse(kToUnicode);
    // 0x41 lies in the one-byte codespace, while 0x80 can only begin a two-byte code and so takes
    // 0x01 with it. The final 0x42 is there to show that the second code stops in time.
    const auto text = Bytes({0x41, 0x80, 0x01, 0x42});
    const CharCode first = map->NextCode(text);
    EXPECT_EQ(first.length, 1);
    const CharCode second = map->NextCode(std::span(text).subspan(1));
    EXPECT_EQ(second.length, 2);
    EXPECT_EQ(second.value, 0x8001u);
}

TEST(CMap, LoadsPredefinedCMapWithUseCMapAndCidToUnicode) {
    const auto map = LoadPredefinedCMap("UniJIS-UCS2-H");
    ASSERT_NE(map, nullptr);
    // U+3042 HIRAGANA LETTER A is CID 843 in Adobe-Japan1 (842 is the small letter).
    const auto cid = map->LookupCid(map->NextCode(Bytes({0x30, 0x42})));
    ASSERT_TRUE(cid.has_value());
    EXPECT_EQ(*cid, 843u);
    const auto table = LoadCidToUnicode("Adobe", "Japan1");
    ASSERT_NE(table, nullptr);
    // The table is indexed by CID, so its size must be checked before entry 843 is read.
    ASSERT_GT(table->size(), 843u);
    EXPECT_EQ((*table)[843], U'\u3042');
}

TEST(CMap, RefusesUnsafeOrUnknownNames) {
    EXPECT_EQ(LoadPredefinedCMap("../../etc/passwd"), nullptr);
    EXPECT_EQ(LoadPredefinedCMap("No-Such-CMap"), nullptr);
    EXPECT_EQ(LoadCidToUnicode("..", "x"), nullptr);
    EXPECT_TRUE(LoadPredefinedCMap("Identity-H")->IsIdentity());
}

TEST(CMap, SurvivesBrokenInput) {
    // The fifth entry offers one array element for six codes and never closes the array, the
    // seventh map names itself twice, and the last is nothing but opening brackets, which would
    // punish a parser that recurses or rescans for each one.
    const std::string broken[] = {
        "",
        "begincodespacerange <00",
        "1 beginbfrange <0000> <FFFFFFFF> <0041> endbfrange",  // wrong lengths: skipped
        "1 beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange",
        "1 beginbfrange <00> <05> [ <0041> endbfrange",
        "1 beginbfchar <41> (unterminated",
        "/X usecmap /X usecmap",
        std::string(10000, '<'),
    };
    for (const std::string& text : broken) {
        SCOPED_TRACE(text.substr(0, 40));
        // The resolver hands the depth on to LoadPredefinedCMap, so nesting is carried along when
        // one map uses another.
        const auto map = CMap::Parse(text, [](std::string_view name, int depth) { return LoadPredefinedCMap(name, depth); });
        ASSERT_NE(map, nullptr);
        // No result is expected from these two calls; they only have to return on whatever the
        // broken text left behind.
        map->LookupUnicode({0x41, 1});
        map->NextCode(Bytes({0x41}));
    }
    // A whole 4-byte range is kept as one range, not expanded.
    const auto wide = CMap::Parse("1 beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange");
    EXPECT_EQ(wide->MappingCount(), 1u);
    // Code 1 is one step past the range start 0, so U+0041 becomes U+0042. The size of the range
    // plays no part in the lookup.
    EXPECT_EQ(*wide->LookupUnicode({1, 4}), u"B");
}

TEST(CMap, SurvivesMutatedMaps) {
    // Random byte flips, cuts and repeats of a valid map, with a fixed seed.
    std::mt19937 random(20261212);
    const std::string base = kToUnicode;
    for (int round = 0; round < 400; ++round) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
            case 0: text[at] = static_cast<char>(random() % 256); break;
            // Erasing past the end stops at the end, so this may also cut the tail off or leave
            // nothing.
            case 1: text.erase(at, random() % 16); break;
            // The copied piece starts at half the insertion point, so the start is within the
            // text, and substr makes the copy before the insert moves anything.
            default: text.insert(at, text.substr(at / 2, random() % 32)); break;
            }
            // The next edit takes a remainder by text.size(), which must not be zero.
            if (text.empty()) text = "x";
        }
        const auto map = CMap::Parse(text);
        const auto bytes = Bytes({static_cast<int>(random() % 256), static_cast<int>(random() % 256)});
        const CharCode code = map->NextCode(bytes);
        // A length of 0 would keep a caller that advances by it in place for ever, and more than 2
        // would run past the two bytes given.
        ASSERT_GE(code.length, 1);
        ASSERT_LE(code.length, 2);
        if (auto unicode = map->LookupUnicode(code)) {
            ASSERT_LE(unicode->size(), CMap::kMaxUnicodeUnits);
        }
    }
}

// Readers of every code ask only the spans: a code outside them must translate to nothing.
TEST(CMap, UnicodeCodeSpansHoldEveryTranslatedCode) {
    std::mt19937 random(20261213);
    // The second text has ranges that touch, 0000 to 00FF and 0100, which must come out as one
    // span to pass the gap check below. The third reaches the largest 32-bit code.
    std::vector<std::string> texts = {kToUnicode, "2 beginbfrange <0000> <00FF> <0041> <0100> <0100> <0042> endbfrange",
                                      "1 beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange"};
    for (int round = 0; round < 8; ++round) {
        std::string text = kToUnicode;
        for (int e = 0; e < 4; ++e) text.insert(random() % text.size(), text.substr(random() % text.size(), 40));
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const auto map = CMap::Parse(text);
        const auto spans = map->UnicodeCodeSpans();
        for (std::size_t i = 0; i < spans.size(); ++i) {
            ASSERT_LE(spans[i].first, spans[i].second);
            if (i > 0) {
                // Spans must be in ascending order with at least one free code between them. The
                // 1ull makes the sum 64 bits wide, so a span ending at 0xFFFFFFFF does not wrap to
                // 0.
                ASSERT_GT(spans[i].first, spans[i - 1].second + 1ull);
            }
        }
        // The index only moves forward as the values rise, which relies on the order checked just
        // above.
        std::size_t span = 0;
        for (std::uint32_t value = 0; value <= 0x10000; ++value) {
            while (span < spans.size() && spans[span].second < value) ++span;
            const bool inside = span < spans.size() && spans[span].first <= value;
            if (inside) continue;
            for (const std::uint8_t length : {1, 2}) ASSERT_FALSE(map->LookupUnicode({value, length})) << value;
        }
    }
}

}  // namespace
}  // namespace pdfl
