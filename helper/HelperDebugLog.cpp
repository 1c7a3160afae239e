/*
 * Formats printf-style messages and appends them to the log under a process-wide lock.
 */
#include "helper/HelperDebugLog.h"

#include "platform/os/SpecialFolders.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

std::string GetHelperDebugLogPath()
{
    return os::GetCacheFolder() + "/Virelot.log";
}

void HelperDebugLog(const char* format, ...)
{
    static std::mutex lock;
    // Held until the file is closed, so messages from two threads cannot interleave.
    const std::lock_guard guard(lock);
    FILE* file = std::fopen(GetHelperDebugLogPath().c_str(), "a");
    if (file == nullptr) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(file, format, arguments);
    va_end(arguments);
    std::fclose(file);
}
