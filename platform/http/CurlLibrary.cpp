/*
 * Opens libcurl at run time, binds its functions by name into a table of pointers and initialises
 * the library before handing the table out. The outcome of the single attempt, success or failure,
 * stays in a function-local static, so later calls to Curl give the same answer without trying
 * again.
 */
#include "platform/http/CurlLibrary.h"

#include <dlfcn.h>

#include <array>

namespace http {
namespace {

// The runtime names of libcurl 7 and 8 (OpenSSL build first, then the GnuTLS one).
constexpr std::array<const char*, 2> kLibraryNames = {"libcurl.so.4", "libcurl-gnutls.so.4"};

struct Loaded {
    CurlLibrary library;
    bool ok = false;
    std::string problem;
};

// The cast takes its type from the field, so the field's signature must match the library's
// function. False for an absent symbol ends the && chain in Load.
template <typename Fn>
bool Bind(void* handle, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(::dlsym(handle, name));
    return fn != nullptr;
}

Loaded Load()
{
    Loaded loaded;
    void* handle = nullptr;
    for (const char* name : kLibraryNames) {
        handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) break;
        const char* reason = ::dlerror();
        // Only the first name's failure is kept, even if the second fails too.
        if (loaded.problem.empty()) loaded.problem = reason != nullptr ? reason : name;
    }
    if (handle == nullptr) return loaded;
    CurlLibrary& c = loaded.library;
    const bool complete =
        Bind(handle, "curl_global_init", c.global_init) && Bind(handle, "curl_easy_init", c.easy_init) &&
        Bind(handle, "curl_easy_setopt", c.easy_setopt) && Bind(handle, "curl_easy_getinfo", c.easy_getinfo) &&
        Bind(handle, "curl_easy_cleanup", c.easy_cleanup) && Bind(handle, "curl_easy_strerror", c.easy_strerror) &&
        Bind(handle, "curl_multi_init", c.multi_init) && Bind(handle, "curl_multi_add_handle", c.multi_add_handle) &&
        Bind(handle, "curl_multi_remove_handle", c.multi_remove_handle) &&
        Bind(handle, "curl_multi_perform", c.multi_perform) &&
        Bind(handle, "curl_multi_info_read", c.multi_info_read) && Bind(handle, "curl_multi_poll", c.multi_poll) &&
        Bind(handle, "curl_multi_cleanup", c.multi_cleanup) && Bind(handle, "curl_slist_append", c.slist_append) &&
        Bind(handle, "curl_slist_free_all", c.slist_free_all) && Bind(handle, "curl_url", c.url) &&
        Bind(handle, "curl_url_set", c.url_set) && Bind(handle, "curl_url_get", c.url_get) &&
        Bind(handle, "curl_url_cleanup", c.url_cleanup) && Bind(handle, "curl_free", c.free);
    if (!complete) {
        loaded.problem = "libcurl lacks the calls this program makes (7.80 or later is needed)";
        ::dlclose(handle);
        return loaded;
    }
    // Kept loaded: transfers may be open until the process ends.
    c.global_init(CURL_GLOBAL_DEFAULT);
    loaded.ok = true;
    // The first name may have failed before the second one loaded, which leaves a reason behind.
    loaded.problem.clear();
    return loaded;
}

} // namespace

const CurlLibrary* Curl(std::string* problem)
{
    // The language runs this initialisation once; threads that arrive meanwhile wait for it to
    // finish.
    static const Loaded loaded = Load();
    if (!loaded.ok && problem != nullptr) *problem = loaded.problem;
    return loaded.ok ? &loaded.library : nullptr;
}

} // namespace http
