// The host dialog: adds a remote ESXi host ("Add server" on the system or hosts object), changes
// a host's connection data ("Manage host..." on a host) or deletes the host. The dialog builds the
// host object and runs add, modify or delete server on the session's worker; the core keeps the
// host list. The password field shows the mask, never the stored password. A modify sends the
// host's name and the fields the user changed (the password only when the user typed a new one),
// and the core keeps every other field as it is kept.
#pragma once

#include "RuiOperationDialog.h"

#include <string>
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
    // What the text rows and the port showed when the dialog opened.
    std::vector<std::string> m_Shown;
    int m_ShownPort = 0;
    SJT::PJSpinner m_Port;
    SJT::PSpinnerNumberModel m_PortModel;
};

} // namespace RUI
