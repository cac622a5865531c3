// Threads: starting, waiting for the end, replacing an ended thread, errors of the body, cancelling
// a wait, the start gate of a suspended thread, suspend and resume, thread names, and the
// permanent block of a thread of another library.
#include "ThreadingTest.h"
#include "TraceTestSupport.h"

#include "TlxDelegates.h"
#include "TlxThread.h"
#include "TlxThreadCBInternal.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

using TLX::Delegates_and_Calls::CCall;
using TLX::Delegates_and_Calls::CWaitableCall;
using TLX::Delegates_and_Calls::TDelegate;
using TLX::Threading::CCurrentThread;
using TLX::Threading::CEvent;
using TLX::Threading::CThread;

namespace TlxTests {
namespace {

// Whether a debugger or tracer is attached to the test process.
bool TracedBySomeone() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0)
            return std::stol(line.substr(10)) != 0;
    return false;
}

// A body that records where it ran and can be held until the test releases it.
class CBody {
public:
    CBody() {
        m_Release.Init(false, true);
        m_Started.Init(false, true);
    }

    void Run() {
        m_uThreadID = CCurrentThread().GetThreadID();
        m_uMask = CCurrentThread().GetInterruptMask();
        m_Started.Set();
        m_Release.Wait(INFINITE);
        m_bDone = true;
    }
    void Quick() {
        m_uThreadID = CCurrentThread().GetThreadID();
        m_bDone = true;
    }
    void Fail() {
        TLX::Threading::CThrowState ts;
        TLX_RAISE(ts, TLX::TLX_ERR_DATA_MISSING, "Body=%d", 7);
    }
    // Waits until cancelled; the interrupt is caught here and ends the body.
    void WaitForCancel() {
        m_Started.Set();
        m_uCaught = RaisedCode([&] { m_Release.Wait(INFINITE); });
    }
    void Name() {
        CCurrentThread().SetThreadName("Poller::Worker (x%x)") << 0x1234;
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        m_SystemName = name;
    }

    CEvent m_Release;
    CEvent m_Started;
    unsigned m_uThreadID = 0;
    unsigned m_uMask = 0;
    unsigned m_uCaught = 0;
    std::string m_SystemName;
    std::atomic<bool> m_bDone{false};
};

TDelegate<CCall> Body(CBody& body, void (CBody::*run)()) {
    return TDelegate<CCall>(&body, run);
}

TEST(ThreadBlock, AForeignThreadGetsItsBlockWhileAnotherThreadHasThrowingDisabled) {
    // A disabled throw anywhere makes every throw state ask for its thread's block, also the one
    // of the string that names a block being made.
    TLX::Threading::CThrowState ts;
    ts.DisableThrow();
    std::string name;
    std::thread foreign([&] {
        TLX::Threading::CCurrentThread current;
        name = current.GetThreadName().C_Str();
    });
    foreign.join();
    ts.EnableThrow();
    EXPECT_EQ(name, "undefined");
}

TEST(Thread, RunsTheBodyOnANewThreadWithInterruptsEnabled) {
    CBody body;
    CThread thread;
    thread.Create(Body(body, &CBody::Run));
    body.m_Started.Wait(INFINITE);
    EXPECT_EQ(thread.Wait(0), 130u);
    body.m_Release.Set();
    EXPECT_EQ(thread.Wait(INFINITE), 1u);
    EXPECT_EQ(thread.Wait(0), 1u);
    EXPECT_TRUE(body.m_bDone);
    EXPECT_EQ(body.m_uThreadID, thread.GetThreadID());
    EXPECT_NE(body.m_uThreadID, CCurrentThread().GetThreadID());
    EXPECT_EQ(body.m_uMask, 3u);
}

