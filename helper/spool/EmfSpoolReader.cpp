#include "helper/spool/EmfSpoolReader.h"

#include "helper/HelperDebugLog.h"
#include "helper/spool/EmfRecordNames.h"
#include "helper/spool/LittleEndian.h"
#include "helper/spool/SpoolFileStream.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace helper {
namespace {

// A header record bigger than this is not a spool header (it holds two offsets and a name).
constexpr uint32_t kMaxHeaderSize = 1u << 20;
// The part of a DEVMODEW the helper reads, and where its fields are.
constexpr uint32_t kDevModeReadSize = 212;
constexpr std::size_t kDmSizeOffset = 68;
constexpr std::size_t kDmPrintQualityOffset = 90;
constexpr std::size_t kDmYResolutionOffset = 96;
// The part of EMR_HEADER the helper reads, and where its fields are.
constexpr std::size_t kEmfHeaderReadSize = 100;
constexpr std::size_t kFrameRightOffset = 32;
constexpr std::size_t kFrameBottomOffset = 36;
constexpr std::size_t kDeviceCxOffset = 72;
constexpr std::size_t kDeviceCyOffset = 76;
constexpr std::size_t kMillimetresCxOffset = 80;
constexpr std::size_t kMillimetresCyOffset = 84;
// 72 points an inch in 16.16 fixed point.
constexpr int32_t kInchInFixedPoints = 72 * 65536;
// Frame and reference device agree when they differ by less than 1 mm (in 0.01 mm).
constexpr int64_t kFrameTolerance = 100;

void WriteU32(std::span<uint8_t> bytes, std::size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Reads an 8-byte (type, size) header at the stream position; false on a short read.
bool ReadRecordHeader(SpoolFileStream& file, uint32_t& type, uint32_t& size)
{
    uint8_t header[8];
    if (!file.ReadExactly(header)) {
        return false;
    }
    type = ReadU32(header, 0);
    size = ReadU32(header, 4);
    return true;
}

// The document name of the header record, without its folder; empty when the header gives
// no usable offset.
std::u16string DocumentName(std::span<const uint8_t> header)
{
    const uint32_t offset = ReadU32(header, 8);
    if (offset < 16 || offset >= header.size()) {
        return {};
    }
    std::u16string name;
    for (std::size_t i = offset; i + 1 < header.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(ReadU16(header, i));
        if (c == 0) {
            break;
        }
        name += c;
    }
    const auto slash = name.find_last_of(u"\\/");
    if (slash != std::u16string::npos) {
        name.erase(0, slash + 1);
    }
    return name;
}

// The resolution of a device-mode record, or 0/0 when it gives none.
void ReadDevMode(SpoolFileStream& file, uint32_t dataSize, int& horizontal, int& vertical)
{
    horizontal = 0;
    vertical = 0;
    if (dataSize < kDevModeReadSize) {
        return;  // the fields would lie in the next record
    }
    uint8_t devMode[kDevModeReadSize];
    if (!file.ReadExactly(devMode)) {
        return;
    }
    const auto dmSize = ReadU16(devMode, kDmSizeOffset);
    const auto printQuality = static_cast<int16_t>(ReadU16(devMode, kDmPrintQualityOffset));
    const auto yResolution = static_cast<int16_t>(ReadU16(devMode, kDmYResolutionOffset));
    if (dmSize >= kDevModeReadSize && yResolution > 0) {
        horizontal = printQuality;
        vertical = yResolution;
    }
}

int32_t FrameToFixedPoints(int32_t hundredthsOfMillimetre)
{
    const double points = hundredthsOfMillimetre * 0.01 * (1.0 / 25.4) * static_cast<double>(kInchInFixedPoints);
    const double limited = std::clamp(points, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                      static_cast<double>(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(limited);  // truncates toward zero
}

} // namespace

int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0) {
        return -1;
    }
    const int64_t product = static_cast<int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const uint64_t magnitude = static_cast<uint64_t>(product < 0 ? -product : product);
    const uint64_t divisor = static_cast<uint64_t>(c < 0 ? -static_cast<int64_t>(c) : c);
    const uint64_t quotient = (magnitude + divisor / 2) / divisor;
    if (quotient > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return -1;
    }
    const auto result = static_cast<int32_t>(quotient);
    return negative ? -result : result;
}

bool ReadEmfPageHeader(SpoolFileStream& file, int32_t& width, int32_t& height, int horizontalResolution,
                       int verticalResolution)
{
    uint8_t header[kEmfHeaderReadSize];
    if (!file.ReadExactly(header) || ReadU32(header, 0) != EMR_HEADER) {
        return false;
    }
    int32_t right = ReadI32(header, kFrameRightOffset);
    int32_t bottom = ReadI32(header, kFrameBottomOffset);
    if (right <= 0 || bottom <= 0) {
        // A frame that does not reach into the page (a picture of a lone line, or of
        // nothing): the reference device's own size makes the page.
        const int64_t deviceRight = int64_t {ReadI32(header, kMillimetresCxOffset)} * 100;
        const int64_t deviceBottom = int64_t {ReadI32(header, kMillimetresCyOffset)} * 100;
        if (deviceRight > 0 && deviceBottom > 0 && deviceRight <= INT32_MAX && deviceBottom <= INT32_MAX) {
            HelperDebugLog("EMF frame ends at %d,%d: the page takes the device's size\n", right, bottom);
            right = static_cast<int32_t>(deviceRight);
            bottom = static_cast<int32_t>(deviceBottom);
        }
    }
    width = FrameToFixedPoints(right);
    height = FrameToFixedPoints(bottom);
    if (horizontalResolution == 0) {
        return true;
    }
    const int32_t cx = ReadI32(header, kDeviceCxOffset);
    const int32_t cy = ReadI32(header, kDeviceCyOffset);
    const int64_t deviceWidth = MulDiv(cx, 2540, horizontalResolution);
    const int64_t deviceHeight = MulDiv(cy, 2540, verticalResolution);
    if (std::llabs(deviceWidth - right) < kFrameTolerance && std::llabs(deviceHeight - bottom) < kFrameTolerance) {
        width = MulDiv(cx, kInchInFixedPoints, horizontalResolution);
        height = MulDiv(cy, kInchInFixedPoints, verticalResolution);
    }
    return true;
}

void PlayEmfRecords(SpoolFileStream& file, uint64_t endOffset, EmfPageSink& sink)
{
    endOffset = std::min(endOffset, file.Size());
    std::vector<uint8_t> record;
    for (int index = 0;; ++index) {
        const uint64_t start = file.Position();
        if (start >= endOffset || endOffset - start < 8) {
            break;
        }
        uint32_t type = 0;
        uint32_t size = 0;
        if (!ReadRecordHeader(file, type, size)) {
            break;
        }
        uint64_t length = size;
        if (type == 0) {
            length = 4;
        } else if (size < 8) {
            // A record that does not cover its own header cannot say where the next one
            // starts: the page ends here.
            HelperDebugLog("EMF record %04d: type %u with size %u ends the page\n", index, type, size);
            break;
        }
        const uint64_t next = start + length;
        // A record that runs past the page (or the file) is handed over as far as it goes,
        // with its size field saying so, so no handler can read beyond what exists.
        const uint64_t available = std::min<uint64_t>(std::max<uint64_t>(length, 8), endOffset - start);
        record.assign(static_cast<std::size_t>(available), 0);
        WriteU32(record, 0, type);
        WriteU32(record, 4, static_cast<uint32_t>(available));
        if (available > 8) {
            const std::size_t got = file.Read(std::span(record).subspan(8));
            record.resize(8 + got);
            WriteU32(record, 4, static_cast<uint32_t>(record.size()));
        }
        sink.FlushBitmapStrips(type, record);
        if (type != EMR_EXTTEXTOUTA && type != EMR_CREATECOLORSPACE && !sink.PlayRecord(type, record)) {
            if (type < kEmfRecordNameCount) {
                HelperDebugLog("EMF unsupported(%04d): %s (s=%d)\n", index,
                               std::string(EmfRecordName(type)).c_str(), static_cast<int>(record.size()));
            } else {
                HelperDebugLog("EMF unsupported(%04d): %u (s=%d)\n", index, type, static_cast<int>(record.size()));
            }
        }
        if (next >= endOffset) {
            break;
        }
        file.Seek(next);
    }
}

bool ConvertSpoolFile(const std::string& spoolPath, const std::string& outputPath, EmfPageSink& sink,
                      const SpoolFileCallbacks& callbacks)
{
    SpoolFileStream file;
    if (!file.Open(spoolPath)) {
        HelperDebugLog("Spool file cannot be opened: %s\n", spoolPath.c_str());
        return false;
    }
    uint32_t version = 0;
    uint32_t headerSize = 0;
    if (!ReadRecordHeader(file, version, headerSize) || headerSize <= 8 || headerSize > kMaxHeaderSize) {
        HelperDebugLog("Spool file header is damaged: %s\n", spoolPath.c_str());
        return false;
    }
    std::vector<uint8_t> header(headerSize);
    WriteU32(header, 0, version);
    WriteU32(header, 4, headerSize);
    if (!file.ReadExactly(std::span(header).subspan(8))) {
        HelperDebugLog("Spool file header is short: %s\n", spoolPath.c_str());
        return false;
    }
    const std::u16string documentName = header.size() >= 16 ? DocumentName(header) : std::u16string();
    if (!sink.CreateDocument()) {
        return false;
    }
    const uint64_t firstRecord = file.Position();

    // Pass 1: count the pages and take the printer resolution of the last device mode.
    int pageTotal = 0;
    int horizontalResolution = 0;
    int verticalResolution = 0;
    for (uint64_t position = firstRecord; position < file.Size();) {
        file.Seek(position);
        uint32_t type = 0;
        uint32_t size = 0;
        if (!ReadRecordHeader(file, type, size)) {
            break;
        }
        if (type == EMRI_DEVMODE) {
            ReadDevMode(file, size, horizontalResolution, verticalResolution);
        } else if (type == EMRI_METAFILE_DATA) {
            ++pageTotal;
        }
        position += 8 + static_cast<uint64_t>(size);
    }

    // Pass 2: the pages.
    int pageNumber = 0;
    for (uint64_t position = firstRecord; position < file.Size();) {
        file.Seek(position);
        uint32_t type = 0;
        uint32_t size = 0;
        if (!ReadRecordHeader(file, type, size)) {
            break;
        }
        const uint64_t dataStart = position + 8;
        const uint64_t next = dataStart + size;
        position = next;
        if (type != EMRI_METAFILE_DATA) {
            continue;
        }
        ++pageNumber;
        if (callbacks.progress) {
            callbacks.progress(pageTotal, pageNumber);
        }
        if (callbacks.stopRequested && callbacks.stopRequested()) {
            sink.CloseDocument();
            if (callbacks.stopAcknowledged) {
                callbacks.stopAcknowledged();
            }
            return true;
        }
        int32_t width = 0;
        int32_t height = 0;
        if (size < kEmfHeaderReadSize ||
            !ReadEmfPageHeader(file, width, height, horizontalResolution, verticalResolution)) {
            HelperDebugLog("Page %d has no readable EMF header; left out\n", pageNumber);
            continue;
        }
        if (sink.BeginPage(width, height)) {
            file.Seek(dataStart);
            PlayEmfRecords(file, next, sink);
            sink.EndPage();
        }
    }

    const bool saved = sink.SaveDocument(outputPath, documentName);
    sink.CloseDocument();
    return saved;
}

} // namespace helper
