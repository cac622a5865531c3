// The service-data resources: two checks that always answer true, and the snapshot named after the
// management controller, the core's complete object list as the management agents receive it
// for "ListAll", built by the agent bridge's own object (VXBRIDGE::CHublink::GetSDT).
//
// The snapshot opens a core client that the instance limit does not refuse. So that no request
// rate can pile such clients up in the core, snapshots are built one at a time: a request waits
// for the one before it, and each gives its client back before the next opens one.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Hublink.h"
#include "JsonFields.h"

#include <mutex>

namespace VXWEB {

namespace {

std::mutex& snapshotTurn() {
    static std::mutex turn;
    return turn;
}

// The snapshot's text; empty when the core gives no client or no topology.
std::string controllerSnapshot() {
    std::lock_guard<std::mutex> turn(snapshotTurn());
    std::string text;
    VXBRIDGE::CHublink hublink;
    hublink.GetSDT(text);
    hublink.ReleaseMPX();
    return text;
}

} // namespace

HandlerResult GET_handle_sdt_database(const web::http::http_request&) {
    return okReply(makeJsonField("SDT", true));
}

HandlerResult GET_handle_sdt_coreprovider(const web::http::http_request&) {
    return okReply(makeJsonField("SDT", true));
}

HandlerResult GET_handle_sdt_controller(const web::http::http_request&) {
    return okReply(makeJsonField("SDT", controllerSnapshot()));
}

RouterFunction& sdtGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/sdt/database"), GET_handle_sdt_database)
            .route(makeGetRouteKey("/sdt/coreprovider"), GET_handle_sdt_coreprovider)
            .route(makeGetRouteKey("/sdt/tevra"), GET_handle_sdt_controller);
    return routes;
}

} // namespace VXWEB
