/*
 * Checks named events and named mutexes by name, from the owning process and, for events, from a
 * separate Python process. Each test constructs its IpcTestFolder before any event or mutex,
 * because that object points XDG_RUNTIME_DIR at a fresh folder and must outlive whatever is
 * created there. Timed waits tell the outcomes apart: signalled, timed out or stopped.
 */
#include "platform/ipc/NamedEvent.h"
#include "platform/ipc/NamedMutex.h"

#include "tests/platform/ipc/IpcTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr char16_t kStop[] = u"Folvane Helper Stop Signal";

} // namespace

TEST(NamedEvent, SignalWithoutOwnerFailsAtOnce)
{
    IpcTestFolder folder;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ipc::SignalNamedEvent(kStop), ipc::IpcStatus::NotFound);
    EXPECT_FALSE(ipc::NamedEventExists(kStop));
    // One limit covers both calls above, so neither may wait for an owner to appear.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

TEST(NamedEvent, EachSignalWakesOneWait)
{
    IpcTestFolder folder;
    ipc::NamedEvent event(kStop);
    ASSERT_TRUE(event.IsValid());
    // Looking does not signal.
    EXPECT_TRUE(ipc::NamedEventExists(kStop));
    EXPECT_EQ(event.Wait({200ms, nullptr}), ipc::IpcStatus::TimedOut);

    // Signals about 100 ms into the 5 s wait below, to reach a wait already under way.
    std::thread signaller([] {
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(ipc::SignalNamedEvent(kStop), ipc::IpcStatus::Ok);
    });
    EXPECT_EQ(event.Wait({5s, nullptr}), ipc::IpcStatus::Ok);
    signaller.join();
    // Auto-reset: a signal given before the wait is kept for exactly one wait.
    EXPECT_EQ(ipc::SignalNamedEvent(kStop), ipc::IpcStatus::Ok);
    EXPECT_EQ(event.Wait({1s, nullptr}), ipc::IpcStatus::Ok);
    EXPECT_EQ(event.Wait({100ms, nullptr}), ipc::IpcStatus::TimedOut);
}

TEST(NamedEvent, PythonPeerSignalsAndWaitWatchesStopFlag)
{
    IpcTestFolder folder;
    {
        ipc::NamedEvent event(kStop);
        // The event is constructed first so that its file exists when the peer, run
        // asynchronously, connects.
        auto peer = StartPythonPeer(folder.PathOf("Folvane Helper Stop Signal.evt"), {"send:01"});
        EXPECT_EQ(event.Wait({5s, nullptr}), ipc::IpcStatus::Ok);
        EXPECT_EQ(peer.get().status, 0);

        std::atomic<bool> stop{false};
        std::thread stopper([&] {
            std::this_thread::sleep_for(100ms);
            stop = true;
        });
        // Nothing signals now, so only the flag can end this wait before 30 s.
        EXPECT_EQ(event.Wait({30s, &stop}), ipc::IpcStatus::Stopped);
        stopper.join();
    }
    // The file goes with its owner.
    EXPECT_FALSE(std::filesystem::exists(folder.PathOf("Folvane Helper Stop Signal.evt")));
    EXPECT_EQ(ipc::SignalNamedEvent(kStop), ipc::IpcStatus::NotFound);
}

TEST(NamedMutex, ExistsOnlyWhileHeld)
{
    IpcTestFolder folder;
    constexpr char16_t kSetup[] = u"Folvane Setup Mutex";
    EXPECT_FALSE(ipc::NamedMutexExists(kSetup));
    {
        ipc::NamedMutex first(kSetup);
        ASSERT_TRUE(first.IsValid());
        // Both objects hold the name together until the block ends.
        ipc::NamedMutex second(kSetup); // a second instance of the program
        ASSERT_TRUE(second.IsValid());
        EXPECT_TRUE(ipc::NamedMutexExists(kSetup));
    }
    EXPECT_FALSE(ipc::NamedMutexExists(kSetup));
}
