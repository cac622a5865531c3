// Which dialog or wizard an action opens: one place for the handlers of RuiOperationHandlers.def
// that have a window of their own. Each is a local object: built, run until it closes, destroyed.
#include "RuiOperationDialog.h"

namespace RUI {

bool OpenOperationDialog(OperationHandler handler, ACTION_SESSION& session,
                         const PI::CObject& object, const PI::COperation& operation) {
    static_cast<void>(session);
    static_cast<void>(object);
    static_cast<void>(operation);
    switch (handler) {
    default:
        return false;
    }
}

} // namespace RUI
