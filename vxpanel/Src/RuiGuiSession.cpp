// The GUI session without its terminal: the main frame's bars, the refresh pair and the handlers.
#include "RuiGuiSession.h"

#include "RuiActions.h"
#include "RuiBoxes.h"
#include "RuiEventDialogs.h"
#include "RuiGuards.h"
#include "RuiHelp.h"
#include "RuiJavaTexts.h"
#include "RuiLayoutMath.h"
#include "RuiModule.h"
#include "RuiTabLayouts.h"
#include "RuiTreeTypes.h"

#include "MPX.h"
#include "PiIds.h"
#include "PiObjects.h"

#include "TlxExceptions.h"
#include "TlxLanguage.h"
#include "TlxModule.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"

#include <cstdint>
#include <iterator>

namespace RUI {

namespace {

constexpr std::int32_t TEXT_MENU_FILE = 35594, TEXT_MENU_ACTIONS = 35595, TEXT_LOGOUT = 50098,
                       TEXT_READ_ONLY = 35534, TEXT_WRITE_ACCESS = 35535, TEXT_EXIT_TITLE = 35565,
                       TEXT_EXIT = 35566, TEXT_FORCE_TITLE = 35539, TEXT_FORCE = 35540;
constexpr int YES = 0, YES_NO_OPTION = 0, ERROR_MESSAGE = 0, QUESTION_MESSAGE = 3;
constexpr int RIGHT_BUTTON = 3;
constexpr int CURSOR_DEFAULT = 0, CURSOR_HAND = 12, CURSOR_WAIT = 3;
constexpr int COLORS[] = {0xE4E4E4, 0xCFCFCF, 0xB2B2B2, 0x777777};
constexpr unsigned LANGUAGE_ENGLISH = 0x656E;
// The topology flags of the two views, and the flag that counts every object as changed.
constexpr unsigned VIEW_1_FLAGS = 2, VIEW_2_FLAGS = 1, ALL_CHANGED = 0x100;
constexpr std::int32_t TEXT_PLEASE_WAIT = 35536, TEXT_MENU_HELP = 35597, TEXT_HELP_INDEX = 35598,
                       TEXT_ABOUT = 35599, TEXT_ABOUT_TITLE = 35545, TEXT_ABOUT_PART = 35546,
                       TEXT_ABOUT_SUITE = 35547, TEXT_NOTICE = 35548;
constexpr int ABOUT_COLOR = 6319744;
constexpr std::int32_t TEXT_MENU_LANGUAGE = 35596, TEXT_VERSION = 35549, TEXT_USERNAME = 35501,
                       TEXT_EVENT_HEADERS = 35690;
constexpr int NORTH = 11, CENTER = 10, SOUTH = 15, FILL_BOTH = 1, FILL_HORIZONTAL = 2;
constexpr int LEFT = 2;

SJT::PGridBagConstraints Cell(int y, int anchor, int fill, double weight) {
    SJT::PGridBagConstraints cell;
    cell.Create().Set({0, y, 1, 1, anchor, fill, weight, weight});
    return cell;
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
    for (std::size_t i = 0; i < m_Colors.size(); ++i)
        m_Colors[i].Create(COLORS[i]);
    m_Cursors[CTabHost::DEFAULT_CURSOR].Create(CURSOR_DEFAULT);
    m_Cursors[CTabHost::HAND_CURSOR].Create(CURSOR_HAND);
    m_Cursors[CTabHost::WAIT_CURSOR].Create(CURSOR_WAIT);
    // A language without a flag image in the language list is not offered: English stands in.
    const unsigned language = TLX::Threading::CCurrentThread().GetLngId();
    bool listed = false;
    std::string image, name;
    for (unsigned i = 0; !listed; ++i) {
        const unsigned id = TLX::Language_Support::CLanguageSupport::GetImagePath(i, image, name);
        if (id == 0)
            break;
        listed = id == language;
    }
    if (!listed)
        TLX::Threading::CCurrentThread().SetLngId(LANGUAGE_ENGLISH);
    TakeLocale(TLX::Threading::CCurrentThread().GetLngId());
    SessionPane().setLocale(m_Locale);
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
    SJT::PGridBagLayout treeLayout;
    treeLayout.Create();
    m_TreePanel.Create(treeLayout);
    m_TreePanel.setBorder(SJT::CNull());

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
    m_LayoutPosts = 0;
    PostAdjustLayout();
}

void CGuiSession::SetLanguage(unsigned languageId) {
    TLX::Threading::CCurrentThread().SetLngId(languageId);
}

void CGuiSession::TakeLocale(unsigned languageId) {
    const char name[3] = {static_cast<char>(languageId >> 8), static_cast<char>(languageId & 0xFF),
                          0};
    m_Locale.Create(name);
}

void CGuiSession::BuildMenuAndToolBar() {
    SJT::PJMenu file;
    file.Create(CatalogueText(TEXT_MENU_FILE));
    SJT::PJMenuItem logout;
    logout.Create(CatalogueText(TEXT_LOGOUT), m_Icons[ICON_ERROR].Get());
    logout.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CGuiSession::OnActionPerformed_Logout>(this);
    // A user may leave the session from inside any box.
    logout.ServeBehindModalFrames();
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

    // The languages with a flag image; the one in use is not offered.
    SJT::PJMenu languages;
    languages.Create(CatalogueText(TEXT_MENU_LANGUAGE));
    const unsigned current = TLX::Threading::CCurrentThread().GetLngId();
    std::string image, name;
    for (unsigned i = 0;; ++i) {
        const unsigned id = TLX::Language_Support::CLanguageSupport::GetImagePath(i, image, name);
        if (id == 0)
            break;
        SJT::PImageIcon flag;
        flag.Create(image);
        SJT::PJMenuItem item;
        item.Create(name, flag);
        if (id == current) {
            item.setEnabled(false);
            item.setDisabledIcon(flag);
        } else {
            item.getModel().SetContextData(reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)));
            item.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
                .Bind<&CGuiSession::OnActionPerformed_Language>(this);
        }
        languages.add(item);
    }
    m_MenuBar.add(languages);

