// The thread pool: the thread limit of the dispatcher's set-up, reuse of idle threads, the job
// queue, threads that end when enough are idle or their idle time runs out, errors of jobs, and
// Stop, which returns only when every pool thread has ended and ends the jobs it did not run.
#include "ThreadingTest.h"
#include "TraceTestSupport.h"

#include "TlxDelegates.h"
#include "TlxThreadCBInternal.h"
#include "TlxThreadPool.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using TLX::Delegates_and_Calls::CCall;
using TLX::Delegates_and_Calls::CWaitableCall;
using TLX::Delegates_and_Calls::TDelegate;
using TLX::Threading::CCurrentThread;
using TLX::Threading::CEvent;
using TLX::Threading::CThreadPool;

namespace TlxTests {
namespace {

// Pool threads mark themselves when they run a job; a thread's mark goes when the thread ends,
// before the thread's end is signalled.
std::atomic<int> g_ThreadsMarked{0};
std::atomic<int> g_ThreadsEnded{0};
std::atomic<int> g_ThreadsAlive{0};
std::atomic<int> g_MostThreadsAlive{0};

void RaiseTo(std::atomic<int>& most, int value) {
    int seen = most.load();
    while (value > seen && !most.compare_exchange_weak(seen, value)) {
    }
}

struct CThreadMark {
    CThreadMark() {
        ++g_ThreadsMarked;
        RaiseTo(g_MostThreadsAlive, ++g_ThreadsAlive);
    }
    ~CThreadMark() {
        --g_ThreadsAlive;
        ++g_ThreadsEnded;
    }
};

void MarkThread() {
    thread_local CThreadMark mark;
    static_cast<void>(mark);
}

template <class F>
bool WaitUntil(F condition) {
    for (int i = 0; i < 10000; ++i) {
        if (condition())
            return true;
        CCurrentThread().Sleep(1);
    }
    return condition();
}

std::string Hex(unsigned value) {
    char text[16];
    snprintf(text, sizeof text, "%x", value);
    return text;
}

// Jobs of a test: blocking ones run until the test releases them.
class CJobs {
public:
    CJobs() {
        m_Release.Init(false, true);
        m_Go.Init(false, true);
    }

    void Block() {
        MarkThread();
        RaiseTo(m_MostRunning, ++m_Running);
        m_Release.Wait(INFINITE);
        --m_Running;
        ++m_Done;
    }
    void Quick() {
        MarkThread();
        m_Thread = CCurrentThread().GetThreadID();
        ++m_Done;
    }
    void Fail() {
        MarkThread();
        m_Thread = CCurrentThread().GetThreadID();
        TLX::Threading::CThrowState ts;
        TLX_RAISE(ts, TLX::TLX_ERR_DATA_MISSING, "Job=%d", 1);
    }
    // Leaves a pending thread interrupt and an installed, set wait interrupt behind.
    void LeaveInterrupts() {
        MarkThread();
        m_Thread = CCurrentThread().GetThreadID();
        TLX::Threading::CWaitInterrupt interrupt;
        interrupt.Init();
        interrupt.Set();
        CCurrentThread().SetWaitInterrupt(interrupt);
        CCurrentThread()->Cancel();
    }
    void SleepBriefly() {
        m_Thread = CCurrentThread().GetThreadID();
        CCurrentThread().Sleep(1);
        ++m_Done;
    }
    // Says that it waits for long, when the test asks it to, then blocks.
    void LongWait() {
        MarkThread();
        RaiseTo(m_MostRunning, ++m_Running);
        m_Go.Wait(INFINITE);
        if (CThreadPool::BeforeLongWait())
            ++m_LongWaits;
        ++m_Asked;
        m_Release.Wait(INFINITE);
        --m_Running;
        ++m_Done;
    }
    void EnqueueAnother() {
        MarkThread();
        m_pPool->Enqueue(TDelegate<CCall>(this, &CJobs::Quick));
        ++m_Done;
    }

