#include "pdfmodel/fonts/CodeFlags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

// The packed flags read, and compare, as a vector of bools given the same writes would:
// sizes that end inside a word, flags set and cleared, and sets shrunk and grown again,
// whose dropped flags must not come back nor make equal sets compare unequal.
TEST(CodeFlags, AnswersAndComparesAsAVectorOfBools) {
    std::mt19937 random(11);
    for (const std::size_t size : {std::size_t(1), std::size_t(64), std::size_t(300), std::size_t(65536)}) {
        SCOPED_TRACE(size);
        CodeFlags flags(size);
        std::vector<bool> plain(size, false);
        EXPECT_FALSE(flags.Any());
        for (int step = 0; step < 3000; ++step) {
            const std::size_t code = random() % plain.size();
            const bool value = random() % 3 != 0;
            flags.Set(code, value);
            plain[code] = value;
            if (step % 1000 == 999) {
                // Shrunk and grown back: the flags past the smaller size come back clear.
                const std::size_t smaller = random() % plain.size() + 1;
                flags.Resize(smaller);
                plain.resize(smaller);
                flags.Resize(size);
                plain.resize(size, false);
            }
        }
        ASSERT_EQ(flags.Size(), plain.size());
        for (std::size_t code = 0; code < plain.size(); ++code)
            ASSERT_EQ(flags[code], plain[code]) << "code " << code;
        EXPECT_EQ(flags.Any(), std::find(plain.begin(), plain.end(), true) != plain.end());

        // A set written afresh with the same flags is equal; one flag apart, or one size
        // apart, it is not.
        CodeFlags same(size);
        for (std::size_t code = 0; code < plain.size(); ++code)
            same.Set(code, plain[code]);
        EXPECT_EQ(flags, same);
        const std::size_t last = plain.size() - 1;
        same.Set(last, !plain[last]);
        EXPECT_NE(flags, same);
        same.Set(last, plain[last]);
        same.Resize(size + 1);
        EXPECT_NE(flags, same);
    }
}

TEST(CodeFlags, ClearedSetIsEmpty) {
    CodeFlags flags(70);
    flags.Set(69, true);
    EXPECT_TRUE(flags.Any());
    flags.Clear();
    EXPECT_TRUE(flags.Empty());
    EXPECT_FALSE(flags.Any());
    EXPECT_EQ(flags, CodeFlags());
}
