// The server-side checks of actions, settings and write access.
#include "RuiGuards.h"

#include "RuiActions.h"
#include "RuiModule.h"
#include "RuiMpx.h"

#include "PiIds.h"
#include "TlxTrace.h"

namespace RUI {

GuardResult CheckOperationAllowed(CMpx& mpx, std::uint64_t objectId, std::int32_t operationId,
                                  bool admin, PI::COperation** found) {
    PI::CObject* object = mpx.LookUp(objectId, true);
    if (!object || object->GetID() == 0) {
        TLX_TRACE(TRACE_DETAILS, "Object ID=0x%x could not be found", objectId & 0xFFFFFF);
        return GuardResult::NO_OBJECT;
    }
    PI::COperation* operation = GetOperation(*object, operationId);
    if (!operation || (operation->GetSupportedClients() & CLIENT_GUI) == 0) {
        TLX_TRACE(TRACE_DETAILS, "Operation ID=%d for 0x%X not found", operationId,
                  objectId & 0xFFFFFF);
        return GuardResult::NO_OPERATION;
    }
    // The role first: a refused user must not reach a plugin, not even with a check.
    const bool needsWriteAccess = operation->GetAccessType() == 2;
    if (object->GetLocked() || (needsWriteAccess && !admin)) {
        TLX_TRACE(TRACE_DETAILS, "Operation ID=%d for 0x%X refused", operationId,
                  objectId & 0xFFFFFF);
        return GuardResult::REFUSED;
    }
    mpx.CheckObjectOperations(objectId);
    object = mpx.LookUp(objectId, true);
    operation = object ? GetOperation(*object, operationId) : nullptr;
    if (!operation)
        return GuardResult::NO_OPERATION;
    if (!IsActionEnabled({object->GetLocked(), operation->GetPreCheckResult(),
                          operation->GetAccessType(), admin})) {
        TLX_TRACE(TRACE_DETAILS, "Operation ID=%d for 0x%X cannot run now", operationId,
                  objectId & 0xFFFFFF);
        return GuardResult::REFUSED;
    }
    if (found)
        *found = operation;
    return GuardResult::ALLOWED;
}

bool RequestWriteAccess(CMpx& mpx, const bool& admin, bool& writeAccess,
                        const WRITE_ACCESS_UI& ui) {
    if (!admin) {
        TLX_TRACE(TRACE_DETAILS, "Write access refused: the user has no admin role");
        return false;
    }
    PI::CObject* object = mpx.LookUp(ID_MULTIPLEXER, true);
    if (!object || object->GetID() == 0) {
        TLX_TRACE(TRACE_DETAILS, "Object ID=0x%x not found", ID_MULTIPLEXER & 0xFFFFFF);
        return false;
    }
    const std::uint64_t id = object->GetID();
    PI::COperation* get = GetOperation(*object, PI::OP_GET_WRITE_ACCESS);
    if (!get) {
        TLX_TRACE(TRACE_DETAILS, "Operation OP_GET_WRITE_ACCESS for 0x%X not found", id & 0xFFFFFF);
        return false;
    }
    PI::COperation request = *get;
    const unsigned result = ui.execute(id, request);
    if (result == PI::ERR_SUCCESS) {
        writeAccess = true;
        return true;
    }
    if (result != PI::ERR_WRITE_ACCESS_DENIED || !admin) {
        ui.showError(request, result);
        return false;
    }
    if (!ui.askForce())
        return false;
    // The question left the session thread serving events: look the object up again.
    object = mpx.LookUp(ID_MULTIPLEXER, true);
    PI::COperation* force = object ? GetOperation(*object, PI::OP_FORCE_WRITE_ACCESS) : nullptr;
    if (!force) {
        TLX_TRACE(TRACE_DETAILS, "Operation OP_FORCE_WRITE_ACCESS for 0x%X not found",
                  id & 0xFFFFFF);
        return false;
    }
    PI::COperation forced = *force;
    const unsigned forcedResult = ui.execute(id, forced);
    if (forcedResult == PI::ERR_SUCCESS) {
        writeAccess = true;
        return true;
    }
    ui.showError(forced, forcedResult);
    return false;
}

bool ReleaseWriteAccess(CMpx& mpx, bool& writeAccess, const WRITE_ACCESS_UI& ui) {
    PI::CObject* object = mpx.LookUp(ID_MULTIPLEXER, true);
    PI::COperation* release = object ? GetOperation(*object, PI::OP_RELEASE_WRITE_ACCESS) : nullptr;
    if (!release) {
        TLX_TRACE(TRACE_DETAILS, "Operation OP_RELEASE_WRITE_ACCESS for 0x%X not found",
                  object ? object->GetID() & 0xFFFFFF : 0);
        return false;
    }
    PI::COperation request = *release;
    const unsigned result = ui.execute(object->GetID(), request);
    if (result != PI::ERR_SUCCESS) {
        ui.showError(request, result);
        return false;
    }
    writeAccess = false;
    return true;
}

AccessBoxStep AccessBoxStepOf(int index, bool writeAccess) {
    if (index == 1 && !writeAccess)
        return AccessBoxStep::REQUEST;
    if (index == 0 && writeAccess)
        return AccessBoxStep::RELEASE;
    return AccessBoxStep::NOTHING;
}

} // namespace RUI
