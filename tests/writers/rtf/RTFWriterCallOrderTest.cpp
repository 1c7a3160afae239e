/*
 * Sends RTFWriter random calls, one sequence for each seed from 1 to 20, and counts the braces in
 * the closed file. The trace names the seed, which is enough to run a failing sequence again.
 */
#include "writers/rtf/RTFWriter.h"

#include "tests/writers/epub/BookTestSupport.h"
#include "tests/writers/rtf/RandomWriterCalls.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// Whatever the order of calls, the groups balance.
TEST(RTFWriterCallOrder, AnyCallOrderGivesBalancedGroups)
{
    booktest::TempFolder folder;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        const fs::path file = folder.Path() / "random.rtf";
        RTFWriter writer;
        ASSERT_TRUE(writer.Open(file.u16string(), 0));
        writertest::RandomCalls(writer, seed);
        ASSERT_TRUE(writer.Close());
        std::ifstream in(file, std::ios::binary);
        const std::string rtf{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        int depth = 0;
        int minimum = 1;
        for (std::size_t i = 0; i < rtf.size(); ++i) {
            // Skips the escaped character, so a brace written as text does not count.
            if (rtf[i] == '\\') {
                ++i;
                continue;
            }
            depth += rtf[i] == '{' ? 1 : rtf[i] == '}' ? -1 : 0;
            // The last character is left out, since the final brace rightly brings the depth down
            // to 0.
            if (i + 1 < rtf.size())
                minimum = std::min(minimum, depth);
        }
        EXPECT_EQ(depth, 0);
        EXPECT_GE(minimum, 1) << "the document group closed before the end";
    }
}

}  // namespace
