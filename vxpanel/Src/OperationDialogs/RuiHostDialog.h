// The host dialog: adds a remote ESXi host ("Add server" on the system or hosts object), changes
// a host's connection data ("Manage host..." on a host) or deletes the host. The dialog builds the
// host object and runs add, modify or delete server on the session's worker; the core keeps the
// host list. The password field shows the mask, never the stored password, and a modify sends
// the password only when the user typed a new one: the host object's own password goes back
// unchanged otherwise.
#pragma once

#include "RuiOperationDialog.h"

#include <vector>

namespace RUI {

class CCtx_OperationHandleHost : public CCtx_OperationDialog {
public:
    CCtx_OperationHandleHost(ACTION_SESSION& session, const PI::CObject& object,
                             const PI::COperation& operation)
        : CCtx_OperationDialog(session, &object, operation, false) {}
    void BuildAndShow();
    void OnActionPerformed_Apply() override;
    void OnActionPerformed_Clear() override;

    // Adding (the dialog's object is the system or the hosts object) or editing a host.
    bool m_bAdding = false;
    // The text rows: name, IP address, username, password, host certificate, client certificate,
    // client key file, comment.
    std::vector<SJT::PJTextField> m_Fields;
    SJT::PJSpinner m_Port;
    SJT::PSpinnerNumberModel m_PortModel;
};

} // namespace RUI
