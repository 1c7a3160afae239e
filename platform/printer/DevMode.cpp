/*
 * Fills in the printer's paper fields and writes them as a fixed-size little-endian record.
 * SetPaperSize keeps a clamped 16-bit size for the record and a finer one for the page size
 * getters; ToBytes writes only the former.
 */
#include "platform/printer/DevMode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace printer {

namespace {

// At most 31 characters fit, since the name must end with a zero before offset 64.
constexpr char16_t kDeviceName[] = u"Brenvik PDF Printer";

void Put16(uint8_t* out, int32_t value)
{
    out[0] = static_cast<uint8_t>(value & 0xFF);
    out[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void Put32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

int16_t ClampTenths(double value)
{
    // Clamped before the cast: 0.4 gives 1 and 40000 gives 32767.
    return static_cast<int16_t>(std::clamp(std::floor(value), 1.0, 32767.0));
}

} // namespace

void DevMode::SetPaperSize(double width, double length)
{
    dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_PRINTQUALITY;
    dmPaperWidth = ClampTenths(width);
    dmPaperLength = ClampTenths(length);
    dmPaperSize = DMPAPER_USER;
    dmPrintQuality = 96;
    // Keeps one more digit: a width of 2159.4 is stored as 21594 here but 2159 in the paper field.
    m_exactWidth = static_cast<int32_t>(std::clamp(std::floor(width * 10), 1.0, 2.0e9));
    m_exactLength = static_cast<int32_t>(std::clamp(std::floor(length * 10), 1.0, 2.0e9));
}

std::array<uint8_t, DevMode::kSize> DevMode::ToBytes() const
{
    // Starts zeroed, which ends the name and fills every offset not written below.
    std::array<uint8_t, kSize> bytes{};
    for (size_t i = 0; kDeviceName[i] != 0; ++i)
        Put16(&bytes[2 * i], kDeviceName[i]);
    Put16(&bytes[64], 0x0401);               // dmSpecVersion
    Put16(&bytes[68], static_cast<int32_t>(kSize)); // dmSize
    Put32(&bytes[72], dmFields);
    Put16(&bytes[76], 1);                    // dmOrientation: portrait
    Put16(&bytes[78], dmPaperSize);
    Put16(&bytes[80], dmPaperLength);
    Put16(&bytes[82], dmPaperWidth);
    Put16(&bytes[84], 100);                  // dmScale
    Put16(&bytes[86], 1);                    // dmCopies
    Put16(&bytes[90], dmPrintQuality);
    Put16(&bytes[92], 2);                    // dmColor: colour
    Put16(&bytes[96], dmYResolution);
    return bytes;
}

} // namespace printer
