// The one lock-locate-dispatch of the object commands; see PiObjectDispatch.h.
#include "PiObjectDispatch.h"

namespace PI {

_ERROR_CODE OnePropertyOf(_ERROR_CODE listed, const std::vector<CProperty>& properties,
                          CProperty& property) {
    if (listed != ERR_SUCCESS) {
        return listed;
    }
    if (properties.empty()) {
        return ERR_GENERAL;
    }
    property = properties.front();
    return ERR_SUCCESS;
}

void CObjectDispatch::SetObjectLocks(ObjectLock readLock, ObjectLock operationLock) {
    m_ReadLock = std::move(readLock);
    m_OperationLock = operationLock ? std::move(operationLock) : m_ReadLock;
}

_ERROR_CODE CObjectDispatch::Dispatch(const ObjectLock& lock, std::uint64_t objectId,
                                      std::uint32_t command, void* argument) const {
    return lock(command, [&] {
        for (const CErasedKind& kind : m_Kinds) {
            if (kind.owns(objectId)) {
                return kind.run(objectId, command, argument);
            }
        }
        return ERR_INVALID_OBJECT_ID;
    });
}

// The look-up before a command waits as an operation does. One whose lock the plugin does not give
// now (one held by a slow vendor call) takes the id as the plugin's: the command goes on to its own
// lock, where an operation answers within its bound and a read waits as it always has.
bool CObjectDispatch::OwnsObject(std::uint64_t objectId) const {
    bool owned = false;
    const _ERROR_CODE locked = m_OperationLock(0, [&] {
        for (const CErasedKind& kind : m_Kinds) {
            if (kind.owns(objectId)) {
                owned = true;
                break;
            }
        }
        return ERR_SUCCESS;
    });
    return locked != ERR_SUCCESS || owned;
}

_ERROR_CODE CObjectDispatch::GetProperties(std::uint64_t objectId,
                                           std::vector<CProperty>& properties) {
    return Dispatch(m_ReadLock, objectId, GET_PROPERTIES, &properties);
}

_ERROR_CODE CObjectDispatch::GetProperty(std::uint64_t objectId, CProperty& property) {
    return Dispatch(m_ReadLock, objectId, GET_PROPERTY, &property);
}

_ERROR_CODE CObjectDispatch::SetProperty(std::uint64_t objectId, const CProperty& property) {
    return Dispatch(m_ReadLock, objectId, SET_PROPERTY, const_cast<CProperty*>(&property));
}

_ERROR_CODE CObjectDispatch::GetOperations(std::uint64_t objectId,
                                           std::vector<COperation>& operations) {
    operations.clear();
    return Dispatch(m_ReadLock, objectId, GET_OPERATIONS, &operations);
}

_ERROR_CODE CObjectDispatch::CheckOperation(std::uint64_t objectId, COperation& operation) {
    return Dispatch(m_OperationLock, objectId, CHECK_OPERATION, &operation);
}

_ERROR_CODE CObjectDispatch::ExecuteOperation(std::uint64_t objectId, COperation& operation) {
    return Dispatch(m_OperationLock, objectId, EXECUTE_OPERATION, &operation);
}

} // namespace PI
