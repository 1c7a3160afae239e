#include "tools/fuzz/FuzzSupport.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

namespace {
// The folder to remove at exit; a copy that outlives the static destructors.
const std::string* g_removeAtExit = nullptr;
}  // namespace

const std::string& ScratchFolder()
{
    static const std::string folder = [] {
        // Under a fuzzer every run is a new process: a folder of its own per run would be
        // left behind thousands of times, so the fuzzer names one folder for all of them.
        if (const char* given = std::getenv("FOLVANE_FUZZ_SCRATCH"); given && *given) {
            if (::mkdir(given, 0700) != 0 && errno != EEXIST) std::abort();
            return std::string(given);
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/folvane-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        g_removeAtExit = new std::string(pattern);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*g_removeAtExit, ec);
        });
        return pattern;
    }();
    return folder;
}

const std::string& WriteScratchFile(const uint8_t* data, size_t size, std::string_view suffix)
{
    static std::string path;
    path = ScratchFolder() + "/input" + std::string(suffix);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return path;
}

std::string_view AsText(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

std::vector<uint8_t> WithStoreChecksum(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    constexpr size_t kTrailer = 12;
    if (bytes.size() < kTrailer) return bytes;
    uint64_t hash = 0xCBF29CE484222325ull;  // 64-bit FNV-1a, as the store uses
    for (size_t i = 0; i + kTrailer < bytes.size(); ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    for (int i = 0; i < 8; ++i) bytes[bytes.size() - kTrailer + i] = static_cast<uint8_t>(hash >> (8 * i));
    return bytes;
}

}  // namespace fuzz