TEST(Thread, CreateIsRefusedWhileTheThreadRunsAndReplacesAnEndedOne) {
    CBody body;
    CThread thread;
    thread.Create(Body(body, &CBody::Run));
    body.m_Started.Wait(INFINITE);
    unsigned first = thread.GetThreadID();
    CBody other;
    EXPECT_EQ(RaisedCode([&] { thread.Create(Body(other, &CBody::Quick)); }),
              TLX::TLX_ERR_THREAD_RUNNING);
    EXPECT_EQ(thread.GetThreadID(), first);
    body.m_Release.Set();
    thread.Wait(INFINITE);
    EXPECT_TRUE(body.m_bDone);
    EXPECT_FALSE(other.m_bDone);

    thread.Create(Body(other, &CBody::Quick));
    EXPECT_EQ(thread.Wait(INFINITE), 1u);
    EXPECT_TRUE(other.m_bDone);
    EXPECT_EQ(other.m_uThreadID, thread.GetThreadID());
}

TEST(Thread, EmptyObjectAndBlockWithoutThreadCannotBeWaitedFor) {
    CThread thread;
    EXPECT_EQ(RaisedCode([&] { thread.Wait(0); }), TLX::TLX_ERR_SYNC_NOT_INITIALIZED);
    EXPECT_EQ(RaisedCode([&] { thread.Cancel(); }), TLX::TLX_ERR_SYNC_NOT_INITIALIZED);
    EXPECT_EQ(thread.GetThreadID(), 0u);
    std::thread([&] {
        thread.initialize();
        EXPECT_EQ(RaisedCode([&] { thread.Wait(0); }), TLX::TLX_ERR_OS_ERROR);
        CBody body;
        EXPECT_EQ(RaisedCode([&] { thread.Create(Body(body, &CBody::Quick)); }),
                  TLX::TLX_ERR_OS_ERROR);
    }).join();
}

TEST(Thread, ErrorOfTheBodyGoesIntoItsDelegateAndTheTrace) {
    OpenTrace trace("vxbase=0x40000000\n");
    RingLines ring;
    CBody body;
    TDelegate<CWaitableCall> call(&body, &CBody::Fail);
    CThread thread;
    thread.Create(call);
    EXPECT_EQ(call.Wait(INFINITE), 1u);
    EXPECT_EQ(thread.Wait(INFINITE), 1u);
    EXPECT_EQ(call.GetError(), TLX::TLX_ERR_DATA_MISSING);
    char id[16];
    snprintf(id, sizeof id, "%x", thread.GetThreadID());
    EXPECT_EQ(ring.Count(std::string("Thread 0x") + id + " has terminated with exception!!!"), 1u);
}

TEST(Thread, ErrorOfTheBodyReachesItsDelegateAlsoInDebugWaitMode) {
    TLX::Misc::pTlxApp->SetDebugWait(true);
    CBody body;
    TDelegate<CWaitableCall> call(&body, &CBody::Fail);
    CThread thread;
    thread.Create(call);
    EXPECT_EQ(thread.Wait(INFINITE), 1u);
    TLX::Misc::pTlxApp->SetDebugWait(false);
    EXPECT_EQ(call.GetError(), TLX::TLX_ERR_DATA_MISSING);
}

TEST(Thread, CancelEndsTheWaitOfTheThreadWithAThreadInterrupt) {
    CBody body;
    CThread thread;
    thread.Create(Body(body, &CBody::WaitForCancel));
    body.m_Started.Wait(INFINITE);
    EXPECT_EQ(thread.Cancel(), 1u);
    EXPECT_EQ(thread.Wait(INFINITE), 1u);
    EXPECT_EQ(body.m_uCaught, TLX::TLX_ERR_THREAD_INTERRUPT);
}

TEST(Thread, SuspendedThreadStartsWithResume) {
    CBody body;
    CThread thread;
    thread.Create(Body(body, &CBody::Quick), true);
    EXPECT_NE(thread.GetThreadID(), 0u);
    EXPECT_EQ(thread.Wait(20), 130u);
    EXPECT_FALSE(body.m_bDone);
    EXPECT_EQ(thread.Resume(), 1u);
    EXPECT_EQ(thread.Wait(INFINITE), 1u);
    EXPECT_TRUE(body.m_bDone);
}

