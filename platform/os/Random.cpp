/*
 * Takes bytes from getrandom and shapes them into integers and GUID texts. RandomUInt32 and
 * MakeGuidString both go through FillRandomBytes, which returns only when the whole span is
 * filled. Its static fallback generator is shared by the calling threads, so a mutex guards it.
 */
#include "platform/os/Random.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <random>
#include <sys/random.h>

namespace os {

void FillRandomBytes(std::span<uint8_t> bytes)
{
    // getrandom may deliver fewer bytes than asked; done keeps the progress, and a call
    // interrupted by a signal is simply repeated.
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (got > 0) {
            done += static_cast<size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            break;
        }
    }
    if (done < bytes.size()) {
        static std::mutex lock;
        static std::mt19937_64 fallback(
            static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
        std::lock_guard guard(lock);
        for (; done < bytes.size(); ++done) {
            bytes[done] = static_cast<uint8_t>(fallback());
        }
    }
}

uint32_t RandomUInt32()
{
    uint8_t bytes[4];
    FillRandomBytes(bytes);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

std::string MakeGuidString()
{
    uint8_t bytes[16];
    FillRandomBytes(bytes);
    // Sets the version and variant bits: 0xFF would become 0x4F here and 0xBF in byte 8.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    text += '}';
    return text;
}

} // namespace os
