/*
 * Fills a fixed block of header fields kept as raw bytes, each addressed by its byte offset. Reset
 * gives every byte a value first, so the setters only overwrite in place and can come in any order
 * after it; calling it again drops what they stored.
 */
#include "writers/word/Fib.h"

#include "platform/olestorage/PropertySet.h"

namespace {

constexpr std::size_t kPairsOffset = 154;
constexpr std::size_t kDateOffset = 850;

}  // namespace

void Fib::SetU16(std::size_t at, std::uint16_t v)
{
    m_bytes[at] = static_cast<std::uint8_t>(v);
    m_bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Fib::Reset()
{
    m_bytes.assign(kSize, 0);
    SetU16(0, 0xA5EC);  // wIdent
    SetU16(2, 193);     // nFib: Word 97
    SetU16(4, 0x0047);
    SetU16(6, 0x0409);           // lid
    SetU16(10, 0x0200 | 0x1000); // tables in "1Table", Unicode text
    SetU16(12, 191);             // nFibBack
    m_bytes[19] = 0x10;
    SetU32(24, kFcMin);
    SetU16(32, 14);  // csw
    SetU16(34, 0x6A62);
    SetU16(36, 0x6A62);
    SetU16(38, 0xD98E);
    SetU16(40, 0xD98E);
    SetU16(60, 0x0409);  // lidFE
    SetU16(62, 22);      // cslw
    SetU32(68, 0x0001B3EC);
    SetU32(72, 0x0001B3EC);
    SetU32(108, 0x000FFFFF);
    SetU32(120, 0x000FFFFF);
    SetU32(132, 0x000FFFFF);
    SetU16(152, 93);  // cbRgFcLcb
    const olestorage::FileTime now = olestorage::FileTimeNow();
    SetU32(kDateOffset, static_cast<std::uint32_t>(now.value));
    SetU32(kDateOffset + 4, static_cast<std::uint32_t>(now.value >> 32));
}

void Fib::SetPair(Pair pair, std::uint32_t fc, std::uint32_t lcb)
{
    // Each pair takes 8 bytes, fc then lcb. kClx, index 33, lands at 154 + 264 = 418, with its
    // length at 422.
    const std::size_t at = kPairsOffset + 8 * static_cast<std::size_t>(pair);
    SetU32(at, fc);
    SetU32(at + 4, lcb);
}
