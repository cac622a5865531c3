// The GUI session without its terminal: the main frame's bars, the refresh pair and the handlers.
#include "RuiGuiSession.h"

#include "RuiActions.h"
#include "RuiBoxes.h"
#include "RuiEventDialogs.h"
#include "RuiGuards.h"
#include "RuiModule.h"
#include "RuiTabLayouts.h"
#include "RuiTreeTypes.h"

#include "PiIds.h"
#include "PiObjects.h"

#include "TlxExceptions.h"
#include "TlxModule.h"
#include "TlxTrace.h"

namespace RUI {

namespace {

constexpr std::int32_t TEXT_MENU_FILE = 35594, TEXT_MENU_ACTIONS = 35595, TEXT_LOGOUT = 50098,
                       TEXT_READ_ONLY = 35534, TEXT_WRITE_ACCESS = 35535, TEXT_EXIT_TITLE = 35565,
                       TEXT_EXIT = 35566, TEXT_FORCE_TITLE = 35539, TEXT_FORCE = 35540;
constexpr int YES = 0, YES_NO_OPTION = 0, ERROR_MESSAGE = 0, QUESTION_MESSAGE = 3;
constexpr int RIGHT_BUTTON = 3;
constexpr int CURSOR_DEFAULT = 0, CURSOR_WAIT = 3;

SJT::PString Text(const std::string& text) {
    SJT::PString string;
    string.Create(text);
    return string;
}

bool Confirmed(const SJT::LSessionPane& pane, std::int32_t text, std::int32_t title,
               int messageType) {
    return SJT::PJOptionPane::showInternalConfirmDialog(pane, Text(CatalogueText(text)),
                                                        CatalogueText(title), YES_NO_OPTION,
                                                        messageType) == YES;
}

std::string ProcessPath() {
    TLX::Strings::CStringVar path;
    TLX::Misc::CTlxApplication::GetProcessPath(path);
    return path.C_Str();
}

} // namespace

CGuiSession::CGuiSession() : m_AsyncCall(*this), m_RootContext(this, 0) {
    m_pMpx = &m_Mpx;
    m_pServices = &m_ActionSession;
    m_ActionSession.host = this;
    m_ActionSession.call = &m_AsyncCall;
    m_ActionSession.popupLock = &m_bPopupLock;
    m_ActionSession.askForWriteAccess = [this](const std::string& text, const std::string& title) {
        return AskForWriteAccess(text, title);
    };
    m_ActionSession.logout = [this] { AskLogout(); };
    m_ActionSession.reboot = RebootServer;
    m_ActionSession.treePopup = &m_ActionsPopup;
    m_ActionSession.actionsMenu = &m_ActionsMenu;
}

CGuiSession::~CGuiSession() {
    m_RootContext.DeleteAllChildren();
}

void CGuiSession::BuildMainWindow(const std::string& user, TLX::Threading::CWaiter& waiter) {
    m_RootContext.DeleteAllChildren();
    m_RaidKernelLock.Init(1000);
    m_TopologyFlags = 2;
    m_DefaultCursor.Create(CURSOR_DEFAULT);
    m_WaitCursor.Create(CURSOR_WAIT);
    m_ActionSession.pane = SessionPane();
    m_ActionSession.processPath = ProcessPath();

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

    m_Mpx.Init(user, waiter);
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
    // The actions of the selected object hang below their menu, which the refresh pairs reach
    // through the system's id.
    m_pActionsMenuCtx = new CCtx_ActionsMenu(this, ID_SYSTEM, m_ActionSession);
    m_RootContext.AppendChild(m_pActionsMenuCtx);
    m_pActionsMenuCtx->m_pParent = nullptr;
    m_Window.m_MainSplitPane.resetToPreferredSizes();
    m_Mpx.ReleaseOldTopology();
    ++m_RefreshCount;
    m_MainFrame.RemoveTitleBar();
    m_MainFrame.setBorder(SJT::CNull());
    m_MainFrame.pack();
    m_MainFrame.setMaximum(true);
    m_MainFrame.setVisible(true);
}

void CGuiSession::BuildMenuAndToolBar() {
    SJT::PJMenu file;
    file.Create(CatalogueText(TEXT_MENU_FILE));
    SJT::PJMenuItem logout;
    logout.Create(CatalogueText(TEXT_LOGOUT), m_Icons[ICON_ERROR].Get());
    logout.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CGuiSession::OnActionPerformed_Logout>(this);
    file.add(logout);
    m_MenuBar.add(file);

    // Enabled by the tree selection when the selected object offers actions; its entries are
    // built each time it opens.
    m_ActionsMenu.Create(CatalogueText(TEXT_MENU_ACTIONS));
    m_ActionsMenu.setEnabled(false);
    const SJT::PJPopupMenu& actions = m_ActionsMenu.getPopupMenu();
    actions.SetPopupMenuListener(POPUP_EMPTY).Bind<&CGuiSession::OnPopupMenu_Actions>(this);
    actions.SetPopupMenuListener(POPUP_BUILD).Bind<&CGuiSession::OnPopupMenuBuild_Actions>(this);
    m_MenuBar.add(m_ActionsMenu);

    m_BackButton.Create(m_Icons[ICON_BROWSE_LEFT].Get());
    m_ForwardButton.Create(m_Icons[ICON_BROWSE_RIGHT].Get());
    for (const SJT::PJButton* button : {&m_BackButton, &m_ForwardButton}) {
        button->setEnabled(false);
        button->setBorderPainted(false);
        button->setFocusable(false);
    }
    // Only a user whose role allows write access can change it; for the others the box only
    // shows the state, and no event of it reaches a handler.
    SJT::PJComboBox& access = m_Window.m_AccessBox;
    access.Create();
    for (std::int32_t id : {TEXT_READ_ONLY, TEXT_WRITE_ACCESS})
        access.addItem(Text(CatalogueText(id)));
    if (m_bAdmin) {
        access.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
            .Bind<&CGuiSession::OnActionPerformed_AccessCB>(this);
        if (m_Window.m_bWriteAccess)
            access.setSelectedIndex(1);
    } else {
        access.setEnabled(false);
    }
    SJT::PDimension preferred;
    access.getPreferredSize(preferred);
    access.setMaximumSize(preferred);
    access.setFocusable(false);
    m_ToolBar.add(m_BackButton);
    m_ToolBar.add(m_ForwardButton);
    SJT::PJToolBarSeparator separator;
    separator.Create();
    m_ToolBar.add(separator);
    m_ToolBar.add(access);
}

void CGuiSession::MainWindowBuilt() {
    m_TabPane = m_Window.m_TabPane;
    m_MainSplitPane = m_Window.m_MainSplitPane;
    m_Window.m_EventTable.getSelectionModel()
        .SetListSelectionListener()
        .Bind<&CGuiSession::OnValueChanged_EvtTable>(this);
    m_Window.m_EventTable.SetMouseListener(SJT::PMouseEvent::MOUSE_CLICKED)
        .Bind<&CGuiSession::OnMouseClicked_EvtTable>(this);
    m_Tree.SetTreeSelectionListener().Bind<&CGuiSession::OnValueChanged_Tree>(this);
    m_Tree.SetMouseListener(SJT::PMouseEvent::MOUSE_PRESSED)
        .Bind<&CGuiSession::OnMousePressed_Tree>(this);
    m_Tree.SetMouseListener(SJT::PMouseEvent::MOUSE_RELEASED)
        .Bind<&CGuiSession::OnMouseReleased_Tree>(this);
    m_TabPane.getModel().SetChangeListener().Bind<&CGuiSession::OnStateChanged_TabPane>(this);
}

void CGuiSession::OnInvoke_MPXUpdate() {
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
            if (m_ContentPanel.IsValid())
                m_ContentPanel.setCursor(m_DefaultCursor);
        }
        TLX_TRACE(TRACE_ENTRY, "LEAVE OnInvoke_MPXUpdate()");
    } catch (unsigned) {
        TLX_TRACE(TRACE_ERRORS, "LEAVE OnInvoke_MPXUpdate() - throw");
        TLX_THROW_NEXT(ts);
    }
}

