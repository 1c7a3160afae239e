/*
 * Keeps an INI file as a list of raw lines and edits it in place, so comments, blank lines and
 * unknown entries survive a rewrite. Load fills the list, GetString and GetInt scan it anew on
 * each call, and SetString changes or adds one line and has Save write the whole list back.
 * Section headings are recognised during the scan; no index is kept.
 */
#include "creator/IniFile.h"

#include "foundation/TextConversions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr uintmax_t kMaxIniBytes = 1 << 20;

// Text of blanks alone gives an empty string. After that test the search from the end must find a
// character.
std::string Trim(std::string_view text)
{
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

// Only A to Z are folded. Bytes of multi-byte UTF-8 characters must match exactly, so accented
// letters stay case-sensitive.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The section a line opens, when it is a section line.
std::optional<std::string> SectionOf(const std::string& line)
{
    std::string trimmed = Trim(line);
    // "[ Preprocess ]" gives "Preprocess". "[]" opens a section with an empty name, which differs
    // from nullopt, the answer for a line that is no heading.
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']')
        return Trim(std::string_view(trimmed).substr(1, trimmed.size() - 2));
    return std::nullopt;
}

} // namespace

std::optional<IniFile> IniFile::Load(const std::string& path)
{
    IniFile file(path);
    struct stat info {};
    // The empty object still holds the path, so a later SetString can create the file.
    if (::stat(path.c_str(), &info) != 0)
        return file;
    if (!S_ISREG(info.st_mode) || static_cast<uintmax_t>(info.st_size) > kMaxIniBytes)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    // Left in place, the mark would hide the "[" of a heading on the first line. Save does not
    // write it back.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Save ends lines with CR LF itself; a CR kept here would be doubled on the next rewrite.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        file.m_lines.push_back(line);
    }
    return file;
}

// The first match in file order wins, and the scan goes on into later sections of the same name. A
// key that is present but empty cannot be told from a missing one.
std::u16string IniFile::GetString(std::u16string_view section, std::u16string_view key) const
{
    const std::string wantedSection = Utf16ToUtf8(section);
    const std::string wantedKey = Utf16ToUtf8(key);
    bool inSection = false;
    for (const std::string& line : m_lines) {
        if (std::optional<std::string> name = SectionOf(line)) {
            inSection = SameName(*name, wantedSection);
            continue;
        }
        // The split is at the first "=", so a value may contain more of them.
        size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos || !SameName(Trim(line.substr(0, equals)), wantedKey))
            continue;
        std::string value = Trim(line.substr(equals + 1));
        // Trimming came first, so blanks inside the quotes are kept. The size test leaves a single
        // lone quote as it is.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return Utf8ToUtf16(value);
    }
    return {};
}

// Reading stops at the first character that is no digit: "12abc" gives 12, "abc" gives 0.
int IniFile::GetInt(std::u16string_view section, std::u16string_view key) const
{
    std::string value = Utf16ToUtf8(GetString(section, key));
    long long number = 0;
    size_t i = 0;
    bool negative = !value.empty() && value[0] == '-';
    if (negative)
        ++i;
    // The bound on number stops the loop before it can overflow. "99999999999" stops at 9999999999
    // after ten digits and is then cut to 2147483647; with a minus sign the result is -2147483647.
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9' && number < 0x7FFFFFFF; ++i)
        number = number * 10 + (value[i] - '0');
    if (number > 0x7FFFFFFF)
        number = 0x7FFFFFFF;
    return static_cast<int>(negative ? -number : number);
}

// Only the first section of the name is searched. A new entry there still wins in GetString over
// the same key in a later section of that name. The change stays in m_lines even when Save returns
// false.
bool IniFile::SetString(std::u16string_view section, std::u16string_view key, std::u16string_view value)
{
    const std::string wantedSection = Utf16ToUtf8(section);
    const std::string wantedKey = Utf16ToUtf8(key);
    std::string newValue = Utf16ToUtf8(value);
    // A line end in a value would start a line of its own.
    for (char& c : newValue)
        if (c == '\n' || c == '\r')
            c = ' ';
    const std::string entry = wantedKey + "=" + newValue;

    bool inSection = false;
    std::optional<size_t> sectionEnd;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (std::optional<std::string> name = SectionOf(m_lines[i])) {
            if (inSection)
                break;
            inSection = SameName(*name, wantedSection);
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        size_t equals = m_lines[i].find('=');
        if (equals != std::string::npos && SameName(Trim(m_lines[i].substr(0, equals)), wantedKey)) {
            m_lines[i] = entry;
            return Save();
        }
        // Tracks the place after the last non-blank line, so a new entry goes above the blank
        // lines that separate sections. With "[A]", "x=1", "", "[B]" it is inserted at index 2.
        if (!Trim(m_lines[i]).empty())
            sectionEnd = i + 1;
    }
    if (sectionEnd) {
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), entry);
    } else {
        m_lines.push_back("[" + wantedSection + "]");
        m_lines.push_back(entry);
    }
    return Save();
}

bool IniFile::Save() const
{
    // The temporary file lies in the same folder, so rename stays within one file system and
    // replaces the old file in one step. mkstemp writes the real name over the X characters.
    std::string temporary = m_path + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    // An existing file passes its permission bits on to its replacement; a new one is private to
    // the user.
    struct stat old {};
    ::fchmod(fd, ::stat(m_path.c_str(), &old) == 0 ? (old.st_mode & 0777) : 0600);
    std::string text;
    for (const std::string& line : m_lines)
        text += line + "\r\n";
    // A short write counts as failure, so a cut file never replaces the old one.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close stands first in the expression so that it runs even after a failed write.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), m_path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}
