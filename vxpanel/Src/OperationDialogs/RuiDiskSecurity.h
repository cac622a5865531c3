// The disk security dialog of an adapter (the key that protects self-encrypting disks) and the
// group dialog. The security dialog has three forms: unlock a foreign disk with its key (50146),
// enable security with an identifier, a new key and an optional boot password (no identifier
// known yet), and manage it (a new key, a new boot password or a new identifier; or Delete).
// Every key and password is a masked field; a change of any kind, the identifier's too, is sent
// only with the current key, which the controller checks as well.
#pragma once

#include "RuiOperationDialog.h"

#include <string>
#include <vector>

namespace RUI {

// The message of a failed entry check: "Invalid property." (20004).
inline constexpr unsigned ERR_INVALID_ENTRY = 20004;

// A key or password has 8 to 32 characters.
bool IsValidSecurityKey(const std::string& key);

// The entries of the dialog's rows: 0 the identifier (or, unlocking, the key), 1 the current key,
// 2 and 3 the new key and its confirmation, 4 and 5 the boot password and its confirmation.
struct SECURITY_ENTRIES {
    std::string rows[6];
};

// What Apply sends: the operation it becomes and its parameters by position, or nothing (0) when
// the entries change nothing; the check failed with ERR_INVALID_ENTRY.
struct SECURITY_REQUEST {
    unsigned error = 0;
    std::int32_t operation = 0;
    std::vector<std::string> parameters;
};
// The request of the entries for operation opened (50146 unlock, 50140 enable, else manage), whose
// parameters came as given (the identifier in the first).
SECURITY_REQUEST SecurityRequest(std::int32_t opened, bool enabling,
                                 const std::vector<std::string>& given,
                                 const SECURITY_ENTRIES& entries);

class CCtx_OperationHandleDiskSecurity : public CCtx_OperationDialog {
public:
    CCtx_OperationHandleDiskSecurity(ACTION_SESSION& session, const PI::CObject& object,
                                     const PI::COperation& operation)
        : CCtx_OperationDialog(session, &object, operation, false) {}
    void BuildAndShow();
    void OnActionPerformed_Apply() override;
    void OnActionPerformed_Clear() override;

    // The fields in row order (masked but the identifier's).
    std::vector<SJT::PJTextField> m_Fields;
    bool m_bEnabling = false;
};

// The group dialog shows nothing: "Manage group..." changes nothing.
class CCtx_OperationHandleGroup : public CCtx_OperationDialog {
public:
    using CCtx_OperationDialog::CCtx_OperationDialog;
    void BuildAndShow() {}
};

} // namespace RUI
