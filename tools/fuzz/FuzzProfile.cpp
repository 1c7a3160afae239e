// Fuzz entry: one input is the user's settings store holding the printer's PDF profile.
// The profile is loaded from it as the printer and the helper load it, then backed up
// and restored. The input's checksum is put right first.

#include "creator/PrintPdfSettings.h"
#include "tools/fuzz/FuzzSupport.h"

#include <cstdlib>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        // The store lives in the scratch folder, never in the user's own settings.
        ::setenv("XDG_CONFIG_HOME", fuzz::ScratchFolder().c_str(), 1);
        ::mkdir((fuzz::ScratchFolder() + "/brenvik").c_str(), 0700);
        return true;
    }();
    (void)ready;
    const std::vector<uint8_t> input = fuzz::WithStoreChecksum(data, size);
    const std::string& written = fuzz::WriteScratchFile(input.data(), input.size(), ".dat");
    const std::string store = fuzz::ScratchFolder() + "/brenvik/registry.dat";
    if (std::rename(written.c_str(), store.c_str()) != 0) std::abort();
    PrintPdfSettings settings;
    if (settings.Exchange(false)) {
        settings.BackupOrRestore(true);
        settings.BackupOrRestore(false);
    }
    return 0;
}