TEST(Thread, RunningThreadCannotBeSuspendedAndAnEndedOneNeitherSuspendedNorResumed) {
    CThread none;
    EXPECT_EQ(RaisedCode([&] { none.Suspend(); }), TLX::TLX_ERR_NO_THREAD);
    EXPECT_EQ(RaisedCode([&] { none.Resume(); }), TLX::TLX_ERR_NO_THREAD);

    CBody body;
    CThread thread;
    thread.Create(Body(body, &CBody::Run));
    body.m_Started.Wait(INFINITE);
    EXPECT_EQ(RaisedCode([&] { thread.Suspend(); }), TLX::TLX_ERR_OS_ERROR);
    EXPECT_EQ(thread.Resume(), 1u);
    body.m_Release.Set();
    thread.Wait(INFINITE);
    EXPECT_EQ(RaisedCode([&] { thread.Suspend(); }), TLX::TLX_ERR_THREAD_STOPPED);
    EXPECT_EQ(RaisedCode([&] { thread.Resume(); }), TLX::TLX_ERR_THREAD_STOPPED);

    // A caller that wants failure results gets 0 and the error as its last error log.
    TLX::Threading::CCallBackGuard guard;
    WithFailureResults([&] { EXPECT_EQ(thread.Resume(), 0u); });
    EXPECT_EQ(CCurrentThread().GetErrorLog().GetError(), TLX::TLX_ERR_THREAD_STOPPED);
}

TEST(Thread, GoesOnWhenItsLastObjectGoes) {
    CBody body;
    auto thread = std::make_unique<CThread>();
    thread->Create(Body(body, &CBody::Run));
    body.m_Started.Wait(INFINITE);
    CThread copy(*thread);
    thread.reset();
    body.m_Release.Set();
    EXPECT_EQ(copy.Wait(INFINITE), 1u);
    EXPECT_TRUE(body.m_bDone);

    CBody second;
    {
        CThread orphan;
        orphan.Create(Body(second, &CBody::Run));
        second.m_Started.Wait(INFINITE);
    }
    second.m_Release.Set();
    for (int i = 0; i < 2000 && !second.m_bDone; ++i)
        CCurrentThread().Sleep(1);
    EXPECT_TRUE(second.m_bDone);
}

TEST(Thread, NameReachesTheSystemCutToItsLimit) {
    CBody body;
    CThread thread;
    thread.Create(Body(body, &CBody::Name));
    thread.Wait(INFINITE);
    EXPECT_EQ(body.m_SystemName, "Poller::Worker ");
}

// Without a debugger a thread's first name reaches the system and later ones do not, as pool
// threads are renamed for every request; a name set behind the thread's back stays.
TEST(Thread, OnlyAThreadsFirstNameReachesTheSystemWithoutADebugger) {
    if (TracedBySomeone())
        GTEST_SKIP() << "a debugger or tracer is attached: it hears every name";
    std::vector<std::string> seen;
    std::thread([&] {
        CThread self;
        self.initialize();
        const auto system = [] {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            return std::string(name);
        };
        CCurrentThread().SetThreadName("tID=0x%x, cID=%d") << 0x2840 << 1;
        seen.push_back(system());
        pthread_setname_np(pthread_self(), "elsewhere");
        CCurrentThread().SetThreadName("REST_GET_Thread (x%x)") << 0x77;
        seen.push_back(system());
        EXPECT_EQ(CCurrentThread().GetThreadName(), "REST_GET_Thread (x77)");
        CCurrentThread().SetThreadName("tID=0x%x, cID=%d") << 0x2840 << 3;
        seen.push_back(system());
    }).join();
    EXPECT_EQ(seen, (std::vector<std::string>{"tID=0x2840, cID", "elsewhere", "elsewhere"}));
}

TEST(Thread, InitializeGivesAForeignThreadABlockThatOutlivesEveryScope) {
    OpenTrace trace("TlxTests=0x20\n");
    RingLines ring;
    std::thread([] {
        TLX::Internals::CThreadCB* block = nullptr;
        {
            CThread self;
            self.initialize();
            CCurrentThread().SetThreadName("REST_GET_Thread (x%x)") << 0x77;
            block = CCurrentThread().operator->();
        }
        { TLX::Threading::CCallBackGuard guard; }
        EXPECT_EQ(CCurrentThread().operator->(), block);
        TLX_TRACE(0x20, "served");
    }).join();
    EXPECT_EQ(ring.Count("[TID=REST_GET_Thread (x77)]"), 1u);
}

} // namespace
} // namespace TlxTests