void CGuiSession::OnInvoke_EndBusy() {
    m_AsyncCall.EndBusy();
}

// Logout

void CGuiSession::OnActionPerformed_Logout(SJT::PActionEvent&) {
    AskLogout();
}

void CGuiSession::AskLogout() {
    if (Confirmed(SessionPane(), TEXT_EXIT, TEXT_EXIT_TITLE, QUESTION_MESSAGE)) {
        TLX_TRACE(TRACE_RELEASE, "Before EndSession()");
        EndGuiSession();
        TLX_TRACE(TRACE_RELEASE, "After EndSession()");
        return;
    }
    OnInvoke_MPXUpdate();
}

// Write access

unsigned CGuiSession::ExecuteOnWorker(std::uint64_t objectId, const PI::COperation& operation) {
    const TLX::Threading::CWaitHandle handle = m_AsyncCall.Start(m_Mpx, objectId, operation);
    m_AsyncCall.Wait(CatalogueText(operation.GetNlsID()), handle);
    return m_AsyncCall.GetResult();
}

WRITE_ACCESS_UI CGuiSession::WriteAccessUi() {
    return {
        [this] { return Confirmed(SessionPane(), TEXT_FORCE, TEXT_FORCE_TITLE, ERROR_MESSAGE); },
        [this](const PI::COperation& operation, unsigned result) {
            ShowOperationError(SessionPane(), operation, result);
        },
        [this](std::uint64_t objectId, PI::COperation& operation) {
            return ExecuteOnWorker(objectId, operation);
        }};
}

