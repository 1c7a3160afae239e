/*
 * Builds EMF pages and spool files in memory as little-endian bytes. Each constructor lays down a
 * header at the front of its vector, and the chained calls append records behind it, so the order
 * of calls is the order in the file. A finished page is copied into the spool as the data of one
 * record. Header fields are patched in place at fixed offsets, while everything after them is
 * appended.
 */
#include "tests/helper/spool/SpoolFileBuilder.h"

#include <fstream>

namespace helper::test {

void AppendU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

namespace {

// Overwrites in place, so the vector must already reach offset + 4; indexing neither grows it nor
// checks the range.
void PutU32(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void PutU16(std::vector<uint8_t>& bytes, std::size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

EmfPageBuilder::EmfPageBuilder(int32_t frameRight, int32_t frameBottom, int32_t deviceCx, int32_t deviceCy)
{
    // EMR_HEADER of the usual 108 bytes: type, size, bounds, frame, signature, version,
    // bytes, records, handles, reserved, description, palette, device, millimetres.
    m_bytes.assign(108, 0);
    PutU32(m_bytes, 0, 1);
    PutU32(m_bytes, 4, 108);
    PutU32(m_bytes, 32, static_cast<uint32_t>(frameRight));
    PutU32(m_bytes, 36, static_cast<uint32_t>(frameBottom));
    PutU32(m_bytes, 40, 0x464D4520);  // " EMF"
    PutU32(m_bytes, 44, 0x10000);
    PutU32(m_bytes, 72, static_cast<uint32_t>(deviceCx));
    PutU32(m_bytes, 76, static_cast<uint32_t>(deviceCy));
}

EmfPageBuilder& EmfPageBuilder::Millimetres(int32_t cx, int32_t cy)
{
    // The header stays at the front of the vector, so this also works after records have been
    // appended.
    PutU32(m_bytes, 80, static_cast<uint32_t>(cx));
    PutU32(m_bytes, 84, static_cast<uint32_t>(cy));
    return *this;
}

EmfPageBuilder& EmfPageBuilder::Record(uint32_t type, std::vector<uint8_t> payload)
{
    AppendU32(m_bytes, type);
    // The size counts the 8 header bytes too: a 12-byte payload gives 20. The payload goes in
    // unpadded.
    AppendU32(m_bytes, static_cast<uint32_t>(8 + payload.size()));
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    return *this;
}

EmfPageBuilder& EmfPageBuilder::Raw(std::vector<uint8_t> bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> EmfPageBuilder::Bytes() const
{
    return m_bytes;
}

SpoolFileBuilder::SpoolFileBuilder(const std::u16string& name, bool withName)
{
    AppendU32(m_bytes, 0x10000);                                      // dwVersion
    AppendU32(m_bytes, 0);                                            // cjSize, set below
    // 16 is the length of the four fields, so the name starts right behind them. With 0 the name's
    // bytes are still written, but nothing points to them.
    AppendU32(m_bytes, withName ? 16 : 0);                            // dpszDocName
    AppendU32(m_bytes, 0);                                            // dpszOutput
    for (char16_t c : name) {
        m_bytes.push_back(static_cast<uint8_t>(c));
        m_bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    m_bytes.push_back(0);
    m_bytes.push_back(0);
    // Pads the header to a multiple of four: "ab" gives 16 + 4 + 2 = 22 bytes, padded to 24.
    while (m_bytes.size() % 4 != 0) {
        m_bytes.push_back(0);
    }
    // The size is known only now, and it covers the header alone; records appended later don't
    // change it.
    PutU32(m_bytes, 4, static_cast<uint32_t>(m_bytes.size()));
}

SpoolFileBuilder SpoolFileBuilder::FromBytes(std::vector<uint8_t> bytes)
{
    SpoolFileBuilder spool;
    spool.m_bytes = std::move(bytes);
    return spool;
}

SpoolFileBuilder& SpoolFileBuilder::DevMode(uint16_t dmSize, int16_t printQuality, int16_t yResolution)
{
    // The block is 220 bytes long whatever dmSize claims, so a test can state a size that differs
    // from the data.
    std::vector<uint8_t> devMode(220, 0);
    PutU16(devMode, 68, dmSize);
    PutU16(devMode, 90, static_cast<uint16_t>(printQuality));
    PutU16(devMode, 96, static_cast<uint16_t>(yResolution));
    return Record(3, devMode);
}

SpoolFileBuilder& SpoolFileBuilder::Page(const EmfPageBuilder& page)
{
    return Record(12, page.Bytes());
}

SpoolFileBuilder& SpoolFileBuilder::Record(uint32_t type, std::vector<uint8_t> data)
{
    AppendU32(m_bytes, type);
    // Unlike an EMF record's size, this one leaves out the 8 header bytes.
    AppendU32(m_bytes, static_cast<uint32_t>(data.size()));
    m_bytes.insert(m_bytes.end(), data.begin(), data.end());
    return *this;
}

void SpoolFileBuilder::Write(const std::string& path) const
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before returning.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(m_bytes.data()),
                                                static_cast<std::streamsize>(m_bytes.size()));
}

} // namespace helper::test
