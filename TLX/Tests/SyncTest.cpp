// Synchronisation objects: counters, guards, events, semaphores, critical sections, fast mutexes
// (with read/write mode), fast events and the event handler.
#include "ThreadingTest.h"

#include "Linux/TlxWait_Linux.h"
#include "TlxThreadCBInternal.h"

#include <atomic>
#include <latch>
#include <vector>

using TLX::Threading::CEvent;
using TLX::Threading::CEventHandler;
using TLX::Threading::CSemaphore;
using TLX::Threading::CSyncCounter;
using TLX::Threading::CSyncGuard;
using TLX::Threading::Native_OS::CCriticalSection;
using TLX::Threading::Native_OS::CFastEvent;
using TLX::Threading::Native_OS::CFastMutex;

namespace TlxTests {
namespace {

TEST(SyncCounter, ReportsWhenItReachesZero) {
    CSyncCounter counter;
    EXPECT_EQ(counter.Count(), -1);
    EXPECT_EQ(counter.Incr(), 1);
    EXPECT_EQ(counter.Incr(), 0);
    counter.Set(2);
    EXPECT_EQ(counter.Decr(), 0);
    EXPECT_EQ(counter.Decr(), 1);
}

TEST(SyncGuard, RestoreReleasesOnceAndTheDestructorNoMore) {
    CCriticalSection section;
    int taken = 0;
    {
        CSyncGuard guard;
        section.Enter(guard);
        EXPECT_EQ(guard.Restore(), 1u);
        EXPECT_EQ(guard.Restore(), 1u);
        std::thread([&] {
            CSyncGuard other;
            taken = section.TryEnter(other) == 1;
        }).join();
    }
    EXPECT_EQ(taken, 1);
}

TEST(Event, InitOnAnInitialisedEventKeepsIt) {
    CEvent event;
    event.Init(true, true);
    EXPECT_EQ(event.Init(false, false), 1u);
    EXPECT_EQ(event.Wait(0), 1u);
    EXPECT_EQ(event.Wait(0), 1u);
    event.Reset();
    EXPECT_EQ(event.Wait(0), 130u);
}

TEST(Event, InitWithAHandleSharesItsEventObject) {
    using TLX::Internals::Linux::CWaitEngine;
    TLX::Internals::Linux::CWaitObject* handle = CWaitEngine::CreateEvent(true, false);
    CEvent first, second;
    first.Init(handle);
    second.Init(handle);
    CWaitEngine::Close(handle);
    second.Set();
    EXPECT_TRUE(CWaitEngine::IsSignaled(handle));
    EXPECT_EQ(first.Wait(0), 1u);
    first.Reset();
    EXPECT_EQ(second.Wait(0), 130u);
    EXPECT_FALSE(CWaitEngine::IsSignaled(handle));
}

TEST(Semaphore, GuardReleasesOnlyWhatItTook) {
    CSemaphore semaphore;
    semaphore.Init(0, 2);
    {
        CSyncGuard guard;
        EXPECT_EQ(semaphore.Wait(guard, 0), 130u);
    }
    EXPECT_EQ(semaphore.Wait(0), 130u);
    semaphore.Release();
    {
        CSyncGuard guard;
        EXPECT_EQ(semaphore.Wait(guard, 0), 1u);
    }
    EXPECT_EQ(semaphore.Wait(0), 1u);
}

TEST(Semaphore, RefusesCountsBeyondItsMaximum) {
    CSemaphore invalid;
    EXPECT_EQ(RaisedCode([&] { invalid.Init(2, 1); }), TLX::TLX_ERR_SYNC_CREATE);
    EXPECT_EQ(RaisedCode([&] { invalid.Release(); }), TLX::TLX_ERR_SYNC_NOT_INITIALIZED);
    CSemaphore semaphore;
    semaphore.Init(1, 1);
    EXPECT_EQ(RaisedCode([&] { semaphore.Release(); }), TLX::TLX_ERR_SYNC_GENERAL);
}

TEST(Mutex, GuardReleasesAnAbandonedMutexItTook) {
    TLX::Threading::CMutex mutex;
    mutex.Init(false);
    std::thread([&] { mutex.Wait(0); }).join();
    {
        CSyncGuard guard;
        EXPECT_EQ(mutex.Wait(guard, 0), 65u);
    }
    unsigned other = 0;
    std::thread([&] {
        other = mutex.Wait(0);
        mutex.Release();
    }).join();
    EXPECT_EQ(other, 1u);
}

TEST(CriticalSection, TryEnterFailsWhileAnotherThreadOwnsItAndLeavesTheGuard) {
    CCriticalSection section;
    CSyncGuard owner;
    section.Enter(owner);
    EXPECT_EQ(section.TryEnter(), 1u);
    section.Leave();
    unsigned result = 0;
    std::thread([&] {
        CSyncGuard guard;
        result = section.TryEnter(guard);
        // The guard is untouched: its end releases nothing.
    }).join();
    EXPECT_EQ(result, 130u);
    owner.Restore();
    std::thread([&] {
        CSyncGuard guard;
        result = section.TryEnter(guard);
    }).join();
    EXPECT_EQ(result, 1u);
}

TEST(CriticalSection, NeedsNoInitAndLeaveOfAnUnusedOneIsHarmless) {
    CCriticalSection unused;
    EXPECT_EQ(unused.Leave(), 1u);
    unsigned previous = 7;
    EXPECT_EQ(unused.SetSpinCount(100, &previous), 1u);
    EXPECT_EQ(previous, 0u);
    EXPECT_EQ(unused.SetSpinCount(50, &previous), 1u);
    EXPECT_EQ(previous, 100u);
    CCriticalSection lazy;
    CSyncGuard guard;
    EXPECT_EQ(lazy.Enter(guard), 1u);
}

// The service's threads take a section nobody entered yet at the same moment (the first requests
// of the port): one lock comes of it, which excludes the others.
TEST(CriticalSection, ThreadsEnteringANewOneAtOnceAreExcludedByOneLock) {
    constexpr int THREADS = 8;
    for (int round = 0; round < 20; ++round) {
        CCriticalSection section;
        std::latch ready(THREADS);
        std::atomic<int> inside{0};
        std::atomic<int> together{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&] {
                ready.arrive_and_wait();
                CSyncGuard guard;
                section.Enter(guard);
                if (inside.fetch_add(1) != 0)
                    together.fetch_add(1);
                std::this_thread::yield();
                inside.fetch_sub(1);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(together.load(), 0) << "round " << round;
    }
}

// ---- CFastMutex -----------------------------------------------------------------------------

TEST(FastMutex, MustBeInitialised) {
    CFastMutex mutex;
    EXPECT_EQ(RaisedCode([&] { mutex.Wait(0); }), TLX::TLX_ERR_SYNC_NOT_INITIALIZED);
    EXPECT_EQ(RaisedCode([&] { mutex.Release(); }), TLX::TLX_ERR_SYNC_NOT_INITIALIZED);
}

TEST(FastMutex, ExcludesOtherThreadsUntilTheGuardEnds) {
    CFastMutex mutex;
    mutex.Init();
    unsigned whileHeld = 0, afterwards = 0;
    {
        CSyncGuard guard;
        ASSERT_EQ(mutex.Wait(guard, INFINITE), 1u);
        ASSERT_EQ(mutex.Wait(0), 1u);
        mutex.Release();
        std::thread([&] { whileHeld = mutex.Wait(10); }).join();
    }
    std::thread([&] {
        CSyncGuard guard;
        afterwards = mutex.Wait(guard, 0);
    }).join();
    EXPECT_EQ(whileHeld, 130u);
    EXPECT_EQ(afterwards, 1u);
}

TEST(FastMutex, KeepsACounterConsistentUnderContention) {
    CFastMutex mutex;
    mutex.Init();
    int counter = 0;
    {
        std::vector<std::unique_ptr<CTestThread>> threads;
        for (int t = 0; t < 4; ++t) {
            threads.push_back(std::make_unique<CTestThread>([&] {
                for (int i = 0; i < 500; ++i) {
                    CSyncGuard guard;
                    mutex.Wait(guard, INFINITE);
                    ++counter;
                }
            }));
        }
    }
    EXPECT_EQ(counter, 2000);
}

class ReadWriteMode : public ::testing::TestWithParam<int> {};

TEST_P(ReadWriteMode, ReadersShareTheLockAndTheWriterGetsItAfterTheLastReader) {
    CFastMutex mutex;
    mutex.InitForReadWrite();
    CEvent bothIn, release[2];
    bothIn.Init(false, true);
    release[0].Init(false, true);
    release[1].Init(false, true);
    std::atomic<int> readers{0};
    auto reader = [&](int index) {
        return [&, index] {
            CSyncGuard guard;
            EXPECT_EQ(mutex.WaitForRead(guard, 5000), 1u);
            if (++readers == 2)
                bothIn.Set();
            release[index].Wait(5000);
        };
    };
    CTestThread first(reader(0));
    CTestThread second(reader(1));
    ASSERT_EQ(bothIn.Wait(5000), 1u);
    unsigned whileReading = 0;
    std::thread([&] { whileReading = mutex.Wait(10); }).join();
    EXPECT_EQ(whileReading, 130u);

    int lastReader = GetParam();
    release[1 - lastReader].Set();
    (lastReader == 0 ? second : first).Join();
    std::thread([&] { whileReading = mutex.Wait(10); }).join();
    EXPECT_EQ(whileReading, 130u);
    release[lastReader].Set();
    (lastReader == 0 ? first : second).Join();
    unsigned writer = 0;
    std::thread([&] {
        CSyncGuard guard;
        writer = mutex.Wait(guard, 5000);
    }).join();
    EXPECT_EQ(writer, 1u);
}

INSTANTIATE_TEST_SUITE_P(LastReader, ReadWriteMode, ::testing::Values(0, 1));

TEST(FastMutex, AReadWaitEndedByAnInterruptLeavesNoReaderBehind) {
    CFastMutex mutex;
    mutex.InitForReadWrite();
    ASSERT_EQ(mutex.Wait(0), 1u);
    CEvent started;
    started.Init(false, true);
    unsigned interrupted = 0;
    {
        CTestThread reader([&] {
            interrupted = RaisedCode([&] {
                CSyncGuard guard;
                started.Set();
                mutex.WaitForRead(guard, 10000);
            });
        });
        ASSERT_EQ(started.Wait(5000), 1u);
        // Inside the wait for the writer's lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reader.Block()->Cancel();
    }
    EXPECT_EQ(interrupted, TLX::TLX_ERR_THREAD_INTERRUPT);
    mutex.Release();

    // The next reader is the first again: it takes the lock from writers, and gives it back.
    unsigned read = 0, writerWhileRead = 0, writerAfterwards = 0;
    CTestThread([&] {
        CSyncGuard guard;
        read = mutex.WaitForRead(guard, 1000);
        std::thread([&] { writerWhileRead = mutex.Wait(10); }).join();
    }).Join();
    std::thread([&] { writerAfterwards = mutex.Wait(1000); }).join();
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(writerWhileRead, 130u);
    EXPECT_EQ(writerAfterwards, 1u);
}

TEST(FastMutex, ReadReleaseOfAnInterruptedThreadGivesTheLockBackAndKeepsTheInterrupt) {
    CFastMutex mutex;
    mutex.InitForReadWrite();
    unsigned released = 0, stillPending = 0;
    CTestThread([&] {
        ASSERT_EQ(mutex.WaitForRead(1000), 1u);
        TLX::Threading::CCurrentThread()->Cancel();
        released = RaisedCode([&] { mutex.ReadRelease(); });
        stillPending = RaisedCode([&] { TLX::Threading::CCurrentThread().CheckInterrupt(); });
    }).Join();
    EXPECT_EQ(released, 0u) << "nothing raised";
    EXPECT_EQ(stillPending, TLX::TLX_ERR_THREAD_INTERRUPT);
    unsigned writer = 0;
    std::thread([&] { writer = mutex.Wait(1000); }).join();
    EXPECT_EQ(writer, 1u);
}

// ---- CFastEvent -----------------------------------------------------------------------------

TEST(FastEvent, AutomaticAndManualReset) {
    CFastEvent automatic, manual;
    EXPECT_EQ(RaisedCode([&] { automatic.Set(); }), TLX::TLX_ERR_SYNC_NOT_INITIALIZED);
    EXPECT_EQ(RaisedCode([&] { automatic.Wait(0); }), TLX::TLX_ERR_SYNC_NOT_INITIALIZED);
    automatic.Init(0);
    manual.Init(1);
    EXPECT_EQ(automatic.Wait(0), 130u);
    automatic.Set();
    manual.Set();
    EXPECT_EQ(automatic.Wait(0), 1u);
    EXPECT_EQ(automatic.Wait(0), 130u);
    EXPECT_EQ(manual.Wait(0), 1u);
    EXPECT_EQ(manual.Wait(0), 1u);
    manual.Reset();
    EXPECT_EQ(manual.Wait(0), 130u);
}

// ---- CEventHandler --------------------------------------------------------------------------

TEST(EventHandler, TakesTheFirstListedNumberThatIsPending) {
    CEventHandler handler;
    handler.notifyOne(7);
    handler.notifyOne(7);
    handler.notifyOne(5);
    struct Step {
        bool signaled;
        int event;
    };
    for (Step expected : {Step{true, 5}, Step{true, 7}, Step{true, 7}, Step{false, 0x7FFFFFFF}}) {
        auto result = handler.wait_for({5, 7}, 0);
        EXPECT_EQ(result.m_Signaled, expected.signaled);
        EXPECT_EQ(result.m_Event, expected.event);
    }
}

TEST(EventHandler, WakesAWaiterOnAnotherThreadAndTimesOut) {
    CEventHandler handler;
    TLX::Threading::CEventHandlerNS::wait_forNS::TResult result;
    std::thread waiter([&] { result = handler.wait_for({3}, 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    handler.notifyOne(4);
    handler.notifyOne(3);
    waiter.join();
    EXPECT_TRUE(result.m_Signaled);
    EXPECT_EQ(result.m_Event, 3);

    auto start = Clock::now();
    result = handler.wait_for({3}, 30);
    EXPECT_FALSE(result.m_Signaled);
    EXPECT_GE(MsSince(start), 30);
    EXPECT_TRUE(handler.wait_for({4}, 0).m_Signaled);
}

TEST(EventHandler, ATimeOutOfCenturiesWaitsForTheNotification) {
    for (uint64_t timeout : {uint64_t{1} << 50, uint64_t(INT64_MAX)}) {
        CEventHandler handler;
        TLX::Threading::CEventHandlerNS::wait_forNS::TResult result;
        std::thread waiter([&] { result = handler.wait_for({3}, timeout); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        handler.notifyOne(3);
        waiter.join();
        EXPECT_TRUE(result.m_Signaled) << timeout;
        EXPECT_FALSE(handler.wait_for({3}, 0).m_Signaled) << "taken by the waiter";
    }
}

TEST(EventHandler, MovesItsPendingNotifications) {
    CEventHandler first;
    first.notifyOne(1);
    CEventHandler second(std::move(first));
    EXPECT_TRUE(second.wait_for({1}, 0).m_Signaled);
}

} // namespace
} // namespace TlxTests
