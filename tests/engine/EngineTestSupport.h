#pragma once

// Helpers shared by the engine tests: private folders and the fixture files.

#include "tests/platform/pdfl/PdflTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// A fresh temporary folder, removed with everything in it at the end of the scope.
class ScopedTempFolder {
public:
    ScopedTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "folvane-engine-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data()))
            m_path = made;
    }
    ~ScopedTempFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Points the per-user settings store at a private folder for the scope.
class ScopedConfigHome {
public:
    ScopedConfigHome()
    {
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            m_old = old;
        ::setenv("XDG_CONFIG_HOME", m_folder.Path().c_str(), 1);
    }
    ~ScopedConfigHome()
    {
        if (m_old)
            ::setenv("XDG_CONFIG_HOME", m_old->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    ScopedConfigHome(const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

private:
    ScopedTempFolder m_folder;
    std::optional<std::string> m_old;
};

inline std::filesystem::path EngineFixture(const char* name)
{
    return std::filesystem::path(FOLVANE_SOURCE_DIR) / "tests" / "fixtures" / "engine" / name;
}

inline std::u16string ToU16(const std::filesystem::path& path)
{
    return path.u16string();
}

// Writes a PDF of the given objects (numbered from 1, object 1 the catalogue) with an
// exact cross-reference table, for a test's own hand-made page.
inline std::filesystem::path WriteObjectsPdf(const std::filesystem::path& path, const std::vector<std::string>& objects)
{
    std::ofstream(path, std::ios::binary) << pdfl::testing::BuildPdf(objects);
    return path;
}
