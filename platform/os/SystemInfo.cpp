/*
 * Collects facts about the system, processor, memory, mounts and the process itself from system
 * calls and from text files under /etc, /proc and /sys. Files of key and value lines go through
 * ReadKeyedValue, which opens and scans the file again for each key. A source that cannot be read
 * leaves a default, zero or empty value instead of failing the call, so callers must accept
 * partial answers. Nothing is kept between calls.
 */
#include "platform/os/SystemInfo.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <set>
#include <sstream>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace os {
namespace {

// The value of "key" in a file of "key: value" or "key=value" lines; empty when absent.
std::string ReadKeyedValue(const char* path, const std::string& key, char separator)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        size_t split = line.find(separator);
        if (split == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, split);
        // /proc/cpuinfo pads its keys with tabs before the colon, so the name is trimmed before
        // the exact comparison.
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
            name.pop_back();
        }
        if (name != key) {
            continue;
        }
        std::string value = line.substr(split + 1);
        // Strips blanks and double quotes from both ends, so PRETTY_NAME="Debian" gives Debian; a
        // value of nothing else gives an empty string. The first line with the key decides.
        size_t first = value.find_first_not_of(" \t\"");
        size_t last = value.find_last_not_of(" \t\"");
        return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    }
    return {};
}

uint64_t ReadKibValue(const char* path, const std::string& key)
{
    std::string value = ReadKeyedValue(path, key, ':');
    // strtoull stops at the blank before the unit, so "2048 kB" becomes 2048 * 1024 = 2097152
    // bytes. An absent key gives 0, which callers cannot tell from a real zero.
    return value.empty() ? 0 : std::strtoull(value.c_str(), nullptr, 10) * 1024;
}

// Octal escapes of /proc/self/mounts ("\040" for a space) turned back into bytes.
std::string UnescapeMountField(const std::string& field)
{
    std::string result;
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape needs three characters after the backslash; a shorter tail is copied as it
        // stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            bool octal = true;
            for (size_t k = 1; k <= 3; ++k) {
                char digit = field[i + k];
                octal = octal && digit >= '0' && digit <= '7';
                // For "\040" this runs 0, 4, 32, the code of a space. With a character that is no
                // octal digit the number is meaningless, and octal keeps it from being used.
                value = value * 8 + (digit - '0');
            }
            if (octal) {
                result += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        result += field[i];
    }
    return result;
}

bool IsRemovableDevice(const std::string& device)
{
    // /dev/sdb1 -> /sys/class/block/sdb1/../removable is the whole disk's flag.
    std::string name = device.substr(device.rfind('/') + 1);
    std::ifstream flag("/sys/class/block/" + name + "/removable");
    // A partition has no flag of its own. Its entry in /sys/class/block is a symbolic link, so
    // ".." leads to the folder of the disk that holds it. If neither file opens, the read below
    // fails and the answer is false.
    if (!flag) {
        flag.open("/sys/class/block/" + name + "/../removable");
    }
    int value = 0;
    return flag >> value && value != 0;
}

} // namespace

OsVersion GetOsVersion()
{
    OsVersion version;
    version.prettyName = ReadKeyedValue("/etc/os-release", "PRETTY_NAME", '=');
    utsname names {};
    if (::uname(&names) == 0) {
        version.kernelName = names.sysname;
        version.kernelRelease = names.release;
        version.kernelVersion = names.version;
        version.machine = names.machine;
    }
    return version;
}

ProcessorInfo GetProcessorInfo()
{
    ProcessorInfo info;
    utsname names {};
    if (::uname(&names) == 0) {
        info.machine = names.machine;
    }
    long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    info.processorCount = count > 0 ? static_cast<int>(count) : 1;
    // The file repeats its block for each processor; the first match is taken.
    info.modelName = ReadKeyedValue("/proc/cpuinfo", "model name", ':');
    std::ifstream maxFrequency("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    long kHz = 0;
    if (maxFrequency >> kHz && kHz > 0) {
        // The file holds kHz: 3600000 becomes 3600 MHz.
        info.speedMhz = static_cast<int>(kHz / 1000);
    } else {
        std::string mhz = ReadKeyedValue("/proc/cpuinfo", "cpu MHz", ':');
        if (!mhz.empty()) {
            // The cast drops the fraction, so adding 0.5 rounds to the nearest MHz.
            info.speedMhz = static_cast<int>(std::strtod(mhz.c_str(), nullptr) + 0.5);
        }
    }
    return info;
}

MemoryInfo GetMemoryInfo()
{
    MemoryInfo info;
    struct sysinfo system {};
    if (::sysinfo(&system) == 0) {
        info.totalPhysical = uint64_t(system.totalram) * system.mem_unit;
        info.totalSwap = uint64_t(system.totalswap) * system.mem_unit;
        info.freeSwap = uint64_t(system.freeswap) * system.mem_unit;
        info.availablePhysical = uint64_t(system.freeram) * system.mem_unit;
    }
    // MemAvailable also counts memory the kernel can reclaim, such as file cache, so it replaces
    // the plain free figure from sysinfo. This must come before the percentage is worked out.
    if (uint64_t available = ReadKibValue("/proc/meminfo", "MemAvailable")) {
        info.availablePhysical = available;
    }
    // Guards against dividing by zero and against the unsigned subtraction wrapping round. With 16
    // GiB in total and 4 GiB available the load is 75.
    if (info.totalPhysical > 0 && info.availablePhysical <= info.totalPhysical) {
        info.memoryLoadPercent =
            static_cast<int>((info.totalPhysical - info.availablePhysical) * 100 / info.totalPhysical);
    }
    info.processVirtual = ReadKibValue("/proc/self/status", "VmSize");
    info.processResident = ReadKibValue("/proc/self/status", "VmRSS");
    return info;
}

std::vector<DriveInfo> GetDrives()
{
    std::vector<DriveInfo> drives;
    std::set<std::string> seen;
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, fileSystem;
        if (!(fields >> device >> mountPoint >> fileSystem) || device.rfind("/dev/", 0) != 0) {
            continue;
        }
        // Decoded only after the line is split, since a decoded space would break the field in
        // two.
        mountPoint = UnescapeMountField(mountPoint);
        // For a repeated mount point the first /dev line counts, even if statvfs then fails for
        // it.
        if (!seen.insert(mountPoint).second) {
            continue;
        }
        struct statvfs space {};
        if (::statvfs(mountPoint.c_str(), &space) != 0) {
            continue;
        }
        drives.push_back({mountPoint, fileSystem, IsRemovableDevice(device),
                          uint64_t(space.f_bavail) * space.f_frsize});
    }
    return drives;
}

std::string GetUserName()
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_name) {
        return result->pw_name;
    }
    const char* user = std::getenv("USER");
    return user ? user : "";
}

bool IsDebuggerAttached()
{
    std::string tracer = ReadKeyedValue("/proc/self/status", "TracerPid", ':');
    // The kernel writes 0 when no process is tracing this one.
    return !tracer.empty() && tracer != "0";
}

} // namespace os
