#pragma once

// Items worked on by a few threads and taken in order by the calling thread.
//
// RunOrdered(count, threads, work, take) calls work(worker, i) for every i in [0, count)
// on up to `threads` worker threads (worker: 0 .. threads - 1, so each thread can keep
// state of its own) and take(i, result) on the calling thread for i = 0, 1, 2... in
// order. At most `threads` items are worked on or waiting ahead of the one being taken,
// so memory stays bounded whatever the count. When take returns false no new item is
// started; items already started finish and are dropped, and RunOrdered returns false
// once every worker has ended. With threads <= 1 (or one item) everything runs on the
// calling thread, one item after the other. work must not throw.

#include "foundation/CrashReportWriter.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace ordered_work {

template <class Result, class Work, class Take>
bool RunOrdered(int count, int threads, Work&& work, Take&& take)
{
    if (count <= 0)
        return true;
    threads = std::clamp(threads, 1, count);
    if (threads == 1) {
        for (int i = 0; i < count; ++i)
            if (!take(i, work(0, i)))
                return false;
        return true;
    }

    std::mutex mutex;
    std::condition_variable changed;
    int next = 0;   // the next item a worker starts
    int taken = 0;  // items taken so far
    bool stop = false;
    std::vector<std::optional<Result>> done(static_cast<std::size_t>(count));

    std::vector<std::jthread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
            CrashReportWriter::ProtectThread();
            for (;;) {
                int i = 0;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stop || next >= count || next < taken + threads; });
                    if (stop || next >= count)
                        return;
                    i = next++;
                }
                Result result = work(w, i);
                {
                    std::lock_guard lock(mutex);
                    done[static_cast<std::size_t>(i)].emplace(std::move(result));
                }
                changed.notify_all();
            }
        });
    }
    const auto stopWorkers = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        workers.clear();  // joins
    };

    for (int i = 0; i < count; ++i) {
        std::optional<Result> result;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return done[static_cast<std::size_t>(i)].has_value(); });
            result = std::move(done[static_cast<std::size_t>(i)]);
            done[static_cast<std::size_t>(i)].reset();
            taken = i + 1;
        }
        changed.notify_all();
        bool goOn = false;
        try {
            goOn = take(i, std::move(*result));
        } catch (...) {
            stopWorkers();
            throw;
        }
        if (!goOn) {
            stopWorkers();
            return false;
        }
    }
    stopWorkers();
    return true;
}

} // namespace ordered_work
