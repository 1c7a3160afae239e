/*
 * Builds and edits paths as UTF-16 text and converts them to UTF-8 where the operating system
 * takes a path. Methods that add caller text to m_path go through Assign, which cuts at the length
 * limit, while AddBackslash and QuoteSpaces check for room themselves. FileNameOffset and
 * ExtensionOffset locate the parts of the name, and the extension methods, Split and
 * MakeUniqueName build on them. Editing is plain text work; the disk is consulted where existence
 * matters, as in SetMyVideos, MakeUniqueName and MakeUniqueTempName.
 */
#include "foundation/PathBuffer.h"

#include "foundation/TextConversions.h"
#include "platform/os/Random.h"
#include "platform/os/SpecialFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char16_t kSeparator = u'/';
constexpr int kMaxTempNameAttempts = 1000;
// A bound on the search, for a name so long that the counter is cut off.
constexpr unsigned kMaxUniqueNameCounter = 1000000;

std::u16string FromUtf8(const std::string& path)
{
    return Utf8ToUtf16(std::string_view(path));
}

// stat follows symbolic links, so a link whose target is gone counts as missing. So does a path
// that stat cannot reach, for instance below a folder without search permission.
bool StatPath(const std::u16string& path, struct stat& info)
{
    return !path.empty() && ::stat(Utf16ToUtf8(path).c_str(), &info) == 0;
}

} // namespace

PathBuffer& PathBuffer::Assign(std::u16string_view path)
{
    // Keeps at most 4,095 characters, which leaves room for a terminating null within kMaxPath.
    // The limit counts UTF-16 units, not the UTF-8 bytes that ToUtf8 produces.
    m_path.assign(path.substr(0, std::min(path.size(), kMaxPath - 1)));
    // A text with an embedded null ends there, as a C string would.
    m_path.resize(std::u16string_view(m_path.c_str()).size());
    return *this;
}

std::string PathBuffer::ToUtf8() const
{
    return Utf16ToUtf8(m_path);
}

bool PathBuffer::Exists() const
{
    struct stat info {};
    return StatPath(m_path, info);
}

bool PathBuffer::IsFolder() const
{
    struct stat info {};
    return StatPath(m_path, info) && S_ISDIR(info.st_mode);
}

size_t PathBuffer::FileNameOffset() const
{
    size_t slash = m_path.rfind(kSeparator);
    return slash == std::u16string::npos ? 0 : slash + 1;
}

// Remembers the last dot of the name and forgets it at a space: "a.tar.gz" gives the offset of
// ".gz", "v1.2 notes" has no extension. With no extension the result is the path's length, so
// callers can cut there without a special case.
size_t PathBuffer::ExtensionOffset() const
{
    const size_t name = FileNameOffset();
    size_t extension = m_path.size();
    for (size_t i = name; i < m_path.size(); ++i) {
        if (m_path[i] == u' ') {
            extension = m_path.size();
        } else if (m_path[i] == u'.' && i != name) {
            extension = i;
        }
    }
    return extension;
}

// The pointer goes into m_path, so it is valid until the next call that changes the buffer.
const char16_t* PathBuffer::FindFileName() const
{
    return m_path.c_str() + FileNameOffset();
}

const char16_t* PathBuffer::FindExtension() const
{
    return m_path.c_str() + ExtensionOffset();
}

PathBuffer& PathBuffer::RenameExtension(std::u16string_view extension)
{
    std::u16string base = m_path.substr(0, ExtensionOffset());
    return Assign(base + std::u16string(extension));
}

PathBuffer& PathBuffer::AddExtension(std::u16string_view extension)
{
    // A final dot counts as an extension, so "a." stays as it is.
    if (ExtensionOffset() == m_path.size() && !extension.empty()) {
        Assign(m_path + std::u16string(extension));
    }
    return *this;
}

PathBuffer& PathBuffer::RemoveExtension()
{
    m_path.resize(ExtensionOffset());
    return *this;
}

