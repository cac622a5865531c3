// Sessions: their idle check (at once without cookie, after the module's session time-out with
// one, at once for all after a stop request), threads started in a session, and the counting of
// a module's sessions.
#include "DispatcherFixture.h"

#include "DpClock.h"
#include "DpModule.h"
#include "DpScb.h"

#include "TlxDelegates.h"
#include "TlxThreadCB.h"

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace DpTests {
namespace {

using DP::CEcb;
using DP::CScb;

class SessionsTest : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        if (!m_TracePoints.empty())
            std::ofstream(m_Root / "DBG" / "trace.ini")
                << "[Trace]\nvxloader=" << m_TracePoints << "\n";
        WriteSettings(Keys("A"), ModuleSection("A", "dptest_a", MODULE_A, 0,
                                               "PrivateURL=/a/\nSessionTimeOut=40", 1));
        ASSERT_EQ(Start(), 1u);
        ASSERT_EQ(Load(MODULE_A), 0u);
    }

    // A session of module A, made as a connection makes it.
    CScb* NewSession(const char* cookie) {
        TLX::Threading::CSyncGuard guard;
        CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
        CScb* session = new CScb(*Module(MODULE_A), ++m_pDispatcher->m_uLastSessionID);
        session->SetCookie(cookie);
        return session;
    }

    // The dispatcher's trace points for the test, when not all of them.
    std::string m_TracePoints;

    bool Listed(CScb* session) const {
        for (CScb* s = m_pDispatcher->m_WebScb.m_pNext; s; s = s->m_pNext)
            if (s == session)
                return true;
        return false;
    }
};

TEST_F(SessionsTest, SessionWithoutCookieGoesAtTheFirstIdleCheck) {
    CScb* session = NewSession("");
    EXPECT_EQ(Module(MODULE_A)->m_nSessions.Count(), 1);
    m_pDispatcher->PollExtension();
    EXPECT_FALSE(Listed(session));
    EXPECT_EQ(Module(MODULE_A)->m_nSessions.Count(), 0);
    EXPECT_NE(Module(MODULE_A)->m_IdleSince, 0u);
}

TEST_F(SessionsTest, SessionWithCookieLastsForTheModulesSessionTimeOut) {
    CScb* session = NewSession("c00kie");
    m_pDispatcher->PollExtension();
    // 38 to 39 seconds on: the real clock may tick on by one meanwhile.
    DP::CClock::Advance(38);
    m_pDispatcher->PollExtension();
    EXPECT_TRUE(Listed(session));
    DP::CClock::Advance(2);
    m_pDispatcher->PollExtension();
    EXPECT_FALSE(Listed(session));
}

TEST_F(SessionsTest, StopRequestEndsIdleSessionsWithCookieAtOnce) {
    CScb* session = NewSession("c00kie");
    m_pDispatcher->StartUnloadExtension();
    m_pDispatcher->PollExtension();
    EXPECT_FALSE(Listed(session));
}

TEST_F(SessionsTest, CookieFindsItsSessionOnlyWhileTheSessionHoldsIt) {
    CScb* dropped = NewSession("c00kie");
    CScb* kept = NewSession("other");
    DP::CWebScb& web = m_pDispatcher->m_WebScb;
    {
        TLX::Threading::CSyncGuard guard;
        CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
        EXPECT_EQ(web.FindByCookie("c00kie"), dropped);
        EXPECT_EQ(web.FindByCookie("other"), kept);
        EXPECT_EQ(web.FindByCookie("c00ki"), nullptr);
        dropped->SetCookie("");
        EXPECT_EQ(web.FindByCookie("c00kie"), nullptr);
    }
    // A session that goes takes its cookie along.
    m_pDispatcher->StartUnloadExtension();
    m_pDispatcher->PollExtension();
    ASSERT_FALSE(Listed(kept));
    TLX::Threading::CSyncGuard guard;
    CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
    EXPECT_EQ(web.FindByCookie("other"), nullptr);
}

TEST_F(SessionsTest, SessionWithActiveThreadStays) {
    CScb* session = NewSession("");
    TLX::Threading::CSyncGuard guard;
    session->Enter(&guard);
    m_pDispatcher->PollExtension();
    EXPECT_TRUE(Listed(session));
    EXPECT_EQ(Module(MODULE_A)->m_IdleSince, 0u);
    // Restoring the guard leaves the session.
    guard.Restore();
    EXPECT_EQ(session->m_nThreads.Count(), 0);
    m_pDispatcher->PollExtension();
    EXPECT_FALSE(Listed(session));
}

