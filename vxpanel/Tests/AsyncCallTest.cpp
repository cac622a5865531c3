// Core operations on a worker over a running core with the test plugin: a call that has ended
// before the grace time shows nothing; one that is still running shows the progress frame with the
// client's input locked, and both go when it ends; a stopped session ends the wait at once and
// the worker finishes before the call object goes. The test session starts the worker itself, so
// "still running" is certain without any timing.
#include "AsyncTestSession.h"
#include "RuiAsyncCall.h"
#include "RuiModule.h"
#include "RuiMpx.h"

#include "CoreTestSupport.h"
#include "SjtScriptedClient.h"

#include "MPX.h"
#include "PiIds.h"
#include "PiPluginApi.h"
#include "Scb.h"
#include "SjtTerminal.h"
#include "SjtTsc_.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace CoreTests;
using RuiTests::SessionOnTestThread;
using SjtTests::ScriptedClient;

class AsyncCallTest : public ::testing::Test {
protected:
    AsyncCallTest() : m_Scope(m_Tsc) {
        m_Tsc.SetExchange(&m_Client);
        m_Tsc.SetBaseUrl(false, "127.0.0.1:3070", 2);
        m_Tsc.BeginInitScript();
        m_Session.m_Pane.Create();
        m_Session.m_pCall = &m_Call;
    }
    void SetUp() override {
        WriteText(Bin() / "plgtest.json", ReadText(PLGTEST_FIXTURES "/rich.json"));
        ASSERT_EQ(InitCore("[Libraries]\nLibrary=plgtest\n"), 1u);
        m_Run = std::thread([] { MPX::RunCore(1, MPX::SystemClock()); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (MPX::gEcb.m_Status != MPX::STATUS_OPERATIONAL &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(MPX::gEcb.m_Status, MPX::STATUS_OPERATIONAL);
        m_pMpx = std::make_unique<RUI::CMpx>();
        ASSERT_EQ(m_pMpx->Init("root", m_Waiter), 1u);
        ASSERT_EQ(m_pMpx->RefreshTopology(2), 1u);
        m_pMpx->ReleaseOldTopology();
        PI::CObject* mpx = m_pMpx->MpxObject();
        ASSERT_NE(mpx, nullptr);
        m_MpxId = mpx->GetID();
        PI::COperation* access = RUI::GetOperation(*mpx, PI::OP_GET_WRITE_ACCESS);
        ASSERT_NE(access, nullptr);
        m_Access = *access;
    }
    void TearDown() override {
        m_Session.Join();
        m_Client.Run(m_Tsc.CompleteEvent());
        EXPECT_TRUE(m_Client.Unrecognised().empty());
        EXPECT_TRUE(m_Client.Errors().empty());
        m_pMpx.reset();
        if (m_Run.joinable()) {
            MPX::RequestStop();
            m_Run.join();
        }
    }

    SJT::Internals::CTsc_ m_Tsc;
    SJT::Internals::CTscScope m_Scope;
    ScriptedClient m_Client;
    SessionOnTestThread m_Session;
    RUI::CAsyncCall m_Call{m_Session};
    std::unique_ptr<RUI::CMpx> m_pMpx;
    TLX::Threading::CWaiter m_Waiter;
    PI::COperation m_Access;
    std::uint64_t m_MpxId = 0;
    std::thread m_Run;
};

TEST_F(AsyncCallTest, ACallThatHasEndedShowsNoFrame) {
    m_Session.m_bStartAtOnce = true;
    const TLX::Threading::CWaitHandle handle = m_Call.Start(*m_pMpx, m_MpxId, m_Access);
    m_Session.Join();
    const size_t mark = m_Tsc.Script().size();
    m_Call.Wait("Get write access", handle);
    EXPECT_EQ(m_Session.m_EventWaits, 0);
    EXPECT_EQ(m_Tsc.Script().substr(mark), "") << "no frame, no input lock";
    EXPECT_FALSE(m_Call.IsBusy());
    EXPECT_EQ(m_Call.GetResult(), 0u);
}

TEST_F(AsyncCallTest, ARunningCallShowsTheFrameUntilItEnds) {
    const TLX::Threading::CWaitHandle handle = m_Call.Start(*m_pMpx, m_MpxId, m_Access);
    const size_t mark = m_Tsc.Script().size();
    m_Call.Wait("Get write access", handle);
    const std::string script = m_Tsc.Script().substr(mark);
    for (const char* expected :
         {"\"Please wait ...\"", "\"... the action \"", "\"Get write access\"",
          "\"is in progress!\"", "SetInputLock(true)", "SetInputLock(false)", ", 200); ",
          "\"JInternalFrame.frameType\", \"optionDialog\""})
        EXPECT_NE(script.find(expected), std::string::npos) << expected << " in\n" << script;
    EXPECT_LT(script.find("SetInputLock(true)"), script.find("SetInputLock(false)"));
    EXPECT_EQ(m_Session.m_Posts, 1) << "the end goes through one posted invoke";
    EXPECT_FALSE(m_Call.IsBusy());
    EXPECT_EQ(m_Call.GetResult(), 0u);
    EXPECT_NE(script.find(".remove(", script.find("SetInputLock(false)")), std::string::npos)
        << "the frame leaves the session pane after the lock:\n"
        << script;
}

TEST_F(AsyncCallTest, AStoppedSessionEndsTheWaitAndTheWorkerStillFinishes) {
    m_Session.m_bStopSession = true;
    const TLX::Threading::CWaitHandle handle = m_Call.Start(*m_pMpx, m_MpxId, m_Access);
    m_Call.Wait("Get write access", handle);
    EXPECT_FALSE(m_Call.IsBusy());
    EXPECT_EQ(m_Session.m_Posts, 0);
    EXPECT_NE(m_Tsc.Script().find("SetInputLock(false)"), std::string::npos);
    // The worker had not run yet: the next start waits for it, on the copy the call keeps.
    m_Session.Run();
    m_Session.m_bStopSession = false;
    m_Session.m_bStartAtOnce = false;
    m_Session.Join();
    EXPECT_EQ(m_Call.GetResult(), 0u);
}

// A session whose user lost the right to change the configuration: a write (an operation that
// needs the write access, a property) starts no worker and answers "write access denied" at once;
// giving the write access back and a read still run.
TEST_F(AsyncCallTest, AWriteOfAUserWhoseRightIsGoneStartsNoWorkerWhileReadsStillRun) {
    m_Session.m_bStartAtOnce = true;
    m_Session.m_bMayWrite = false;
    PI::CObject* mpx = m_pMpx->MpxObject();
    ASSERT_NE(mpx, nullptr);
    PI::COperation* release = RUI::GetOperation(*mpx, PI::OP_RELEASE_WRITE_ACCESS);
    ASSERT_NE(release, nullptr);
    PI::COperation read;
    for (const PI::COperation& offered : mpx->GetOperations())
        if (offered.GetAccessType() == PI::ACCESS_READ)
            read = offered;
    ASSERT_NE(read.GetID(), 0) << "the multiplexer offers a read";
    const struct {
        const char* what;
        const PI::COperation& operation;
        bool runs;
    } cases[] = {{"get write access", m_Access, false},
                 {"release write access", *release, true},
                 {"a read", read, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int starts = m_Session.m_Starts;
        const TLX::Threading::CWaitHandle handle = m_Call.Start(*m_pMpx, m_MpxId, c.operation);
        m_Session.Join();
        m_Call.Wait(c.what, handle);
        EXPECT_EQ(m_Session.m_Starts - starts, c.runs ? 1 : 0);
        if (!c.runs) {
            EXPECT_EQ(m_Call.GetResult(), static_cast<unsigned>(PI::ERR_WRITE_ACCESS_DENIED));
        }
    }
    const int starts = m_Session.m_Starts;
    PI::CProperty property;
    property.SetID(PI::PROP_NAME);
    EXPECT_EQ(m_Call.SetProperty(*m_pMpx, m_MpxId, property),
              static_cast<unsigned>(PI::ERR_WRITE_ACCESS_DENIED));
    EXPECT_EQ(m_Session.m_Starts, starts);
    EXPECT_EQ(m_Session.m_RightChecks, 2) << "asked before each write, never before the others";

    // The right back, the write access is taken.
    m_Session.m_bMayWrite = true;
    const TLX::Threading::CWaitHandle handle = m_Call.Start(*m_pMpx, m_MpxId, m_Access);
    m_Session.Join();
    m_Call.Wait("Get write access", handle);
    EXPECT_EQ(m_Call.GetResult(), 0u);
}

} // namespace
