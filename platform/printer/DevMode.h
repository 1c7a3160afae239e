#pragma once
// The printer's device mode: the fields of a DEVMODEW the virtual printer uses (paper size
// in tenths of a millimetre, print quality in dots per inch), written as the 220-byte
// DEVMODEW record of a spool file.

#include <array>
#include <cstddef>
#include <cstdint>

namespace printer {

constexpr uint32_t DM_PAPERSIZE = 0x0002;
constexpr uint32_t DM_PAPERLENGTH = 0x0004;
constexpr uint32_t DM_PAPERWIDTH = 0x0008;
constexpr uint32_t DM_PRINTQUALITY = 0x0400;
constexpr uint32_t DM_YRESOLUTION = 0x2000;
constexpr int16_t DMPAPER_USER = 256;

struct DevMode {
    static constexpr size_t kSize = 220;

    uint32_t dmFields = DM_PAPERSIZE | DM_PRINTQUALITY | DM_YRESOLUTION;
    int16_t dmPaperSize = 9; // A4
    int16_t dmPaperLength = 2970;
    int16_t dmPaperWidth = 2100;
    int16_t dmPrintQuality = 96;
    int16_t dmYResolution = 96;

    // Sets a paper size of its own (tenths of a millimetre); values beyond what the 16-bit
    // fields hold are clamped to 32767 (the page's exact size travels in each page's EMF
    // frame).
    void SetPaperSize(double width, double length);

    // The page size in hundredths of a millimetre: the exact size set by SetPaperSize,
    // else the paper fields.
    int32_t PageWidthHundredthsMm() const { return m_exactWidth > 0 ? m_exactWidth : dmPaperWidth * 10; }
    int32_t PageLengthHundredthsMm() const { return m_exactLength > 0 ? m_exactLength : dmPaperLength * 10; }

    std::array<uint8_t, kSize> ToBytes() const;

private:
    int32_t m_exactWidth = 0;
    int32_t m_exactLength = 0;
};

} // namespace printer
