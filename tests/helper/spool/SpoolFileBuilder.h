#pragma once
// Builds EMF spool files byte by byte for the page-loop tests: a header record with a
// document name, device-mode records and pages of EMF records.

#include <cstdint>
#include <string>
#include <vector>

namespace helper::test {

class EmfPageBuilder {
public:
    // An EMR_HEADER with the frame's right/bottom (0.01 mm) and the reference device size.
    EmfPageBuilder(int32_t frameRight, int32_t frameBottom, int32_t deviceCx = 0, int32_t deviceCy = 0);
    // Sets the reference device's size in millimetres (szlMillimeters).
    EmfPageBuilder& Millimetres(int32_t cx, int32_t cy);
    // Appends a record of the given type with `payload` bytes after its 8-byte header.
    EmfPageBuilder& Record(uint32_t type, std::vector<uint8_t> payload = {});
    // Appends raw bytes (for damaged records).
    EmfPageBuilder& Raw(std::vector<uint8_t> bytes);
    std::vector<uint8_t> Bytes() const;

private:
    std::vector<uint8_t> m_bytes;
};

class SpoolFileBuilder {
public:
    // A header record whose document name is `name` (no name when nameOffset is 0).
    explicit SpoolFileBuilder(const std::u16string& name = u"", bool withName = true);
    // A spool file of exactly these bytes (for damaged files).
    static SpoolFileBuilder FromBytes(std::vector<uint8_t> bytes);

    SpoolFileBuilder& DevMode(uint16_t dmSize, int16_t printQuality, int16_t yResolution);
    SpoolFileBuilder& Page(const EmfPageBuilder& page);
    SpoolFileBuilder& Record(uint32_t type, std::vector<uint8_t> data);
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    void Write(const std::string& path) const;

private:
    std::vector<uint8_t> m_bytes;
};

void AppendU32(std::vector<uint8_t>& bytes, uint32_t value);

} // namespace helper::test