PathBuffer& PathBuffer::RemoveFileSpec()
{
    // A path ending in "/" loses just that slash, since the last component is then empty: "/a/b/"
    // becomes "/a/b".
    size_t slash = m_path.rfind(kSeparator);
    if (slash == std::u16string::npos) {
        m_path.clear();
    } else if (slash == 0) {
        m_path.resize(1);
    } else {
        m_path.resize(slash);
        // "a//b" leaves "a", not "a/".
        while (m_path.size() > 1 && m_path.back() == kSeparator) {
            m_path.pop_back();
        }
    }
    return *this;
}

PathBuffer& PathBuffer::AddBackslash()
{
    if (!m_path.empty() && m_path.back() != kSeparator && m_path.size() + 1 < kMaxPath) {
        m_path += kSeparator;
    }
    return *this;
}

PathBuffer& PathBuffer::RemoveBackslash()
{
    while (m_path.size() > 1 && m_path.back() == kSeparator) {
        m_path.pop_back();
    }
    return *this;
}

// Slashes are stripped even when the buffer is empty, so appending "/x" to an empty path gives the
// relative "x". When nothing is left to add, the buffer stays unchanged and gains no trailing
// slash.
PathBuffer& PathBuffer::Append(std::u16string_view more)
{
    while (!more.empty() && more.front() == kSeparator) {
        more.remove_prefix(1);
    }
    if (more.empty()) {
        return *this;
    }
    if (m_path.empty()) {
        return Assign(more);
    }
    // Joined in a separate string, so `more` may point into this buffer: m_path is not touched
    // until Assign.
    std::u16string joined = m_path;
    if (joined.back() != kSeparator) {
        joined += kSeparator;
    }
    joined += more;
    return Assign(joined);
}

PathBuffer& PathBuffer::QuoteSpaces()
{
    // The quotes go on both ends or not at all; cutting the result would lose the closing one.
    if (m_path.find(u' ') != std::u16string::npos && m_path.size() + 2 < kMaxPath) {
        m_path = u"\"" + m_path + u"\"";
    }
    return *this;
}

PathBuffer& PathBuffer::StripToRoot()
{
    if (!m_path.empty() && m_path.front() == kSeparator) {
        m_path = u"/";
    } else {
        m_path.clear();
    }
    return *this;
}

// A run of slashes such as "//" counts as the root too.
bool PathBuffer::IsRoot() const
{
    return !m_path.empty() && m_path.find_first_not_of(kSeparator) == std::u16string::npos;
}

PathBuffer& PathBuffer::ParentFolder()
{
    if (!IsRoot()) {
        // Trailing slashes must go first, or RemoveFileSpec would remove just the slash: "/a/b/"
        // becomes "/a/b" and then "/a".
        RemoveBackslash();
        RemoveFileSpec();
    }
    return *this;
}

PathBuffer& PathBuffer::SetTempFolder()
{
    return Assign(FromUtf8(os::GetTempFolder()));
}

PathBuffer& PathBuffer::SetModuleFileName()
{
    return Assign(FromUtf8(os::GetProgramPath()));
}

PathBuffer& PathBuffer::SetProgramFolderFile(std::u16string_view fileName)
{
    return Assign(FromUtf8(os::GetProgramFolder())).Append(fileName);
}

PathBuffer& PathBuffer::SetSpecialFolder(int csidl)
{
    switch (csidl) {
    case kCsidlPersonal: return Assign(FromUtf8(os::GetDocumentsFolder()));
    case kCsidlMyVideo: return Assign(FromUtf8(os::GetVideosFolder()));
    case kCsidlAppData: return Assign(FromUtf8(os::GetAppDataFolder()));
    case kCsidlLocalAppData: return Assign(FromUtf8(os::GetCacheFolder()));
    case kCsidlProfile: return Assign(FromUtf8(os::GetHomeFolder()));
    default: m_path.clear(); return *this;
    }
}

