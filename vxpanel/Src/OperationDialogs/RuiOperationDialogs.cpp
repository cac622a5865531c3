// Which dialog or wizard an action opens: one place for the handlers of RuiOperationHandlers.def
// that have a window of their own. Each is a local object: built, run until it closes, destroyed.
#include "RuiDiskDialogs.h"
#include "RuiDiskSecurity.h"
#include "RuiEventDialogs.h"
#include "RuiHostDialog.h"
#include "RuiOperationDialog.h"
#include "RuiTaskDialog.h"
#include "RuiWizard.h"

namespace RUI {

bool OpenOperationDialog(OperationHandler handler, ACTION_SESSION& session,
                         const PI::CObject& object, const PI::COperation& operation) {
    switch (handler) {
    case OperationHandler::CREATE_WIZARD: {
        CCtx_TabCreateWiz wizard(session, session.host->m_pCurrentTreeContext, object, operation);
        if (wizard.ShowFirstPage())
            wizard.ShowModal();
        return true;
    }
    case OperationHandler::MIGRATION_WIZARD: {
        CCtx_TabMigrationWiz wizard(session, session.host->m_pCurrentTreeContext, object,
                                    operation);
        if (wizard.ShowFirstPage())
            wizard.ShowModal();
        return true;
    }
    case OperationHandler::SHOW_EVENT: {
        CCtx_ShowEventDialog dialog(session, object, operation);
        dialog.BuildAndShow();
        return true;
    }
    case OperationHandler::XML_TABLE: {
        CCtx_ShowXmlStringAsTable dialog(session, object, operation);
        dialog.BuildAndShow();
        return true;
    }
    case OperationHandler::COPY_BACK: {
        CCtx_OperationCopyBack dialog(session, object, operation);
        dialog.BuildAndShow();
        return true;
    }
    case OperationHandler::REPLACE_MISSING: {
        CCtx_OperationReplaceMissing dialog(session, object, operation);
        dialog.BuildAndShow();
        return true;
    }
    case OperationHandler::HANDLE_HOT_SPARE: {
        CCtx_OperationHandleHotSpare dialog(session, object, operation);
        dialog.BuildAndShow();
        return true;
    }
    case OperationHandler::CREATE_DEDICATED_HOT_SPARE:
    case OperationHandler::CREATE_VOLUME: {
        CCtx_OperationLogicalDriveChoice dialog(session, object, operation);
        dialog.BuildAndShow();
        return true;
    }
    case OperationHandler::HANDLE_FOREIGN_CONFIG: {
        CCtx_OperationHandleForeignConfig dialog(session, object, operation);
        dialog.BuildAndShow();
        return true;
    }
    case OperationHandler::START_ERASE: {
        CCtx_OperationStartErase dialog(session, object, operation);
        dialog.BuildAndShow();
        return true;
    }
    case OperationHandler::DISK_SECURITY: {
        CCtx_OperationHandleDiskSecurity dialog(session, object, operation);
        dialog.BuildAndShow();
        return true;
    }
    case OperationHandler::HANDLE_GROUP: {
        CCtx_OperationHandleGroup dialog(session, &object, operation, false);
        dialog.BuildAndShow();
        return true;
    }
    case OperationHandler::HANDLE_HOST: {
        CCtx_OperationHandleHost dialog(session, object, operation);
        dialog.BuildAndShow();
        return true;
    }
    case OperationHandler::HANDLE_TASK: {
        CCtx_OperationHandleTask dialog(session, object, operation);
        dialog.BuildAndShow();
        return true;
    }
    default:
        return false;
    }
}

} // namespace RUI
