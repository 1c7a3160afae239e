#include "writers/word/SprmList.h"

#include <gtest/gtest.h>

#include <vector>

// Each operand size the opcode can name: the opcode's two bytes, then the value's low
// bytes, little-endian, as many as the size (none for a variable operand, whose bytes
// come through AddBytes); appended after what the list holds.
TEST(SprmList, AddWritesTheOpcodeThenTheOperandItsSizeGives)
{
    struct Case {
        std::uint16_t sprm;
        std::uint32_t value;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {0x0835, 0x81, {0x35, 0x08, 0x81}},                          // toggle, 1 byte
        {0x2A3E, 0x1234, {0x3E, 0x2A, 0x34}},                        // 1 byte, value cut
        {0x4A43, 0xABCD, {0x43, 0x4A, 0xCD, 0xAB}},                  // 2 bytes
        {0x6870, 0xFF000000, {0x70, 0x68, 0x00, 0x00, 0x00, 0xFF}},  // 4 bytes
        {0x8840, static_cast<std::uint32_t>(-12), {0x40, 0x88, 0xF4, 0xFF}},  // 2 bytes, negative
        {0xA413, 0x0102, {0x13, 0xA4, 0x02, 0x01}},                  // 2 bytes
        {0xC60D, 0x55, {0x0D, 0xC6}},                                // variable: the opcode alone
        {0xE634, 0x332211, {0x34, 0xE6, 0x11, 0x22, 0x33}},          // 3 bytes
    };
    SprmList all;
    std::vector<std::uint8_t> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sprm);
        SprmList one;
        one.Add(c.sprm, c.value);
        EXPECT_EQ(std::vector<std::uint8_t>(one.Bytes().begin(), one.Bytes().end()), c.bytes);
        all.Add(c.sprm, c.value);
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    }
    EXPECT_EQ(std::vector<std::uint8_t>(all.Bytes().begin(), all.Bytes().end()), expected);
}