TEST_F(SessionsTest, SessionWhoseThreadBodyStillRunsStaysAfterItsCallsEnded) {
    CScb* session = NewSession("");
    // The server-session loop gives its own call up while its thread still works in the session.
    session->m_nRunning.Incr();
    m_pDispatcher->PollExtension();
    EXPECT_TRUE(Listed(session));
    session->m_nRunning.Decr();
    m_pDispatcher->PollExtension();
    EXPECT_FALSE(Listed(session));
}

// What a session thread finds while it runs.
class CWork {
public:
    explicit CWork(CScb& session) : m_Session(session) {}
    void Run() {
        m_uIdleSince = m_Session.m_uIdleSince;
        m_uModuleIdleSince = m_Session.m_pEcb->m_IdleSince;
        m_uLngId = TLX::Threading::CCurrentThread().GetLngId();
        m_Ran = 1;
    }
    CScb& m_Session;
    unsigned m_uIdleSince = 1;
    unsigned m_uModuleIdleSince = 1;
    unsigned m_uLngId = 0;
    std::atomic<int> m_Ran{0};
};

TEST_F(SessionsTest, ThreadOfASessionRunsInItAndClearsTheIdleTimes) {
    CScb* session = NewSession("c00kie");
    m_pDispatcher->PollExtension();
    ASSERT_NE(session->m_uIdleSince, 0u);
    CWork work(*session);
    TLX::Delegates_and_Calls::TDelegate<TLX::Delegates_and_Calls::CCall> call(&work, &CWork::Run);
    session->m_uLngId = 0x6465;
    ASSERT_EQ(session->StartThread(call), 1u);
    ASSERT_TRUE(PollUntil([&] { return work.m_Ran == 1 && session->m_nThreads.Count() == 0; }));
    EXPECT_EQ(work.m_uIdleSince, 0u);
    EXPECT_EQ(work.m_uModuleIdleSince, 0u);
    EXPECT_EQ(work.m_uLngId, 0x6465u);
    EXPECT_TRUE(Listed(session));
}

// Only the thread counters are traced: the idle check then deletes as fast as it can.
class SessionsTracingThreadsTest : public SessionsTest {
protected:
    SessionsTracingThreadsTest() { m_TracePoints = "0x20"; }
};

// A session without a cookie goes at the first idle check that finds it without calls, at any
// moment after its last call ends; the call that leaves it must not touch it from then on. Many
// short-lived sessions are left while the idle check runs on, with the trace of the thread
// counters on; a touch after the count has dropped is what the sanitizer build reports.
TEST_F(SessionsTracingThreadsTest, LeavingASessionRacesTheIdleCheckThatDeletesIt) {
    ASSERT_EQ(DP::DP_MODULE_INFO.GetTrcPoints(), unsigned{DP::TRC_THREADS});
    constexpr unsigned LEAVERS = 2;
    constexpr unsigned ROUNDS = 30;
    constexpr unsigned BATCH = 50;
    std::atomic<bool> done{false};
    std::thread idle([&] {
        while (!done) {
            TLX::Threading::CSyncGuard guard;
            CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
            m_pDispatcher->m_WebScb.IdleCheck();
        }
    });
    std::vector<std::thread> leavers;
    for (unsigned t = 0; t < LEAVERS; ++t) {
        leavers.emplace_back([&] {
            for (unsigned round = 0; round < ROUNDS; ++round) {
                // Each session is entered as a connection enters it: under the session lock, with
                // a guard that leaves it.
                std::vector<TLX::Threading::CSyncGuard> guards(BATCH);
                {
                    TLX::Threading::CSyncGuard lock;
                    CEcb::m_ScbSync.Wait(lock, TLX::WAIT_FOREVER);
                    for (TLX::Threading::CSyncGuard& guard : guards)
                        (new CScb(*Module(MODULE_A), ++m_pDispatcher->m_uLastSessionID))
                            ->Enter(&guard);
                }
                for (TLX::Threading::CSyncGuard& guard : guards)
                    guard.Restore();
            }
        });
    }
    for (std::thread& leaver : leavers)
        leaver.join();
    done = true;
    idle.join();
    m_pDispatcher->PollExtension();
    EXPECT_EQ(Module(MODULE_A)->m_nSessions.Count(), 0);
    EXPECT_EQ(m_pDispatcher->m_WebScb.m_pNext.load(), nullptr);
}

} // namespace
} // namespace DpTests
