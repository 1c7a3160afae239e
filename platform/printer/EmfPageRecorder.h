#pragma once
// Records one printed page as an enhanced metafile (EMF): the header, the drawing records
// and the end record, in the byte layout of the EMF standard. The reference device is the
// virtual printer at 96 dots per inch; coordinates are device pixels (MM_TEXT).

#include <cstdint>
#include <span>
#include <vector>

namespace printer {

class EmfPageRecorder {
public:
    static constexpr int kDotsPerInch = 96;

    // A page of the given size in hundredths of a millimetre (at least 1 x 1).
    EmfPageRecorder(int32_t widthHundredthsMm, int32_t heightHundredthsMm);

    int32_t DeviceWidth() const { return m_deviceWidth; }
    int32_t DeviceHeight() const { return m_deviceHeight; }

    // Draws a 24-bit picture (rows from the top, 3 bytes B, G, R per pixel, no padding)
    // stretched into the device rectangle (x, y, cx, cy): one EMR_STRETCHDIBITS.
    void StretchDIBits(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t sourceWidth, int32_t sourceHeight,
                       std::span<const uint8_t> bgrRows);

    // The finished metafile.
    std::vector<uint8_t> Finish() const;

private:
    int32_t m_widthHundredthsMm;
    int32_t m_heightHundredthsMm;
    int32_t m_deviceWidth;
    int32_t m_deviceHeight;
    int32_t m_bounds[4] = {0, 0, -1, -1}; // inclusive device bounds of what was drawn
    uint32_t m_recordCount = 0;
    std::vector<uint8_t> m_records;
};

} // namespace printer
