#pragma once

// Points TMPDIR at a fresh folder for one test, and back afterwards; the folder and what
// it holds are removed at the end.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/spill-test-XXXXXX";
        m_folder = ::mkdtemp(pattern.data());
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr)
            m_old = old;
        ::setenv("TMPDIR", m_folder.c_str(), 1);
    }
    ~ScratchFolder()
    {
        if (m_old)
            ::setenv("TMPDIR", m_old->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code error;
        std::filesystem::permissions(m_folder, std::filesystem::perms::owner_all, error);
        std::filesystem::remove_all(m_folder, error);
    }
    [[nodiscard]] const std::filesystem::path& Folder() const { return m_folder; }
    [[nodiscard]] bool IsEmpty() const { return std::filesystem::is_empty(m_folder); }

private:
    std::filesystem::path m_folder;
    std::optional<std::string> m_old;
};

