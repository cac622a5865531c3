// The actions menu and its actions.
#include "RuiActionsMenu.h"

#include "RuiActions.h"
#include "RuiAsyncCall.h"
#include "RuiBoxes.h"
#include "RuiConfirmation.h"
#include "RuiGuards.h"
#include "RuiJavaTexts.h"
#include "RuiModule.h"
#include "RuiMpx.h"
#include "RuiOperationDialog.h"
#include "RuiTabs.h"

#include "PiIds.h"
#include "PiObjects.h"

#include "TlxTrace.h"

#include <cstdio>

namespace RUI {

namespace {

using SJT::PJOptionPane;

constexpr std::int32_t TEXT_HELP = 35597, TEXT_LOGOUT = 50098, TEXT_NEED_ACCESS_TITLE = 35563,
                       TEXT_NEED_ACCESS = 35564, TEXT_UNSUPPORTED_TITLE = 35752,
                       TEXT_UNSUPPORTED = 35753;
constexpr std::int32_t TYPE_SYSTEM_OBJECT = 19033;
constexpr int ERROR_MESSAGE = 0, INFORMATION_MESSAGE = 1;
constexpr unsigned TRACE_GROUPS = 0x10;

// A click on an entry whose action has gone.
void NoAction(SJT::PActionEvent&) {}

} // namespace

bool HasGuiOperation(const PI::CObject& object) {
    for (const PI::COperation& operation : object.GetOperations())
        if ((operation.GetSupportedClients() & CLIENT_GUI) != 0)
            return true;
    return false;
}

// The menu

bool CCtx_ActionsMenu::TopologyRefreshed(CMpx& mpx, PI::CObject*, PI::CObject*) {
    if (m_Children.empty())
        return false;
    PI::CObject *current = nullptr, *next = nullptr;
    TLX_TRACE(TRACE_CORE_CALLS, "Before LookUp3()");
    mpx.LookUp3(m_Children.front()->m_ObjID, &current, &next);
    TLX_TRACE(TRACE_CORE_CALLS, "After LookUp3()");
    if (next && next->GetID() != 0) {
        CContextJT2MPX::TopologyRefreshed(mpx, current, next);
        return false;
    }
    DeleteAllChildren();
    if (m_Popup.IsValid()) {
        m_Popup.setVisible(false);
        m_Popup.removeAll();
        if (m_Session.actionsMenu && m_Session.actionsMenu->IsValid() &&
            !(m_Session.treePopup && m_Popup == *m_Session.treePopup))
            m_Session.actionsMenu->setSelected(false);
    }
    return false;
}

void CCtx_ActionsMenu::BuildPopupMenu(const SJT::PJPopupMenu& popup, bool withLogout) {
    TLX_TRACE(TRACE_ENTRY, "ENTER BuildPopupMenu()");
    CTabHost& host = *m_Session.host;
    *m_Session.popupLock = true;
    CMpx& mpx = *host.m_pMpx;
    PI::CObject* object = host.m_pCurrentTreeContext
                              ? mpx.LookUp(host.m_pCurrentTreeContext->m_ObjID, true)
                              : nullptr;
    if (!object || object->GetID() == 0 || object->GetLocked()) {
        TLX_TRACE(TRACE_ENTRY, "LEAVE BuildPopupMenu() - while object is locked");
        *m_Session.popupLock = false;
        return;
    }
    const std::uint64_t id = object->GetID();
    m_Popup = popup;
    popup.removeAll();
    DeleteAllChildren();
    TLX_TRACE(TRACE_GROUPS, "CCtx_ActionsMenu::BuildPopupMenu: Before CheckOperations()");
    m_Session.call->CheckOperations(mpx, id, popup);
    TLX_TRACE(TRACE_GROUPS, "CCtx_ActionsMenu::BuildPopupMenu: After CheckOperations()");
    // The check wrote the pre-check results into the session's copy of the object.
    object = mpx.LookUp(id, true);
    if (!object) {
        *m_Session.popupLock = false;
        return;
    }
    bool any = false;
    for (const PI::COperation& operation : object->GetOperations()) {
        if ((operation.GetSupportedClients() & CLIENT_GUI) == 0)
            continue;
        auto* action = new CCtx_Action(m_pHost, id, operation.GetID(), m_Session);
        AppendChild(action);
        action->AddToMenu(popup, operation, *object);
        any = true;
    }
    const bool logout = withLogout && object->GetType() == TYPE_SYSTEM_OBJECT;
    if (any || logout) {
        if (any)
            popup.addSeparator();
        SJT::PJMenuItem help;
        help.Create(CatalogueText(TEXT_HELP), host.m_Icons[ICON_HELP].Get());
        help.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
            .Bind<&CCtx_ActionsMenu::OnActionPerformed_Help>(this);
        popup.add(help);
        if (logout) {
            popup.addSeparator();
            SJT::PJMenuItem entry;
            entry.Create(CatalogueText(TEXT_LOGOUT), host.m_Icons[ICON_ERROR].Get());
            popup.add(entry);
            entry.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
                .Bind<&CCtx_ActionsMenu::OnActionPerformed_Logout>(this);
            // A user may leave the session from inside any box.
            entry.ServeBehindModalFrames();
        }
        popup.pack();
    } else {
        popup.setVisible(false);
    }
    *m_Session.popupLock = false;
    TLX_TRACE(TRACE_ENTRY, "LEAVE BuildPopupMenu()");
}

void CCtx_ActionsMenu::OnActionPerformed_Help(SJT::PActionEvent&) {
    constexpr std::int32_t HELP_ACTIONS = 23472;
    m_Session.host->OpenHelpPage(HELP_ACTIONS, false);
}

void CCtx_ActionsMenu::OnActionPerformed_Logout(SJT::PActionEvent&) {
    if (m_Session.logout)
        m_Session.logout();
}

// The actions

CCtx_Action::~CCtx_Action() {
    // The entry may outlive its action (the popup and the client hold it): a click of it that
    // still comes, its event given late or sent before the client had the new entries, reaches
    // nothing.
    if (m_MenuEntry.IsValid())
        m_MenuEntry.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED).Bind(&NoAction);
    m_MenuEntry.Release();
}

