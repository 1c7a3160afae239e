// Fuzz entry: one input is an INI file (the helper's and the printer's settings files).
// It is loaded, read, changed and saved, and the saved file read again.

#include "creator/IniFile.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz::WriteScratchFile(data, size, ".ini");
    std::optional<IniFile> ini = IniFile::Load(path);
    if (!ini) return 0;
    static constexpr std::u16string_view kSections[] = {u"Document", u"PDF", u"Preprocess", u"Settings", u""};
    static constexpr std::u16string_view kKeys[] = {u"Name", u"File0", u"ByMainApp", u"PreprocessingResult", u""};
    for (std::u16string_view section : kSections) {
        for (std::u16string_view key : kKeys) {
            ini->GetString(section, key);
            ini->GetInt(section, key);
        }
    }
    if (ini->SetString(u"Document", u"Name", u"fuzz")) {
        if (auto again = IniFile::Load(path)) again->GetString(u"Document", u"Name");
    }
    return 0;
}
