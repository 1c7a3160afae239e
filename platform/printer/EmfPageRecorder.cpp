/*
 * Builds a metafile in memory for one page. Each picture drawn is appended to a record buffer at
 * once, while the bounds and record count are kept alongside. Finish puts the header in front,
 * since its sizes, bounds and count are known only after the last picture, and closes with the end
 * record. Values are written byte by byte in little-endian order, whatever the machine's own
 * order.
 */
#include "platform/printer/EmfPageRecorder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace printer {

namespace {

constexpr uint32_t EMR_HEADER = 1;
constexpr uint32_t EMR_EOF = 14;
constexpr uint32_t EMR_STRETCHDIBITS = 81;
constexpr uint32_t kEmfSignature = 0x464D4520; // " EMF"
constexpr uint32_t kHeaderSize = 108;          // with both header extensions
constexpr uint32_t kEofSize = 20;
constexpr uint32_t kStretchFixedSize = 80;
constexpr uint32_t kBitmapInfoSize = 40;
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t DIB_RGB_COLORS = 0;
// A picture record must stay far below the spool reader's limits.
constexpr uint64_t kMaxBitmapBytes = 512ull << 20;

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutI32(std::vector<uint8_t>& out, int32_t value)
{
    Put32(out, static_cast<uint32_t>(value));
}

void Put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

int32_t ToDevice(int32_t hundredthsMm)
{
    // 21000 hundredths of a millimetre give 793.7 and so 794 pixels; tiny sizes still give 1.
    return std::max<int32_t>(1, static_cast<int32_t>(std::lround(hundredthsMm / 2540.0 * EmfPageRecorder::kDotsPerInch)));
}

} // namespace

// The device sizes are computed from the clamped members, so those must stay declared before them
// in the class.
EmfPageRecorder::EmfPageRecorder(int32_t widthHundredthsMm, int32_t heightHundredthsMm)
    : m_widthHundredthsMm(std::max<int32_t>(1, widthHundredthsMm))
    , m_heightHundredthsMm(std::max<int32_t>(1, heightHundredthsMm))
    , m_deviceWidth(ToDevice(m_widthHundredthsMm))
    , m_deviceHeight(ToDevice(m_heightHundredthsMm))
{
}

void EmfPageRecorder::StretchDIBits(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t sourceWidth,
                                    int32_t sourceHeight, std::span<const uint8_t> bgrRows)
{
    // An empty source or target leaves no record and does not touch the bounds.
    if (sourceWidth <= 0 || sourceHeight <= 0 || cx <= 0 || cy <= 0)
        return;
    // Bitmap rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and are stored in
    // 16. This also keeps the record length a multiple of four, as EMF requires.
    const uint64_t stride = (static_cast<uint64_t>(sourceWidth) * 3 + 3) & ~3ull;
    const uint64_t bitsSize = stride * static_cast<uint64_t>(sourceHeight);
    // The limit also guarantees that the sizes below fit in 32 bits. The input is measured without
    // padding, because its rows come packed.
    if (bitsSize > kMaxBitmapBytes || bgrRows.size() < static_cast<uint64_t>(sourceWidth) * 3 * sourceHeight)
        throw std::runtime_error("invalid image");
    const uint32_t size = kStretchFixedSize + kBitmapInfoSize + static_cast<uint32_t>(bitsSize);

    std::vector<uint8_t>& out = m_records;
    out.reserve(out.size() + size);
    Put32(out, EMR_STRETCHDIBITS);
    Put32(out, size);
    PutI32(out, x); // rclBounds
    PutI32(out, y);
    // Bounds include their last pixel: x 10 with cx 5 ends at 14.
    PutI32(out, x + cx - 1);
    PutI32(out, y + cy - 1);
    PutI32(out, x); // xDest, yDest
    PutI32(out, y);
    PutI32(out, 0); // xSrc, ySrc
    PutI32(out, 0);
    PutI32(out, sourceWidth); // cxSrc, cySrc
    PutI32(out, sourceHeight);
    Put32(out, kStretchFixedSize);                  // offBmiSrc
    Put32(out, kBitmapInfoSize);                    // cbBmiSrc
    Put32(out, kStretchFixedSize + kBitmapInfoSize); // offBitsSrc
    Put32(out, static_cast<uint32_t>(bitsSize));    // cbBitsSrc
    Put32(out, DIB_RGB_COLORS);
    Put32(out, SRCCOPY);
    PutI32(out, cx);
    PutI32(out, cy);
    // BITMAPINFOHEADER: bottom-up rows, 24 bits, no compression.
    Put32(out, kBitmapInfoSize);
    PutI32(out, sourceWidth);
    PutI32(out, sourceHeight);
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(bitsSize));
    PutI32(out, 3780); // 96 dots per inch in pixels per metre
    PutI32(out, 3780);
    Put32(out, 0);
    Put32(out, 0);
    const size_t rowBytes = static_cast<size_t>(sourceWidth) * 3;
    // A positive height in the bitmap header means the bottom row comes first, so the input's rows
    // are written in reverse.
    for (int32_t row = sourceHeight - 1; row >= 0; --row) {
        auto begin = bgrRows.begin() + static_cast<std::ptrdiff_t>(row * rowBytes);
        out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(rowBytes));
        out.insert(out.end(), stride - rowBytes, 0);
    }
    ++m_recordCount;
    // Right below left marks bounds that are still empty. Merging with them would pull the point
    // 0, 0 into every page's bounds.
    if (m_bounds[2] < m_bounds[0]) {
        m_bounds[0] = x;
        m_bounds[1] = y;
        m_bounds[2] = x + cx - 1;
        m_bounds[3] = y + cy - 1;
    } else {
        m_bounds[0] = std::min(m_bounds[0], x);
        m_bounds[1] = std::min(m_bounds[1], y);
        m_bounds[2] = std::max(m_bounds[2], x + cx - 1);
        m_bounds[3] = std::max(m_bounds[3], y + cy - 1);
    }
}

