// The GUI session and the module object (module 272) that registers with the terminal while the
// library loads.
#include "RuiRaidTsc.h"

#include "RuiModule.h"

#include "DpHttpReq.h"
#include "DpLogin.h"

#include "TlxDelegates.h"
#include "TlxExceptions.h"
#include "TlxTrace.h"

#include <chrono>
#include <thread>

namespace RUI {

namespace {

using TLX::Delegates_and_Calls::CCall;
using TLX::Delegates_and_Calls::TDelegate;

// The result of the run loop's wait that stands for the core's wake-up: the second handle.
constexpr unsigned CORE_WAKE_UP = 2;

} // namespace

CRaidTsc::CRaidTsc(SJT::Internals::CTsc_& tsc) : SJT::CTsc(tsc), m_RootContext(this, 0) {
    m_pMpx = &m_Mpx;
}

CRaidTsc::~CRaidTsc() {
    m_RootContext.DeleteAllChildren();
}

unsigned CRaidTsc::CheckLogin(DP::CLogin& login) {
    if (login.IsGroupMember() == 1 || login.IsAdminGroupMember() == 1)
        m_bAdmin = true;
    else if (login.IsUserGroupMember() == 1)
        m_bAdmin = false;
    else
        return 129;
    m_UserName = login.GetUserName().C_Str();
    return 1;
}

void CRaidTsc::OnInit() {
    m_RootContext.DeleteAllChildren();
    m_RaidKernelLock.Init(1000);
    m_TopologyFlags = 2;
    if (m_UserName.empty()) {
        TLX::Strings::CStringVar user;
        GetUsername(user);
        m_UserName = user.C_Str();
    }
    TLX::Strings::CStringVar server;
    GetManagedServer(server);
    m_ManagedServer = server.C_Str();

    const SJT::PJPanel& header = GetSessionPane().GetFramePanel();
    m_TreePanel.Create();
    header.add(m_TreePanel);

    m_Mpx.Init(m_UserName, m_Waiter);
    m_Mpx.RefreshTopology(m_TopologyFlags);
    TLX_TRACE(TRACE_CORE_CALLS, "Before LookUp3()");
    PI::CObject *current = nullptr, *next = nullptr;
    m_Mpx.LookUp3(ID_SYSTEM, &current, &next);
    TLX_TRACE(TRACE_CORE_CALLS, "After LookUp3()");
    m_pSystemTreeContext = new CCtx_System(this, ID_SYSTEM);
    m_RootContext.AppendChild(m_pSystemTreeContext);
    m_pSystemTreeContext->m_pParent = nullptr;
    m_pSystemContext = m_pSystemTreeContext;
    m_pSystemTreeContext->TopologyRefreshed(m_Mpx, current, next);
    m_Mpx.ReleaseOldTopology();
    ++m_RefreshCount;
}

unsigned CRaidTsc::Run() {
    m_Waiter.Clear();
    m_Waiter << static_cast<TLX::Threading::CWaitHandle>(*this);
    m_bPopupLock = false;
    for (;;) {
        const unsigned result = EventWait(m_Waiter, TLX::WAIT_FOREVER);
        if (result == SJT::URET__SessionStopped)
            break;
        if (result != CORE_WAKE_UP)
            continue;
        const bool post =
            m_Gate.OnWakeUp([this] { return m_bPopupLock; },
                            [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
        if (post)
            InvokeLater(TDelegate<CCall>(this, &CRaidTsc::OnInvoke_MPXUpdate), false);
    }
    TLX_TRACE(TRACE_RUN, "The GUI was stopped!");
    return 1;
}

void CRaidTsc::OnInvoke_MPXUpdate() {
    TLX::Threading::CThrowState ts;
    TLX_TRACE(TRACE_ENTRY, "ENTER OnInvoke_MPXUpdate()");
    m_Gate.OnUpdateStarted();
    try {
        if (!m_bPopupLock) {
            TLX::Threading::CSyncGuard sg;
            TLX_TRACE(TRACE_LOCKS,
                      "OnInvoke_MPXUpdate() - before CCriticalSection m_RaidKernelLock.Enter(sg)");
            m_RaidKernelLock.Enter(sg);
            TLX_TRACE(TRACE_LOCKS,
                      "OnInvoke_MPXUpdate() - after CCriticalSection m_RaidKernelLock.Enter(sg)");
            m_Mpx.RefreshTopology(m_TopologyFlags);
            m_RootContext.TopologyRefreshed(m_Mpx, nullptr, nullptr);
            m_Mpx.ReleaseOldTopology();
            ++m_RefreshCount;
        }
        TLX_TRACE(TRACE_ENTRY, "LEAVE OnInvoke_MPXUpdate()");
    } catch (unsigned) {
        TLX_TRACE(TRACE_ERRORS, "LEAVE OnInvoke_MPXUpdate() - throw");
        TLX_THROW_NEXT(ts);
    }
}

unsigned CRaidTsc::DealRequest(DP::CDLL_HttpReq& request) {
    return request.SendRequestedFile();
}

unsigned CRaidTsc::StopRequest() {
    return InvokeLater(TDelegate<CCall>(this, &CRaidTsc::OnInvoke_StopRequest), true);
}

void CRaidTsc::OnInvoke_StopRequest() {
    TLX_TRACE(TRACE_RELEASE, "Before EndSession()");
    EndSession();
    TLX_TRACE(TRACE_RELEASE, "After EndSession()");
}

namespace {

class CRaidUcb : public SJT::CUcb {
public:
    CRaidUcb() : SJT::CUcb(MODULE_ID) {}
    unsigned Init() override {
        SortTreeTypeTable();
        return 1;
    }
    SJT::CTsc* CreateSession(SJT::Internals::CTsc_& tsc) override { return new CRaidTsc(tsc); }
};

CRaidUcb g_Ucb;

} // namespace

} // namespace RUI
