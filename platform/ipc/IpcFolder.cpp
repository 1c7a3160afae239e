/*
 * Turns an object's name into a file path inside a private per-user folder. MakeIpcPath first
 * reduces the name to one file name, then has GetIpcFolder create and check the folder, and
 * finally tests the joined length. A failure at any step yields nothing, so a caller never
 * receives a path in an unchecked folder.
 */
#include "platform/ipc/IpcFolder.h"

#include "platform/os/SpecialFolders.h"
#include "platform/os/Unicode.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ipc {

namespace {

constexpr std::u16string_view kPipePrefix = u"\\\\.\\Pipe\\";

// True when the path is our own folder, closed to others (made so when only the mode is
// wrong). A symbolic link or a folder of another user is refused, never followed or fixed.
bool IsPrivateFolder(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    // 0077 selects the group and other bits: a folder of mode 0755 gives 0055 and is narrowed to
    // 0700, while 0700 gives 0 and is left alone.
    if ((info.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return false;
    return true;
}

std::optional<std::string> MakePrivateFolder(const std::string& path)
{
    // Creating first and accepting EEXIST lets two programs start at once without one failing.
    // What already exists may be anything, so the check below runs in both cases.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!IsPrivateFolder(path))
        return std::nullopt;
    return path;
}

// UTF-16 name to UTF-8, refusing what could leave the folder.
std::optional<std::string> NameToFileName(std::u16string_view name)
{
    if (name.size() >= kPipePrefix.size()) {
        bool prefixed = true;
        // Compares with ASCII letters folded to lower case, so "\\.\PIPE\Foo" and "\\.\pipe\Foo"
        // both give "Foo". The case of the rest is kept, so "Foo" and "foo" are different files.
        for (size_t i = 0; i < kPipePrefix.size() && prefixed; ++i) {
            char16_t a = name[i], b = kPipePrefix[i];
            if (a >= u'A' && a <= u'Z')
                a = static_cast<char16_t>(a - u'A' + u'a');
            if (b >= u'A' && b <= u'Z')
                b = static_cast<char16_t>(b - u'A' + u'a');
            prefixed = a == b;
        }
        if (prefixed)
            name.remove_prefix(kPipePrefix.size());
    }
    // Tested after the prefix is gone, so a name that is only the prefix is refused too.
    if (name.empty() || name == u"." || name == u"..")
        return std::nullopt;
    for (char16_t c : name)
        if (c == 0 || c == u'/')
            return std::nullopt;
    return os::EncodeUtf8(name);
}

} // namespace

std::optional<std::string> GetIpcFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty or relative value falls through to the temp folder; a relative one would depend on
    // each program's working directory.
    if (runtime && runtime[0] == '/')
        return MakePrivateFolder(std::string(runtime) + "/brenvik");
    return MakePrivateFolder(os::GetTempFolder() + "/brenvik-" + std::to_string(::geteuid()));
}

std::optional<std::string> MakeIpcPath(std::u16string_view name, std::string_view suffix)
{
    std::optional<std::string> fileName = NameToFileName(name);
    if (!fileName)
        return std::nullopt;
    std::optional<std::string> folder = GetIpcFolder();
    if (!folder)
        return std::nullopt;
    std::string path = *folder + "/" + *fileName + std::string(suffix);
    // Counts UTF-8 bytes, suffix included. With the 108-byte sun_path of Linux the longest path is
    // 107 bytes, which leaves room for the closing NUL.
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        return std::nullopt;
    return path;
}

} // namespace ipc