    CEvent m_Release;
    CEvent m_Go;
    std::atomic<int> m_LongWaits{0};
    std::atomic<int> m_Asked{0};
    std::atomic<int> m_Running{0};
    std::atomic<int> m_MostRunning{0};
    std::atomic<int> m_Done{0};
    std::atomic<unsigned> m_Thread{0};
    CThreadPool* m_pPool = nullptr;
};

class ThreadPool : public ::testing::Test {
protected:
    void SetUp() override {
        g_ThreadsMarked = 0;
        g_ThreadsEnded = 0;
        g_ThreadsAlive = 0;
        g_MostThreadsAlive = 0;
    }

    TLX::Threading::CCallBackGuard m_Guard;
};

TEST_F(ThreadPool, DispatcherSetUpRunsAtMost61ThreadsAndStopWaitsForAllOfThem) {
    CThreadPool pool;
    pool.Init(15, 60, 10000);
    CJobs jobs;
    for (int i = 0; i < 500; ++i)
        pool.Enqueue(TDelegate<CCall>(&jobs, &CJobs::Block));
    ASSERT_TRUE(WaitUntil([&] { return jobs.m_Running == 61; }));
    jobs.m_Release.Set();
    ASSERT_TRUE(WaitUntil([&] { return jobs.m_Done == 500; }));
    EXPECT_EQ(jobs.m_MostRunning, 61);
    EXPECT_EQ(g_MostThreadsAlive, 61);
    pool.Stop();
    EXPECT_EQ(g_ThreadsMarked, 61);
    EXPECT_EQ(g_ThreadsEnded, 61);
    EXPECT_EQ(RaisedCode([&] { pool.Enqueue(TDelegate<CCall>(&jobs, &CJobs::Quick)); }),
              TLX::TLX_ERR_POOL_NOT_INITIALIZED);
}

// The dispatcher keeps every thread that runs out of work idle (minimum = limit): a steady load
// that comes in bursts reuses the threads of the last burst instead of ending and starting them.
TEST_F(ThreadPool, DispatcherSetUpKeepsABurstsThreadsForTheNextBurst) {
    OpenTrace trace("vxbase=0x20\n");
    RingLines ring;
    CThreadPool pool;
    pool.Init(60, 60, 10000);
    constexpr int BURST = 40;
    for (int round = 1; round <= 2; ++round) {
        CJobs jobs;
        for (int i = 0; i < BURST; ++i)
            pool.Enqueue(TDelegate<CCall>(&jobs, &CJobs::Block));
        ASSERT_TRUE(WaitUntil([&] { return jobs.m_Running == BURST; })) << round;
        jobs.m_Release.Set();
        ASSERT_TRUE(WaitUntil([&] {
            return ring.Count("to idle queue") == static_cast<size_t>(BURST * round);
        })) << round;
    }
    EXPECT_EQ(ring.Count("Create new pool thread"), static_cast<size_t>(BURST));
    EXPECT_EQ(ring.Count("leave for() loop"), 0u);
    EXPECT_EQ(g_ThreadsEnded, 0);
    pool.Stop();
    EXPECT_EQ(g_ThreadsEnded, BURST);
}

TEST_F(ThreadPool, StopReturnsOnlyWhenBusyThreadsHaveFinishedAndEnded) {
    CThreadPool pool;
    pool.Init(15, 60, 10000);
    CJobs jobs;
    pool.Enqueue(TDelegate<CCall>(&jobs, &CJobs::Block));
    pool.Enqueue(TDelegate<CCall>(&jobs, &CJobs::Quick));
    ASSERT_TRUE(WaitUntil([&] { return jobs.m_Running == 1 && jobs.m_Done == 1; }));
    // Released once Stop has closed the pool, which SetIdleTime tells.
    std::thread releaser([&] {
        TLX::Threading::CCallBackGuard guard;
        WaitUntil([&] {
            unsigned result = 1;
            WithFailureResults([&] { result = pool.SetIdleTime(100); });
            return result == 0;
        });
        jobs.m_Release.Set();
    });
    pool.Stop();
    EXPECT_EQ(jobs.m_Done, 2);
    EXPECT_EQ(g_ThreadsMarked, 2);
    EXPECT_EQ(g_ThreadsEnded, 2);
    releaser.join();
}

TEST_F(ThreadPool, JobsThatNeverRanAreEndedWithAnErrorByStop) {
    OpenTrace trace("vxbase=0x20\n");
    RingLines ring;
    CThreadPool pool;
    pool.Init(15, 1, 10000);
    CJobs jobs;
    pool.Enqueue(TDelegate<CCall>(&jobs, &CJobs::Block));
    pool.Enqueue(TDelegate<CCall>(&jobs, &CJobs::Block));
    ASSERT_TRUE(WaitUntil([&] { return jobs.m_Running == 2; }));
    CJobs waiting;
    TDelegate<CWaitableCall> queued(&waiting, &CJobs::Quick);
    pool.Enqueue(queued);
    EXPECT_EQ(ring.Count("Create new queued job/thread: Thread-ID=0x"), 1u);
    std::thread stopper([&] { pool.Stop(); });
    WaitUntil([&] {
        unsigned result = 1;
        WithFailureResults([&] { result = pool.SetIdleTime(100); });
        return result == 0;
    });
    jobs.m_Release.Set();
    stopper.join();
    EXPECT_EQ(queued.Wait(0), 1u);
    EXPECT_EQ(queued.GetError(), TLX::TLX_ERR_POOL_NOT_INITIALIZED);
    EXPECT_EQ(waiting.m_Done, 0);
    EXPECT_EQ(g_ThreadsEnded, 2);
}

TEST_F(ThreadPool, FinishedThreadGoesIdleAndTakesTheNextJob) {
    OpenTrace trace("vxbase=0x20\n");
    RingLines ring;
    CThreadPool pool;
    pool.Init(15, 60, 10000);
    CJobs jobs;
    TDelegate<CWaitableCall> first(&jobs, &CJobs::Quick);
    pool.Enqueue(first);
    first.Wait(INFINITE);
    unsigned id = jobs.m_Thread;
    EXPECT_EQ(ring.Count("Create new pool thread: Thread-ID=0x" + Hex(id) + " act=1 max=60"), 1u);
    ASSERT_TRUE(WaitUntil([&] { return ring.Count("to idle queue") == 1; }));
    TDelegate<CWaitableCall> second(&jobs, &CJobs::Quick);
    pool.Enqueue(second);
    second.Wait(INFINITE);
    EXPECT_EQ(jobs.m_Thread, id);
    EXPECT_EQ(ring.Count("Unlink idle thread: Thread-ID=0x" + Hex(id)), 1u);
    pool.Stop();
    EXPECT_EQ(g_ThreadsMarked, 1);
}

TEST_F(ThreadPool, QueuedJobRunsOnTheFirstThreadThatFinishes) {
    OpenTrace trace("vxbase=0x20\n");
    RingLines ring;
    CThreadPool pool;
    pool.Init(15, 1, 10000);
    CJobs jobs;
    pool.Enqueue(TDelegate<CCall>(&jobs, &CJobs::Block));
    pool.Enqueue(TDelegate<CCall>(&jobs, &CJobs::Block));
    ASSERT_TRUE(WaitUntil([&] { return jobs.m_Running == 2; }));
    CJobs later;
    TDelegate<CWaitableCall> queued(&later, &CJobs::Quick);
    pool.Enqueue(queued);
    jobs.m_Release.Set();
    EXPECT_EQ(queued.Wait(INFINITE), 1u);
    EXPECT_EQ(later.m_Done, 1);
    EXPECT_EQ(ring.Count("and force to run"), 1u);
    pool.Stop();
    EXPECT_EQ(g_ThreadsMarked, 2);
}

// How a queued job is handed to the pool: ahead or not, and its caller's group.
struct QUEUED {
    bool ahead;
    uint64_t group;
};

// The order in which a pool of two threads, both blocked by jobs of blockers' group, runs the
// jobs queued behind them (numbered from 1 as they are queued) once one of its threads comes free
// and the other still holds its thread.
std::vector<int> QueuedOrder(const std::vector<QUEUED>& jobs, uint64_t blockers) {
    CThreadPool pool;
    pool.Init(15, 1, 10000);
    CJobs first, second;
    pool.Enqueue(TDelegate<CCall>(&first, &CJobs::Block), false, blockers);
    pool.Enqueue(TDelegate<CCall>(&second, &CJobs::Block), false, blockers);
    EXPECT_TRUE(WaitUntil([&] { return first.m_Running == 1 && second.m_Running == 1; }));
    // Each queued job notes its number when it runs.
    struct NOTED {
        std::mutex lock;
        std::vector<int> order;
    } noted;
    struct NUMBERED {
        NOTED* noted;
        int number;
        void Run() {
            std::lock_guard<std::mutex> guard(noted->lock);
            noted->order.push_back(number);
        }
    };
    std::vector<NUMBERED> queued;
    for (size_t i = 0; i < jobs.size(); ++i)
        queued.push_back(NUMBERED{&noted, static_cast<int>(i + 1)});
    std::vector<TDelegate<CWaitableCall>> calls;
    for (NUMBERED& job : queued)
        calls.emplace_back(&job, &NUMBERED::Run);
    for (size_t i = 0; i < jobs.size(); ++i)
        pool.Enqueue(calls[i], jobs[i].ahead, jobs[i].group);
    first.m_Release.Set();
    for (auto& call : calls)
        EXPECT_EQ(call.Wait(INFINITE), 1u);
    second.m_Release.Set();
    pool.Stop();
    std::lock_guard<std::mutex> guard(noted.lock);
    return noted.order;
}

// A job queued ahead (an administrator's connection) waits in front of the jobs queued without
// it, behind those queued ahead before it: the first thread that finishes runs the queued ones in
// that order.
TEST_F(ThreadPool, JobsQueuedAheadRunBeforeTheJobsQueuedWithout) {
    // 1 and 2 queued as they come, then 3 and 4 ahead, then 5 as it comes.
    EXPECT_EQ(QueuedOrder({{false, 0}, {false, 0}, {true, 0}, {true, 0}, {false, 0}}, 0),
              (std::vector<int>{3, 4, 1, 2, 5}));
}

// Behind the jobs queued ahead, a thread that comes free takes the first queued job of the group
// that holds the fewest threads: a caller whose group holds none (a person at a network of its
// own) goes before the queued jobs of a crowd that holds the pool's threads, and the crowd's run
// in their order after it; a job of no caller's group (a session's own work) goes as though its
// group held none. Before, the queue ran as it came, and the person waited behind every job the
// crowd had queued.
TEST_F(ThreadPool, AQueuedJobOfAGroupHoldingNoThreadRunsBeforeTheCrowdsQueuedJobs) {
    constexpr uint64_t CROWD = 7;
    constexpr uint64_t PERSON = 9;
    // 1 and 2 of the crowd, 3 of the person, 4 of the crowd, 5 ahead of them all, 6 of no group.
    EXPECT_EQ(QueuedOrder({{false, CROWD},
                           {false, CROWD},
                           {false, PERSON},
                           {false, CROWD},
                           {true, 0},
                           {false, 0}},
                          CROWD),
              (std::vector<int>{5, 3, 6, 1, 2, 4}));
    // However many threads the sessions' own work holds, it is not put behind a crowd's.
    EXPECT_EQ(QueuedOrder({{false, 0}, {false, CROWD}}, 0), (std::vector<int>{1, 2}));
}

// Jobs that wait for long (a module's long poll) leave the limit's threads to the other jobs: a
// job queued behind a full pool runs as soon as the running ones say they wait, and beyond the
// limit every further job gets a thread while they wait, within the bound of long waits.
TEST_F(ThreadPool, JobsInALongWaitLeaveTheLimitsThreadsToTheOtherJobs) {
    OpenTrace trace("vxbase=0x20\n");
    RingLines ring;
    CThreadPool pool;
    pool.Init(60, 60, 10000);
    pool.SetLongWaits(100);
    CJobs waiting;
    for (int i = 0; i < 61; ++i)
        pool.Enqueue(TDelegate<CCall>(&waiting, &CJobs::LongWait));
    ASSERT_TRUE(WaitUntil([&] { return waiting.m_Running == 61; }));
    CJobs others;
    TDelegate<CWaitableCall> queued(&others, &CJobs::Quick);
    pool.Enqueue(queued);
    // The pool is full: the job waits in the queue.
    EXPECT_EQ(others.m_Done, 0);
    waiting.m_Go.Set();
    // The releases come first, so that a failure leaves no thread blocked.
    struct RELEASE {
        CJobs& jobs;
        ~RELEASE() { jobs.m_Release.Set(); }
    } releaseWaiting{waiting};
    EXPECT_EQ(queued.Wait(60000), 1u);
    ASSERT_TRUE(WaitUntil([&] { return waiting.m_LongWaits == 61; }));
    // 61 threads more for the other jobs, all at once, beside the 61 that wait.
    CJobs beside;
    RELEASE releaseBeside{beside};
    for (int i = 0; i < 61; ++i)
        pool.Enqueue(TDelegate<CCall>(&beside, &CJobs::Block));
    EXPECT_TRUE(WaitUntil([&] { return beside.m_Running == 61; })) << beside.m_Running;
    beside.m_Release.Set();
    waiting.m_Release.Set();
    ASSERT_TRUE(WaitUntil([&] { return ring.Count("Back from a long wait") == 61; }));
    ASSERT_TRUE(WaitUntil([&] { return beside.m_Done == 61; }));
    // Counted again once their jobs ended: the limit holds as before.
    CJobs after;
    for (int i = 0; i < 100; ++i)
        pool.Enqueue(TDelegate<CCall>(&after, &CJobs::Block));
    ASSERT_TRUE(WaitUntil([&] { return after.m_Running == 61; }));
    after.m_Release.Set();
    ASSERT_TRUE(WaitUntil([&] { return after.m_Done == 100; }));
    EXPECT_EQ(after.m_MostRunning, 61);
    pool.Stop();
}

// The long waits have a bound of their own, beyond which a job that waits stays counted; and a
// pool without the bound set (the default) counts every job.
TEST_F(ThreadPool, LongWaitsBeyondTheirBoundStayCounted) {
    for (unsigned bound : {0u, 2u}) {
        CThreadPool pool;
        pool.Init(15, 3, 10000);
        pool.SetLongWaits(bound);
        CJobs waiting;
        for (int i = 0; i < 4; ++i)
            pool.Enqueue(TDelegate<CCall>(&waiting, &CJobs::LongWait));
        ASSERT_TRUE(WaitUntil([&] { return waiting.m_Running == 4; }));
        waiting.m_Go.Set();
        struct RELEASE {
            CJobs& jobs;
            ~RELEASE() { jobs.m_Release.Set(); }
        } releaseWaiting{waiting};
        ASSERT_TRUE(WaitUntil([&] { return waiting.m_Asked == 4; }));
        CJobs others;
        RELEASE releaseOthers{others};
        for (int i = 0; i < 4; ++i)
            pool.Enqueue(TDelegate<CCall>(&others, &CJobs::Block));
        ASSERT_TRUE(WaitUntil([&] {
            return others.m_Running == static_cast<int>(bound) &&
                   waiting.m_LongWaits == static_cast<int>(bound);
        })) << bound;
        // Not on a pool thread: nothing to leave.
        EXPECT_FALSE(CThreadPool::BeforeLongWait());
        waiting.m_Release.Set();
        others.m_Release.Set();
        ASSERT_TRUE(WaitUntil([&] { return others.m_Done == 4 && waiting.m_Done == 4; }));
        EXPECT_EQ(waiting.m_LongWaits, static_cast<int>(bound));
        pool.Stop();
    }
}

TEST_F(ThreadPool, ThreadLeavesWhenMoreThanTheMinimumAreIdle) {
    OpenTrace trace("vxbase=0x20\n");
    RingLines ring;
    CThreadPool pool;
    pool.Init(0, 60, 10000);
    CJobs a;
    CJobs b;
    pool.Enqueue(TDelegate<CCall>(&a, &CJobs::Block));
    pool.Enqueue(TDelegate<CCall>(&b, &CJobs::Block));
    ASSERT_TRUE(WaitUntil([&] { return a.m_Running == 1 && b.m_Running == 1; }));
    a.m_Release.Set();
    ASSERT_TRUE(WaitUntil([&] { return ring.Count("to idle queue") == 1; }));
    b.m_Release.Set();
    ASSERT_TRUE(WaitUntil([&] { return g_ThreadsEnded == 1; }));
    EXPECT_EQ(ring.Count("m_uIdleThreads=1 > m_uMinThreads=0 - leave for() loop"), 1u);
    CJobs c;
    TDelegate<CWaitableCall> next(&c, &CJobs::Quick);
    pool.Enqueue(next);
    next.Wait(INFINITE);
    EXPECT_EQ(ring.Count("Delete thread: Thread-ID=0x"), 1u);
    pool.Stop();
    EXPECT_EQ(g_ThreadsMarked, 2);
    EXPECT_EQ(g_ThreadsEnded, 2);
}

TEST_F(ThreadPool, IdleThreadLeavesAfterTheIdleTime) {
    OpenTrace trace("vxbase=0x20\n");
    RingLines ring;
    CThreadPool pool;
    pool.Init(15, 60, 20);
    CJobs jobs;
    pool.Enqueue(TDelegate<CCall>(&jobs, &CJobs::Quick));
    ASSERT_TRUE(WaitUntil([&] { return g_ThreadsEnded == 1; }));
    EXPECT_EQ(ring.Count("Timeout - leave for() loop"), 1u);
    EXPECT_EQ(
        ring.Count("Move idle thread: Thread-ID=0x" + Hex(jobs.m_Thread) + " to delete queue"), 1u);
    // The pool goes on with a new thread.
    TDelegate<CWaitableCall> next(&jobs, &CJobs::Quick);
    pool.Enqueue(next);
    next.Wait(INFINITE);
    EXPECT_EQ(g_ThreadsMarked, 2);
}

TEST_F(ThreadPool, JobErrorStaysWithTheJobAndTheThreadGoesOn) {
    OpenTrace trace("vxbase=0x40000020\n");
    RingLines ring;
    CThreadPool pool;
    pool.Init(15, 60, 10000);
    CJobs jobs;
    TDelegate<CWaitableCall> failing(&jobs, &CJobs::Fail);
    pool.Enqueue(failing);
    EXPECT_EQ(failing.Wait(INFINITE), 1u);
    EXPECT_EQ(failing.GetError(), TLX::TLX_ERR_DATA_MISSING);
    unsigned id = jobs.m_Thread;
    ASSERT_TRUE(WaitUntil([&] { return ring.Count("to idle queue") == 1; }));
    EXPECT_EQ(ring.Count("Pool-Thread-Job ist mit einem Exception abgeraucht!!!"), 1u);
    TDelegate<CWaitableCall> next(&jobs, &CJobs::Quick);
    pool.Enqueue(next);
    next.Wait(INFINITE);
    EXPECT_EQ(jobs.m_Thread, id);
    pool.Stop();
}

TEST_F(ThreadPool, InterruptsAJobLeavesDoNotReachTheNextJob) {
    OpenTrace trace("vxbase=0x20\n");
    RingLines ring;
    CThreadPool pool;
    pool.Init(15, 60, 10000);
    CJobs jobs;
    TDelegate<CWaitableCall> first(&jobs, &CJobs::LeaveInterrupts);
    pool.Enqueue(first);
    first.Wait(INFINITE);
    unsigned id = jobs.m_Thread;
    ASSERT_TRUE(WaitUntil([&] { return ring.Count("to idle queue") == 1; }));
    TDelegate<CWaitableCall> second(&jobs, &CJobs::SleepBriefly);
    pool.Enqueue(second);
    second.Wait(INFINITE);
    EXPECT_EQ(jobs.m_Thread, id);
    EXPECT_EQ(second.GetError(), 0u);
    EXPECT_EQ(jobs.m_Done, 1);
    pool.Stop();
}

TEST_F(ThreadPool, JobsMayEnqueueJobs) {
    CThreadPool pool;
    pool.Init(15, 60, 10000);
    CJobs jobs;
    jobs.m_pPool = &pool;
    pool.Enqueue(TDelegate<CCall>(&jobs, &CJobs::EnqueueAnother));
    ASSERT_TRUE(WaitUntil([&] { return jobs.m_Done == 2; }));
    pool.Stop();
}

TEST_F(ThreadPool, WithoutLimitEveryJobGetsAThread) {
    CThreadPool pool;
    pool.Init(0, 0, 10000);
    CJobs jobs;
    for (int i = 0; i < 3; ++i)
        pool.Enqueue(TDelegate<CCall>(&jobs, &CJobs::Block));
    ASSERT_TRUE(WaitUntil([&] { return jobs.m_Running == 3; }));
    jobs.m_Release.Set();
    pool.Stop();
    EXPECT_EQ(g_ThreadsEnded, 3);
}

TEST_F(ThreadPool, OpensOnceAndRefusesWorkWhileClosed) {
    CThreadPool pool;
    CJobs jobs;
    EXPECT_EQ(RaisedCode([&] { pool.Enqueue(TDelegate<CCall>(&jobs, &CJobs::Quick)); }),
              TLX::TLX_ERR_POOL_NOT_INITIALIZED);
    EXPECT_EQ(RaisedCode([&] { pool.SetIdleTime(100); }), TLX::TLX_ERR_POOL_NOT_INITIALIZED);
    pool.Init(15, 60, 10000);
    EXPECT_EQ(RaisedCode([&] { pool.Init(15, 60, 10000); }), TLX::TLX_ERR_POOL_ALREADY_INITIALIZED);

    // Without threads Stop leaves the pool open.
    EXPECT_EQ(pool.Stop(), 1u);
    EXPECT_EQ(RaisedCode([&] { pool.Init(15, 60, 10000); }), TLX::TLX_ERR_POOL_ALREADY_INITIALIZED);
    TDelegate<CWaitableCall> job(&jobs, &CJobs::Quick);
    pool.Enqueue(job);
    job.Wait(INFINITE);

    EXPECT_EQ(pool.Stop(), 1u);
    EXPECT_EQ(pool.Stop(), 1u);
    EXPECT_EQ(RaisedCode([&] { pool.Enqueue(TDelegate<CCall>(&jobs, &CJobs::Quick)); }),
              TLX::TLX_ERR_POOL_NOT_INITIALIZED);
    EXPECT_EQ(g_ThreadsEnded, 1);

    // A stopped pool opens again.
    pool.Init(15, 60, 10000);
    TDelegate<CWaitableCall> again(&jobs, &CJobs::Quick);
    pool.Enqueue(again);
    again.Wait(INFINITE);
}

TEST_F(ThreadPool, DestructorEndsThreadsThatLeftOnTheirOwn) {
    CJobs jobs;
    {
        CThreadPool pool;
        pool.Init(0, 60, 1);
        pool.Enqueue(TDelegate<CCall>(&jobs, &CJobs::Quick));
        pool.Enqueue(TDelegate<CCall>(&jobs, &CJobs::Quick));
        ASSERT_TRUE(WaitUntil([&] { return jobs.m_Done == 2; }));
    }
    EXPECT_EQ(g_ThreadsEnded, g_ThreadsMarked);
}

} // namespace
} // namespace TlxTests
