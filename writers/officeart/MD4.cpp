/*
 * Computes a 16-byte digest incrementally: Update gathers input in a 64-byte buffer, Transform
 * folds each full block into the four state words, and Final feeds the padding through Update
 * before it reads the state out. The bit count also tells how full the buffer is, so it has to
 * stay in step with the bytes copied.
 */
#include "writers/officeart/MD4.h"

#include <algorithm>
#include <bit>

namespace {

constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); }
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (x & z) | (y & z); }
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }

constexpr std::uint32_t kRound2 = 0x5A827999;
constexpr std::uint32_t kRound3 = 0x6ED9EBA1;

}  // namespace

void MD4::Reset() noexcept
{
    m_state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    m_bitCount = 0;
    m_buffer.fill(0);
}

void MD4::Transform(const std::uint8_t* block) noexcept
{
    std::uint32_t x[16];
    // Shifts build the words low byte first, so the result does not depend on the machine's byte
    // order.
    for (int i = 0; i < 16; ++i)
        x[i] = std::uint32_t{block[4 * i]} | std::uint32_t{block[4 * i + 1]} << 8 |
               std::uint32_t{block[4 * i + 2]} << 16 | std::uint32_t{block[4 * i + 3]} << 24;
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];

    // Each round applies its function to the words in its order with its shifts.
    static constexpr int kShift1[4] = {3, 7, 11, 19};
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t t = std::rotl(a + F(b, c, d) + x[i], kShift1[i % 4]);
        // The variables change roles at each step, so one formula serves all 16; after every
        // fourth step each is back in its own place.
        a = d; d = c; c = b; b = t;
    }
    static constexpr int kShift2[4] = {3, 5, 9, 13};
    for (int i = 0; i < 16; ++i) {
        // Reads the words column by column: i = 0 to 4 gives 0, 4, 8, 12, 1.
        const int k = (i % 4) * 4 + i / 4;
        const std::uint32_t t = std::rotl(a + G(b, c, d) + x[k] + kRound2, kShift2[i % 4]);
        a = d; d = c; c = b; b = t;
    }
    static constexpr int kShift3[4] = {3, 9, 11, 15};
    static constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t t = std::rotl(a + H(b, c, d) + x[kOrder3[i]] + kRound3, kShift3[i % 4]);
        a = d; d = c; c = b; b = t;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void MD4::Update(std::span<const std::uint8_t> bytes) noexcept
{
    // Taken before the count is raised: the number of bytes earlier calls left waiting in the
    // buffer.
    std::size_t used = (m_bitCount / 8) % 64;
    m_bitCount += static_cast<std::uint64_t>(bytes.size()) * 8;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::size_t take = std::min(bytes.size() - offset, 64 - used);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), take, m_buffer.begin() + static_cast<std::ptrdiff_t>(used));
        used += take;
        offset += take;
        if (used == 64) {
            Transform(m_buffer.data());
            used = 0;
        }
    }
}

MD4::DigestBytes MD4::Final() noexcept
{
    // Saved first, because the padding passed to Update raises m_bitCount too.
    const std::uint64_t bits = m_bitCount;
    const std::size_t used = (bits / 8) % 64;
    // Brings the length to 56 modulo 64 with at least one byte: used 55 gives 1, used 56 gives 64
    // and so one more block. The largest case, 64 + 8 bytes, sets the size of tail.
    const std::size_t padding = used < 56 ? 56 - used : 120 - used;
    std::uint8_t tail[72] = {0x80};
    for (int i = 0; i < 8; ++i)
        tail[padding + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    Update({tail, padding + 8});
    DigestBytes out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = static_cast<std::uint8_t>(m_state[i] >> (8 * j));
    return out;
}

bool MD4::Digest(std::span<const std::uint8_t> data, DigestBytes& out) noexcept
{
    if (data.empty())
        return false;
    Reset();
    Update(data);
    out = Final();
    return true;
}
