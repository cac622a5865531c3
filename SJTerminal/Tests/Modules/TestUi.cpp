// A small user-interface module for the terminal's tests, loaded by the name the terminal's
// settings give it. Its login check grants write access to administrators and to the group of
// RaidAdminGroup, read access to the group of RaidUserGroup and refuses anyone else. Its window
// shows who logged in and with which access, and a button whose action events do what their
// modifiers say: 0 change the label, 1 wait until the test opens the gate, 2 fail, 3 end the
// session, 4 wait at the gate in the busy state, 5 open the help page in the client's browser. Its
// run loop also waits for an event of its own, which the test signals: the session then posts a
// step that writes "woken" into the label. The test can give the run loop's waits a time-out of
// the terminal's clock: the wait that ends by it posts a step that writes "waited <ms>", the
// clock's milliseconds the wait took, into the label. The module id it registers with is
// TEST_UI_MODULE_ID, given by the build.
#include "DpClock.h"
#include "DpHttpReq.h"
#include "DpLogin.h"
#include "SjtHandles.h"
#include "SjtModule.h"
#include "SjtTerminal.h"

#include "TlxExceptions.h"
#include "TlxSync.h"
#include "TlxThreadCB.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace {

// The session's own handle beside its wake-up handle (set up once, automatic reset).
TLX::Threading::CEvent& OwnEvent() {
    static TLX::Threading::CEvent event = [] {
        TLX::Threading::CEvent made;
        made.Init(false, false);
        return made;
    }();
    return event;
}

std::mutex g_GateLock;
std::condition_variable g_GateOpened;
bool g_GateOpen = false;
int g_Waiting = 0;
// The time-out of the run loop's next waits in ms (0: none).
std::atomic<unsigned> g_WaitMs{0};

class CTestTsc : public SJT::CTsc {
public:
    explicit CTestTsc(SJT::Internals::CTsc_& tsc) : SJT::CTsc(tsc) {}

    void OnInit() override {
        SJT::LSessionPane& pane = GetSessionPane();
        const SJT::PJPanel& panel = pane.GetFramePanel();
        m_Label.Create("user=" + m_User + " write=" + (m_bWrite ? "1" : "0"));
        panel.add(m_Label);
        m_Button.Create("act");
        m_Button.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
            .Bind<&CTestTsc::OnAction>(this);
        panel.add(m_Button);
    }
    unsigned Run() override {
        TLX::Threading::CWaiter waiter;
        waiter << *this << OwnEvent();
        using namespace TLX::Delegates_and_Calls;
        for (;;) {
            const unsigned timeout = g_WaitMs.load();
            const uint64_t start = DP::CClock::NowMs();
            const unsigned result =
                SJT::CTsc::EventWait(waiter, timeout ? timeout : TLX::WAIT_FOREVER);
            if (result == SJT::URET__SessionStopped)
                return 1;
            if (result == 2)
                InvokeLater(TDelegate<CCall>(this, &CTestTsc::Woken), false);
            if (result == 130) {
                g_WaitMs = 0;
                m_WaitedMs = DP::CClock::NowMs() - start;
                InvokeLater(TDelegate<CCall>(this, &CTestTsc::Waited), false);
            }
        }
    }
    unsigned CheckLogin(DP::CLogin& login) override {
        if (login.IsGroupMember() == 1 || login.IsAdminGroupMember() == 1)
            m_bWrite = true;
        else if (login.IsUserGroupMember() == 1)
            m_bWrite = false;
        else
            return 129;
        m_User = login.GetUserName().C_Str();
        return 1;
    }
    unsigned DealRequest(DP::CDLL_HttpReq& request) override {
        return request.SendResponse("private", 7, 200, "text/plain", 0);
    }
    unsigned StopRequest() override {
        using namespace TLX::Delegates_and_Calls;
        return InvokeLater(TDelegate<CCall>(this, &CTestTsc::EndNow), true);
    }

private:
    void EndNow() { EndSession(); }
    void Woken() { m_Label.setText("woken"); }
    void Waited() { m_Label.setText("waited " + std::to_string(m_WaitedMs)); }
    void OnAction(SJT::PActionEvent& event) {
        switch (event.getModifiers()) {
        case 1: {
            std::unique_lock<std::mutex> lock(g_GateLock);
            ++g_Waiting;
            g_GateOpened.notify_all();
            g_GateOpened.wait(lock, [] { return g_GateOpen; });
            --g_Waiting;
            m_Label.setText("slow done");
            break;
        }
        case 2: {
            TLX::Threading::CThrowState ts;
            TLX_RAISE(ts, SJT::ERR_SOMETHING_WRONG, "The test module fails on purpose");
            break;
        }
        case 3:
            EndSession();
            break;
        case 4: {
            EnterBusyState();
            {
                std::unique_lock<std::mutex> lock(g_GateLock);
                ++g_Waiting;
                g_GateOpened.notify_all();
                g_GateOpened.wait(lock, [] { return g_GateOpen; });
                --g_Waiting;
            }
            LeaveBusyState();
            m_Label.setText("busy done");
            break;
        }
        case 5:
            OpenURLinBrowser(TLX::Strings::CStringRef("Help", 4),
                             TLX::Strings::CStringRef("/help/index.htm", 15));
            break;
        default:
            m_Label.setText("clicked");
        }
    }

    std::string m_User;
    bool m_bWrite = false;
    uint64_t m_WaitedMs = 0;
    SJT::PJLabel m_Label;
    SJT::PJButton m_Button;
};

class CTestUcb : public SJT::CUcb {
public:
    CTestUcb() : SJT::CUcb(TEST_UI_MODULE_ID) {}
    SJT::CTsc* CreateSession(SJT::Internals::CTsc_& tsc) override { return new CTestTsc(tsc); }
};

CTestUcb g_Ucb;

} // namespace

// The gate of the slow action: the test waits until a handler stands at it and then opens it.
extern "C" void SjtTestUi_WaitForHandler() {
    std::unique_lock<std::mutex> lock(g_GateLock);
    g_GateOpened.wait(lock, [] { return g_Waiting > 0; });
}

extern "C" void SjtTestUi_Wake() {
    OwnEvent().Set();
}

extern "C" void SjtTestUi_SetWaitTime(unsigned ms) {
    g_WaitMs = ms;
}

extern "C" void SjtTestUi_SetGate(bool open) {
    std::lock_guard<std::mutex> lock(g_GateLock);
    g_GateOpen = open;
    g_GateOpened.notify_all();
}