bool CGuiSession::RequestWriteAccess() {
    return RUI::RequestWriteAccess(m_Mpx, m_bAdmin, m_Window.m_bWriteAccess, WriteAccessUi());
}

bool CGuiSession::AskForWriteAccess(const std::string& text, const std::string& title) {
    if (SJT::PJOptionPane::showInternalConfirmDialog(SessionPane(), Text(text), title,
                                                     YES_NO_OPTION, QUESTION_MESSAGE) != YES ||
        !RequestWriteAccess())
        return false;
    m_Window.m_AccessBox.setSelectedIndex(1);
    return true;
}

void CGuiSession::OnActionPerformed_AccessCB(SJT::PActionEvent&) {
    SJT::PInteger selected;
    m_Window.m_AccessBox.getSelectedIndex(selected);
    AccessBoxChanged(selected.IsValid() ? selected.intValue() : -1);
}

void CGuiSession::AccessBoxChanged(int index) {
    // The handler is registered for administrators only; a session whose client sends the event
    // anyway is not one.
    if (!m_bAdmin) {
        TLX_TRACE(TRACE_DETAILS, "Access box ignored: the user has no admin role");
        return;
    }
    switch (AccessBoxStepOf(index, m_Window.m_bWriteAccess)) {
    case AccessBoxStep::REQUEST:
        if (!RequestWriteAccess())
            m_Window.m_AccessBox.setSelectedIndex(0);
        break;
    case AccessBoxStep::RELEASE:
        if (!ReleaseWriteAccess(m_Mpx, m_Window.m_bWriteAccess, WriteAccessUi()))
            m_Window.m_AccessBox.setSelectedIndex(0);
        break;
    case AccessBoxStep::NOTHING:
        break;
    }
}

// The tree

void CGuiSession::OnValueChanged_Tree(SJT::PTreeSelectionEvent& event) {
    TreeSelectionChanged(event.getNewLeadSelectionPath());
}

void CGuiSession::TreeSelectionChanged(const SJT::PTreePath& path) {
    m_pCurrentTreeContext = nullptr;
    if (!path.IsValid()) {
        TLX_TRACE(TRACE_DETAILS, "Event object of tree path is not valid");
        return;
    }
    const SJT::PObject node = path.getLastPathComponent();
    if (!node.IsValid()) {
        TLX_TRACE(TRACE_DETAILS, "Node object of tree path object is not valid");
        return;
    }
    auto* context = static_cast<CCtx_TreeObject*>(node.GetContextData());
    if (!context) {
        TLX_TRACE(TRACE_DETAILS,
                  "No context data of the selected tree path object could be found!");
        return;
    }
    m_pCurrentTreeContext = context;
    TLX_TRACE(TRACE_CORE_CALLS, "Before LookUp()");
    PI::CObject* object = m_Mpx.LookUp(context->m_ObjID, true);
    TLX_TRACE(TRACE_CORE_CALLS, "After LookUp()");
    if (!object || object->GetID() == 0) {
        // The object went between the client's click and this event: its tabs go and the system's
        // node is selected instead (that selection builds its tabs).
        TLX_TRACE(TRACE_DETAILS,
                  "No selected (deleted) tree object ID=0x%x found anymore so we try to select the "
                  "system object",
                  static_cast<unsigned>(context->m_ObjID));
        RebuildTabs(*this, m_Mpx, m_RootContext, context, GetTabLayout(""), nullptr);
        CContextJT2MPX* system = m_pSystemContext && m_Mpx.LookUp(ID_SYSTEM, true)
                                     ? CContextJT2MPX::FindByObjectId(m_pSystemContext, ID_SYSTEM)
                                     : nullptr;
        if (!system) {
            TLX_TRACE(TRACE_DETAILS, "System object ID=0x%x not found",
                      static_cast<unsigned>(ID_SYSTEM));
            return;
        }
        m_pCurrentTreeContext = system;
        SelectNode(*static_cast<CCtx_TreeObject*>(system));
        return;
    }
    const std::uint64_t id = object->GetID();
    if (m_SelectedEventObjectId != 0 && m_SelectedEventObjectId != id) {
        m_Window.m_EventTable.clearSelection();
        m_SelectedEventObjectId = 0;
    }
    if (m_ActionsMenu.IsValid())
        m_ActionsMenu.setEnabled(HasGuiOperation(*object));
    // The entries of the previous selection's menu name another object.
    if (m_pActionsMenuCtx)
        m_pActionsMenuCtx->DeleteAllChildren();
    const TAB_LAYOUT& layout = GetTabLayout(GetTreeTypeInfo(object->GetType()).contextClass);
    RebuildTabs(*this, m_Mpx, m_RootContext, context, layout, object);
}

