#pragma once

// Class and format identifiers as the 16 bytes a compound file stores: the first three
// groups little-endian, the last eight bytes in order.

#include <array>
#include <cstdint>

namespace olestorage {

using OleGuid = std::array<std::uint8_t, 16>;

// {d1-d2-d3-tail[0]tail[1]-tail[2..7]} as stored on disk.
constexpr OleGuid MakeOleGuid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3,
                              std::array<std::uint8_t, 8> tail) noexcept
{
    OleGuid g{};
    for (int i = 0; i < 4; ++i)
        g[i] = static_cast<std::uint8_t>(d1 >> (8 * i));
    g[4] = static_cast<std::uint8_t>(d2);
    g[5] = static_cast<std::uint8_t>(d2 >> 8);
    g[6] = static_cast<std::uint8_t>(d3);
    g[7] = static_cast<std::uint8_t>(d3 >> 8);
    for (int i = 0; i < 8; ++i)
        g[8 + i] = tail[i];
    return g;
}

// {F29F85E0-4FF9-1068-AB91-08002B27B3D9}: the summary information property set.
inline constexpr OleGuid kFmtidSummaryInformation =
    MakeOleGuid(0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9});
// {D5CDD502-2E9C-101B-9397-08002B2CF9AE}: the document summary information property set.
inline constexpr OleGuid kFmtidDocSummaryInformation =
    MakeOleGuid(0xD5CDD502, 0x2E9C, 0x101B, {0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE});

// Stream names under which the two property sets live.
inline constexpr const char* kSummaryInformationStream = "\x05SummaryInformation";
inline constexpr const char* kDocSummaryInformationStream = "\x05" "DocumentSummaryInformation";

}  // namespace olestorage
