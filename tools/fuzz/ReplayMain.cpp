// Driver of the fuzz entries without a fuzzing engine: runs an entry once per file named
// on the command line (folders are walked). AFL++ starts a target program with its one
// input file (@@); by hand, and in the test suite, fuzz-replay replays seeds and findings
// under the sanitizers:
//
//   fuzz-replay TARGET FILE|FOLDER...   runs the files through TARGET's entry
//   fuzz-replay --list                  names the targets
//
// An input that takes longer than FOLVANE_FUZZ_TIMEOUT seconds (default 60) ends the
// program with SIGALRM: a hang is a finding like a crash.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using FuzzEntry = int (*)(const uint8_t* data, size_t size);

#ifdef FOLVANE_FUZZ_TABLE
#define FOLVANE_FUZZ_ENTRY(name, function) extern "C" int function(const uint8_t*, size_t);
#include FOLVANE_FUZZ_TABLE
#undef FOLVANE_FUZZ_ENTRY
namespace {
struct NamedEntry {
    std::string_view name;
    FuzzEntry entry;
};
#define FOLVANE_FUZZ_ENTRY(name, function) {name, function},
constexpr NamedEntry kEntries[] = {
#include FOLVANE_FUZZ_TABLE
};
#undef FOLVANE_FUZZ_ENTRY
}  // namespace
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
#endif

namespace {

unsigned TimeoutSeconds()
{
    const char* text = std::getenv("FOLVANE_FUZZ_TIMEOUT");
    const long value = text ? std::atol(text) : 60;
    return value > 0 ? static_cast<unsigned>(value) : 60;
}

void RunFile(FuzzEntry entry, const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (std::getenv("FOLVANE_FUZZ_VERBOSE")) std::fprintf(stderr, "%s\n", p.c_str());
    ::alarm(TimeoutSeconds());
    entry(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    ::alarm(0);
}

long RunAll(FuzzEntry entry, char** first, char** last)
{
    long files = 0;
    for (char** arg = first; arg != last; ++arg) {
        const std::filesystem::path path = *arg;
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            std::vector<std::filesystem::path> inputs;
            for (const auto& item : std::filesystem::recursive_directory_iterator(path, ec)) {
                if (item.is_regular_file()) inputs.push_back(item.path());
            }
            std::sort(inputs.begin(), inputs.end());
            for (const auto& input : inputs) RunFile(entry, input), ++files;
        } else if (std::filesystem::exists(path, ec)) {
            RunFile(entry, path), ++files;
        }
    }
    return files;
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef FOLVANE_FUZZ_TABLE
    if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const NamedEntry& e : kEntries) std::printf("%.*s\n", int(e.name.size()), e.name.data());
        return 0;
    }
    const NamedEntry* chosen = nullptr;
    for (const NamedEntry& e : kEntries) {
        if (argc >= 2 && e.name == argv[1]) chosen = &e;
    }
    if (!chosen) {
        std::fprintf(stderr, "usage: fuzz-replay TARGET FILE|FOLDER...  (fuzz-replay --list names the targets)\n");
        return 2;
    }
    const long files = RunAll(chosen->entry, argv + 2, argv + argc);
#else
    const long files = RunAll(LLVMFuzzerTestOneInput, argv + 1, argv + argc);
#endif
    std::printf("replayed %ld inputs\n", files);
    return 0;
}