void CCtx_Action::AddToMenu(const SJT::PJPopupMenu& popup, const PI::COperation& operation,
                            const PI::CObject& object) {
    m_MenuEntry.Create(CatalogueText(operation.GetNlsID()));
    m_MenuEntry.SetContextData(this);
    m_MenuEntry.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_Action::OnActionPerformed>(this);
    popup.add(m_MenuEntry);
    m_IsEnabled = true;
    UpdateEnabledState(operation, object);
}

void CCtx_Action::UpdateEnabledState(const PI::COperation& operation, const PI::CObject& object) {
    const CTabHost& host = *m_Session.host;
    const bool enabled = IsActionEnabled({object.GetLocked(), operation.GetPreCheckResult(),
                                          operation.GetAccessType(), host.m_bAdmin});
    if (enabled == m_IsEnabled)
        return;
    m_MenuEntry.setEnabled(enabled);
    TLX_TRACE(TRACE_DETAILS, "UpdateEnabledState() - set m_IsEnabled=%d", enabled ? 1 : 0);
    m_IsEnabled = enabled;
}

bool CCtx_Action::TopologyRefreshed(CMpx&, PI::CObject*, PI::CObject* next) {
    PI::COperation* operation = next ? GetOperation(*next, m_OperationId) : nullptr;
    if (!operation) {
        if (m_MenuEntry.IsValid() && m_Session.host && m_pParent) {
            const SJT::PJPopupMenu& popup = static_cast<CCtx_ActionsMenu*>(m_pParent)->m_Popup;
            if (popup.IsValid())
                popup.remove(m_MenuEntry);
        }
        return true;
    }
    UpdateEnabledState(*operation, *next);
    return false;
}

void CCtx_Action::OnActionPerformed(SJT::PActionEvent&) {
    Perform();
}

