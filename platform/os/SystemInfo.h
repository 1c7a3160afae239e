#pragma once
// Facts about the machine for the program log and the crash report.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace os {

struct OsVersion {
    std::string prettyName;   // PRETTY_NAME of /etc/os-release, e.g. "Debian GNU/Linux 12 (bookworm)"
    std::string kernelName;   // uname sysname, e.g. "Linux"
    std::string kernelRelease;
    std::string kernelVersion;
    std::string machine;      // uname machine, e.g. "x86_64"
};
OsVersion GetOsVersion();

struct ProcessorInfo {
    std::string machine;
    int processorCount = 0;
    std::string modelName;               // "model name" of /proc/cpuinfo, may be empty
    std::optional<int> speedMhz;         // cpufreq maximum, else "cpu MHz" of /proc/cpuinfo
};
ProcessorInfo GetProcessorInfo();

struct MemoryInfo {
    int memoryLoadPercent = 0;  // used physical memory in percent of the total
    uint64_t totalPhysical = 0; // bytes
    uint64_t availablePhysical = 0;
    uint64_t totalSwap = 0;
    uint64_t freeSwap = 0;
    uint64_t processVirtual = 0;  // VmSize of this process
    uint64_t processResident = 0; // VmRSS of this process
};
MemoryInfo GetMemoryInfo();

struct DriveInfo {
    std::string mountPoint;
    std::string fileSystem;
    bool removable = false;
    uint64_t availableBytes = 0; // free bytes this user may use
};
// Mounted block devices (devices under /dev), once per mount point.
std::vector<DriveInfo> GetDrives();

// The login name of the user running the process; empty when unknown.
std::string GetUserName();

// True when a debugger or tracer is attached (TracerPid of /proc/self/status).
bool IsDebuggerAttached();

} // namespace os
