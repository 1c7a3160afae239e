#pragma once

// A PNG made whole in memory: the caller fills the rows, then Finish filters them and
// compresses them in one piece with libdeflate (much less work than zlib's streaming
// deflate for the same or a smaller size). The whole picture is held while it is made,
// so it is meant for pictures of a few megabytes at most.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct libdeflate_compressor;

namespace imaging::codec {

// The PNG filter type (0 none, 1 sub, 2 up, 3 average, 4 Paeth) whose filtered bytes
// have the smallest summed distance from zero as signed bytes (ties to the lower type),
// for a row of `size` bytes whose pixels are `step` bytes apart; `above` is the row
// above, unfiltered (null for the first row).
int ChoosePngFilter(const std::uint8_t* row, const std::uint8_t* above, std::size_t size, std::size_t step);
// Filters the row in place with that type.
void ApplyPngFilter(int filter, std::uint8_t* row, const std::uint8_t* above, std::size_t size, std::size_t step);

class PngWriter {
public:
    // colourType as in the PNG header: 0 gray, 2 RGB, 3 palette, 6 RGBA. bitDepth 8,
    // or 1, 2, 4 or 8 for a palette.
    PngWriter(int width, int height, int bitDepth, int colourType);

    // Palette entries as red, green, blue triples; `alpha` one byte an entry (empty when
    // every entry is opaque; trailing opaque entries may be left out).
    void SetPalette(std::span<const std::uint8_t> rgb, std::span<const std::uint8_t> alpha);
    void SetResolution(int xdpi, int ydpi);

    std::size_t RowBytes() const { return m_rowBytes; }
    // Row `top` (counted from the top), RowBytes() bytes to fill: samples packed as the
    // header says (palette indexes of less than 8 bits from the high bits of each byte).
    std::uint8_t* Row(int top) { return m_data.data() + static_cast<std::size_t>(top) * (m_rowBytes + 1) + 1; }

    // The file into `out` (replaced). False (and `out` empty) when it cannot be made.
    [[nodiscard]] bool Finish(std::vector<std::uint8_t>& out, std::string& error);

private:
    void FilterRows(libdeflate_compressor* compressor);

    int m_width;
    int m_height;
    int m_bitDepth;
    int m_colourType;
    int m_xdpi = 0;
    int m_ydpi = 0;
    std::size_t m_rowBytes;
    std::vector<std::uint8_t> m_palette;
    std::vector<std::uint8_t> m_paletteAlpha;
    // Each row with its filter byte in front, as the compressed stream holds them.
    std::vector<std::uint8_t> m_data;
};

}  // namespace imaging::codec
