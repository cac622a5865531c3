// Interrupts: thread and wait interrupts end waits and sleeps at once and stay pending until
// cleared; the mask decides which ones count; guards restore masks and installed interrupts. Also
// the per-thread random generator, time-out intervals, and the blocks of threads the library did
// not start.
#include "Linux/TlxWait_Linux.h"
#include "ThreadingTest.h"
#include "TlxThreadCBInternal.h"

#include <atomic>

using TLX::Threading::CCurrentThread;
using TLX::Threading::CEvent;
using TLX::Threading::CInterruptGuard;
using TLX::Threading::CSyncGuard;
using TLX::Threading::CWaiter;
using TLX::Threading::CWaitInterrupt;
using TLX::Threading::CWaitInterval;
using TLX::Threading::Native_OS::CFastMutex;

namespace TlxTests {
namespace {

CEvent NewEvent(bool initialState, bool manualReset) {
    CEvent event;
    event.Init(initialState, manualReset);
    return event;
}

// Runs body on a test thread once it is inside a long wait, interrupts it with interrupt() and
// reports how long the wait took to end after the interrupt, and what it raised.
struct InterruptedWait {
    unsigned code = 0;
    long long msAfterInterrupt = 0;
};

class Interrupts : public ::testing::Test {
protected:
    template <class Wait, class Interrupt>
    InterruptedWait Run(Wait wait, Interrupt interrupt) {
        InterruptedWait outcome;
        CEvent started = NewEvent(false, true);
        Clock::time_point interrupted;
        Clock::time_point ended;
        CTestThread thread([&] {
            outcome.code = RaisedCode([&] {
                started.Set();
                wait();
            });
            ended = Clock::now();
        });
        started.Wait(5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        interrupted = Clock::now();
        interrupt(thread);
        thread.Join();
        outcome.msAfterInterrupt =
            std::chrono::duration_cast<std::chrono::milliseconds>(ended - interrupted).count();
        return outcome;
    }

    CEvent m_Never = NewEvent(false, true);
};

TEST_F(Interrupts, CancelEndsATenSecondWaitAtOnce) {
    auto outcome =
        Run([&] { m_Never.Wait(10000); }, [](CTestThread& thread) { thread.Block()->Cancel(); });
    EXPECT_EQ(outcome.code, TLX::TLX_ERR_THREAD_INTERRUPT);
    EXPECT_LT(outcome.msAfterInterrupt, 100);
}

TEST_F(Interrupts, WaitInterruptEndsATenSecondListWaitAtOnce) {
    CWaitInterrupt interrupt;
    interrupt.Init();
    auto outcome = Run(
        [&] {
            CCurrentThread().SetWaitInterrupt(interrupt);
            CWaiter waiter;
            waiter << m_Never;
            waiter.Wait(10000, false);
        },
        [&](CTestThread&) { interrupt.Set(); });
    EXPECT_EQ(outcome.code, TLX::TLX_ERR_WAIT_INTERRUPT);
    EXPECT_LT(outcome.msAfterInterrupt, 100);
}

TEST_F(Interrupts, CancelEndsASleepAndAFastMutexWait) {
    CFastMutex mutex;
    mutex.Init();
    ASSERT_EQ(mutex.Wait(0), 1u);
    auto sleeping = Run([] { CCurrentThread().Sleep(10000); },
                        [](CTestThread& thread) { thread.Block()->Cancel(); });
    auto locking =
        Run([&] { mutex.Wait(10000); }, [](CTestThread& thread) { thread.Block()->Cancel(); });
    mutex.Release();
    EXPECT_EQ(sleeping.code, TLX::TLX_ERR_THREAD_INTERRUPT);
    EXPECT_LT(sleeping.msAfterInterrupt, 100);
    EXPECT_EQ(locking.code, TLX::TLX_ERR_THREAD_INTERRUPT);
    EXPECT_LT(locking.msAfterInterrupt, 100);
}

TEST_F(Interrupts, SetInterruptObjectInterruptsEveryListeningThread) {
    CWaitInterrupt interrupt;
    interrupt.Init();
    CEvent ready = NewEvent(false, true);
    std::atomic<int> listening{0};
    std::atomic<int> interrupted{0};
    auto body = [&] {
        CCurrentThread().SetWaitInterrupt(interrupt);
        ++listening;
        interrupted += RaisedCode([&] { m_Never.Wait(10000); }) == TLX::TLX_ERR_WAIT_INTERRUPT;
    };
    {
        CTestThread first(body);
        CTestThread second(body);
        while (listening < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        interrupt.Set();
    }
    EXPECT_EQ(interrupted, 2);
}

TEST_F(Interrupts, StayPendingUntilClearedAndAThreadIsCancelledOnce) {
    unsigned first = 0, again = 0, cleared = 0, afterSecondCancel = 0;
    long long msForAgain = 0;
    CTestThread thread([&] {
        CCurrentThread()->Cancel();
        first = RaisedCode([&] { m_Never.Wait(0); });
        auto start = Clock::now();
        again = RaisedCode([&] { m_Never.Wait(10000); });
        msForAgain = MsSince(start);
        CCurrentThread().ClearInterrupt(1);
        cleared = m_Never.Wait(0);
        // The thread's own interrupt stays set, so a second Cancel marks nothing.
        CCurrentThread()->Cancel();
        afterSecondCancel = m_Never.Wait(0);
    });
    thread.Join();
    EXPECT_EQ(first, TLX::TLX_ERR_THREAD_INTERRUPT);
    EXPECT_EQ(again, TLX::TLX_ERR_THREAD_INTERRUPT);
    EXPECT_LT(msForAgain, 100);
    EXPECT_EQ(cleared, 130u);
    EXPECT_EQ(afterSecondCancel, 130u);
}

TEST_F(Interrupts, DisabledThreadInterruptNeitherEndsWaitsNorRaisesWhenEnabledLater) {
    unsigned whileDisabled = 0, afterEnabling = 0;
    CEvent cancelled = NewEvent(false, true), masked = NewEvent(false, true);
    CTestThread thread([&] {
        CCurrentThread().SetInterruptMask(2);
        masked.Set();
        cancelled.Wait(5000);
        whileDisabled = m_Never.Wait(20);
        CCurrentThread().SetInterruptMask(3);
        afterEnabling = m_Never.Wait(0);
    });
    masked.Wait(5000);
    thread.Block()->Cancel();
    cancelled.Set();
    thread.Join();
    EXPECT_EQ(whileDisabled, 130u);
    EXPECT_EQ(afterEnabling, 130u);
}

TEST_F(Interrupts, InstallingAnInterruptThatIsAlreadySetInterruptsTheNextWait) {
    CWaitInterrupt interrupt;
    interrupt.Init();
    interrupt.Set();
    unsigned code = 0;
    CTestThread thread([&] {
        CCurrentThread().SetWaitInterrupt(interrupt);
        code = RaisedCode([&] { m_Never.Wait(10000); });
    });
    thread.Join();
    EXPECT_EQ(code, TLX::TLX_ERR_WAIT_INTERRUPT);
}

// A thread that serves one request after another keeps the wait interrupt installed, and each
// request's guard of the same interrupt then changes nothing: it takes the process-wide lock of the
// engine not once, which every thread would otherwise queue on, and the interrupt still ends the
// request's waits.
TEST_F(Interrupts, AGuardOfTheInterruptInstalledAlreadyTakesNoProcessWideLock) {
    CWaitInterrupt interrupt;
    interrupt.Init();
    uint64_t nestedLocks = 1;
    unsigned code = 0, maskAfter = 0, maskInside = 0;
    CTestThread thread([&] {
        CInterruptGuard kept;
        kept.SetWaitInterrupt(interrupt);
        const unsigned mask = CCurrentThread().GetInterruptMask();
        const uint64_t before = TLX::Internals::Linux::CWaitEngine::LocksTaken();
        for (int i = 0; i < 3; ++i) {
            CInterruptGuard request;
            request.SetWaitInterrupt(interrupt);
            maskInside = CCurrentThread().GetInterruptMask();
        }
        nestedLocks = TLX::Internals::Linux::CWaitEngine::LocksTaken() - before;
        maskAfter = CCurrentThread().GetInterruptMask() ^ mask;
        interrupt.Set();
        CInterruptGuard request;
        code = RaisedCode([&] {
            request.SetWaitInterrupt(interrupt);
            m_Never.Wait(10000);
        });
    });
    thread.Join();
    EXPECT_EQ(nestedLocks, 0u);
    EXPECT_EQ(maskInside & 2u, 2u);
    EXPECT_EQ(maskAfter, 0u);
    EXPECT_EQ(code, TLX::TLX_ERR_WAIT_INTERRUPT);
}

TEST_F(Interrupts, ThreadInterruptWinsOverWaitInterrupt) {
    CWaitInterrupt interrupt;
    interrupt.Init();
    interrupt.Set();
    unsigned code = 0;
    CTestThread thread([&] {
        CCurrentThread().SetWaitInterrupt(interrupt);
        CCurrentThread()->Cancel();
        code = RaisedCode([&] { m_Never.Wait(0); });
    });
    thread.Join();
    EXPECT_EQ(code, TLX::TLX_ERR_THREAD_INTERRUPT);
}

TEST_F(Interrupts, CheckRaisesAndReducesTheMaskToTheRaisedKind) {
    unsigned code = 0, mask = 0, result = 1, lastError = 0;
    CTestThread thread([&] {
        CCurrentThread()->Cancel();
        code = RaisedCode([] { CCurrentThread().CheckInterrupt(); });
        mask = CCurrentThread().GetInterruptMask();
        WithFailureResults([&] { result = CCurrentThread().CheckInterrupt(); });
        lastError = CCurrentThread().GetErrorLog().GetError();
    });
    thread.Join();
    EXPECT_EQ(code, TLX::TLX_ERR_THREAD_INTERRUPT);
    EXPECT_EQ(mask, 1u);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(lastError, TLX::TLX_ERR_THREAD_INTERRUPT);
}

TEST_F(Interrupts, SleepEndsAtOnceWhileAnEnabledInterruptIsPending) {
    unsigned code = 0;
    long long ms = 0;
    CTestThread thread([&] {
        // A posted thread interrupt wakes a wait that does not count it, which takes its ring.
        CCurrentThread().SetInterruptMask(2);
        CCurrentThread()->PostWaitInterrupt(nullptr);
        EXPECT_EQ(m_Never.Wait(20), 130u);
        CCurrentThread().SetInterruptMask(3);
        auto start = Clock::now();
        code = RaisedCode([] { CCurrentThread().Sleep(10000); });
        ms = MsSince(start);
    });
    thread.Join();
    EXPECT_EQ(code, TLX::TLX_ERR_THREAD_INTERRUPT);
    EXPECT_LT(ms, 100);
}

TEST_F(Interrupts, SleepZeroYieldsAndNeverRaises) {
    unsigned result = 0;
    CTestThread thread([&] {
        CCurrentThread()->Cancel();
        result = CCurrentThread().Sleep(0);
    });
    thread.Join();
    EXPECT_EQ(result, 1u);
}

TEST(InterruptMask, GuardsRestoreThePreviousMask) {
    struct Case {
        bool enable;
        unsigned bits;
        unsigned during;
    };
    for (Case c : {Case{true, 2, 2}, Case{false, 1, 2}, Case{true, 0, 0}, Case{false, 3, 0}}) {
        unsigned during = 0, after = 0;
        CTestThread thread([&] {
            {
                CSyncGuard guard;
                if (c.enable)
                    CCurrentThread().EnableInterrupt(guard, c.bits);
                else
                    CCurrentThread().DisableInterrupt(guard, c.bits);
                during = CCurrentThread().GetInterruptMask();
            }
            after = CCurrentThread().GetInterruptMask();
        });
        thread.Join();
        EXPECT_EQ(during, c.during) << c.enable << ' ' << c.bits;
        EXPECT_EQ(after, 3u);
    }
}

TEST(InterruptGuard, InstallsForItsLifetimeAndRestoresThePreviousState) {
    CWaitInterrupt previous, guarded;
    previous.Init();
    guarded.Init();
    unsigned maskInside = 0, maskAfter = 0, codeInside = 0, codeAfter = 0;
    CEvent never = NewEvent(false, true);
    CTestThread thread([&] {
        CCurrentThread().SetInterruptMask(1);
        CCurrentThread().SetWaitInterrupt(previous);
        {
            CInterruptGuard guard;
            EXPECT_EQ(guard.SetWaitInterrupt(guarded), 1u);
            maskInside = CCurrentThread().GetInterruptMask();
            guarded.Set();
            codeInside = RaisedCode([&] { never.Wait(0); });
            CCurrentThread().ClearInterrupt(2);
        }
        maskAfter = CCurrentThread().GetInterruptMask();
        // The previous interrupt is installed again.
        CCurrentThread().SetInterruptMask(3);
        previous.Set();
        codeAfter = RaisedCode([&] { never.Wait(0); });
    });
    thread.Join();
    EXPECT_EQ(maskInside, 3u);
    EXPECT_EQ(codeInside, TLX::TLX_ERR_WAIT_INTERRUPT);
    EXPECT_EQ(maskAfter, 1u);
    EXPECT_EQ(codeAfter, TLX::TLX_ERR_WAIT_INTERRUPT);
}

TEST(InterruptGuard, ReportsAnInterruptThatIsAlreadySet) {
    CWaitInterrupt interrupt;
    interrupt.Init();
    interrupt.Set();
    unsigned code = 0;
    CTestThread thread([&] {
        CInterruptGuard guard;
        code = RaisedCode([&] { guard.SetWaitInterrupt(interrupt); });
    });
    thread.Join();
    EXPECT_EQ(code, TLX::TLX_ERR_WAIT_INTERRUPT);
}

TEST(WaitInterrupt, InitTwiceRaisesAndSetTwiceChangesNothing) {
    CWaitInterrupt interrupt;
    EXPECT_EQ(RaisedCode([&] { interrupt.Set(); }), TLX::TLX_ERR_SYNC_NOT_INITIALIZED);
    interrupt.Init();
    EXPECT_EQ(RaisedCode([&] { interrupt.Init(); }), TLX::TLX_ERR_SYNC_ALREADY_INITIALIZED);
    EXPECT_EQ(interrupt.Set(), 1u);
    EXPECT_EQ(interrupt.Set(), 1u);
}

TEST(WaitInterrupt, ResetLetsThreadsThatInstallItWaitAgain) {
    CWaitInterrupt interrupt;
    interrupt.Init();
    interrupt.Set();
    interrupt.Reset();
    unsigned result = 0;
    CTestThread thread([&] {
        CCurrentThread().SetWaitInterrupt(interrupt);
        result = NewEvent(false, true).Wait(0);
    });
    thread.Join();
    EXPECT_EQ(result, 130u);
}

// ---- Threads the library did not start ------------------------------------------------------

TEST(ForeignThread, GetsABlockOnFirstUseWithInterruptsDisabled) {
    unsigned mask = 1, id = 0;
    std::string name;
    std::thread([&] {
        CCurrentThread current;
        mask = current.GetInterruptMask();
        id = current.GetThreadID();
        name = current.GetThreadName().C_Str();
        // Cancelling does not interrupt a thread whose interrupts are disabled.
        current->Cancel();
        EXPECT_EQ(NewEvent(false, true).Wait(0), 130u);
    }).join();
    EXPECT_EQ(mask, 0u);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(name, "undefined");
}

TEST(ForeignThread, CatchSiteFindsTheErrorRaisedInACalledFunction) {
    unsigned code = 0;
    std::thread([&] {
        // No block yet: the raising function's throw state makes one and ends before the catch.
        code = RaisedCode([] { CEvent().Set(); });
    }).join();
    EXPECT_EQ(code, TLX::TLX_ERR_SYNC_NOT_INITIALIZED);
}

TEST(ForeignThread, KeepsItsLastErrorLogOnceItHasWaited) {
    unsigned lastError = 0;
    std::thread([&] {
        NewEvent(false, true).Wait(0);
        WithFailureResults([] {
            TLX::Threading::CWaiter waiter;
            waiter << CEvent();
        });
        lastError = CCurrentThread().GetErrorLog().GetError();
    }).join();
    EXPECT_EQ(lastError, TLX::TLX_ERR_SYNC_NOT_INITIALIZED);
}

// ---- Random numbers and intervals -----------------------------------------------------------

TEST(LCGRand, FollowsTheMinimalStandardGenerator) {
    struct Case {
        int state;
        int first;
        int second;
    };
    for (Case c : {Case{1, 16807, 282475249}, Case{0, 0x7FFFFFFF, 0x7FFFFFFF}}) {
        CTestThread thread([&] {
            CCurrentThread()->m_LCGState = c.state;
            EXPECT_EQ(CCurrentThread().LCG_Rand(), c.first);
            EXPECT_EQ(CCurrentThread().LCG_Rand(), c.second);
        });
    }
}

TEST(WaitInterval, CountsDownAndRestarts) {
    CWaitInterval interval(100);
    EXPECT_GT(static_cast<unsigned>(interval), 90u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    unsigned left = interval;
    EXPECT_LE(left, 70u);
    EXPECT_GT(left, 20u);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(static_cast<unsigned>(interval), 0u);
    interval.Restart();
    EXPECT_GT(static_cast<unsigned>(interval), 90u);
    interval.Restart(5);
    EXPECT_LE(static_cast<unsigned>(interval), 5u);
}

} // namespace
} // namespace TlxTests
