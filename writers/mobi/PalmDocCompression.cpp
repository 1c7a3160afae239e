#include "writers/mobi/PalmDocCompression.h"

#include <algorithm>
#include <array>

namespace palmdoc {
namespace {

constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 10;
constexpr std::size_t kWindow = 2047;  // farthest distance a back-reference can carry
// The first and last bytes of a record never start a back-reference.
constexpr std::size_t kEdge = 10;
constexpr std::size_t kMaxRun = 8;
constexpr std::size_t kHashSize = 4096;

bool IsRunByte(std::uint8_t c) { return (c >= 0x01 && c <= 0x08) || c >= 0x80; }

std::size_t HashAt(std::span<const std::uint8_t> data, std::size_t at)
{
    return ((std::size_t{data[at]} << 6) ^ (std::size_t{data[at + 1]} << 3) ^ data[at + 2]) % kHashSize;
}

// Earlier positions chained by the hash of their first three bytes, nearest first, so
// a match search visits only starts that can match at all.
class MatchFinder {
public:
    explicit MatchFinder(std::span<const std::uint8_t> data) : m_data(data), m_previous(data.size(), kNone)
    {
        m_head.fill(kNone);
    }

    // Longest back-reference at position at, the nearest start winning among equal
    // lengths; a match never overlaps the bytes it encodes. Length 0 when none.
    std::pair<std::size_t, std::size_t> Find(std::size_t at)
    {
        // Starts up to at - 3 can hold a match of three bytes or more.
        while (m_inserted + kMinMatch <= at) {
            const std::size_t hash = HashAt(m_data, m_inserted);
            m_previous[m_inserted] = m_head[hash];
            m_head[hash] = m_inserted;
            ++m_inserted;
        }
        std::size_t bestLength = 0;
        std::size_t bestDistance = 0;
        if (at + kMinMatch > m_data.size())
            return {0, 0};
        for (std::size_t j = m_head[HashAt(m_data, at)]; j != kNone && at - j <= kWindow; j = m_previous[j]) {
            const std::size_t limit = std::min({kMaxMatch, at - j, m_data.size() - at});
            std::size_t length = 0;
            while (length < limit && m_data[j + length] == m_data[at + length])
                ++length;
            if (length >= kMinMatch && length > bestLength) {
                bestLength = length;
                bestDistance = at - j;
                if (length == kMaxMatch)
                    break;
            }
        }
        return {bestLength, bestDistance};
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::span<const std::uint8_t> m_data;
    std::vector<std::size_t> m_previous;
    std::array<std::size_t, kHashSize> m_head{};
    std::size_t m_inserted = 0;
};

}  // namespace

std::vector<std::uint8_t> CompressRecord(std::span<const std::uint8_t> record)
{
    std::vector<std::uint8_t> out;
    out.reserve(record.size() + record.size() / 8 + 8);
    MatchFinder finder(record);
    const std::size_t n = record.size();
    std::size_t a = 0;
    while (a < n) {
        if (a > kEdge && n - a > kEdge) {
            const auto [length, distance] = finder.Find(a);
            if (length >= kMinMatch) {
                const std::size_t v = (distance << 3) | (length - kMinMatch);
                out.push_back(static_cast<std::uint8_t>(0x80 | (v >> 8)));
                out.push_back(static_cast<std::uint8_t>(v & 0xFF));
                a += length;
                continue;
            }
        }
        const std::uint8_t c = record[a];
        if (c == 0x20 && a + 1 < n && record[a + 1] >= 0x40 && record[a + 1] <= 0x7F) {
            out.push_back(static_cast<std::uint8_t>(record[a + 1] ^ 0x80));
            a += 2;
        } else if (!IsRunByte(c)) {
            out.push_back(c);
            ++a;
        } else {
            std::size_t count = 1;
            while (count < kMaxRun && a + count < n && IsRunByte(record[a + count]))
                ++count;
            out.push_back(static_cast<std::uint8_t>(count));
            out.insert(out.end(), record.begin() + static_cast<std::ptrdiff_t>(a),
                       record.begin() + static_cast<std::ptrdiff_t>(a + count));
            a += count;
        }
    }
    return out;
}

}  // namespace palmdoc
