#include "platform/pdfl/CryptoStart.h"

#include <gnutls/gnutls.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

namespace pdfl {

namespace {

std::atomic<bool> g_started{false};
std::mutex g_starting;

}  // namespace

void StartCrypto()
{
    if (g_started.load(std::memory_order_acquire)) return;
    const std::lock_guard lock(g_starting);
    if (g_started.load(std::memory_order_relaxed)) return;
    // Counted by GnuTLS: a start made by another library of the process is not undone.
    const int code = gnutls_global_init();
    if (code < 0) throw std::runtime_error(std::string("cannot start GnuTLS: ") + gnutls_strerror(code));
    g_started.store(true, std::memory_order_release);
}

bool CryptoStarted() noexcept
{
    return g_started.load(std::memory_order_acquire);
}

}  // namespace pdfl