    SJT::PJMenu help;
    help.Create(CatalogueText(TEXT_MENU_HELP));
    SJT::PJMenuItem index;
    index.Create(CatalogueText(TEXT_HELP_INDEX), m_Icons[ICON_HELP].Get());
    index.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CGuiSession::OnActionPerformed_Help>(this);
    help.add(index);
    help.addSeparator();
    SJT::PJMenuItem about;
    about.Create(CatalogueText(TEXT_ABOUT), m_Icons[ICON_ABOUT].Get());
    about.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CGuiSession::OnActionPerformed_About>(this);
    help.add(about);
    m_MenuBar.add(help);

    m_BackButton.Create(m_Icons[ICON_BROWSE_LEFT].Get());
    m_ForwardButton.Create(m_Icons[ICON_BROWSE_RIGHT].Get());
    for (const SJT::PJButton* button : {&m_BackButton, &m_ForwardButton}) {
        button->setEnabled(false);
        button->setBorderPainted(false);
        button->setFocusable(false);
    }
    m_BackButton.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CGuiSession::OnActionPerformed_Back>(this);
    m_ForwardButton.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CGuiSession::OnActionPerformed_Forward>(this);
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
    SJT::PInsets margin;
    margin.Create(0, 3, 0, 0);
    m_ViewButtonGroup.Create();
    for (SJT::PJButton* button : {&m_ViewButton1, &m_ViewButton2}) {
        button->Create(button == &m_ViewButton1 ? "RAID" : "PBFT", m_Icons[ICON_CLOSE].Get());
        button->setSelectedIcon(m_Icons[ICON_OPEN].Get());
        button->setMargin(margin);
        button->setHorizontalAlignment(LEFT);
        m_ViewButtonGroup.add(*button);
    }
    m_ViewButton1.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CGuiSession::OnActionPerformed_Tree1>(this);
    m_ViewButton2.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CGuiSession::OnActionPerformed_Tree2>(this);
    m_ViewButtonGroup.setSelected(m_ViewButton1.getModel(), true);
    m_ViewButton1.setForeground(SJT::PColor(0));
    m_ViewButton1.setBackground(m_Colors[1]);
    m_ViewButton2.setForeground(SJT::PColor(0xFFFFFF));
    m_ViewButton2.setBackground(m_Colors[3]);
    LayoutTreePanel(1);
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
    m_Window.m_EventScrollPane.SetComponentListener(SJT::PComponentEvent::COMPONENT_RESIZED)
        .Bind<&CGuiSession::OnComponentResized_EvtTable>(this);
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
                m_ContentPanel.setCursor(m_Cursors[CTabHost::DEFAULT_CURSOR]);
        }
        TLX_TRACE(TRACE_ENTRY, "LEAVE OnInvoke_MPXUpdate()");
    } catch (unsigned) {
        TLX_TRACE(TRACE_ERRORS, "LEAVE OnInvoke_MPXUpdate() - throw");
        TLX_THROW_NEXT(ts);
    }
}

