// A GUI session's worker side for tests: the worker starts when the test says (at once, or at the
// first event wait, so a call is certainly still running when the grace time ends), the event wait
// only waits, and the posted end of a wait runs at once.
#pragma once

#include "RuiAsyncCall.h"

#include "SjtModule.h"
#include "SjtTerminal.h"

#include "TlxExceptions.h"
#include "TlxThreadCB.h"

#include <thread>

namespace RuiTests {

// A session whose worker starts when the test says: at once, or at the first event wait (the
// call is then certainly still running when the grace time ends).
class SessionOnTestThread : public RUI::IAsyncSession {
public:
    SessionOnTestThread() { m_WakeUp.Init(false, false); }
    ~SessionOnTestThread() override { Join(); }

    unsigned StartThread(const TLX::Delegates_and_Calls::CDelegate& call) override {
        ++m_Starts;
        m_Pending = call;
        if (m_bStartAtOnce)
            Run();
        return 1;
    }
    unsigned EventWait(TLX::Threading::CWaiter& waiter) override {
        ++m_EventWaits;
        if (m_bStopSession) {
            // As the terminal's session engine: the first wait after the stop tells it, and a
            // later one finds the session stopped and raises.
            if (m_bStopTold) {
                TLX::Threading::CThrowState ts;
                TLX_RAISE(ts, SJT::ERR_RUN_STATE, "a wait after the session stopped");
            }
            m_bStopTold = true;
            return SJT::URET__SessionStopped;
        }
        m_bStopTold = false;
        if (!m_Worker.joinable())
            Run();
        return waiter.Wait(TLX::WAIT_FOREVER, false);
    }
    void AddWakeUp(TLX::Threading::CWaiter& waiter) override { waiter << m_WakeUp; }
    void PostEndBusy() override {
        ++m_Posts;
        m_pCall->EndBusy();
    }
    const SJT::LSessionPane& SessionPane() override { return m_Pane; }
    bool WriteRightStands() override {
        ++m_RightChecks;
        return m_bMayWrite;
    }

    void Run() {
        Join();
        m_Worker = std::thread([call = m_Pending]() mutable { call(); });
    }
    void Join() {
        if (m_Worker.joinable())
            m_Worker.join();
    }

    bool m_bStartAtOnce = false;
    bool m_bStopSession = false;
    bool m_bStopTold = false;
    int m_EventWaits = 0;
    int m_Posts = 0;
    int m_Starts = 0;
    // What the session answers when a write asks whether the user's right stands, and how often
    // it was asked.
    bool m_bMayWrite = true;
    int m_RightChecks = 0;
    RUI::CAsyncCall* m_pCall = nullptr;
    SJT::LSessionPane m_Pane;
    TLX::Threading::CEvent m_WakeUp;
    TLX::Delegates_and_Calls::CDelegate m_Pending;
    std::thread m_Worker;
};

} // namespace RuiTests