void CGuiSession::OnMousePressed_Tree(SJT::PMouseEvent& event) {
    if (event.getButton() == RIGHT_BUTTON)
        TreeRightPressed(event.getX(), event.getY());
}

void CGuiSession::OnMouseReleased_Tree(SJT::PMouseEvent& event) {
    if (event.getButton() != RIGHT_BUTTON)
        return;
    TreeRightReleased(m_Tree, event.getX(), event.getY());
}

void CGuiSession::TreeRightPressed(int x, int y) {
    if (m_bPopupLock)
        return;
    SJT::LObjectRef closest;
    m_Tree.getClosestPathForLocation(closest, x, y);
    SJT::PTreePath path;
    closest.Cast(path);
    if (path.IsValid())
        m_Tree.setSelectionPath(path);
}

void CGuiSession::TreeRightReleased(const SJT::PComponent& invoker, int x, int y) {
    if (m_bPopupLock)
        return;
    SJT::LObjectRef closest;
    m_Tree.getClosestPathForLocation(closest, x, y);
    SJT::PTreePath path;
    closest.Cast(path);
    if (!path.IsValid() || !m_pCurrentTreeContext)
        return;
    PI::CObject* object = m_Mpx.LookUp(m_pCurrentTreeContext->m_ObjID, true);
    if (!object || object->GetID() == 0 || object->GetLocked()) {
        // The object is busy in the core: the window says so until the next refresh.
        if (m_ContentPanel.IsValid())
            m_ContentPanel.setCursor(m_WaitCursor);
        return;
    }
    if (!m_ActionsPopup.IsValid()) {
        m_ActionsPopup.Create();
        m_ActionsPopup.SetPopupMenuListener(POPUP_EMPTY)
            .Bind<&CGuiSession::OnPopupMenu_Actions>(this);
    }
    m_ActionsPopup.show(invoker, x, y);
    BuildActionsPopup(m_ActionsPopup, true);
}

// The actions menus

void CGuiSession::OnPopupMenu_Actions(SJT::PPopupMenuEvent& event) {
    if (m_ActionsPopup.IsValid() && event.getSource() == m_ActionsPopup)
        EmptyActionsPopup(m_ActionsPopup);
    else if (m_ActionsMenu.IsValid())
        EmptyActionsPopup(m_ActionsMenu.getPopupMenu());
}

void CGuiSession::OnPopupMenuBuild_Actions(SJT::PPopupMenuEvent&) {
    BuildActionsPopup(m_ActionsMenu.getPopupMenu(), false);
}

void CGuiSession::BuildActionsPopup(const SJT::PJPopupMenu& popup, bool withLogout) {
    if (m_pActionsMenuCtx)
        m_pActionsMenuCtx->BuildPopupMenu(popup, withLogout);
}

void CGuiSession::EmptyActionsPopup(const SJT::PJPopupMenu& popup) {
    if (m_pActionsMenuCtx)
        m_pActionsMenuCtx->DeleteAllChildren();
    popup.removeAll();
}

// The tab pane and the event table

void CGuiSession::OnStateChanged_TabPane(SJT::PChangeEvent&) {
    SJT::PInteger selected;
    m_TabPane.getModel().getSelectedIndex(selected);
    if (!selected.IsValid())
        return;
    PI::CObject* object = nullptr;
    if (m_pCurrentTreeContext) {
        TLX_TRACE(TRACE_CORE_CALLS, "Before LookUp()");
        object = m_Mpx.LookUp(m_pCurrentTreeContext->m_ObjID, true);
        TLX_TRACE(TRACE_CORE_CALLS, "After LookUp()");
    }
    SelectTab(*this, m_Mpx, selected.intValue(), object);
}

void CGuiSession::OnValueChanged_EvtTable(SJT::PListSelectionEvent& event) {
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

void CGuiSession::OnMouseClicked_EvtTable(SJT::PMouseEvent& event) {
    if (event.getClickCount() == 2)
        ShowEventDetail(m_ActionSession);
}

} // namespace RUI