bool CGuiSession::AddChangeWakeUp(TLX::Threading::CWaiter& waiter) {
    MPX::IMPX* core = m_Mpx.Core();
    if (!core)
        return false;
    waiter << core->GetHandle();
    return true;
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

void CGuiSession::DropToReadOnly() {
    m_bAdmin = false;
    if (m_Window.m_bWriteAccess) {
        // On the session thread and at once: the core must not count this session as its writer
        // any longer, whatever the client does next.
        PI::CObject* object = m_Mpx.LookUp(ID_MULTIPLEXER, true);
        PI::COperation* release =
            object ? GetOperation(*object, PI::OP_RELEASE_WRITE_ACCESS) : nullptr;
        if (release) {
            PI::COperation request = *release;
            const PI::_ERROR_CODE result = m_Mpx.ExecuteOperation(object->GetID(), request);
            if (result != PI::ERR_SUCCESS)
                TLX_TRACE(TRACE_ERRORS,
                          "The write access of a user without the right not given "
                          "back: error %d",
                          static_cast<int>(result));
        }
        m_Window.m_bWriteAccess = false;
    }
    if (m_Window.m_AccessBox.IsValid()) {
        m_Window.m_AccessBox.setSelectedIndex(0);
        m_Window.m_AccessBox.setEnabled(false);
    }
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
    AddBrowseEntry(id);
    if (m_ActionsMenu.IsValid())
        m_ActionsMenu.setEnabled(HasGuiOperation(*object));
    // The entries of the previous selection's menu name another object.
    if (m_pActionsMenuCtx)
        m_pActionsMenuCtx->DeleteAllChildren();
    const TAB_LAYOUT& layout = GetTabLayout(GetTreeTypeInfo(object->GetType()).contextClass);
    RebuildTabs(*this, m_Mpx, m_RootContext, context, layout, object,
                m_bNavigating ? m_NavigateTab : -1);
    m_bNavigating = false;
}

void CGuiSession::OnActionPerformed_Back(SJT::PActionEvent&) {
    BrowseBack();
}

void CGuiSession::OnActionPerformed_Forward(SJT::PActionEvent&) {
    BrowseForward();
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
            m_ContentPanel.setCursor(m_Cursors[CTabHost::WAIT_CURSOR]);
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

void CGuiSession::ShowBusy(bool initializing) {
    if (initializing == m_BusyIndicator.IsValid() || !m_ToolBar.IsValid())
        return;
    if (!initializing) {
        // The separator and the button that holds the indicator, after the access box.
        m_ToolBar.remove(5);
        m_ToolBar.remove(4);
        m_BusyIndicator.Release();
        if (m_ContentPanel.IsValid())
            m_ContentPanel.revalidate();
        return;
    }
    const std::string text = CatalogueText(TEXT_PLEASE_WAIT);
    m_BusyIndicator.Create();
    m_BusyIndicator.setString(text);
    m_BusyIndicator.setStringPainted(true);
    m_BusyIndicator.setIndeterminate(true);
    m_BusyIndicator.setBorderPainted(false);
    m_BusyIndicator.setFocusable(false);
    m_BusyIndicator.setMaximumSize(95, 21);
    SJT::PJButton holder;
    holder.Create(text);
    holder.setFocusable(false);
    holder.setBorder(SJT::PBorderFactory::createLineBorder(SJT::PColor(0x808080)));
    holder.add(m_BusyIndicator);
    SJT::PJToolBarSeparator separator;
    separator.Create();
    m_ToolBar.add(separator);
    m_ToolBar.add(holder);
}

// The layout pass, the views and the language

void CGuiSession::OnInvoke_AdjustLayout() {
    if (!m_Window.Built() || !m_ContentPanel.IsValid())
        return;
    SJT::PInteger treeDivider, eventDivider;
    m_Window.m_MainSplitPane.getDividerLocation(treeDivider);
    m_Window.m_RightSplitPane.getDividerLocation(eventDivider);
    SJT::PRectangle bounds;
    m_ContentPanel.getBounds(bounds);
    if (bounds.getHeight() <= 0) {
        // The client has not laid the window out yet: the next answered invoke asks again.
        if (m_LayoutPosts < MAX_LAYOUT_POSTS) {
            ++m_LayoutPosts;
            PostAdjustLayout();
        } else {
            TLX_TRACE(TRACE_DETAILS, "The client laid out no window after %u passes",
                      m_LayoutPosts);
        }
        return;
    }
    const auto apply = [](const SJT::PJSplitPane& pane, const DIVIDER& step) {
        if (step.kind == DIVIDER::PIXELS)
            pane.setDividerLocation(step.pixels);
        else if (step.kind == DIVIDER::SHARE)
            pane.setDividerLocation(step.share);
    };
    apply(m_Window.m_MainSplitPane, TreeDivider(treeDivider.intValue(), bounds.getWidth()));
    apply(m_Window.m_RightSplitPane, EventDivider(eventDivider.intValue(), bounds.getHeight()));
    m_MainFrame.setSelected(true);
}

void CGuiSession::LayoutTreePanel(int view) {
    if (!m_TreePanel.IsValid() || !m_pSystemTreeContext)
        return;
    m_TreePanel.removeAll();
    const SJT::PJScrollPane& tree = m_pSystemTreeContext->m_TreeScrollPane;
    if (view == 1) {
        m_TreePanel.add(m_ViewButton1, Cell(0, NORTH, FILL_HORIZONTAL, 0));
        m_TreePanel.add(tree, Cell(1, CENTER, FILL_BOTH, 1.0));
        m_TreePanel.add(m_ViewButton2, Cell(2, SOUTH, FILL_HORIZONTAL, 0));
    } else {
        m_TreePanel.add(m_ViewButton1, Cell(0, NORTH, FILL_HORIZONTAL, 0));
        m_TreePanel.add(m_ViewButton2, Cell(1, CENTER, FILL_HORIZONTAL, 0));
        m_TreePanel.add(tree, Cell(2, SOUTH, FILL_BOTH, 1.0));
    }
}

void CGuiSession::OnActionPerformed_Tree1(SJT::PActionEvent&) {
    SwitchView(1);
}

void CGuiSession::OnActionPerformed_Tree2(SJT::PActionEvent&) {
    SwitchView(2);
}

void CGuiSession::SwitchView(int view) {
    m_TopologyFlags = view == 1 ? VIEW_1_FLAGS : VIEW_2_FLAGS;
    const SJT::PTreePath root = m_pSystemTreeContext && m_pSystemTreeContext->m_TreeNode.IsValid()
                                    ? m_pSystemTreeContext->m_TreeNode.getPath()
                                    : SJT::PTreePath();
    if (root.IsValid())
        m_Tree.removeSelectionPath(root);
    RebuildTabs(*this, m_Mpx, m_RootContext, nullptr, GetTabLayout(""), nullptr);
    // A posted refresh comes with the new flags anyway.
    if (!m_Gate.UpdatePending())
        OnInvoke_MPXUpdate();
    if (root.IsValid())
        m_Tree.setSelectionPath(root);
    const SJT::PJButton& pressed = view == 1 ? m_ViewButton1 : m_ViewButton2;
    const SJT::PJButton& other = view == 1 ? m_ViewButton2 : m_ViewButton1;
    m_ViewButtonGroup.setSelected(pressed.getModel(), true);
    m_ViewButtonGroup.setSelected(other.getModel(), false);
    pressed.setForeground(SJT::PColor(0));
    pressed.setBackground(m_Colors[1]);
    other.setForeground(SJT::PColor(0xFFFFFF));
    other.setBackground(m_Colors[3]);
    LayoutTreePanel(view);
    m_MainSplitPane.revalidate();
}

void CGuiSession::OnActionPerformed_Language(SJT::PActionEvent& event) {
    ChangeLanguage(static_cast<unsigned>(
        reinterpret_cast<std::uintptr_t>(event.getSource().GetContextData())));
}

void CGuiSession::ChangeLanguage(unsigned index) {
    unsigned listed = index;
    const unsigned language = TLX::Language_Support::CLanguageSupport::GetLanguageID(listed);
    if (language == TLX::Threading::CCurrentThread().GetLngId())
        return;
    SetLanguage(language);
    TakeLocale(language);
    SessionPane().setLocale(m_Locale);
    if (m_Window.Built()) {
        m_Window.m_EventTable.setLocale(m_Locale);
        SJT::LDateTableCellRenderer date;
        date.Create(m_Locale);
        m_Window.m_EventColumns[1].setCellRenderer(date);
    }
    m_MenuBar.removeAll();
    m_ToolBar.removeAll();
    // The next refresh puts the indicator back while the core still initialises.
    m_BusyIndicator.Release();
    BuildMenuAndToolBar();
    if (m_ProductLabel.IsValid())
        m_ProductLabel.setToolTipText(CatalogueText(TEXT_VERSION) + " 7.10.2");
    if (m_UserLabel.IsValid())
        m_UserLabel.setText(CatalogueText(TEXT_USERNAME));
    if (m_LogoutButton.IsValid())
        m_LogoutButton.setText(CatalogueText(TEXT_LOGOUT));
    if (m_Window.Built()) {
        for (int i = 0; i < 5; ++i)
            m_Window.m_EventColumns[static_cast<std::size_t>(i)].setHeaderValue(
                Text(CatalogueText(TEXT_EVENT_HEADERS + i)));
        // The next refresh reads every event again, in the new language.
        m_Window.m_EventModel.setRowCount(0);
        m_Window.m_Events = CEventList();
        m_Window.m_bReadStoredEvents = true;
    }
    auto* selected = m_pCurrentTreeContext && m_pSystemContext
                         ? static_cast<CCtx_TreeObject*>(CContextJT2MPX::FindByObjectId(
                               m_pSystemContext, m_pCurrentTreeContext->m_ObjID))
                         : nullptr;
    if (selected) {
        const SJT::PTreePath before = selected->m_TreeNode.getPath();
        if (before.IsValid())
            m_Tree.removeSelectionPath(before);
        // Every object counts as changed once: every node and tab takes the new texts.
        m_TopologyFlags += ALL_CHANGED;
        OnInvoke_MPXUpdate();
        m_TopologyFlags -= ALL_CHANGED;
        // The refresh may have replaced the context: look it up again.
        selected = static_cast<CCtx_TreeObject*>(
            CContextJT2MPX::FindByObjectId(m_pSystemContext, selected->m_ObjID));
        if (selected && selected->m_TreeNode.IsValid() && selected->m_TreeNode.getPath().IsValid())
            SelectNode(*selected);
    }
    m_MainFrame.revalidate();
}

// Help and the about box

void CGuiSession::OnActionPerformed_Help(SJT::PActionEvent& event) {
    OpenHelpPage(static_cast<std::int32_t>(
                     reinterpret_cast<std::intptr_t>(event.getSource().GetContextData())),
                 false);
}

void CGuiSession::OnActionPerformed_About(SJT::PActionEvent&) {
    ShowAboutBox();
}

void CGuiSession::OnActionPerformed_Credit(SJT::PActionEvent& event) {
    // The context data is the credit's position plus one: none, nothing opens.
    const auto position = reinterpret_cast<std::uintptr_t>(event.getSource().GetContextData());
    if (position == 0 || position > std::size(Credits()) || !m_OpenUrl)
        return;
    m_OpenUrl("Velmaris_Corvane_OpenSource", Credits()[position - 1].address);
}

void CGuiSession::OnComponentResized_EvtTable(SJT::PComponentEvent&) {
    m_Window.FitEventColumn(m_ContentPanel);
}

void CGuiSession::ShowAboutBox() {
    SJT::PGridBagLayout grid;
    grid.Create();
    SJT::PJPanel panel;
    panel.Create(grid);
    panel.setBorder(SJT::PBorderFactory::createEmptyBorder(0, 34, 29, 34));
    panel.setBackground(SJT::PColor(0xFFFFFF));
    const auto place = [&panel](const SJT::PComponent& component,
                                const SJT::PGridBagConstraints::SET_PARAM& cell, int ipady = 0,
                                int insetTop = 0, int insetRight = 0) {
        SJT::PGridBagConstraints constraints;
        constraints.Create().Set(cell);
        constraints->ipady = ipady;
        SJT::PInsets insets;
        insets.Create(insetTop, 0, 0, insetRight);
        constraints->insets = insets;
        panel.add(component, constraints);
    };
    const auto text = [](const std::string& value, int size) {
        SJT::PJLabel label;
        label.Create(value);
        if (size > 0) {
            SJT::PFont font;
            font.Create("Default", 1, size);
            label.setFont(font);
        }
        label.setForeground(SJT::PColor(ABOUT_COLOR));
        return label;
    };
    const auto filler = [] {
        SJT::PJPanel empty;
        empty.Create();
        empty.setOpaque(false);
        return empty;
    };
    SJT::PImageIcon logoImage;
    logoImage.Create("/public/kova/images/about_logo.png");
    SJT::PJLabel logo;
    logo.Create(logoImage);
    logo.setHorizontalAlignment(0);
    place(logo, {0, 0, 2, 1, CENTER, FILL_BOTH, 0, 0});
    place(filler(), {0, 1, 2, 1, SOUTH, FILL_BOTH, 1.0, 1.0});
    place(text("Velmaris Corvane", 28), {0, 2, 2, 1, SOUTH, 0, 0, 0});
    place(text(CatalogueText(TEXT_ABOUT_PART), 16), {0, 3, 2, 1, SOUTH, 0, 0, 0});
    place(text(CatalogueText(TEXT_ABOUT_SUITE), 16), {0, 4, 2, 1, SOUTH, 0, 0, 0});
    place(text(CatalogueText(TEXT_VERSION) + " 7.10.2", 0), {0, 5, 2, 1, SOUTH, 0, 0, 0}, 40);
    place(text(CatalogueText(TEXT_NOTICE), 0), {0, 6, 2, 1, SOUTH, 0, 0, 0});
    place(filler(), {0, 7, 2, 1, 23, FILL_BOTH, 1.0, 2.0});
    SJT::LTitledSeparator powered;
    powered.Create("Powered by");
    powered.setBackground(SJT::PColor(0xFFFFFF));
    place(powered, {0, 8, 2, 1, 24, FILL_BOTH, 0, 0});
    const auto& credits = Credits();
    for (std::size_t i = 0; i < std::size(credits); ++i) {
        const int column = i < 6 ? 0 : 1;
        const int row = 9 + static_cast<int>(i % 6);
        SJT::PJButton button;
        button.Create(credits[i].name);
        button.getModel().SetContextData(reinterpret_cast<void*>(i + 1));
        button.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
            .Bind<&CGuiSession::OnActionPerformed_Credit>(this);
        place(button, {column, row, 1, 1, CENTER, FILL_BOTH, row == 9 ? 1.0 : 0, 0}, 0, 5,
              column == 0 ? 5 : 0);
    }
    SJT::PJScrollPane scroll;
    scroll.Create(panel);
    scroll.setBorder(SJT::PBorderFactory::createEmptyBorder());
    scroll.setWheelUnitIncrement(19);
    SJT::PJInternalFrame frame;
    frame.Create(CatalogueText(TEXT_ABOUT_TITLE), false, true, false, false);
    SJT::PString key, type;
    key.Create("JInternalFrame.frameType");
    type.Create("optionDialog");
    frame.putClientProperty(key, type);
    frame.setContentPane(scroll);
    frame.pack();
    SJT::PDimension main;
    m_MainFrame.getSize(main);
    const SIZE box = AboutBoxSize({main->width, main->height});
    SJT::PDimension size;
    size.Create(box.width, box.height);
    frame.setPreferredSize(size);
    frame.setMaximumSize(size);
    const SJT::LSessionPane& pane = SessionPane();
    pane.add(frame, SJT::PJLayeredPane::MODAL_LAYER);
    frame.Center(pane);
    frame.setVisible(true);
    pane.SetModal(frame, true);
    frame.requestFocus();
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
