#include "platform/imaging/internal/PngWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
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

namespace {

// The rows of a PNG file as its IDAT chunks hold them, each with its filter byte.
std::vector<std::uint8_t> StoredRows(const std::vector<std::uint8_t>& file)
{
    std::vector<std::uint8_t> compressed;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
                                   std::size_t{file[at + 2]} << 8 | file[at + 3];
        if (std::equal(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8), "IDAT"))
            compressed.insert(compressed.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                              file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 12 + length;
    }
    std::vector<std::uint8_t> rows(1 << 22);
    uLongf size = rows.size();
    if (uncompress(rows.data(), &size, compressed.data(), compressed.size()) != Z_OK)
        return {};
    rows.resize(size);
    return rows;
}

}  // namespace

// A picture many times the trial band's height is stored, every row, as the byte-at-a-time
// reference filters it (the band's rows, filtered once for the trial, among them) or, when
// the trial finds filtering no gain, unfiltered: a photograph-like picture (filtered) and a
// drawing.
TEST(PngWriter, EveryRowOfAWholePictureIsStoredAsTheReferenceFiltersIt)
{
    constexpr int kWidth = 97, kHeight = 181;
    constexpr std::size_t kRowBytes = 3 * kWidth;
    for (const bool photograph : {true, false}) {
        std::vector<std::vector<std::uint8_t>> rows(kHeight, std::vector<std::uint8_t>(kRowBytes));
        std::uint32_t seed = 777;
        for (int y = 0; y < kHeight; ++y)
            for (std::size_t i = 0; i < kRowBytes; ++i) {
                seed = seed * 1103515245u + 12345u;
                rows[y][i] = photograph ? static_cast<std::uint8_t>(i / 3 * 2 + y * 3 + (i % 3) * 40 + (seed >> 29))
                                        : static_cast<std::uint8_t>((i / 3) % 9 < 2 && y % 12 < 9 ? 0 : 255);
            }
        codec::PngWriter writer(kWidth, kHeight, 8, 2);
        for (int y = 0; y < kHeight; ++y)
            std::copy(rows[y].begin(), rows[y].end(), writer.Row(y));
        std::vector<std::uint8_t> file;
        std::string error;
        ASSERT_TRUE(writer.Finish(file, error)) << error;
        const std::vector<std::uint8_t> stored = StoredRows(file);
        ASSERT_EQ(stored.size(), (kRowBytes + 1) * kHeight);
        bool filtered = false;
        for (int y = 0; y < kHeight; ++y)
            filtered |= stored[(kRowBytes + 1) * static_cast<std::size_t>(y)] != 0;
        EXPECT_TRUE(filtered || !photograph);
        for (int y = 0; y < kHeight; ++y) {
            SCOPED_TRACE((photograph ? "photograph row " : "drawing row ") + std::to_string(y));
            const std::uint8_t* above = y > 0 ? rows[y - 1].data() : nullptr;
            const int filter = filtered ? ReferenceChoice(rows[y].data(), above, kRowBytes, 3) : 0;
            const std::uint8_t* row = stored.data() + (kRowBytes + 1) * static_cast<std::size_t>(y);
            ASSERT_EQ(row[0], filter);
            for (std::size_t i = 0; i < kRowBytes; ++i) {
                ASSERT_EQ(row[1 + i], static_cast<std::uint8_t>(rows[y][i] - ReferencePredicted(filter, rows[y].data(), above, i, 3)))
                    << "byte " << i;
            }
        }
    }
}
