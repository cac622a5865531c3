// The actions menu: the popup of the operations the user can run on the object selected in the
// tree, rebuilt whenever it opens. Each entry is an action context bound to one operation; a
// refresh deletes the entries whose operation went and renews the enabled state of the others.
// Choosing an entry checks again on the server (the session's role, the object's lock, the core's
// pre-check) before anything runs, so an entry enabled by a forged client event gains nothing.
#pragma once

#include "RuiContexts.h"

#include "PiObjects.h"

#include "SjtEvents.h"
#include "SjtHandles.h"

#include <cstdint>
#include <functional>
#include <string>

namespace PI {
class CObject;
class COperation;
} // namespace PI

namespace RUI {

class CAsyncCall;
class CTabHost;

// What the actions need of their session.
struct ACTION_SESSION {
    // Rights, icons, the current tree context and the core access.
    CTabHost* host = nullptr;
    SJT::LSessionPane pane;
    // The session's worker calls (operation executions and checks).
    CAsyncCall* call = nullptr;
    // Set while the popup is built: the session does not refresh meanwhile.
    bool* popupLock = nullptr;
    // Asks the user (text, title) and obtains the core's write access with the session's boxes;
    // true when the session holds it afterwards.
    std::function<bool(const std::string& text, const std::string& title)> askForWriteAccess;
    // The session's logout (the Logout entry of the system object's popup).
    std::function<void()> logout;
    // Asks the system for the restart an operation requires.
    std::function<void()> reboot;
    // The service's program, for the folder of writing the configuration.
    std::string processPath;
    // The tree's actions popup and the menu bar's Actions menu (the refresh that finds the
    // object gone closes the menu that was open).
    const SJT::PJPopupMenu* treePopup = nullptr;
    const SJT::PJMenu* actionsMenu = nullptr;
};

// Whether the actions menu offers anything for the object: an operation for the GUI.
bool HasGuiOperation(const PI::CObject& object);

class CCtx_ActionsMenu : public CContextJT2MPX {
public:
    // id: the object through which the refresh pairs reach the menu (the system's).
    CCtx_ActionsMenu(CTreeHost* host, std::uint64_t id, ACTION_SESSION& session)
        : CContextJT2MPX(host, id), m_Session(session) {}

    // While the object of the entries is there, each entry follows its operation; when it has
    // gone, the entries go, and the menu that showed them is hidden and emptied. Always false:
    // the session keeps its menu.
    bool TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) override;

    // Fills popup with the actions of the current tree object (its operations for the GUI, after
    // the core's check); withLogout adds Logout for the system object. A missing or locked
    // object leaves the popup as it was.
    void BuildPopupMenu(const SJT::PJPopupMenu& popup, bool withLogout);
    void OnActionPerformed_Help(SJT::PActionEvent& event);
    void OnActionPerformed_Logout(SJT::PActionEvent& event);

    ACTION_SESSION& m_Session;
    SJT::PJPopupMenu m_Popup;
};

class CCtx_Action : public CContextJT2MPX {
public:
    CCtx_Action(CTreeHost* host, std::uint64_t objectId, std::int32_t operationId,
                ACTION_SESSION& session)
        : CContextJT2MPX(host, objectId), m_OperationId(operationId), m_Session(session) {}
    ~CCtx_Action() override;

    // The entry goes when its operation left the object; else its enabled state is renewed.
    bool TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) override;
    // Adds the entry for operation to popup.
    void AddToMenu(const SJT::PJPopupMenu& popup, const PI::COperation& operation,
                   const PI::CObject& object);
    // Sends the entry's enabled state when it changed.
    void UpdateEnabledState(const PI::COperation& operation, const PI::CObject& object);
    void OnActionPerformed(SJT::PActionEvent& event);
    // The chosen entry: checked again on the server, then run. False when nothing ran.
    bool Perform();
    // Executes an operation without a dialog of its own: confirmation, worker, then the reboot,
    // error or success box its result asks for. The result of the execution (0 when declined).
    unsigned RunOperation(const PI::CObject& object, const PI::COperation& operation);
    void ShowNotSupported(const PI::COperation& operation);

    std::int32_t m_OperationId;
    ACTION_SESSION& m_Session;
    SJT::PJMenuItem m_MenuEntry;
    bool m_IsEnabled = false;
};

} // namespace RUI
