#pragma once

#include <string>

// The named mutex "Folvane Setup Mutex": it exists while the program runs, so a setup
// program can see that the program is running before it replaces files. On Linux it is a
// lock file in the user's private runtime folder ($XDG_RUNTIME_DIR/brenvik, mode 0700)
// that every running instance holds with a shared lock; a setup program asks for an
// exclusive lock without waiting, which fails while any instance runs. Nothing in the
// program waits on it.
class SetupMutex {
public:
    SetupMutex();
    ~SetupMutex();
    SetupMutex(const SetupMutex&) = delete;
    SetupMutex& operator=(const SetupMutex&) = delete;

    bool IsHeld() const { return m_fd >= 0; }

    // The lock file's path; empty when there is no safe private folder.
    static std::string LockFilePath();
    // True when some process holds the mutex (an exclusive lock cannot be had).
    static bool IsProgramRunning();

private:
    int m_fd = -1;
};
