/*
 * Tests the PalmDOC compressor in two ways: exact output bytes for small inputs, and a round trip
 * of larger ones through a separate Python decompressor. The exact cases pin down which code is
 * chosen, which a round trip alone would not notice. For the round trip, each input and its packed
 * form are written as a pair of files, and the script reports how many pairs match.
 */
#include "writers/mobi/PalmDocCompression.h"

#include "tests/writers/epub/BookTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromText(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Compress(const Bytes& input) { return palmdoc::CompressRecord(input); }

// Walks the packed bytes code by code, since a plain search would mistake escaped high bytes for
// references.
bool HasBackReference(const Bytes& packed)
{
    for (std::size_t i = 0; i < packed.size(); ++i) {
        if (packed[i] >= 0x01 && packed[i] <= 0x08) {
            // Skips the literals this count announces; the loop's own increment then steps past
            // the last of them.
            i += packed[i];
            continue;
        }
        if (packed[i] >= 0x80 && packed[i] <= 0xBF)
            return true;
    }
    return false;
}

TEST(PalmDocCompression, WritesTheDocumentedCodes)
{
    struct Case {
        const char* name;
        Bytes input;
        Bytes expected;
    };
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
    Bytes twice = FromText(alphabet + alphabet);
    // Literals, then two references of length 10 at distance 26 (v = 26 << 3 | 7), then
    // the last six bytes as literals.
    Bytes twicePacked = FromText(alphabet);
    for (int i = 0; i < 2; ++i) {
        // 26 << 3 | 7 is 215, or 0xD7, so the pair is 0x80 0xD7. The low three bits hold the
        // length less 3, which makes 10 the longest reference.
        twicePacked.push_back(0x80 | ((26 << 3 | 7) >> 8));
        twicePacked.push_back((26 << 3 | 7) & 0xFF);
    }
    // These six letters also repeat at distance 26 but are expected as literals, because the
    // compressor makes no references this close to the end.
    for (char c : alphabet.substr(20))
        twicePacked.push_back(static_cast<std::uint8_t>(c));

    // "abc" at 0 and at 32 with unrelated bytes between: distance 32, length 3 -> 0x81 0x00.
    Bytes zeroLow = FromText("abcDEFGHIJKLMNOPQRSTUVWXYZ012345abc6789ABCDEFGHIJKL");
    // The first 32 bytes have no earlier match. The closing DEFGHIJKL does occur before, at offset
    // 3, but with nine bytes left it stays literal.
    Bytes zeroLowPacked = FromText("abcDEFGHIJKLMNOPQRSTUVWXYZ012345");
    zeroLowPacked.push_back(0x81);
    zeroLowPacked.push_back(0x00);
    for (char c : std::string("6789ABCDEFGHIJKL"))
        zeroLowPacked.push_back(static_cast<std::uint8_t>(c));

    // A blank joins the next character by setting that character's high bit: 'a' is 0x61, giving
    // 0xE1. A digit cannot join, as '1' would give 0xB1, which reads as the start of a reference.
    // Bytes 0x01 to 0x08 and those from 0x80 need a count before them, at most 8, so the ninth
    // high byte opens a second run.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"one byte", {'x'}, {'x'}},
        {"zero byte", {0x00}, {0x00}},
        {"blank and letter", FromText(" a"), {0xE1}},
        {"blank and digit", FromText(" 1"), FromText(" 1")},
        {"blank at the end", FromText("a "), FromText("a ")},
        {"high byte", {0x85}, {0x01, 0x85}},
        {"control byte", {0x03}, {0x01, 0x03}},
        {"eight high bytes", Bytes(8, 0x85), [] { Bytes b{0x08}; b.insert(b.end(), 8, 0x85); return b; }()},
        {"nine high bytes", Bytes(9, 0x85),
         [] { Bytes b{0x08}; b.insert(b.end(), 8, 0x85); b.push_back(0x01); b.push_back(0x85); return b; }()},
        {"alphabet twice", twice, twicePacked},
        {"reference with a zero low byte", zeroLow, zeroLowPacked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compress(c.input), c.expected);
    }
}

TEST(PalmDocCompression, ShortRecordsHaveNoBackReference)
{
    // Such a run is full of repeats, so the missing reference comes from the length alone; one
    // byte more brings one.
    const Bytes repeated(21, 'a');
    EXPECT_FALSE(HasBackReference(Compress(repeated)));
    EXPECT_TRUE(HasBackReference(Compress(Bytes(22, 'a'))));
}

// Every case decompresses, by an independent reader, to its input.
TEST(PalmDocCompression, RoundTripsThroughAnIndependentDecompressor)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::pair<std::string, Bytes>> cases;
    cases.emplace_back("empty", Bytes{});
    cases.emplace_back("one", Bytes{'q'});
    cases.emplace_back("run", Bytes(palmdoc::kRecordSize, 'z'));
    // Runs through 0x80 to 0xFF more than four times, covering the values that cannot stand as
    // plain literals.
    Bytes high(600);
    for (std::size_t i = 0; i < high.size(); ++i)
        high[i] = static_cast<std::uint8_t>(0x80 + i % 128);
    cases.emplace_back("high", high);
    Bytes all(2048);
    for (auto& b : all)
        b = static_cast<std::uint8_t>(random() & 0xFF);
    cases.emplace_back("random", all);
    std::string prose;
    while (prose.size() < palmdoc::kRecordSize)
        prose += "<p>The quick brown Fox jumps over the lazy Dog &#233; again.</p> ";
    prose.resize(palmdoc::kRecordSize);
    cases.emplace_back("prose", FromText(prose));
    // Blanks before '@' and '~' try both ends of the joined range, 0xC0 and 0xFE; the double blank
    // and the tab must not join.
    cases.emplace_back("spaces", FromText(" A B C  D\t E ~ @ ` a b c d e f g h i j k l m n o p q r s t"));
    // A repeat at the edge of the window: 2047 bytes back is reachable, 2048 not.
    Bytes window(palmdoc::kRecordSize);
    for (std::size_t i = 0; i < window.size(); ++i)
        window[i] = static_cast<std::uint8_t>('!' + (i * 7919 % 90));
    cases.emplace_back("window", window);

    booktest::TempFolder folder;
    // The case names become file names, so they must be unique or one pair would overwrite
    // another.
    for (const auto& [name, input] : cases) {
        const Bytes packed = Compress(input);
        std::ofstream(folder.Path() / (name + ".in"), std::ios::binary)
            .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
        std::ofstream(folder.Path() / (name + ".out"), std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    }
    const std::string script = std::string(FOLVANE_SOURCE_DIR) + "/tests/writers/mobi/mobi_check.py";
    const std::string result =
        booktest::RunCommand("/usr/bin/python3 " + booktest::Quote(script) + " roundtrip " + booktest::Quote(folder.Path()));
    // The whole output is compared, so an extra message fails the test as surely as a wrong count.
    EXPECT_EQ(result, "ok=" + std::to_string(cases.size()) + "\n");
}

}  // namespace
