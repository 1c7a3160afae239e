#pragma once
// Holds the path of a file that must not outlive its holder: the destructor deletes the
// file (when the path is not empty). Move-only.

#include <string>
#include <string_view>

class TempFile {
public:
    TempFile() = default;
    explicit TempFile(std::u16string_view path) : m_path(path) {}
    ~TempFile();
    TempFile(TempFile&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::u16string& GetPath() const { return m_path; }
    // Gives up the file: it is no longer deleted. Returns its path.
    std::u16string Release();

private:
    void Remove();

    std::u16string m_path;
};
