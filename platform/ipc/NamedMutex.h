#pragma once
// A named mutex used for its existence: a program holds it while it runs, so another
// program (a setup program) can see that it runs. It is a lock file "<name>.lock" in
// the private IPC folder with a shared flock held by every holder; the lock goes with
// the holder's process, so a crash leaves nothing that looks held.

#include <string_view>

namespace ipc {

class NamedMutex {
public:
    // Creates or opens the mutex and holds it. Not valid when the folder cannot be used.
    explicit NamedMutex(std::u16string_view name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool IsValid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// True when some process of this user holds a mutex of that name.
bool NamedMutexExists(std::u16string_view name);

} // namespace ipc
