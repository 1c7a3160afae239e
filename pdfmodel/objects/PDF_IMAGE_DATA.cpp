/*
 * Keeps a picture's encoded bytes either in the record itself or in a block that its copies share.
 * DeferBytes fills the block, and the first call of Bytes runs the encoding, drops its inputs and
 * raises the made flag. BytesDeferred and HeldBytes read that flag to answer without encoding,
 * while DeferredPixels can use the inputs until they are dropped.
 */
#include "pdfmodel/objects/PDF_IMAGE_DATA.h"

#include <atomic>
#include <mutex>
#include <new>
#include <utility>

struct PDF_IMAGE_DATA::DeferredBytes {
    std::once_flag once;
    std::function<std::vector<std::uint8_t>()> encode;
    std::vector<std::uint8_t> bytes;
    std::size_t heldBytes = 0;
    std::atomic<bool> made{false};
    // Taken (copied) under the lock: the encoding lets go of it once the bytes are made.
    std::mutex pixelsLock;
    std::function<bool(imaging::CxImage&)> pixels;
};

const std::vector<std::uint8_t>& PDF_IMAGE_DATA::Bytes() const
{
    if (m_deferred == nullptr)
        return m_bytes;
    DeferredBytes& deferred = *m_deferred;
    // Other threads wait here for the first. If encode throws, the once flag stays unset and
    // encode is still in place, so the next request tries again.
    std::call_once(deferred.once, [&deferred] {
        deferred.bytes = deferred.encode();
        deferred.bytes.shrink_to_fit();
        // The encoding's inputs (a picture and its mask) are not needed any more.
        deferred.encode = nullptr;
        {
            const std::lock_guard lock(deferred.pixelsLock);
            deferred.pixels = nullptr;
        }
        deferred.made.store(true, std::memory_order_release);
    });
    return deferred.bytes;
}

void PDF_IMAGE_DATA::SetBytes(std::vector<std::uint8_t>&& bytes)
{
    // Lets go of this record's share only; copies keep the deferred encoding.
    m_deferred.reset();
    m_bytes = std::move(bytes);
}

void PDF_IMAGE_DATA::DeferBytes(std::function<std::vector<std::uint8_t>()> encode, std::size_t heldBytes,
                                std::function<bool(imaging::CxImage&)> pixels)
{
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_deferred = std::make_shared<DeferredBytes>();
    m_deferred->encode = std::move(encode);
    m_deferred->heldBytes = heldBytes;
    m_deferred->pixels = std::move(pixels);
}

bool PDF_IMAGE_DATA::DeferredPixels(imaging::CxImage& image) const
{
    if (m_deferred == nullptr)
        return false;
    std::function<bool(imaging::CxImage&)> pixels;
    {
        const std::lock_guard lock(m_deferred->pixelsLock);
        // The copy is called outside the lock, so making the pixels does not hold up an encoding
        // that finishes meanwhile.
        pixels = m_deferred->pixels;
    }
    try {
        return pixels && pixels(image);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::shared_ptr<const void> PDF_IMAGE_DATA::DeferredIdentity() const
{
    if (m_deferred == nullptr)
        return {};
    const std::lock_guard lock(m_deferred->pixelsLock);
    if (!m_deferred->pixels)
        return {};
    return m_deferred;
}

bool PDF_IMAGE_DATA::BytesDeferred() const
{
    return m_deferred != nullptr && !m_deferred->made.load(std::memory_order_acquire);
}

std::size_t PDF_IMAGE_DATA::HeldBytes() const
{
    if (m_deferred == nullptr)
        return m_bytes.size();
    // The acquire pairs with the release in Bytes: once made reads true, the finished vector can
    // be read.
    return m_deferred->made.load(std::memory_order_acquire) ? m_deferred->bytes.size() : m_deferred->heldBytes;
}
