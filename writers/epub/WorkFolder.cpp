/*
 * Ties a temporary folder to one owning object, with a non-empty path as the mark of ownership.
 */
#include "writers/epub/WorkFolder.h"

#include <stdlib.h>

#include <string>
#include <system_error>

std::optional<WorkFolder> WorkFolder::Create(std::string_view prefix)
{
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error)
        return std::nullopt;
    std::string pattern = (temp / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp overwrites the six X in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    return WorkFolder(std::filesystem::path(pattern));
}

WorkFolder::WorkFolder(WorkFolder&& other) noexcept : m_path(std::move(other.m_path))
{
    // A moved-from path has no guaranteed value; left uncleared, the other destructor could delete
    // this folder.
    other.m_path.clear();
}

WorkFolder& WorkFolder::operator=(WorkFolder&& other) noexcept
{
    if (this != &other) {
        Remove();
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

WorkFolder::~WorkFolder() { Remove(); }

void WorkFolder::Remove() noexcept
{
    if (m_path.empty())
        return;
    std::error_code ignored;
    // The error code overload reports a failed deletion without a filesystem exception, which
    // would end the program in this noexcept function.
    std::filesystem::remove_all(m_path, ignored);
    m_path.clear();
}
