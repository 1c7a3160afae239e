/*
 * Reads streams and number arrays out of PDF objects and turns the library's exceptions into an
 * empty result or false. The two array readers share one template that checks the array and differ
 * only in how they convert a number.
 */
#include "pdfmodel/objects/ReadCosStream.h"

#include "platform/pdfl/PdflError.h"

#include <array>
#include <new>

std::optional<std::vector<std::uint8_t>> ReadCosStream(const pdfl::CosObj& stream, std::size_t maxBytes)
{
    try {
        pdfl::ASStm stm = pdfl::CosStreamOpenStm(stream, pdfl::cosOpenFiltered);
        std::vector<std::uint8_t> bytes;
        std::array<std::byte, 4096> block;
        for (;;) {
            const std::size_t n = pdfl::ASStmRead(block, stm);
            if (n == 0) {
                break;
            }
            // Checked before the block is added, so the result never exceeds the limit; exactly
            // maxBytes is accepted. With a limit of 5,000, a first block of 4,096 leaves room for
            // 904 more.
            if (bytes.size() + n > maxBytes) {
                pdfl::ASStmClose(stm);
                return std::nullopt;
            }
            const auto* first = reinterpret_cast<const std::uint8_t*>(block.data());
            bytes.insert(bytes.end(), first, first + n);
        }
        pdfl::ASStmClose(stm);
        return bytes;
    } catch (const pdfl::PdflError&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

namespace {

// On false, values may be partly overwritten: with count 3, two numbers followed by a name store
// two values before the third is refused. Callers must not use them then.
template <typename T, typename Read>
bool ReadNumberArray(const pdfl::CosObj& dict, const char* key, T* values, int count, Read read)
{
    if (count <= 0 || key == nullptr) {
        return false;
    }
    try {
        const pdfl::CosObj array = pdfl::CosDictGetKeyString(dict, key);
        // The length must match exactly, so values is never written past count.
        if (pdfl::CosObjGetType(array) != pdfl::CosArray || pdfl::CosArrayLength(array) != count) {
            return false;
        }
        for (int i = 0; i < count; ++i) {
            const pdfl::CosObj item = pdfl::CosArrayGet(array, i);
            const pdfl::CosType type = pdfl::CosObjGetType(item);
            if (type != pdfl::CosInteger && type != pdfl::CosReal) {
                return false;
            }
            values[i] = read(item);
        }
        return true;
    } catch (const pdfl::PdflError&) {
        return false;
    }
}

}  // namespace

bool ReadFixedArray(const pdfl::CosObj& dict, const char* key, pdfl::ASFixed* values, int count)
{
    return ReadNumberArray(dict, key, values, count, [](const pdfl::CosObj& o) { return pdfl::CosFixedValue(o); });
}

bool ReadFloatArray(const pdfl::CosObj& dict, const char* key, float* values, int count)
{
    return ReadNumberArray(dict, key, values, count,
                           [](const pdfl::CosObj& o) { return static_cast<float>(pdfl::CosFloatValue(o)); });
}
