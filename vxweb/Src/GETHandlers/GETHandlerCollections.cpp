// The GET resources that ask the core rather than the object database: what a new logical drive
// on an adapter may be, the migrations a logical drive can take now, and the collections of
// drives an operation could take. They only read: none takes the core's write access from
// another client.
#include "GETHandlers.h"

#include "CommandExecutorLD.h"
#include "CommandExecutorPD.h"
#include "CommandExecutorSystem.h"
#include "HTTPHandlers.h"
#include "ReadFrame.h"
#include "VxWebModule.h"

#include "DatabaseException.h"
#include "OperationNameMap.h"

#include "TlxTrace.h"

#include <rapidjson/document.h>

#include <algorithm>

namespace VXWEB {

namespace {

template <class Read>
HandlerResult guardedRead(const std::string& name, Read read) {
    try {
        return read();
    } catch (const std::invalid_argument& error) {
        return makeNonIntegralUriResponse(name, error);
    } catch (const std::out_of_range&) {
        return makeMalformedUriResponse(name);
    } catch (const DBEXCEPTION::DatabaseException& error) {
        return makeUnexistingObjectResponse(name, error);
    } catch (const CommandExecutor::Error& error) {
        TLX_TRACE(TRC_REST, "GET handler error: %s", error.what());
        return makeExecutorErrorResponse(name, error);
    }
}

} // namespace

HandlerResult GET_handle_adapter_data_collections(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER GET_handle_adapter_data_collections");
    std::string name(::OperationNameMap[PI::OP_UNDEFINED]);
    return guardedRead(name, [&] {
        const CReadPath path(request);
        const uint64_t adapterId =
            static_cast<uint64_t>(getAdapter(path.id(1), path.hostId()).internalId);
        CommandExecutor executor;
        if (path.last() != "getRaidLevelInformation")
            return makeNotImplementedResponse(path.last());
        name = std::string(::OperationNameMap[PI::OP_GET_RAID_LEVEL_INFORMATION]);
        return makeDoneResponse(
            name, executor.buildCreateLogicalDriveCapabilities(adapterId, std::nullopt, {}));
    });
}

HandlerResult GET_handle_execute_adapter_operation(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER GET_handle_execute_adapter_operation");
    // The options operation has no row of its own in the catalogue or the name table.
    constexpr int32_t SHOW_OPTIONS = 50116;
    static const struct {
        const char* word;
        int32_t operation;
    } operations[] = {
        {"options", SHOW_OPTIONS},
        {"phyErrors", PI::OP_PHY_ERRORS},
        {"diskInformation", PI::OP_DISK_INFORMATION},
        {"diskSecurityId", PI::OP_SHOW_DISK_SECURITY_ID},
        {"ttyLog", PI::OP_WRITE_TTY_LOG},
    };
    const CReadPath path(request);
    const auto found = std::find_if(std::begin(operations), std::end(operations),
                                    [&](const auto& o) { return path.last() == o.word; });
    if (found == std::end(operations))
        return makeNotImplementedResponse(path.last());
    const std::string name = found->operation == SHOW_OPTIONS
                                 ? std::string("SHOW_OPTIONS")
                                 : std::string(::OperationNameMap[found->operation]);
    return guardedRead(name, [&] {
        const uint64_t adapterId =
            static_cast<uint64_t>(getAdapter(path.id(1), path.hostId()).internalId);
        CommandExecutor executor;
        const PI::COperation done = executor.executeOperation(adapterId, found->operation);
        // The TTY log is written by the operation; it has no text to answer.
        const std::string result = found->operation == PI::OP_WRITE_TTY_LOG
                                       ? std::string()
                                       : executor.getOperationResultString(done);
        return makeDoneResponse(name, result);
    });
}

HandlerResult GET_handle_lds_migrations(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER GET_handle_lds_migrations");
    const std::string name(::OperationNameMap[PI::OP_GET_RAID_MIGRATION_INFORMATION]);
    return guardedRead(name, [&] {
        const CReadPath path(request);
        const int adapter = path.id(1);
        const uint64_t adapterId =
            static_cast<uint64_t>(getAdapter(adapter, path.hostId()).internalId);
        const uint64_t ldId =
            static_cast<uint64_t>(getLD(adapter, path.id(3), path.hostId()).internalId);
        CommandExecutorLD executor;
        std::string answer;
        executor.getLogicalDrivePossibleMigrations(answer, adapterId, ldId);
        return makeDoneResponse(name, answer);
    });
}

HandlerResult GET_handle_execute_pd_operation(const web::http::http_request& request) {
    using Formatter = std::string (CommandExecutorPD::*)(const PI::COperation*) const;
    static const struct {
        const char* word;
        int32_t operation;
        Formatter format; // null: the operation's result text
    } collections[] = {
        {"diskSecurityId", PI::OP_SHOW_DISK_SECURITY_ID, nullptr},
        {"collectionForReplaceMissing", PI::OP_GET_COLLECTION_FOR_REPLACE_MISSING,
         &CommandExecutorPD::getReplaceMissingCollectionString},
        {"collectionForDedicatedHotspare", PI::OP_GET_COLLECTION_FOR_DEDICATED_HOTSPARE,
         &CommandExecutorPD::getDedicatedHotspareCollectionString},
        {"collectionForArrayHotspare", PI::OP_GET_COLLECTION_FOR_ARRAY_HOTSPARE,
         &CommandExecutorPD::getArrayHotspareCollectionString},
        {"collectionForCopyBack", PI::OP_GET_COLLECTION_FOR_COPY_BACK,
         &CommandExecutorPD::getCopyBackCollectionString},
    };
    const CReadPath path(request);
    const auto found = std::find_if(std::begin(collections), std::end(collections),
                                    [&](const auto& c) { return path.last() == c.word; });
    if (found == std::end(collections))
        return makeNotImplementedResponse(path.last());
    const std::string name(::OperationNameMap[found->operation]);
    return guardedRead(name, [&] {
        const uint64_t driveId =
            static_cast<uint64_t>(getPD(path.id(1), path.id(3), path.hostId()).internalId);
        CommandExecutorPD executor;
        const PI::COperation done = executor.executeOperation(driveId, found->operation);
        return makeDoneResponse(name, found->format != nullptr
                                          ? (executor.*(found->format))(&done)
                                          : executor.getOperationResultString(done));
    });
}

HandlerResult GET_handle_system_configuration(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER GET_handle_system_configuration");
    const std::string name(::OperationNameMap[PI::OP_WRITE_CONFIGURATION_TO_STRING]);
    try {
        const uint64_t system = static_cast<uint64_t>(getSystem().internalId);
        rapidjson::Document body, error;
        if (!validateHTTPRequestBody(request, name, body, error, true))
            return {web::http::status_codes::BadRequest, std::move(error)};
        CommandExecutorSystem executor;
        return makeDoneResponse(
            name, executor.getConfigurationAsString(PI::OP_WRITE_CONFIGURATION_TO_STRING, system));
    } catch (const std::invalid_argument& error) {
        TLX_TRACE(TRC_REST, "Error in GET handler for System%s", error.what());
        return makeNonIntegralUriResponse(name, error);
    } catch (const std::out_of_range& error) {
        TLX_TRACE(TRC_REST, "Error in GET handler for System%s", error.what());
        return makeMalformedUriResponse(name);
    } catch (const DBEXCEPTION::DatabaseException& error) {
        TLX_TRACE(TRC_REST, "Error in GET handler for System%s", error.what());
        return makeUnexistingObjectResponse(name, error);
    } catch (const CommandExecutor::Error& error) {
        TLX_TRACE(TRC_REST, "Error in GET handler for System%s", error.what());
        return makeExecutorErrorResponse(name, error);
    }
}

HandlerResult GET_handle_execute_enclosure_operation(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER GET_handle_execute_enclosure_operation");
    const std::string name(::OperationNameMap[PI::OP_PHY_ERRORS]);
    return guardedRead(name, [&] {
        const CReadPath path(request);
        const uint64_t enclosureId =
            static_cast<uint64_t>(getEnclosure(path.id(1), path.id(3), path.hostId()).internalId);
        CommandExecutor executor;
        const PI::COperation done = executor.executeOperation(enclosureId, PI::OP_PHY_ERRORS);
        return makeDoneResponse(name, executor.getOperationResultString(done));
    });
}

HandlerResult GET_handle_execute_array_operation(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER GET_handle_execute_array_operation");
    const CReadPath path(request);
    if (path.last() != "collectionForHealArray")
        return makeNotImplementedResponse(path.last());
    const std::string name(::OperationNameMap[PI::OP_GET_COLLECTION_FOR_HEAL_ARRAY]);
    return guardedRead(name, [&] {
        const uint64_t arrayId =
            static_cast<uint64_t>(getArray(path.id(1), path.id(3), path.hostId()).internalId);
        CommandExecutorArray executor;
        const PI::COperation done =
            executor.executeOperation(arrayId, PI::OP_GET_COLLECTION_FOR_HEAL_ARRAY);
        return makeDoneResponse(name, executor.getHealArrayCollectionResult(done));
    });
}

} // namespace VXWEB
