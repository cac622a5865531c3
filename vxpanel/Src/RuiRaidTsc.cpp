// The GUI session and the module object (module 272) that registers with the terminal while the
// library loads.
#include "RuiRaidTsc.h"

#include "RuiModule.h"

#include "DpHttpReq.h"
#include "DpLogin.h"

#include "TlxDelegates.h"
#include "TlxExceptions.h"
#include "TlxLanguage.h"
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

    // The main frame fills the session's frame panel; its content pane holds the tool bar above
    // the panes that the system context builds.
    const SJT::PJPanel& header = GetSessionPane().GetFramePanel();
    SJT::PBorderLayout frameLayout;
    frameLayout.Create();
    SJT::PJPanel framePanel;
    framePanel.Create(frameLayout);
    m_MainFrame.Create("");
    framePanel.add(m_MainFrame);
    header.add(framePanel);
    SJT::PBorderLayout contentLayout;
    contentLayout.Create();
    m_ContentPanel.Create(contentLayout);
    m_MainFrame.setContentPane(m_ContentPanel);
    m_MenuBar.Create();
    m_MenuBar.setBorder(SJT::PBorderFactory::createEmptyBorder(0, 0, 0, 0));
    SJT::PColor menuBackground;
    menuBackground.Create(0xCFCFCF);
    m_MenuBar.setBackground(menuBackground);
    m_MainFrame.setJMenuBar(m_MenuBar);
    m_ToolBar.Create();
    m_ToolBar.setFloatable(false);
    m_ToolBar.setRollover(true);
    m_ToolBar.setFocusable(false);
    m_ContentPanel.add(m_ToolBar, SJT::PString("BorderLayout", "NORTH"));
    BuildMenuAndToolBar();
    m_TreePanel.Create();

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
    m_Window.m_MainSplitPane.resetToPreferredSizes();
    m_Mpx.ReleaseOldTopology();
    ++m_RefreshCount;
    m_MainFrame.RemoveTitleBar();
    m_MainFrame.setBorder(SJT::CNull());
    m_MainFrame.pack();
    m_MainFrame.setMaximum(true);
    m_MainFrame.setVisible(true);
}

void CRaidTsc::BuildMenuAndToolBar() {
    std::string text;
    const auto message = [&text](unsigned id) -> const std::string& {
        TLX::Language_Support::CLanguageSupport::ResolveString(id, text, false);
        return text;
    };
    SJT::PJMenu file;
    file.Create(message(35594));
    SJT::PJMenuItem logout;
    logout.Create(message(50098), m_Icons[ICON_ERROR].Get());
    logout.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CRaidTsc::OnActionPerformed_Logout>(this);
    file.add(logout);
    m_MenuBar.add(file);

    m_BackButton.Create(m_Icons[ICON_BROWSE_LEFT].Get());
    m_ForwardButton.Create(m_Icons[ICON_BROWSE_RIGHT].Get());
    for (const SJT::PJButton* button : {&m_BackButton, &m_ForwardButton}) {
        button->setEnabled(false);
        button->setBorderPainted(false);
        button->setFocusable(false);
    }
    // The access box shows the core's write access; the multiplexer context keeps it current.
    SJT::PJComboBox& access = m_Window.m_AccessBox;
    access.Create();
    for (unsigned id : {35534u, 35535u}) {
        SJT::PString item;
        item.Create(message(id));
        access.addItem(item);
    }
    if (m_Window.m_bWriteAccess)
        access.setSelectedIndex(1);
    // Only its handler could take or give up the write access: until that exists the box only
    // shows the state.
    access.setEnabled(false);
    access.setFocusable(false);
    m_ToolBar.add(m_BackButton);
    m_ToolBar.add(m_ForwardButton);
    SJT::PJToolBarSeparator separator;
    separator.Create();
    m_ToolBar.add(separator);
    m_ToolBar.add(access);
}

void CRaidTsc::MainWindowBuilt() {
    m_Window.m_EventTable.getSelectionModel()
        .SetListSelectionListener()
        .Bind<&CRaidTsc::OnValueChanged_EvtTable>(this);
}

void CRaidTsc::OnValueChanged_EvtTable(SJT::PListSelectionEvent& event) {
    if (event.getValueIsAdjusting())
        return;
    SJT::PInteger first;
    m_Window.m_EventTable.getSelectionModel().getMinSelectionIndex(first);
    const int row = first.intValue();
    if (row < 0 || static_cast<size_t>(row) >= m_Window.m_Events.Objects().size())
        return;
    SJT::LObjectRef cell;
    m_Window.m_EventTable.getValueAt(cell, row, static_cast<int>(EVENT_COLUMN_COUNT - 1));
    SJT::PString key;
    cell.Cast(key);
    SelectEventRow(row, key.IsValid() ? key.GetText() : "");
}

void CRaidTsc::OnActionPerformed_Logout(SJT::PActionEvent&) {
    TLX_TRACE(TRACE_RELEASE, "Before EndSession()");
    EndSession();
    TLX_TRACE(TRACE_RELEASE, "After EndSession()");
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
