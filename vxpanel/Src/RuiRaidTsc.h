// The GUI session of a logged-in user and the module object that the terminal asks for it. The
// session runs on the terminal's session thread: it builds the window, keeps one client of the
// core, and refreshes its context tree when the core signals a change. Wake-ups of the core are
// coalesced (RuiUpdateGate.h): the refresh runs as an invoke of the session, once per burst.
//
// The flags and the contexts are touched only on the session thread; m_RaidKernelLock is held for
// the whole of a refresh pair, so that a later reader on another thread (the activities of the
// tabs) never sees a half-merged tree.
#pragma once

#include "RuiAsyncCall.h"
#include "RuiContexts.h"
#include "RuiMpx.h"
#include "RuiSystem.h"
#include "RuiTabs.h"
#include "RuiUpdateGate.h"

#include "SjtEvents.h"
#include "SjtHandles.h"
#include "SjtTerminal.h"

#include "TlxSync.h"
#include "TlxThreadCB.h"

#include <string>

namespace RUI {

class CRaidTsc : public SJT::CTsc, public CTabHost, public IAsyncSession {
public:
    explicit CRaidTsc(SJT::Internals::CTsc_& tsc);
    ~CRaidTsc() override;

    void OnInit() override;
    unsigned Run() override;
    // 1 for an administrator or a member of the admin or user group, 129 for anyone else.
    unsigned CheckLogin(DP::CLogin& login) override;
    unsigned DealRequest(DP::CDLL_HttpReq& request) override;
    unsigned StopRequest() override;

    // The invoke handlers, run on the session thread.
    void OnInvoke_MPXUpdate();
    void OnInvoke_StopRequest();
    // The header: logos, product, user and logout, the colour strips, the main frame, the footer.
    void BuildHeader(const SJT::PJPanel& header);
    // The menu bar and the tool bar of the main frame.
    void BuildMenuAndToolBar();
    // Binds the event table's selection to OnValueChanged_EvtTable.
    void MainWindowBuilt() override;
    void OnValueChanged_EvtTable(SJT::PListSelectionEvent& event);
    void OnActionPerformed_Logout(SJT::PActionEvent& event);
    // A tree selection builds the tabs of the selected object; a tab change fills that tab.
    void OnValueChanged_Tree(SJT::PTreeSelectionEvent& event);
    void OnStateChanged_TabPane(SJT::PChangeEvent& event);
    void OnInvoke_EndBusy();

    // The worker calls of the tabs and menus.
    using SJT::CTsc::EventWait;
    unsigned StartThread(const TLX::Delegates_and_Calls::CDelegate& call) override;
    unsigned EventWait(TLX::Threading::CWaiter& waiter) override;
    void AddWakeUp(TLX::Threading::CWaiter& waiter) override;
    void PostEndBusy() override;
    const SJT::LSessionPane& SessionPane() override;

    bool m_bPopupLock = false;
    unsigned m_TopologyFlags = 2;
    // The number of refresh pairs run; the tests read it.
    unsigned m_RefreshCount = 0;

private:
    TLX::Threading::CWaiter m_Waiter;
    TLX::Threading::Native_OS::CCriticalSection m_RaidKernelLock;
    CUpdateGate m_Gate;
    std::string m_UserName;
    CMpx m_Mpx;
    // Uses m_Mpx from its worker: declared after it, so that it waits for the worker first.
    CAsyncCall m_AsyncCall;
    CContextJT2MPX m_RootContext;
    SJT::PJMenuBar m_MenuBar;
    SJT::PJToolBar m_ToolBar;
    SJT::PJButton m_BackButton;
    SJT::PJButton m_ForwardButton;
    CCtx_System* m_pSystemTreeContext = nullptr;
};

} // namespace RUI
