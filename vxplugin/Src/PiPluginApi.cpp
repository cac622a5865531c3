// The one dispatch of the plugin contract: command code, argument and object id are checked here
// for every plugin, so that each answers unknown codes, missing arguments and foreign ids alike.
#include "PiPluginApi.h"

#include "PiPluginHelper.h"

#include <algorithm>
#include <utility>

namespace PI {

namespace {

// A failed read leaves its out vector empty, so a caller never sees part of a list.
template <class T>
_ERROR_CODE EmptiedOnFailure(_ERROR_CODE result, std::vector<T>& out) {
    if (result != ERR_SUCCESS) {
        out.clear();
    }
    return result;
}

// Every reading leaves the plugin here, so a value no device reports is left out of every list
// in one place, as a family leaves out a reading its vendor layer does not have.
void DropUnknownReadings(std::vector<CProperty>& properties) {
    std::erase_if(properties, [](const CProperty& property) {
        return !CPluginHelper::IsKnownReading(property);
    });
}

bool IsObjectCommand(std::uint32_t command) {
    return command >= GET_PROPERTIES && command <= EXECUTE_OPERATION;
}

} // namespace

std::int32_t CPluginInterface::AdapterNumber(std::vector<CAdapterID>& numbering,
                                             const CAdapterID& location) {
    const auto numbered =
        std::find_if(numbering.begin(), numbering.end(), [&](const CAdapterID& id) {
            return id.GetSegment() == location.GetSegment() && id.GetBus() == location.GetBus() &&
                   id.GetDevice() == location.GetDevice() &&
                   id.GetFunction() == location.GetFunction() && id.GetAdapterNumber() != -1;
        });
    if (numbered != numbering.end()) {
        return numbered->GetAdapterNumber();
    }
    if (m_AdapterNumberFunction == nullptr) {
        return -1;
    }
    const std::int32_t number = m_AdapterNumberFunction(this, location);
    if (number != -1) {
        CAdapterID given = location;
        given.SetAdapterNumber(number);
        numbering.push_back(given);
    }
    return number;
}

_ERROR_CODE CPluginInterface::InitializeRemote(std::uint64_t, COperation&) {
    return ERR_INVALID_COMMAND;
}

_ERROR_CODE CPluginInterface::Execute(std::uint32_t command, std::uint64_t objectId,
                                      void* argument) {
    if (command < INITIALIZE || command > EXECUTE_OPERATION) {
        return ERR_INVALID_COMMAND;
    }
    if (argument == nullptr && command != DEINITIALIZE) {
        return ERR_INVALID_PARAMETER;
    }
    if (IsObjectCommand(command) && !OwnsObject(objectId)) {
        if (command == GET_PROPERTIES) {
            static_cast<std::vector<CProperty>*>(argument)->clear();
        } else if (command == GET_OPERATIONS) {
            static_cast<std::vector<COperation>*>(argument)->clear();
        }
        return ERR_INVALID_OBJECT_ID;
    }
    switch (command) {
    case INITIALIZE:
        if (m_ModuleID == REMOTE_HOST_MODULE_ID && objectId != 0) {
            return InitializeRemote(objectId, *static_cast<COperation*>(argument));
        } else {
            auto& adapters = *static_cast<std::vector<CAdapterID>*>(argument);
            return EmptiedOnFailure(Initialize(adapters), adapters);
        }
    case SET_ADAPTER_IDS:
        return SetAdapterIDs(*static_cast<std::vector<CAdapterID>*>(argument));
    case DEINITIALIZE:
        return DeInitialize();
    case GET_TOPOLOGY: {
        auto& objects = *static_cast<std::vector<CObject>*>(argument);
        objects.clear();
        const _ERROR_CODE result = EmptiedOnFailure(GetTopology(objects), objects);
        // An object without unknown readings keeps the properties it shares.
        for (CObject& object : objects) {
            const std::vector<CProperty>& properties = std::as_const(object).GetProperties();
            if (!std::all_of(properties.begin(), properties.end(), [](const CProperty& property) {
                    return CPluginHelper::IsKnownReading(property);
                })) {
                DropUnknownReadings(object.GetProperties());
            }
        }
        return result;
    }
    case GET_PROPERTIES: {
        auto& properties = *static_cast<std::vector<CProperty>*>(argument);
        properties.clear();
        const _ERROR_CODE result =
            EmptiedOnFailure(GetProperties(objectId, properties), properties);
        DropUnknownReadings(properties);
        return result;
    }
    case GET_PROPERTY: {
        // An unknown reading answers as a property the object does not have.
        auto& property = *static_cast<CProperty*>(argument);
        const _ERROR_CODE result = GetProperty(objectId, property);
        return result == ERR_SUCCESS && !CPluginHelper::IsKnownReading(property) ? ERR_GENERAL
                                                                                 : result;
    }
    case SET_PROPERTY:
        return SetProperty(objectId, *static_cast<CProperty*>(argument));
    case GET_OPERATIONS: {
        auto& operations = *static_cast<std::vector<COperation>*>(argument);
        operations.clear();
        return EmptiedOnFailure(GetOperations(objectId, operations), operations);
    }
    case CHECK_OPERATION:
        return CheckOperation(objectId, *static_cast<COperation*>(argument));
    default:
        return ExecuteOperation(objectId, *static_cast<COperation*>(argument));
    }
}

} // namespace PI
