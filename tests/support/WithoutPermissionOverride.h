#pragma once
// Runs a piece of a test with file permissions binding, also when the suite runs as root
// (as CI does): the work runs on a thread of its own that has given up the capabilities
// overriding file permissions. Capabilities belong to a thread on Linux, so the
// rest of the test process keeps its rights.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace folvane::testing {

// False when the overrides could not be dropped; work has then not run.
inline bool RunWithoutPermissionOverride(const std::function<void()>& work)
{
    bool dropped = false;
    std::thread worker([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        // Also from the permitted set: access() grants root its permitted capabilities.
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
            data[CAP_TO_INDEX(cap)].permitted &= ~CAP_TO_MASK(cap);
            data[CAP_TO_INDEX(cap)].inheritable &= ~CAP_TO_MASK(cap);
        }
        if (::syscall(SYS_capset, &header, data) != 0)
            return;
        dropped = true;
        work();
    });
    worker.join();
    return dropped;
}

}  // namespace folvane::testing
