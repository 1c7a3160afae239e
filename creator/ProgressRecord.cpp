/*
 * Turns a page report into a fixed 12-byte message and back, byte by byte, so the layout depends
 * on neither the machine's byte order nor the padding of the struct.
 */
#include "creator/ProgressRecord.h"

namespace {

void PutInt32(uint8_t* out, int32_t value)
{
    uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

int32_t GetInt32(const uint8_t* in)
{
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<uint32_t>(in[i]) << (8 * i);
    return static_cast<int32_t>(bits);
}

} // namespace

std::array<uint8_t, ProgressRecord::kSize> ProgressRecord::ToBytes() const
{
    std::array<uint8_t, kSize> bytes{};
    bytes[0] = finished ? 1 : 0;
    PutInt32(&bytes[4], page);
    PutInt32(&bytes[8], total);
    return bytes;
}

std::optional<ProgressRecord> ProgressRecord::FromBytes(std::span<const uint8_t> bytes)
{
    // The size is checked first because the fixed offsets below would read past the end of a
    // shorter message.
    if (bytes.size() != kSize)
        return std::nullopt;
    ProgressRecord record;
    record.finished = bytes[0] != 0;
    record.page = GetInt32(&bytes[4]);
    record.total = GetInt32(&bytes[8]);
    return record;
}
