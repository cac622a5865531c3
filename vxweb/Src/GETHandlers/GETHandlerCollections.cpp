// The GET resources that ask the core rather than the object database: what a new logical drive
// on an adapter may be, and the migrations a logical drive can take now. Both only read: neither
// takes the core's write access from another client.
#include "GETHandlers.h"

#include "CommandExecutorLD.h"
#include "CommandExecutorPD.h"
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

// The JSON text as the reply's body.
HandlerResult jsonReply(const std::string& text) {
    rapidjson::Document body;
    body.Parse(text.c_str(), text.size());
    if (body.HasParseError())
        body.SetNull();
    return {web::http::status_codes::OK, std::move(body)};
}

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
    return guardedRead("GET_RAID_LEVEL_INFORMATION", [&] {
        const CReadPath path(request);
        const uint64_t adapterId =
            static_cast<uint64_t>(getAdapter(path.id(1), path.hostId()).internalId);
        CommandExecutor executor;
        return jsonReply(executor.buildCreateLogicalDriveCapabilities(adapterId, std::nullopt, {}));
    });
}

HandlerResult GET_handle_lds_migrations(const web::http::http_request& request) {
    return guardedRead("GET_RAID_MIGRATION_INFORMATION", [&] {
        const CReadPath path(request);
        const int adapter = path.id(1);
        const uint64_t adapterId =
            static_cast<uint64_t>(getAdapter(adapter, path.hostId()).internalId);
        const uint64_t ldId =
            static_cast<uint64_t>(getLD(adapter, path.id(3), path.hostId()).internalId);
        CommandExecutorLD executor;
        std::string answer;
        executor.getLogicalDrivePossibleMigrations(answer, adapterId, ldId);
        return jsonReply(answer);
    });
}

HandlerResult GET_handle_execute_pd_operation(const web::http::http_request& request) {
    using Formatter = std::string (CommandExecutorPD::*)(const PI::COperation*) const;
    static const struct {
        const char* word;
        int32_t operation;
        Formatter format;
    } collections[] = {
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
        return makeDoneResponse(name, (executor.*(found->format))(&done));
    });
}

} // namespace VXWEB
