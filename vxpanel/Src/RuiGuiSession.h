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

#include <array>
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

    // What only the terminal can do: end the session (its next wait returns "stopped"), post the
    // next layout pass as an invoke of the session, and take a language for the session (the
    // default takes it for the calling thread only).
    virtual void EndGuiSession() = 0;
    virtual void PostAdjustLayout() = 0;
    virtual void SetLanguage(unsigned languageId);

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
    // The core client's wake-up (after Init), for a modal window that follows the model; the
    // refresh pairs run so far.
    bool AddChangeWakeUp(TLX::Threading::CWaiter& waiter) override;
    unsigned RefreshCount() const override { return m_RefreshCount; }
    // The system context's first refresh has built the panes: the view buttons join the tree in
    // its panel, and the handlers of the tree, the tab pane and the event table are bound.
    void MainWindowBuilt() override;
    // A busy indicator at the tool bar's end while the core initialises.
    void ShowBusy(bool initializing) override;
    // The first layout pass once the client has laid the window out: the tree and event dividers
    // get sizes that show both. While the client reports no height the pass is posted again, at
    // most MAX_LAYOUT_POSTS times: a client that never reports one is not asked for good.
    void OnInvoke_AdjustLayout();
    static constexpr unsigned MAX_LAYOUT_POSTS = 50;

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
    void OnActionPerformed_Language(SJT::PActionEvent& event);
    void OnActionPerformed_Back(SJT::PActionEvent& event);
    void OnActionPerformed_Forward(SJT::PActionEvent& event);
    void OnActionPerformed_Tree1(SJT::PActionEvent& event);
    void OnActionPerformed_Tree2(SJT::PActionEvent& event);
    // The Help menu's index (or the page of the source's help id), the about box, and a credit
    // button of the about box (its project's page).
    void OnActionPerformed_Help(SJT::PActionEvent& event);
    void OnActionPerformed_About(SJT::PActionEvent& event);
    void OnActionPerformed_Credit(SJT::PActionEvent& event);
    // The event table's scroll pane was resized: the event column takes the room left.
    void OnComponentResized_EvtTable(SJT::PComponentEvent& event);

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
    // The user lost the right to change the configuration: the session drops to read-only, gives
    // the core's write access back when it holds it, and the access box shows read-only access
    // and takes no more choices.
    void DropToReadOnly();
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
    // The language of that index of the language list: the bars, the texts and the event table
    // are rebuilt in it, and the selected node is shown again with its tabs in it. The language
    // in use changes nothing.
    void ChangeLanguage(unsigned index);
    // View 1 (the core's normal topology, flags 2) or view 2 (flags 1): the tabs go, the tree is
    // refreshed with the other set of objects and the buttons stand above or below the tree.
    void SwitchView(int view);
    // Shows the about box modally on the session pane; its close button ends it on the client.
    void ShowAboutBox();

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
    // The session's colours (0xE4E4E4, 0xCFCFCF, 0xB2B2B2, 0x777777).
    std::array<SJT::PColor, 4> m_Colors;
    // The header's texts in the session's language (the terminal's session builds the header).
    SJT::PJLabel m_ProductLabel;
    SJT::PJLabel m_UserLabel;
    SJT::PJButton m_LogoutButton;
    SJT::PJProgressBar m_BusyIndicator;
    SJT::PJButton m_ViewButton1;
    SJT::PJButton m_ViewButton2;
    SJT::PButtonGroup m_ViewButtonGroup;
    unsigned m_LayoutPosts = 0;

protected:
    TLX::Threading::Native_OS::CCriticalSection m_RaidKernelLock;
    CUpdateGate m_Gate;

private:
    // The locale of a language ("en" from 0x656E).
    void TakeLocale(unsigned languageId);
    // Lays the tree panel out for the view: the view buttons above (view 1) or below (view 2) the
    // tree's scroll pane in its own place.
    void LayoutTreePanel(int view);
    // The write-access road's boxes and its worker calls.
    WRITE_ACCESS_UI WriteAccessUi();
    unsigned ExecuteOnWorker(std::uint64_t objectId, const PI::COperation& operation);
};

} // namespace RUI
