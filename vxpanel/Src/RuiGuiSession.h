// The GUI session as its window sees it, without the terminal: the core access and the context
// tree, the main frame's menu and tool bars, the refresh pair, and the handlers of the window (the
// tree, the tabs, the event table, the access box, the actions menu, the logout). The module's
// session (CRaidTsc) derives from it and adds what only the terminal gives: the session thread's
// waits and invokes, the header around the frame, the end of the session. Tests host it beside a
// scripted client and a core of their own.
//
// Everything here runs on the session's thread. The handlers that take an event only unpack it;
// the step each one runs is a member of its own, so the steps can be driven where the terminal
// does not hand an event kind to its handler yet.
//
// The server decides on its own: the access box's handler is registered only for a session with
// the admin role and checks the role again, every action is checked again before it runs
// (RuiGuards.h), and a write-access request of a session without the role is refused.
#pragma once

#include "RuiActionsMenu.h"
#include "RuiAsyncCall.h"
#include "RuiContexts.h"
#include "RuiGuards.h"
#include "RuiMpx.h"
#include "RuiSystem.h"
#include "RuiTabs.h"
#include "RuiUpdateGate.h"

#include "SjtEvents.h"
#include "SjtHandles.h"

#include "TlxSync.h"
#include "TlxThreadCB.h"

#include <string>

namespace RUI {

// The popup-menu notifications of the actions menus: one builds the entries as the menu opens,
// the other empties it.
inline constexpr int POPUP_EMPTY = 0;
inline constexpr int POPUP_BUILD = 1;

class CGuiSession : public CTabHost, public IAsyncSession {
public:
    CGuiSession();
    ~CGuiSession() override;

    // What only the terminal can do: end the session (its next wait returns "stopped").
    virtual void EndGuiSession() = 0;

    // Builds what the main frame holds (content pane, menu and tool bars, the core access of the
    // user with its wake-up in waiter, the tree and the panes of the system's first refresh, the
    // actions menu) and shows the frame. The frame itself (m_MainFrame) is created by the caller,
    // which places it.
    void BuildMainWindow(const std::string& user, TLX::Threading::CWaiter& waiter);
    // Fills the menu bar (File, Actions) and the tool bar (browse buttons, access box).
    void BuildMenuAndToolBar();
    // The refresh pair of a core change, under the kernel lock; nothing while a popup or a dialog
    // is being built (m_bPopupLock).
    void OnInvoke_MPXUpdate();
    void OnInvoke_EndBusy();
    // The system context's first refresh has built the panes: the handlers of the tree, the tab
    // pane and the event table are bound.
    void MainWindowBuilt() override;

    // The handlers of the window.
    void OnActionPerformed_Logout(SJT::PActionEvent& event);
    void OnActionPerformed_AccessCB(SJT::PActionEvent& event);
    void OnValueChanged_Tree(SJT::PTreeSelectionEvent& event);
    void OnStateChanged_TabPane(SJT::PChangeEvent& event);
    void OnValueChanged_EvtTable(SJT::PListSelectionEvent& event);
    // A double click on the event table opens the event detail dialog.
    void OnMouseClicked_EvtTable(SJT::PMouseEvent& event);
    void OnMousePressed_Tree(SJT::PMouseEvent& event);
    void OnMouseReleased_Tree(SJT::PMouseEvent& event);
    void OnPopupMenu_Actions(SJT::PPopupMenuEvent& event);
    void OnPopupMenuBuild_Actions(SJT::PPopupMenuEvent& event);

    // The steps of the handlers.
    //
    // Asks whether to close the session: yes ends it, anything else refreshes at once.
    void AskLogout();
    // The access box shows index: a request of the write access, or its release; a failed request
    // sets the box back to read-only access, as does a failed release (the session then still
    // holds the access). Nothing for a session without the admin role.
    void AccessBoxChanged(int index);
    // Obtains the core's write access with the session's boxes (the force question, the error).
    bool RequestWriteAccess();
    // Asks the question (text, title); on yes requests the write access and shows it in the box.
    bool AskForWriteAccess(const std::string& text, const std::string& title);
    // A new lead selection of the tree (the node's path; invalid for none).
    void TreeSelectionChanged(const SJT::PTreePath& path);
    // The right button pressed at (x, y) selects the closest node; released there it opens the
    // actions popup of the selected object on invoker, unless the object is locked.
    void TreeRightPressed(int x, int y);
    void TreeRightReleased(const SJT::PComponent& invoker, int x, int y);
    // The actions of the selected object fill popup (with Logout for the system from the tree);
    // emptying drops the entries with their action contexts.
    void BuildActionsPopup(const SJT::PJPopupMenu& popup, bool withLogout);
    void EmptyActionsPopup(const SJT::PJPopupMenu& popup);

    bool m_bPopupLock = false;
    unsigned m_TopologyFlags = 2;
    // The number of refresh pairs run; the tests read it.
    unsigned m_RefreshCount = 0;

    CMpx m_Mpx;
    // Uses m_Mpx from its worker: declared after it, so that it waits for the worker first.
    CAsyncCall m_AsyncCall;
    CContextJT2MPX m_RootContext;
    CCtx_System* m_pSystemTreeContext = nullptr;
    CCtx_ActionsMenu* m_pActionsMenuCtx = nullptr;
    ACTION_SESSION m_ActionSession;

    SJT::PJMenuBar m_MenuBar;
    SJT::PJMenu m_ActionsMenu;
    SJT::PJPopupMenu m_ActionsPopup;
    SJT::PJToolBar m_ToolBar;
    SJT::PJButton m_BackButton;
    SJT::PJButton m_ForwardButton;
    // The cursors of the content pane: the default, and the wait cursor a locked object leaves
    // until the next refresh.
    SJT::PCursor m_DefaultCursor;
    SJT::PCursor m_WaitCursor;

protected:
    TLX::Threading::Native_OS::CCriticalSection m_RaidKernelLock;
    CUpdateGate m_Gate;

private:
    // The write-access road's boxes and its worker calls.
    WRITE_ACCESS_UI WriteAccessUi();
    unsigned ExecuteOnWorker(std::uint64_t objectId, const PI::COperation& operation);
};

} // namespace RUI
