#include "pdfmodel/fonts/UnicodeCodeTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

void ExpectSame(const UnicodeCodeTable& table, const std::vector<int>& plain) {
    ASSERT_EQ(table.Size(), plain.size());
    for (std::size_t code = 0; code < plain.size(); ++code)
        if (table[code] != plain[code]) FAIL() << "code " << code << ": " << table[code] << " != " << plain[code];
}

}  // namespace

// The paged table answers as a plain vector given the same writes would: sizes that end
// inside a page, values equal to the unset value, fills of the whole table and of ranges,
// and whole-table changes.
TEST(UnicodeCodeTable, AnswersAsAPlainTable) {
    std::mt19937 random(7);
    for (const std::size_t size : {std::size_t(256), std::size_t(65536), std::size_t(300), std::size_t(1)}) {
        SCOPED_TRACE(size);
        UnicodeCodeTable table;
        table.Assign(size, -2);
        std::vector<int> plain(size, -2);
        ExpectSame(table, plain);
        for (int step = 0; step < 2000; ++step) {
            const std::size_t code = random() % size;
            const int value = static_cast<int>(random() % 5) - 3;  // -3 .. 1, the unset value included
            table.Set(code, value);
            plain[code] = value;
            if (step == 500) {
                table.Fill(-1);
                std::fill(plain.begin(), plain.end(), -1);
            }
            if (step % 300 == 299) {  // a range across pages, ends inside pages and past the end
                const std::size_t first = random() % size;
                const std::size_t end = first + random() % 700;
                const int fill = static_cast<int>(random() % 3) - 2;  // -2 .. 0, the unset value included
                table.Fill(first, end, fill);
                std::fill(plain.begin() + static_cast<std::ptrdiff_t>(first),
                          plain.begin() + static_cast<std::ptrdiff_t>(std::min(end, size)), fill);
            }
            if (step == 1000 || step == 1500) {
                auto change = [](int v) { return v == -1 ? 7 : v == 1 ? -2 : v; };
                table.Transform(change);
                for (int& v : plain) v = change(v);
            }
        }
        ExpectSame(table, plain);
        for (const int probe : {-3, -2, -1, 0, 1, 7}) {
            EXPECT_EQ(table.AllOf([&](int v) { return v != probe; }),
                      std::all_of(plain.begin(), plain.end(), [&](int v) { return v != probe; }));
        }
    }
    UnicodeCodeTable empty;
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_TRUE(empty.AllOf([](int) { return false; }));
}
