#pragma once

// A private folder under the system's temporary folder (mode 0700, a fresh name no
// other process can take), removed with everything in it when the object goes.
// Holds a book's files while they are written.

#include <filesystem>
#include <optional>
#include <string_view>

class WorkFolder {
public:
    // A new empty folder whose name starts with prefix; nothing when none can be made.
    static std::optional<WorkFolder> Create(std::string_view prefix);

    WorkFolder(WorkFolder&& other) noexcept;
    WorkFolder& operator=(WorkFolder&& other) noexcept;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder();

    const std::filesystem::path& Path() const { return m_path; }

private:
    explicit WorkFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    void Remove() noexcept;

    std::filesystem::path m_path;  // empty once moved from
};