PathBuffer& PathBuffer::SetMyDocuments()
{
    SetSpecialFolder(kCsidlPersonal);
    if (IsEmpty()) {
        SetSpecialFolder(kCsidlProfile);
    }
    return *this;
}

PathBuffer& PathBuffer::SetMyVideos()
{
    SetSpecialFolder(kCsidlMyVideo);
    if (IsEmpty() || !Exists()) {
        SetMyDocuments();
        if (!Exists()) {
            SetSpecialFolder(kCsidlProfile);
        }
    }
    return *this;
}

PathBuffer& PathBuffer::SetSystemFolder()
{
    return Assign(u"/usr/bin");
}

PathBuffer& PathBuffer::SetCurrentFolder()
{
    return Assign(FromUtf8(os::GetCurrentFolder()));
}

PathBuffer& PathBuffer::MakeUniqueTempName()
{
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    const PathBuffer folder = PathBuffer().SetTempFolder();
    for (int attempt = 0; attempt < kMaxTempNameAttempts; ++attempt) {
        uint8_t random[8];
        os::FillRandomBytes(random);
        std::u16string name = u"__";
        for (uint8_t value : random) {
            // Takes the low four bits of each byte, so the eight digits carry 32 random bits.
            name += kHex[value & 0x0F];
        }
        name += u"__";
        *this = folder;
        Append(name);
        // O_EXCL makes the check and the creation one step: an existing name, even a symbolic
        // link, fails with EEXIST instead of being opened.
        int fd = ::open(ToUtf8().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return *this;
        }
        // Another random name helps when this one is taken. Other errors, such as a missing folder
        // or a full disk, would repeat, so the search ends and the path is left empty.
        if (errno != EEXIST) {
            break;
        }
    }
    m_path.clear();
    return *this;
}

PathBuffer& PathBuffer::MakeUniqueName()
{
    if (!Exists()) {
        return *this;
    }
    // The parts are taken once from the original path, so counters replace each other: "/a/b.txt"
    // becomes "/a/b(1).txt", then "/a/b(2).txt", not "/a/b(1)(2).txt". The name is not reserved on
    // disk, unlike that of MakeUniqueTempName.
    const size_t extensionOffset = ExtensionOffset();
    const std::u16string base = m_path.substr(0, extensionOffset);
    const std::u16string extension = m_path.substr(extensionOffset);
    for (unsigned counter = 1; Exists() && counter < kMaxUniqueNameCounter; ++counter) {
        std::u16string number = FromUtf8(std::to_string(counter));
        Assign(base + u"(" + number + u")" + extension);
    }
    return *this;
}

// Meant for a bare name: the slashes of a full path would become "_" as well.
PathBuffer& PathBuffer::SanitizeFileName()
{
    for (char16_t& c : m_path) {
        switch (c) {
        case u'"': c = u'\''; break;
        case u'*':
        case u'/':
        case u':':
        case u'<':
        case u'>':
        case u'?':
        case u'\\':
        case u'|': c = u'_'; break;
        default: break;
        }
    }
    return *this;
}

void PathBuffer::Split(std::u16string& folder, std::u16string& title, std::u16string& extension) const
{
    // Works on a copy because RemoveFileSpec edits in place. "/a/b.txt" splits into "/a", "b" and
    // ".txt".
    folder = PathBuffer(*this).RemoveFileSpec().ToWString();
    const size_t name = FileNameOffset();
    const size_t dot = ExtensionOffset();
    title = m_path.substr(name, dot - name);
    extension = m_path.substr(dot);
}

// A name that already has an extension keeps it: "/a", "b.c" and ".txt" give "/a/b.c".
PathBuffer& PathBuffer::Combine(std::u16string_view folder, std::u16string_view name, std::u16string_view extension)
{
    return Assign(folder).Append(name).AddExtension(extension);
}
