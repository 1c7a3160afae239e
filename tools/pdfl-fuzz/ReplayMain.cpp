// Driver of the fuzz entry: runs it once per file named on the command line (folders are
// walked). AFL++ starts it with the one input file (@@); by hand it replays findings or
// the fixtures under the sanitizers.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void RunFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

}  // namespace

int main(int argc, char** argv)
{
    long files = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg = argv[i];
        std::error_code ec;
        auto run = [&](const std::filesystem::path& p) {
            RunFile(p);
            ++files;
        };
        if (std::filesystem::is_directory(arg, ec)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg, ec)) {
                if (entry.is_regular_file()) run(entry.path());
            }
        } else {
            run(arg);
        }
    }
    std::printf("replayed %ld inputs\n", files);
    return 0;
}
