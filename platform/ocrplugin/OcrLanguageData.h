#pragma once
// Where the OCR plug-in finds its language data: in the folder the program installed for
// the user ("OCR_Languages/Yestrel" in the plug-in's work folder) or, when the system has
// Tesseract's English data installed, there.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ocrplugin {

inline std::filesystem::path UserLanguageFolder(const std::filesystem::path& workFolder)
{
    return workFolder / "OCR_Languages" / "Yestrel";
}

inline std::optional<std::filesystem::path> SystemLanguageFolder()
{
    for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata"}) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::path(folder) / "eng.traineddata", error)) {
            return std::filesystem::path(folder);
        }
    }
    return std::nullopt;
}

// The folder to read: the user's when it holds English data, else the system's.
inline std::optional<std::filesystem::path> LanguageFolder(const std::filesystem::path& workFolder)
{
    std::error_code error;
    const auto user = UserLanguageFolder(workFolder);
    if (!workFolder.empty() && std::filesystem::exists(user / "eng.traineddata", error)) {
        return user;
    }
    return SystemLanguageFolder();
}

// English and the other languages of the field's documents whose data the folder holds.
inline std::vector<std::string> InstalledLanguages(const std::filesystem::path& folder)
{
    std::vector<std::string> languages = {"eng"};
    for (const char* extra : {"rus", "ukr"}) {
        std::error_code error;
        if (std::filesystem::exists(folder / (std::string(extra) + ".traineddata"), error)) {
            languages.emplace_back(extra);
        }
    }
    return languages;
}

} // namespace ocrplugin