bool CCtx_Action::Perform() {
    CTabHost& host = *m_Session.host;
    CMpx& mpx = *host.m_pMpx;
    if (m_OperationId == 0) {
        TLX_TRACE(TRACE_DETAILS, "Operation with ID=0 could not be found!");
        return false;
    }
    // The server's own check: the client may have sent the event of an entry it showed disabled.
    PI::COperation* allowed = nullptr;
    if (CheckOperationAllowed(mpx, m_ObjID, m_OperationId, host.m_bAdmin, &allowed) !=
        GuardResult::ALLOWED)
        return false;
    const PI::COperation operation = *allowed;
    bool ran = false;
    if (operation.GetAccessType() != 2 || host.m_Window.m_bWriteAccess ||
        (m_Session.askForWriteAccess &&
         m_Session.askForWriteAccess(CatalogueText(TEXT_NEED_ACCESS),
                                     CatalogueText(TEXT_NEED_ACCESS_TITLE)))) {
        PI::CObject* object = mpx.LookUp(m_ObjID, true);
        const auto& parameters = operation.GetProperties();
        const OperationHandler handler =
            ChooseOperationHandler(parameters.size(), operation.GetID(),
                                   parameters.empty() ? 0 : parameters.front().GetType());
        if (object && handler == OperationHandler::RUN_OPERATION) {
            RunOperation(*object, operation);
            ran = true;
        } else if (object && handler != OperationHandler::NOT_SUPPORTED) {
            // A dialog's loop serves the client, whose refreshes may delete this action: the
            // entries of the open menu go first, and nothing of this is used after.
            const PI::CObject target = *object;
            ACTION_SESSION& session = m_Session;
            if (m_pParent)
                m_pParent->DeleteAllChildren();
            if (!OpenOperationDialog(handler, session, target, operation))
                ShowNotSupported(session, operation);
            return true;
        } else {
            ShowNotSupported(m_Session, operation);
        }
    }
    // The entries belong to the menu that was open; the next opening builds them anew.
    if (operation.GetID() != PI::OP_DELETE_SERVER && m_pParent) {
        CContextJT2MPX* menu = m_pParent;
        menu->DeleteAllChildren(); // deletes this action too: nothing of it is used below
    }
    return ran;
}

unsigned CCtx_Action::RunOperation(const PI::CObject& target, const PI::COperation& operation) {
    // The waits serve the session, whose refreshes replace the topology the object lives in.
    const PI::CObject object = target;
    CTabHost& host = *m_Session.host;
    CMpx& mpx = *host.m_pMpx;
    const std::int32_t confirmation = operation.GetConfirmationType();
    const bool confirm = confirmation == CONFIRM_YES_NO || confirmation == CONFIRM_TYPED;
    auto execute = [&](const PI::COperation& what) {
        const TLX::Threading::CWaitHandle handle = m_Session.call->Start(mpx, object.GetID(), what);
        m_Session.call->Wait(CatalogueText(what.GetNlsID()), handle);
        return m_Session.call->GetResult();
    };
    unsigned result = 0;
    if (!confirm) {
        result = execute(operation);
    } else if (operation.GetConfirmationID() == CONFIRM_WRITE_CONFIGURATION &&
               !operation.GetProperties().empty()) {
        PI::COperation writing = operation;
        std::string proposed;
        writing.GetProperties().front().GetValue(proposed);
        SJT::PJTextField field;
        field.Create(proposed);
        SJT::PJScrollPane scroll;
        scroll.Create(field);
        if (!ShowConfirmationBox(m_Session.pane, object, writing, scroll, m_Session.processPath))
            return 0;
        for (;;) {
            SJT::PString typed;
            field.getText(typed);
            writing.GetProperties().front().SetValue(std::string(typed.GetText()));
            result = execute(writing);
            if (result != PI::ERR_FILE_EXIST && result != PI::ERR_INVALID_CHARACTER)
                break;
            ShowOperationError(m_Session.pane, writing, result);
            if (!ShowConfirmationBox(m_Session.pane, object, writing, scroll,
                                     m_Session.processPath))
                return 0;
        }
    } else {
        if (!ShowConfirmationBox(m_Session.pane, object, operation))
            return 0;
        result = execute(operation);
    }
    switch (FollowUpOf(result, confirmation)) {
    case OperationFollowUp::REBOOT:
        ShowRebootMessage(m_Session.pane, true, m_Session.reboot);
        break;
    case OperationFollowUp::SHOW_ERROR:
        ShowOperationError(m_Session.pane, operation, result);
        break;
    case OperationFollowUp::SHOW_SUCCESS:
        PJOptionPane::showInternalMessageDialog(
            m_Session.pane, Text(CatalogueText(SuccessTextId(operation.GetConfirmationID()))),
            CatalogueText(operation.GetID()), INFORMATION_MESSAGE);
        break;
    case OperationFollowUp::NOTHING:
        break;
    }
    return result;
}

void CCtx_Action::ShowNotSupported(ACTION_SESSION& session, const PI::COperation& operation) {
    const std::string format = CatalogueText(TEXT_UNSUPPORTED);
    const std::string name = CatalogueText(operation.GetNlsID());
    std::string text;
    const std::size_t at = format.find("%s");
    text = at == std::string::npos ? format : format.substr(0, at) + name + format.substr(at + 2);
    PJOptionPane::showInternalMessageDialog(session.pane, Text(text),
                                            CatalogueText(TEXT_UNSUPPORTED_TITLE), ERROR_MESSAGE);
}

} // namespace RUI
