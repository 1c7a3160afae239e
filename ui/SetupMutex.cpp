#include "ui/SetupMutex.h"

#include "foundation/Log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr const char* kLockName = "Folvane Setup Mutex.lock";

// The user's private folder for named objects: made 0700 when missing, refused when it
// is not a real folder owned by this user and closed to others.
std::string PrivateFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base = runtime && *runtime == '/' ? runtime : "/tmp";
    std::string folder = base + (runtime && *runtime == '/' ? "/brenvik" : "/brenvik-" + std::to_string(::getuid()));
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 0077) != 0)
        return {};
    return folder;
}

int OpenLockFile()
{
    const std::string path = SetupMutex::LockFilePath();
    if (path.empty())
        return -1;
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
}

} // namespace

std::string SetupMutex::LockFilePath()
{
    const std::string folder = PrivateFolder();
    return folder.empty() ? std::string() : folder + "/" + kLockName;
}

SetupMutex::SetupMutex() : m_fd(OpenLockFile())
{
    if (m_fd >= 0 && ::flock(m_fd, LOCK_SH | LOCK_NB) != 0) {
        // A setup program holds it exclusively right now: the program runs anyway.
        Log("[mutex] the setup mutex is held by another program");
    }
}

SetupMutex::~SetupMutex()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SetupMutex::IsProgramRunning()
{
    const int fd = OpenLockFile();
    if (fd < 0)
        return false;
    const bool running = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return running;
}
