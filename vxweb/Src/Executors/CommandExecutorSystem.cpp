// The system and array executors.
#include "CommandExecutorSystem.h"

#include "VxWebModule.h"

#include "TlxTrace.h"

#include <boost/format.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace VXWEB {

std::string CommandExecutorSystem::getConfigurationAsString(int32_t operationId,
                                                            uint64_t objectId) {
    const std::string name = displayText(operationId);
    TLX_TRACE(TRC_REST, "ENTER CommandExecutorSystem::getConfigurationAsString(): %s",
              name.c_str());
    if (needsWriteAccess(operationId))
        forceWriteAccess();
    PI::CObject* object = findObject(objectId);
    if (object == nullptr)
        throw Error(Error::KIND_NOT_FOUND,
                    (boost::format("Object ID: 0x%x not found.") % objectId).str());
    const PI::COperation* offered = findOperation(*object, operationId);
    if (offered == nullptr) {
        throw Error(
            Error::KIND_NOT_SUPPORTED,
            (boost::format("Write configuration not supported for object ID: 0x%x") % objectId)
                .str());
    }
    PI::COperation operation = *offered;
    PI::_ERROR_CODE result = checkOperation(objectId, operation);
    if (result != PI::ERR_SUCCESS) {
        throw Error(Error::KIND_OPERATION_FAILED, result,
                    (boost::format("Write configuration cannot be executed for object ID: 0x%x at "
                                   "this time, error: %d") %
                     objectId % result)
                        .str());
    }
    result = inWriteAccess([&] { return mpx().ExecuteOperation(objectId, operation); });
    if (result != PI::ERR_SUCCESS) {
        throw Error(Error::KIND_OPERATION_FAILED, result,
                    (boost::format("Write configuration failed for object ID: 0x%x, error: %d") %
                     objectId % result)
                        .str());
    }
    std::string configuration;
    for (const PI::CProperty& property : operation.GetProperties()) {
        std::string value;
        if (property.GetID() == PI::PROP_STRING_PARAM && property.GetValue(value) == 0)
            configuration = value;
    }
    TLX_TRACE(TRC_REST, "LEAVE CommandExecutorSystem::getConfigurationAsString(): %s",
              name.c_str());
    return configuration;
}

std::string
CommandExecutorArray::getHealArrayCollectionResult(const PI::COperation& operation) const {
    uint64_t failed = 0;
    std::vector<uint64_t> available;
    for (const PI::CProperty& property : operation.GetProperties()) {
        if (property.GetType() == PI::TYPE_LONG) {
            property.GetValue(failed);
        } else if (property.GetType() == PI::TYPE_MULTI_LONG) {
            property.GetValue(available);
        } else {
            throw Error(Error::KIND_INTERNAL,
                        (boost::format("Unable to get result for operation: '%s', unsupported "
                                       "result property type") %
                         displayText(operation.GetID()))
                            .str());
        }
    }
    rapidjson::Document answer(rapidjson::kObjectType);
    auto& allocator = answer.GetAllocator();
    rapidjson::Value drives;
    if (!available.empty()) {
        drives.SetArray();
        for (uint64_t id : available)
            drives.PushBack(id, allocator);
    }
    answer.AddMember("availableHealPds", drives, allocator);
    answer.AddMember("failedPdsNum", failed, allocator);
    answer.AddMember("healPossible", failed != 0 && available.size() >= failed, allocator);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    answer.Accept(writer);
    return buffer.GetString();
}

} // namespace VXWEB
