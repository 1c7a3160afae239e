#pragma once

// The number of threads the machine runs at once, at least 1 (the standard library may
// not know it and say 0).

#include <algorithm>
#include <thread>

inline int CoreCount()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
