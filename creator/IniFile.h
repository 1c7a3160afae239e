#pragma once
// A small INI file with the rules the job file's writers expect: sections and keys match
// without regard to ASCII case, blanks around keys and values are dropped, one pair of
// enclosing double quotes is removed on reading, a missing key reads as "" (as 0 for a
// number). UTF-8 on disk (a byte-order mark is skipped). Values are never cut.
//
// Each Set rewrites the file through a temporary name beside it, renamed when complete.
// Files over 1 MiB are not read (they are not job files).

#include <optional>
#include <string>
#include <vector>

class IniFile {
public:
    // Reads the file; an empty, missing file gives an empty object. Nothing when the file
    // exists but cannot be read or is too large.
    static std::optional<IniFile> Load(const std::string& path);

    std::u16string GetString(std::u16string_view section, std::u16string_view key) const;
    int GetInt(std::u16string_view section, std::u16string_view key) const;
    // Sets the value and writes the file; false when it cannot be written.
    bool SetString(std::u16string_view section, std::u16string_view key, std::u16string_view value);

private:
    explicit IniFile(std::string path) : m_path(std::move(path)) {}
    bool Save() const;

    std::string m_path;
    std::vector<std::string> m_lines; // UTF-8, without line ends
};
