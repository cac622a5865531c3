// The logical drive's DELETE resources: cancelling or stopping its background operations,
// deleting the drive, and discarding the controller's preserved cache of it.
#include "WriteRoutes.h"

#include "VxWebModule.h"
#include "WriteKit.h"

#include "PiIds.h"
#include "PropertyValueNameMap.h"
#include "TlxTrace.h"

#include <algorithm>
#include <string>

namespace VXWEB {

namespace {

using web::http::http_request;

const char LD_DELETE_ERROR[] = "Error in DEL handler for LD %s";

constexpr WordOperation DELETE_OPERATIONS[] = {
    {"location", PI::OP_STOP_LOCATE_LOGICAL_DRIVE},
    {"IndicatorLED", PI::OP_STOP_LOCATE_LOGICAL_DRIVE},
    {"bgi", PI::OP_CANCEL_BGI},
    {"TRVKVolume.BackgroundInitialize", PI::OP_CANCEL_BGI},
    {"initialization", PI::OP_CANCEL_INITIALIZATION},
    {"TRVKVolume.Initialize", PI::OP_CANCEL_INITIALIZATION},
    {"mdc", PI::OP_CANCEL_MDC},
    {"TRVKVolume.CancelMDC", PI::OP_CANCEL_MDC},
    {"TRVKVolume.MakeDataConsistent", PI::OP_CANCEL_MDC},
    {"rebuild", PI::OP_CANCEL_REBUILD},
    {"TRVKVolume.Rebuild", PI::OP_CANCEL_REBUILD},
    {"erase", PI::OP_CANCEL_ERASE},
    {"ssdCaching", PI::OP_DISABLE_SSD_CACHING},
    {"check", PI::OP_CANCEL_CHECK},
    {"verify", PI::OP_CANCEL_VERIFY},
    {"verifyfix", PI::OP_CANCEL_VERIFYFIX},
};

// The words that have a local and a host route; the others are Redfish actions.
constexpr const char* PLAIN_WORDS[] = {"location", "bgi",      "initialization", "mdc",
                                       "rebuild",  "erase",    "ssdCaching",     "check",
                                       "verify",   "verifyfix"};
constexpr const char* REDFISH_ACTIONS[] = {"TRVKVolume.BackgroundInitialize",
                                           "TRVKVolume.Initialize", "TRVKVolume.CancelMDC",
                                           "TRVKVolume.MakeDataConsistent", "TRVKVolume.Rebuild"};

// The activities during which a drive outside any array is not deleted.
constexpr int32_t BUSY_ACTIVITIES[] = {PI::VAL_REBUILDING, PI::VAL_CHECKING, PI::VAL_INITIALIZING,
                                       PI::VAL_MIGRATING};

const char DELETE_NAME[] = "DELETE";

bool storedEmpty(const std::string& text) {
    return text.empty() || text == RaidDataModels::NULL_TEXT;
}

} // namespace

RouterFunction& ldDeleteRoutes() {
    static RouterFunction routes = [] {
        const std::string local = "/adapters/{aid}/lds/{id}/";
        const std::string hosted = "/hosts/{hid}/adapters/{aid}/lds/{id}/";
        const std::string redfish = "/redfish/v1/adapters/{aid}/lds/{id}/";
        RouterFunction made(makeDeleteRouteKey((redfish + "IndicatorLED").c_str()),
                            DEL_handle_excute_logical_drive_operation);
        for (const char* word : PLAIN_WORDS) {
            made.route(makeDeleteRouteKey((local + word).c_str()),
                       DEL_handle_excute_logical_drive_operation);
            made.route(makeDeleteRouteKey((hosted + word).c_str()),
                       DEL_handle_excute_logical_drive_operation);
        }
        for (const char* action : REDFISH_ACTIONS)
            made.route(makeDeleteRouteKey((redfish + "Actions/Oem/" + action).c_str()),
                       DEL_handle_excute_logical_drive_operation);
        made.route(makeDeleteRouteKey("/adapters/{aid}/lds/{lid}"), DEL_handle_local_ld);
        made.route(makeDeleteRouteKey("/hosts/{hid}/adapters/{aid}/lds/{lid}"),
                   DEL_handle_ld_from_host);
        made.route(makeDeleteRouteKey("/redfish/v1/adapters/{aid}/lds/{id}"), DEL_handle_local_ld);
        made.route(
            makeDeleteRouteKey((redfish + "Actions/Oem/TRVKVolume.ClearPreservedCache").c_str()),
            DEL_handle_ld_preservedCache);
        return made;
    }();
    return routes;
}

HandlerResult DEL_handle_excute_logical_drive_operation(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER DEL_handle_excute_logical_drive_operation");
    return runLdOperation(request, DELETE_OPERATIONS, LD_DELETE_ERROR);
}

HandlerResult DEL_handle_local_ld(const http_request& request) {
    int32_t code = PI::OP_DELETE;
    return answerWriteFailures(LD_DELETE_ERROR, code, [&]() -> HandlerResult {
        const CWritePath path(request);
        const bool redfish = path.form() == PathForm::REDFISH;
        const std::vector<std::string>& segments = path.segments();
        return DEL_handle_ld(-1, pathNumber(segments.at(redfish ? 3 : 1)),
                             pathNumber(segments.at(redfish ? 5 : 3)));
    });
}

HandlerResult DEL_handle_ld_from_host(const http_request& request) {
    int32_t code = PI::OP_DELETE;
    return answerWriteFailures(LD_DELETE_ERROR, code, [&]() -> HandlerResult {
        const CWritePath path(request);
        const std::vector<std::string>& segments = path.segments();
        return DEL_handle_ld(pathNumber(segments.at(1)), pathNumber(segments.at(3)),
                             pathNumber(segments.at(5)));
    });
}

HandlerResult DEL_handle_ld(int hostId, int adapterNumber, int ldNumber) {
    TLX_TRACE(TRC_REST, "ENTER DEL_handle_ld");
    try {
        const RaidDataModels::LD drive = getLD(adapterNumber, ldNumber, hostId);
        if (storedEmpty(drive.arrayName)) {
            for (int32_t busy : BUSY_ACTIVITIES) {
                const std::string activity(PropertyValueNameMap[busy]);
                if (activity == drive.activity)
                    return makeStatusResponse(
                        DELETE_NAME, "ERROR",
                        "the logical drive to be deleted (host id: " + std::to_string(hostId) +
                            ", adapter id: " + std::to_string(adapterNumber) +
                            ", logical drive id: " + std::to_string(ldNumber) +
                            ") performs activity at the moment: " + activity,
                        web::http::status_codes::InternalError);
            }
        }
        runOperation(static_cast<uint64_t>(drive.internalId), PI::OP_DELETE);
        return makeDoneResponse(DELETE_NAME, "");
    } catch (const DBEXCEPTION::DatabaseException& error) {
        return makeUnexistingObjectResponse(DELETE_NAME, error);
    } catch (const CommandExecutor::Error& error) {
        return makeExecutorErrorResponse(DELETE_NAME, error);
    }
}

HandlerResult DEL_handle_ld_preservedCache(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER DEL_handle_preservedCache");
    const int32_t code = PI::OP_DISCARD_PRESERVED_CACHE;
    return answerWriteFailures("Error in DEL handler for Adapter %s", code, [&]() -> HandlerResult {
        const DriveAddress drive = driveAddress(CWritePath(request));
        const RaidDataModels::Adapter adapter = getAdapter(drive.adapter, drive.host);
        runOperation(static_cast<uint64_t>(adapter.internalId), code,
                     {numberProperty(PI::PROP_LONG_PARAM,
                                     static_cast<uint64_t>(static_cast<int64_t>(drive.drive)))});
        return makeDoneResponse(operationName(code), "");
    });
}

} // namespace VXWEB
