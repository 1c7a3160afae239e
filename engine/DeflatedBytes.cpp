/*
 * Compresses a byte buffer on construction and rebuilds it on request. The constructor keeps
 * either a raw deflate stream or a plain copy and records which in m_deflated. Inflate follows
 * that flag and sizes its output by m_size, since a raw deflate stream does not state its length.
 */
#include "engine/DeflatedBytes.h"

#include <libdeflate.h>

#include <memory>
#include <new>

namespace {

// The fastest level: the bytes are kept for a while, not stored.
constexpr int kLevel = 1;

struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

} // namespace

DeflatedBytes::DeflatedBytes(std::span<const std::uint8_t> bytes)
    : m_size(bytes.size())
{
    const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(libdeflate_alloc_compressor(kLevel));
    if (compressor != nullptr && !bytes.empty()) {
        std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(compressor.get(), bytes.size()));
        const std::size_t made =
            libdeflate_deflate_compress(compressor.get(), bytes.data(), bytes.size(), out.data(), out.size());
        // Zero means that compression failed; a result no smaller than the input is dropped too,
        // which spares Inflate the work.
        if (made > 0 && made < bytes.size()) {
            out.resize(made);
            out.shrink_to_fit();
            m_kept = std::move(out);
            m_deflated = true;
            return;
        }
    }
    m_kept.assign(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> DeflatedBytes::Inflate() const
{
    if (!m_deflated)
        return m_kept;
    const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(libdeflate_alloc_decompressor());
    if (decompressor == nullptr)
        return {};
    std::vector<std::uint8_t> out(m_size);
    std::size_t made = 0;
    // Given a place for the count, libdeflate also accepts a shorter result, hence the comparison
    // with m_size.
    if (libdeflate_deflate_decompress(decompressor.get(), m_kept.data(), m_kept.size(), out.data(), out.size(), &made) !=
            LIBDEFLATE_SUCCESS ||
        made != m_size)
        return {};
    return out;
}
