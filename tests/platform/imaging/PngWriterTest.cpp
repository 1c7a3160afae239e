#include "platform/imaging/internal/PngWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace imaging;

namespace {

// The filter choice and filtering of a PNG row a byte at a time, every neighbour tested
// where it is read: what the writer's split loops must agree with.
int ReferencePaeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

int ReferencePredicted(int filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t i, std::size_t step)
{
    const int a = i >= step ? row[i - step] : 0;
    const int b = above != nullptr ? above[i] : 0;
    const int c = above != nullptr && i >= step ? above[i - step] : 0;
    switch (filter) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) >> 1;
    case 4: return ReferencePaeth(a, b, c);
    default: return 0;
    }
}

int ReferenceChoice(const std::uint8_t* row, const std::uint8_t* above, std::size_t size, std::size_t step)
{
    unsigned long best = 0;
    int chosen = 0;
    for (int filter = 0; filter < 5; ++filter) {
        unsigned long cost = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const auto v = static_cast<std::uint8_t>(row[i] - ReferencePredicted(filter, row, above, i, step));
            cost += v < 128 ? v : 256u - v;
        }
        if (filter == 0 || cost < best) {
            best = cost;
            chosen = filter;
        }
    }
    return chosen;
}

}  // namespace

// Rows of every kind (noise, ramps, flat, a repeat of the row above, steps of one, three
// and four bytes, rows shorter than a step, with and without a row above) get the filter
// and the filtered bytes of the byte-at-a-time reference, for every filter type.
TEST(PngWriter, FilterChoiceAndFilteringMatchTheByteAtATimeReference)
{
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(seed >> 16);
    };
    int chosen[5] = {};
    for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{4}}) {
        for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{17},
                                       std::size_t{64}, std::size_t{301}}) {
            for (int kind = 0; kind < 6; ++kind) {
                std::vector<std::uint8_t> above(size);
                std::vector<std::uint8_t> row(size);
                for (std::size_t i = 0; i < size; ++i) {
                    above[i] = kind == 1 ? static_cast<std::uint8_t>(i * 3) : next();
                    switch (kind) {
                    case 0: row[i] = next(); break;                                        // noise
                    case 1: row[i] = static_cast<std::uint8_t>(i * 3 + 1); break;          // ramp
                    case 2: row[i] = 200; break;                                           // flat
                    case 3: row[i] = above[i]; break;                                      // as above
                    case 4: row[i] = static_cast<std::uint8_t>(above[i] / 2 + (i % 7) * 9); break;
                    default: row[i] = static_cast<std::uint8_t>(i >= step ? row[i - step] + 1 : 250); break;
                    }
                }
                for (const bool first : {false, true}) {
                    const std::uint8_t* up = first ? nullptr : above.data();
                    SCOPED_TRACE("step " + std::to_string(step) + " size " + std::to_string(size) + " kind " +
                                 std::to_string(kind) + (first ? " first row" : ""));
                    const int filter = codec::ChoosePngFilter(row.data(), up, size, step);
                    EXPECT_EQ(filter, ReferenceChoice(row.data(), up, size, step));
                    ++chosen[filter];
                    for (int type = 0; type < 5; ++type) {
                        std::vector<std::uint8_t> expected(size);
                        for (std::size_t i = 0; i < size; ++i)
                            expected[i] = static_cast<std::uint8_t>(row[i] - ReferencePredicted(type, row.data(), up, i, step));
                        std::vector<std::uint8_t> filtered = row;
                        codec::ApplyPngFilter(type, filtered.data(), up, size, step);
                        EXPECT_EQ(filtered, expected) << "type " << type;
                    }
                }
            }
        }
    }
    // Every filter type is chosen somewhere in the table.
    for (const int count : chosen)
        EXPECT_GT(count, 0);
}