// Leaves the recorder unchanged, so it can be called again, also after further pictures.
std::vector<uint8_t> EmfPageRecorder::Finish() const
{
    // The header holds the file size in 32 bits, so the sum is made in 64 and tested before it is
    // narrowed.
    const uint64_t total = kHeaderSize + m_records.size() + kEofSize;
    if (total > 0xFFFFFFFFull)
        throw std::runtime_error("the page is too large to print");
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(total));
    Put32(out, EMR_HEADER);
    Put32(out, kHeaderSize);
    for (int32_t bound : m_bounds)
        PutI32(out, bound);
    PutI32(out, 0); // rclFrame in hundredths of a millimetre
    PutI32(out, 0);
    PutI32(out, m_widthHundredthsMm);
    PutI32(out, m_heightHundredthsMm);
    Put32(out, kEmfSignature);
    Put32(out, 0x00010000); // nVersion
    Put32(out, static_cast<uint32_t>(total));
    // The two extra records are the header and the end record.
    Put32(out, m_recordCount + 2);
    Put16(out, 1); // nHandles
    Put16(out, 0); // sReserved
    Put32(out, 0); // nDescription, offDescription
    Put32(out, 0);
    Put32(out, 0); // nPalEntries
    PutI32(out, m_deviceWidth); // szlDevice
    PutI32(out, m_deviceHeight);
    // Derived from the rounded pixel size, not the requested one, so that pixels and lengths agree
    // at 96 dots per inch: 794 pixels give 210 mm here and 210079 micrometres below.
    PutI32(out, static_cast<int32_t>(std::lround(m_deviceWidth * 25.4 / kDotsPerInch))); // szlMillimeters
    PutI32(out, static_cast<int32_t>(std::lround(m_deviceHeight * 25.4 / kDotsPerInch)));
    Put32(out, 0); // cbPixelFormat, offPixelFormat, bOpenGL
    Put32(out, 0);
    Put32(out, 0);
    PutI32(out, static_cast<int32_t>(std::lround(m_deviceWidth * 25400.0 / kDotsPerInch))); // szlMicrometers
    PutI32(out, static_cast<int32_t>(std::lround(m_deviceHeight * 25400.0 / kDotsPerInch)));
    out.insert(out.end(), m_records.begin(), m_records.end());
    Put32(out, EMR_EOF);
    Put32(out, kEofSize);
    Put32(out, 0); // nPalEntries
    Put32(out, 16); // offPalEntries
    // The end record repeats its own length last, which lets a reader find its start from the end
    // of the file.
    Put32(out, kEofSize); // nSizeLast
    return out;
}

} // namespace printer
