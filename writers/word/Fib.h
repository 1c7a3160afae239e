#pragma once

// The File Information Block of a Word 97 document: the first 1024 bytes of the
// document stream, holding the story lengths and where each table-stream structure
// lies. Built in memory while the document is written and stored at Close.

#include "writers/officeart/ByteBuffer.h"

#include <cstdint>

class Fib {
public:
    // Positions of the fc/lcb pairs this writer fills, by their index in the pair list.
    enum Pair : int {
        kStshfOrig = 0, kStshf = 1, kPlcfSed = 6, kPlcfBteChpx = 12, kPlcfBtePapx = 13, kSttbfFfn = 15,
        kPlcfFldMom = 16, kSttbfBkmk = 21, kPlcfBkf = 22, kPlcfBkl = 23, kDop = 31, kSttbfAssoc = 32,
        kClx = 33, kPlcSpaMom = 40, kDggInfo = 50, kPlcftxbxTxt = 56, kPlcfFldTxbx = 57, kPlcfTxbxBkd = 75,
    };
    // Story lengths, by their offset in the block.
    enum Count : std::size_t {
        kCcpText = 76, kCcpFtn = 80, kCcpHdd = 84, kCcpAtn = 92, kCcpEdn = 96, kCcpTxbx = 100, kCcpHdrTxbx = 104,
    };
    static constexpr std::size_t kSize = 1024;
    static constexpr std::uint32_t kFcMin = 0x400;

    Fib() { Reset(); }
    // The initial values, stamped with the current time.
    void Reset();

    void SetPair(Pair pair, std::uint32_t fc, std::uint32_t lcb);
    void SetCount(Count field, std::uint32_t value) { SetU32(field, value); }
    void SetFcMin(std::uint32_t fc) { SetU32(24, fc); }
    void SetFcMac(std::uint32_t fc) { SetU32(28, fc); }
    void SetCbMac(std::uint32_t cb) { SetU32(64, cb); }

    [[nodiscard]] const ByteBuffer& Bytes() const noexcept { return m_bytes; }

private:
    void SetU16(std::size_t at, std::uint16_t v);
    void SetU32(std::size_t at, std::uint32_t v) { PatchU32(m_bytes, at, v); }

    ByteBuffer m_bytes;
};
