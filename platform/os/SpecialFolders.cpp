/*
 * Works out paths from environment variables, the password database, user-dirs.dirs and /proc,
 * keeping nothing between calls. The home folder is the base: the config, cache and state folders
 * fall back to paths under it, and user-dirs.dirs is sought in the config folder, so a change of
 * HOME or XDG_CONFIG_HOME can move the documents and videos folders too. Data files are sought
 * from the running program's path instead. CreateFolders alone changes the disk.
 */
#include "platform/os/SpecialFolders.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace os {
namespace {

std::string EnvFolder(const char* name)
{
    const char* value = std::getenv(name);
    // The XDG rules ignore relative paths in these variables.
    if (value && value[0] == '/') {
        return value;
    }
    return {};
}

std::string StripTrailingSlash(std::string path)
{
    // Stops at one character so that "/" stays "/"; an empty path passes through unchanged.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Reads one XDG_*_DIR entry of user-dirs.dirs, which holds shell-style lines such as
// XDG_DOCUMENTS_DIR="$HOME/Documents". Only "$HOME/..." and absolute paths are valid.
std::string ReadUserDir(const char* key)
{
    std::ifstream file(GetAppDataFolder() + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = std::string(key) + "=";
    while (std::getline(file, line)) {
        // The key must start the line, so indented or commented-out entries do not match. A
        // matching line with an unusable value does not end the search; a later one may still
        // answer.
        if (line.rfind(prefix, 0) != 0) {
            continue;
        }
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (value.rfind("$HOME", 0) == 0) {
            // Skips the five characters of "$HOME": with the home folder /home/u,
            // "$HOME/Documents" becomes /home/u/Documents.
            value = GetHomeFolder() + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') {
            return StripTrailingSlash(value);
        }
    }
    return {};
}

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::string GetHomeFolder()
{
    std::string home = EnvFolder("HOME");
    if (!home.empty()) {
        return StripTrailingSlash(home);
    }
    // The strings in entry point into this buffer, so it must outlive the copy made for the return
    // value.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && result->pw_dir[0] == '/') {
        return StripTrailingSlash(result->pw_dir);
    }
    return "/";
}

std::string GetAppDataFolder()
{
    std::string folder = EnvFolder("XDG_CONFIG_HOME");
    return StripTrailingSlash(folder.empty() ? GetHomeFolder() + "/.config" : folder);
}

std::string GetCacheFolder()
{
    std::string folder = EnvFolder("XDG_CACHE_HOME");
    return StripTrailingSlash(folder.empty() ? GetHomeFolder() + "/.cache" : folder);
}

std::string GetStateFolder()
{
    std::string folder = EnvFolder("XDG_STATE_HOME");
    return StripTrailingSlash(folder.empty() ? GetHomeFolder() + "/.local/state" : folder);
}

std::string GetDocumentsFolder()
{
    std::string folder = ReadUserDir("XDG_DOCUMENTS_DIR");
    return folder.empty() ? GetHomeFolder() + "/Documents" : folder;
}

std::string GetVideosFolder()
{
    std::string folder = ReadUserDir("XDG_VIDEOS_DIR");
    return folder.empty() ? GetHomeFolder() + "/Videos" : folder;
}

std::string GetTempFolder()
{
    // An unset or relative TMPDIR arrives here as an empty string, which IsFolder rejects, so /tmp
    // is the answer.
    std::string folder = StripTrailingSlash(EnvFolder("TMPDIR"));
    return IsFolder(folder) ? folder : "/tmp";
}

std::string GetProgramPath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        // readlink cuts a long path without an error and adds no terminating zero. A completely
        // filled buffer may therefore hold a cut path, and the call is repeated with twice the
        // room.
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string GetProgramFolder()
{
    std::string path = GetProgramPath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    // A program directly in the root has its only slash at 0, where substr would give an empty
    // string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FindDataFile(const std::string& relative)
{
    const std::string program = GetProgramFolder();
    const std::string beside = program + "/" + relative;
    std::vector<std::string> candidates = {beside};
#ifdef FOLVANE_DATA_FROM_PROGRAM
    candidates.push_back(program + "/" FOLVANE_DATA_FROM_PROGRAM "/" + relative);
#endif
#ifdef FOLVANE_BUILD_PROGRAM_DIR
    candidates.push_back(FOLVANE_BUILD_PROGRAM_DIR "/" + relative);
#endif
    // The order of the candidates decides: the first one that exists wins, whether it is a file or
    // a folder.
    for (const std::string& candidate : candidates) {
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0)
            return std::filesystem::path(candidate).lexically_normal().string();
    }
    return beside;
}

std::string GetCurrentFolder()
{
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means only that the buffer is too small; another error would not go away with a
        // larger one.
        if (errno != ERANGE) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

bool CreateFolders(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    // Starts at 1 to skip the root slash: "/a/b" makes "/a", then "/a/b", where slash is npos and
    // substr takes the whole path.
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    // EEXIST is also reported when a plain file has the name, so the final check confirms that the
    // path is a folder.
    return IsFolder(path);
}

} // namespace os
