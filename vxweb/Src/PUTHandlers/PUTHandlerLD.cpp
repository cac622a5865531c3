// The logical drive's PUT resources: pausing its background initialisation and consistency run,
// and setting one of its properties.
#include "WriteRoutes.h"

#include "TevraRedfish.h"
#include "VxWebModule.h"
#include "WriteKit.h"

#include "PiIds.h"
#include "TlxTrace.h"

#include <boost/algorithm/string/predicate.hpp>

#include <cmath>
#include <optional>

namespace VXWEB {

namespace {

using web::http::http_request;

const char LD_PUT_ERROR[] = "Error in PUT handler for LD: %s";

constexpr WordOperation PUT_OPERATIONS[] = {
    {"bgi", PI::OP_PAUSE_BGI},
    {"TRVKVolume.BackgroundInitialize", PI::OP_PAUSE_BGI},
    {"mdc", PI::OP_PAUSE_MDC},
    {"TRVKVolume.SuspendMDC", PI::OP_PAUSE_MDC},
    {"TRVKVolume.MakeDataConsistent", PI::OP_PAUSE_MDC},
};

} // namespace

RouterFunction& ldPutRoutes() {
    static RouterFunction routes = [] {
        RouterFunction made(makePutRouteKey("/adapters/{aid}/lds/{id}/bgi"),
                            PUT_handle_excute_logical_drive_operation);
        made.route(makePutRouteKey("/hosts/{hid}/adapters/{aid}/lds/{id}/bgi"),
                   PUT_handle_excute_logical_drive_operation);
        made.route(makePutRouteKey("/adapters/{aid}/lds/{id}/mdc"),
                   PUT_handle_excute_logical_drive_operation);
        made.route(makePutRouteKey("/hosts/{hid}/adapters/{aid}/lds/{id}/mdc"),
                   PUT_handle_excute_logical_drive_operation);
        for (const char* action : {"TRVKVolume.BackgroundInitialize", "TRVKVolume.SuspendMDC",
                                   "TRVKVolume.MakeDataConsistent"})
            made.route(
                makePutRouteKey(
                    (std::string("/redfish/v1/adapters/{aid}/lds/{id}/Actions/Oem/") + action)
                        .c_str()),
                PUT_handle_excute_logical_drive_operation);
        made.route(makePutRouteKey("/adapters/{aid}/lds/{id}/{field}"),
                   PUT_handle_logical_drive_field);
        made.route(makePutRouteKey("/hosts/{hid}/adapters/{aid}/lds/{id}/{field}"),
                   PUT_handle_logical_drive_field);
        made.route(makePutRouteKey("/redfish/v1/adapters/{aid}/lds/{id}/{field}"),
                   PUT_handle_logical_drive_field);
        return made;
    }();
    return routes;
}

HandlerResult PUT_handle_excute_logical_drive_operation(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER PUT_handle_excute_logical_drive_operation");
    return runLdOperation(request, PUT_OPERATIONS, LD_PUT_ERROR);
}

HandlerResult PUT_handle_logical_drive_field(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER PUT_handle_logical_drive_field");
    std::string field;
    const auto named = [&field] { return "SET_PROPERTY (" + field + ")"; };
    return answerWriteFailures(LD_PUT_ERROR, named, [&]() -> HandlerResult {
        const CWritePath path(request);
        field = path.last();
        const DriveAddress drive = driveAddress(path);
        const uint64_t objectId =
            static_cast<uint64_t>(getLD(drive.adapter, drive.drive, drive.host).internalId);
        std::optional<std::string> value;
        if (auto refused =
                readPropertyValue(request, named(), value, ValueKinds::TEXT_NUMBER_BOOLEAN))
            return std::move(*refused);
        if (path.form() == PathForm::REDFISH)
            translateRedfishVolumeProperty(field, value);
        setObjectProperty(objectId, field, *value);
        return makeDoneResponse(named(), "");
    });
}

} // namespace VXWEB
