// Waiting: results of waits on one handle and on lists, wait for all, abandoned mutexes, time-outs
// on the monotonic clock, waiter limits and error state, and descriptors in a wait list.
#include "ThreadingTest.h"

#include "Linux/TlxWait_Linux.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

using TLX::Threading::CCurrentThread;
using TLX::Threading::CEvent;
using TLX::Threading::CMutex;
using TLX::Threading::CSemaphore;
using TLX::Threading::CWaiter;
using TLX::Threading::CWaitHandle;
using TLX::Threading::CWaitInterrupt;
using TLX::Threading::Native_OS::CFastMutex;

namespace TlxTests {
namespace {

CEvent NewEvent(bool initialState, bool manualReset) {
    CEvent event;
    event.Init(initialState, manualReset);
    return event;
}

TEST(Wait, TimeOutZeroReportsTheStateAtOnce) {
    CEvent set = NewEvent(true, true);
    CEvent unset = NewEvent(false, true);
    EXPECT_EQ(set.Wait(0), 1u);
    EXPECT_EQ(set.Wait(0), 1u);
    EXPECT_EQ(unset.Wait(0), 130u);
}

TEST(Wait, OneObjectIsSetAndTakenWhileTheEngineLockIsHeldElsewhere) {
    CEvent event = NewEvent(false, false);
    CSemaphore semaphore;
    semaphore.Init(0, 1);
    std::promise<bool> done;
    std::future<bool> finished = done.get_future();
    std::thread worker;
    {
        // What may touch several objects holds the engine lock meanwhile.
        TLX::Internals::Linux::CWaitEngine::CLock engine;
        worker = std::thread([&] {
            event.Set();
            bool taken = event.Wait(0) == 1;
            semaphore.Release();
            done.set_value(taken && semaphore.Wait(0) == 1);
        });
        EXPECT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    worker.join();
    EXPECT_TRUE(finished.get());
}

TEST(Wait, AutomaticEventGivesItsSignalToOneWait) {
    CEvent event = NewEvent(true, false);
    EXPECT_EQ(event.Wait(0), 1u);
    EXPECT_EQ(event.Wait(0), 130u);
}

TEST(Wait, SetReleasesAWaitOnAnotherCopyOfTheEvent) {
    CEvent event = NewEvent(false, false);
    unsigned result = 0;
    {
        CEvent copy = event;
        CTestThread waiter([&] { result = copy.Wait(5000); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        event.Set();
    }
    EXPECT_EQ(result, 1u);
    // The automatic event went to the waiter.
    EXPECT_EQ(event.Wait(0), 130u);
}

TEST(Wait, SetReleasesEveryWaitOfAManualEvent) {
    CEvent event = NewEvent(false, true);
    std::atomic<int> released{0};
    {
        CTestThread first([&] { released += event.Wait(5000) == 1; });
        CTestThread second([&] { released += event.Wait(5000) == 1; });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        event.Set();
    }
    EXPECT_EQ(released, 2);
}

// Whether a wait ended before a reference wait on another thread, begun first and a second longer,
// timed out: the reference is released as soon as the wait ends. Order, not time, so that a loaded
// machine that is late with both threads alike does not change it. The reference waits with the
// standard library, apart from the waits it judges.
class CReferenceWait {
public:
    explicit CReferenceWait(unsigned ms)
        : m_Thread([this, ms] {
              std::unique_lock<std::mutex> lock(m_Lock);
              m_Late = !m_Released.wait_for(lock, std::chrono::milliseconds(ms),
                                            [this] { return m_Ended; });
          }) {}
    ~CReferenceWait() { EndedLate(); }
    bool Late() const { return m_Late; }
    // The wait looked at has ended: the reference is released, and tells whether it was late.
    bool EndedLate() {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Ended = true;
        }
        m_Released.notify_all();
        if (m_Thread.joinable())
            m_Thread.join();
        return m_Late;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Released;
    bool m_Ended = false;
    std::atomic<bool> m_Late{false};
    std::thread m_Thread;
};

// A second more than the time-out: what a time-out taken in the wrong unit, lost or restarted
// takes, far beyond what a loaded machine makes one thread later than another.
constexpr unsigned REFERENCE_EXTRA_MS = 1000;

TEST(Wait, TimesOutNoEarlierThanAskedAndNotMuchLater) {
    CEvent never = NewEvent(false, true);
    for (unsigned timeout : {20u, 60u}) {
        CReferenceWait reference(timeout + REFERENCE_EXTRA_MS);
        auto start = Clock::now();
        EXPECT_EQ(never.Wait(timeout), 130u);
        long long elapsed = MsSince(start);
        EXPECT_FALSE(reference.EndedLate()) << timeout;
        EXPECT_GE(elapsed, timeout);
    }
}

TEST(Wait, WakeUpsWithoutAnEnabledInterruptNeitherShortenNorLengthenTheTimeOut) {
    CEvent never = NewEvent(false, true);
    std::atomic<bool> done{false};
    long long elapsed = 0;
    unsigned result = 0;
    CReferenceWait reference(150 + REFERENCE_EXTRA_MS);
    CTestThread waiter([&] {
        // Only the wait interrupt is enabled, so the posted thread interrupts only wake the wait.
        CCurrentThread().SetInterruptMask(2);
        auto start = Clock::now();
        result = never.Wait(150);
        elapsed = MsSince(start);
        done = true;
    });
    // A wake-up that restarted the time-out would keep the wait going while they come: they stop
    // once the reference is late.
    while (!done && !reference.Late()) {
        waiter.Block()->PostWaitInterrupt(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waiter.Join();
    EXPECT_FALSE(reference.EndedLate());
    EXPECT_EQ(result, 130u);
    EXPECT_GE(elapsed, 150);
}

TEST(Wait, EventWithoutInitCannotBeUsed) {
    CEvent event;
    EXPECT_EQ(RaisedCode([&] { event.Set(); }), TLX::TLX_ERR_SYNC_NOT_INITIALIZED);
    EXPECT_EQ(RaisedCode([&] { event.Wait(0); }), TLX::TLX_ERR_SYNC_NOT_INITIALIZED);
}

// ---- Lists ----------------------------------------------------------------------------------

struct ListCase {
    unsigned signalled; // 1-based position
    bool beforeWait;
};

class WaitList : public ::testing::TestWithParam<ListCase> {};

TEST_P(WaitList, ReturnsThePositionOfTheSignalledHandle) {
    CEvent events[3] = {NewEvent(false, false), NewEvent(false, false), NewEvent(false, false)};
    CWaiter waiter;
    waiter << events[0] << events[1] << events[2];
    CEvent& signalled = events[GetParam().signalled - 1];
    if (GetParam().beforeWait) {
        signalled.Set();
        EXPECT_EQ(waiter.Wait(5000, false), GetParam().signalled);
        return;
    }
    CTestThread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        signalled.Set();
    });
    EXPECT_EQ(waiter.Wait(5000, false), GetParam().signalled);
}

INSTANTIATE_TEST_SUITE_P(Positions, WaitList,
                         ::testing::Values(ListCase{1, true}, ListCase{2, true}, ListCase{3, true},
                                           ListCase{1, false}, ListCase{2, false},
                                           ListCase{3, false}),
                         [](const ::testing::TestParamInfo<ListCase>& tested) {
                             return std::string(tested.param.beforeWait ? "SetBefore"
                                                                        : "SetDuring") +
                                    std::to_string(tested.param.signalled);
                         });

TEST(WaiterList, ReturnsTheFirstPositionWhenSeveralAreSignalled) {
    CEvent a = NewEvent(false, true), b = NewEvent(true, true), c = NewEvent(true, true);
    CWaiter waiter;
    waiter << a << b << c;
    EXPECT_EQ(waiter.Wait(0, false), 2u);
}

TEST(WaiterList, TimesOutWith130) {
    CEvent a = NewEvent(false, false), b = NewEvent(false, false);
    CWaiter waiter;
    waiter << a << b;
    auto start = Clock::now();
    EXPECT_EQ(waiter.Wait(30, false), 130u);
    EXPECT_GE(MsSince(start), 30);
    EXPECT_EQ(waiter.Wait(0, false), 130u);
}

TEST(WaiterList, WaitForAllTakesEveryHandleOrNone) {
    CEvent a = NewEvent(true, false), b = NewEvent(false, false);
    CSemaphore s;
    s.Init(1, 1);
    CWaiter waiter;
    waiter << a << b << s;
    EXPECT_EQ(waiter.Wait(0, true), 130u);
    // Nothing was taken: the event and the semaphore are still available.
    EXPECT_EQ(a.Wait(0), 1u);
    EXPECT_EQ(s.Wait(0), 1u);
    a.Set();
    s.Release();

    b.Set();
    EXPECT_EQ(waiter.Wait(0, true), 1u);
    EXPECT_EQ(a.Wait(0), 130u);
    EXPECT_EQ(b.Wait(0), 130u);
    EXPECT_EQ(s.Wait(0), 130u);
}

TEST(WaiterList, WaitForAllRefusesTheSameObjectTwice) {
    CEvent event = NewEvent(true, true);
    CWaiter waiter;
    waiter << event << event;
    EXPECT_EQ(waiter.Wait(0, false), 1u);
    EXPECT_EQ(RaisedCode([&] { waiter.Wait(0, true); }), TLX::TLX_ERR_OS_ERROR);
}

TEST(WaiterList, BlockedWaitForAllHoldsNothingUntilItCanTakeEverything) {
    CEvent a = NewEvent(false, false);
    CSemaphore s;
    s.Init(0, 1);
    unsigned result = 0;
    CTestThread waiter([&] {
        CWaiter all;
        all << a << s;
        result = all.Wait(5000, true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The event alone does not complete the blocked wait, so another wait still gets it.
    a.Set();
    EXPECT_EQ(a.Wait(0), 1u);

    s.Release();
    a.Set();
    waiter.Join();
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(a.Wait(0), 130u);
    EXPECT_EQ(s.Wait(0), 130u);
}

TEST(WaiterList, WaitsForAllAndForOneShareTokensWithoutLosingAny) {
    CSemaphore a, b;
    a.Init(1, 1);
    b.Init(1, 1);
    std::atomic<int> holdersA{0}, holdersB{0}, overlaps{0};
    auto hold = [&](std::atomic<int>& holders) {
        if (++holders > 1)
            ++overlaps;
    };
    {
        std::vector<std::unique_ptr<CTestThread>> threads;
        for (int t = 0; t < 2; ++t) {
            threads.push_back(std::make_unique<CTestThread>([&] {
                CWaiter both;
                both << a << b;
                for (int i = 0; i < 200; ++i) {
                    ASSERT_EQ(both.Wait(5000, true), 1u);
                    hold(holdersA);
                    hold(holdersB);
                    --holdersB;
                    --holdersA;
                    b.Release();
                    a.Release();
                }
            }));
            for (CSemaphore* one : {&a, &b}) {
                std::atomic<int>& holders = one == &a ? holdersA : holdersB;
                threads.push_back(std::make_unique<CTestThread>([&, one] {
                    for (int i = 0; i < 200; ++i) {
                        ASSERT_EQ(one->Wait(5000), 1u);
                        hold(holders);
                        --holders;
                        one->Release();
                    }
                }));
            }
        }
    }
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(a.Wait(0), 1u);
    EXPECT_EQ(a.Wait(0), 130u);
    EXPECT_EQ(b.Wait(0), 1u);
    EXPECT_EQ(b.Wait(0), 130u);
}

TEST(WaiterList, WaitForAllWaitsForAMutexThatAnotherThreadOwns) {
    CMutex mutex;
    mutex.Init(false);
    CEvent ready = NewEvent(true, true);
    CEvent taken = NewEvent(false, true), release = NewEvent(false, true);
    CTestThread owner([&] {
        mutex.Wait(0);
        taken.Set();
        release.Wait(5000);
        mutex.Release();
    });
    taken.Wait(5000);
    CWaiter all;
    all << ready << mutex;
    EXPECT_EQ(all.Wait(20, true), 130u);
    release.Set();
    EXPECT_EQ(all.Wait(5000, true), 1u);
    mutex.Release();
}

// ---- Abandoned mutexes ----------------------------------------------------------------------

// Takes the mutex on a thread that the base library did not start and ends it without releasing.
template <class M>
void TakeOnEndingThread(M& mutex) {
    std::thread([&] { ASSERT_EQ(mutex.Wait(0), 1u); }).join();
}

TEST(AbandonedMutex, IsReportedWith65ToTheNextOwnerOnce) {
    CMutex mutex;
    mutex.Init(false);
    TakeOnEndingThread(mutex);
    EXPECT_EQ(mutex.Wait(0), 65u);
    mutex.Release();
    EXPECT_EQ(mutex.Wait(0), 1u);
    mutex.Release();
}

TEST(AbandonedMutex, FastMutexIsReportedWith65Too) {
    CFastMutex mutex;
    mutex.Init();
    TakeOnEndingThread(mutex);
    EXPECT_EQ(mutex.Wait(0), 65u);
    mutex.Release();
}

TEST(AbandonedMutex, WakesAWaitThatWasBlockedOnIt) {
    CMutex mutex;
    mutex.Init(false);
    CEvent taken = NewEvent(false, true);
    std::thread owner([&] {
        mutex.Wait(0);
        taken.Set();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    taken.Wait(5000);
    EXPECT_EQ(mutex.Wait(5000), 65u);
    owner.join();
    mutex.Release();
}

TEST(AbandonedMutex, InAListGivesItsPosition) {
    CMutex mutex;
    mutex.Init(false);
    CEvent other = NewEvent(false, false);
    TakeOnEndingThread(mutex);
    CWaiter waiter;
    waiter << other << mutex;
    EXPECT_EQ(waiter.Wait(0, false), 2u);
    mutex.Release();
}

TEST(AbandonedMutex, InAWaitForAllGivesItsPosition) {
    CMutex mutex;
    mutex.Init(false);
    CEvent other = NewEvent(true, true);
    TakeOnEndingThread(mutex);
    CWaiter waiter;
    waiter << other << mutex;
    EXPECT_EQ(waiter.Wait(0, true), 2u);
    mutex.Release();
}

TEST(AbandonedMutex, MutexOwnedAtCreationIsAbandonedWithItsThread) {
    CMutex mutex;
    std::thread([&] { mutex.Init(true); }).join();
    EXPECT_EQ(mutex.Wait(0), 65u);
    mutex.Release();
}

TEST(Mutex, ItsOwnerTakesItAgainAndReleasesItOncePerWait) {
    CMutex mutex;
    mutex.Init(false);
    ASSERT_EQ(mutex.Wait(0), 1u);
    ASSERT_EQ(mutex.Wait(0), 1u);
    mutex.Release();
    unsigned other = 0;
    std::thread([&] { other = mutex.Wait(0); }).join();
    EXPECT_EQ(other, 130u);
    mutex.Release();
    std::thread([&] {
        other = mutex.Wait(0);
        mutex.Release();
    }).join();
    EXPECT_EQ(other, 1u);
}

// ---- Waiter limits and error state ----------------------------------------------------------

TEST(Waiter, HoldsAtMost64HandlesAndWaitsOnAtMost63) {
    std::vector<CEvent> events(65);
    for (auto& e : events)
        e.Init(false, false);
    CWaiter waiter;
    for (int i = 0; i < 63; ++i)
        waiter << events[i];
    events[62].Set();
    EXPECT_EQ(waiter.Wait(0, false), 63u);

    waiter << events[63];
    EXPECT_EQ(waiter.Count(), 64u);
    EXPECT_EQ(RaisedCode([&] { waiter << events[64]; }), TLX::TLX_ERR_MAX_COUNT);
    EXPECT_EQ(RaisedCode([&] { waiter.Wait(0, false); }), TLX::TLX_ERR_MAX_COUNT);
}

TEST(Waiter, EmptyHandleRaisesAndLeavesTheWaiterUsableWhenTheCallerWantsExceptions) {
    CEvent empty;
    CEvent set = NewEvent(true, true);
    CWaiter waiter;
    EXPECT_EQ(RaisedCode([&] { waiter << empty; }), TLX::TLX_ERR_SYNC_NOT_INITIALIZED);
    waiter << set;
    EXPECT_EQ(waiter.Count(), 1u);
    EXPECT_EQ(waiter.Wait(0, false), 1u);
}

TEST(Waiter, FailedAddPutsItIntoErrorStateUntilClearWhenTheCallerWantsResults) {
    TLX::Threading::CCallBackGuard guard;
    CEvent empty;
    CEvent set = NewEvent(true, true);
    CWaiter waiter;
    WithFailureResults([&] { waiter << empty; });
    EXPECT_EQ(CCurrentThread().GetErrorLog().GetError(), TLX::TLX_ERR_SYNC_NOT_INITIALIZED);
    EXPECT_EQ(waiter.Count(), 0u);
    WithFailureResults([&] { waiter << set << set; });
    EXPECT_EQ(CCurrentThread().GetErrorLog().GetError(), TLX::TLX_ERR_OBJECT_IN_ERROR_STATE);
    EXPECT_EQ(waiter.Count(), 0u);

    waiter.Clear() << set;
    EXPECT_EQ(waiter.Count(), 1u);
}

TEST(Waiter, MovesToTheHeapOnThe17thHandleAndKeepsTheOrder) {
    std::vector<CEvent> events(20);
    for (auto& e : events)
        e.Init(false, false);
    CWaiter waiter;
    for (auto& e : events)
        waiter << e;
    events[15].Set();
    EXPECT_EQ(waiter.Wait(0, false), 16u);
    events[19].Set();
    EXPECT_EQ(waiter.Wait(0, false), 20u);
    waiter.Clear();
    waiter << events[3];
    events[3].Set();
    EXPECT_EQ(waiter.Wait(0, false), 1u);
}

TEST(Waiter, ListWaitOnAnObjectWithoutHandleRaisesInvalidHandle) {
    CWaitInterrupt interrupt;
    interrupt.Init();
    CWaiter waiter;
    waiter << interrupt;
    EXPECT_EQ(RaisedCode([&] { waiter.Wait(0, false); }), TLX::TLX_ERR_INVALID_HANDLE);
}

// ---- Descriptors ----------------------------------------------------------------------------

// A block that takes part in list waits through the read end of a pipe, as a socket does, and
// counts the hooks of a masked handle.
class CPipeBlock : public TLX::Internals::Linux::CWaitCB {
public:
    CPipeBlock() {
        if (pipe(m_Fds) != 0)
            m_Fds[0] = m_Fds[1] = -1;
    }
    ~CPipeBlock() override {
        close(m_Fds[0]);
        close(m_Fds[1]);
    }
    int GetWaitDescriptor(short* events) const override {
        *events = POLLIN;
        return m_Fds[0];
    }
    void MakeReadable() { ASSERT_EQ(write(m_Fds[1], "x", 1), 1); }

    int m_SetMaskCalls = 0;
    int m_SignaledCalls = 0;

protected:
    unsigned SetMask(unsigned) override {
        ++m_SetMaskCalls;
        return 1;
    }
    unsigned SignaledAfterWait(unsigned) override {
        ++m_SignaledCalls;
        return 1;
    }

private:
    int m_Fds[2];
};

class Descriptors : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_pPipe->Decr())
            delete m_pPipe;
    }
    CPipeBlock* m_pPipe = new CPipeBlock;
};

TEST_F(Descriptors, ReadyDescriptorEndsAListWaitWithItsPosition) {
    CEvent event = NewEvent(false, false);
    CWaiter waiter;
    waiter << event << CWaitHandle(m_pPipe, 1);
    EXPECT_EQ(waiter.Wait(0, false), 130u);
    CTestThread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_pPipe->MakeReadable();
    });
    EXPECT_EQ(waiter.Wait(5000, false), 2u);
    EXPECT_EQ(m_pPipe->m_SetMaskCalls, 2);
    EXPECT_EQ(m_pPipe->m_SignaledCalls, 1);
}

TEST_F(Descriptors, AnObjectBeforeTheDescriptorStillWins) {
    CEvent event = NewEvent(false, false);
    m_pPipe->MakeReadable();
    event.Set();
    CWaiter waiter;
    waiter << event << CWaitHandle(m_pPipe, 1);
    EXPECT_EQ(waiter.Wait(0, false), 1u);
    // The masked handle did not fire, so its hook after the wait was not called.
    EXPECT_EQ(m_pPipe->m_SignaledCalls, 0);
}

TEST_F(Descriptors, CannotTakePartInAWaitForAll) {
    CEvent event = NewEvent(true, true);
    CWaiter waiter;
    waiter << event << CWaitHandle(m_pPipe, 0);
    EXPECT_EQ(RaisedCode([&] { waiter.Wait(0, true); }), TLX::TLX_ERR_NOT_SUPPORTED);
}

} // namespace
} // namespace TlxTests
