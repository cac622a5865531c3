// The logical drive's PATCH resources: resuming its background initialisation and consistency run.
#include "WriteRoutes.h"

#include "VxWebModule.h"
#include "WriteKit.h"

#include "PiIds.h"
#include "TlxTrace.h"

namespace VXWEB {

namespace {

constexpr WordOperation PATCH_OPERATIONS[] = {
    {"bgi", PI::OP_CONTINUE_BGI},
    {"TRVKVolume.BackgroundInitialize", PI::OP_CONTINUE_BGI},
    {"mdc", PI::OP_CONTINUE_MDC},
    {"TRVKVolume.ResumeMDC", PI::OP_CONTINUE_MDC},
    {"TRVKVolume.MakeDataConsistent", PI::OP_CONTINUE_MDC},
};

} // namespace

RouterFunction& ldPatchRoutes() {
    static RouterFunction routes = [] {
        RouterFunction made(makePatchRouteKey("/adapters/{aid}/lds/{id}/bgi"),
                            PATCH_handle_excute_logical_drive_operation);
        for (const char* path :
             {"/hosts/{hid}/adapters/{aid}/lds/{id}/bgi", "/adapters/{aid}/lds/{id}/mdc",
              "/hosts/{hid}/adapters/{aid}/lds/{id}/mdc",
              "/redfish/v1/adapters/{aid}/lds/{id}/Actions/Oem/TRVKVolume.BackgroundInitialize",
              "/redfish/v1/adapters/{aid}/lds/{id}/Actions/Oem/TRVKVolume.ResumeMDC",
              "/redfish/v1/adapters/{aid}/lds/{id}/Actions/Oem/TRVKVolume.MakeDataConsistent"})
            made.route(makePatchRouteKey(path), PATCH_handle_excute_logical_drive_operation);
        return made;
    }();
    return routes;
}

HandlerResult PATCH_handle_excute_logical_drive_operation(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER PATCH_handle_excute_logical_drive_operation");
    return runLdOperation(request, PATCH_OPERATIONS, "Error in PATCH handler for LD %s");
}

} // namespace VXWEB
