/*
 * Maps an RGB colour to a fixed palette in two passes over one table: equality first, then a
 * per-channel tolerance. Table order decides between several near entries.
 */
#include "writers/word/WordColors.h"

#include <cstdlib>

namespace {

struct Ico {
    int index;
    int red, green, blue;
};

constexpr Ico kWordColors[] = {
    {1, 0x00, 0x00, 0x00}, {2, 0x00, 0x00, 0xFF}, {3, 0x00, 0xFF, 0xFF}, {4, 0x00, 0xFF, 0x00},
    {5, 0xFF, 0x00, 0xFF}, {6, 0xFF, 0x00, 0x00}, {7, 0xFF, 0xFF, 0x00}, {8, 0xFF, 0xFF, 0xFF},
    {9, 0x00, 0x00, 0x80}, {10, 0x00, 0x80, 0x80}, {11, 0x00, 0x80, 0x00}, {12, 0x80, 0x00, 0x80},
    {13, 0x80, 0x00, 0x00}, {14, 0x80, 0x80, 0x00}, {15, 0x80, 0x80, 0x80}, {16, 0xC0, 0xC0, 0xC0},
};

// A grey of 0x40 is 64 from both 0x00 and 0x80, so it matches nothing.
constexpr int kNearDistance = 64;  // per channel, exclusive

}  // namespace

int GetWordColorIndex(std::int32_t color, bool* exact) noexcept
{
    if (exact != nullptr)
        *exact = false;
    // Must precede the channel split, which would read -1 as white and return 8.
    if (color == -1)
        return 0;
    const int red = color & 0xFF;
    const int green = (color >> 8) & 0xFF;
    const int blue = (color >> 16) & 0xFF;
    for (const Ico& ico : kWordColors) {
        if (ico.red == red && ico.green == green && ico.blue == blue) {
            if (exact != nullptr)
                *exact = true;
            return ico.index;
        }
    }
    // The first entry in range wins, not the closest: 0x00B0B0B0 gives 15, though 16 is nearer.
    for (const Ico& ico : kWordColors) {
        if (std::abs(ico.red - red) < kNearDistance && std::abs(ico.green - green) < kNearDistance &&
            std::abs(ico.blue - blue) < kNearDistance)
            return ico.index;
    }
    return 0;
}
