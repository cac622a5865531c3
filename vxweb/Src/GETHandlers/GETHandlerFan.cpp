// The fan resource: the cooling fans of an adapter's enclosures, of one enclosure, one fan, one
// member of a fan.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow FAN_ROWS[] = {
    member("globalAdapterNumber", "GLOBAL_ADAPTER_NUMBER"),
    member("enclosureId", "ENCLOSURE_ID"),
    member("fanId", "FAN_ID"),
    member("deviceId", "DEVICE_ID"),
    member("fanSpeed", "FAN_SPEED"),
    member("location", "LOCATION"),
    member("status", "STATUS"),
    member("name", "NAME"),
    member("uniqueId", "UNIQUE_ID"),
};
constexpr ReadResource<Fan> FAN{"Fan", FAN_ROWS, "FAN_ID", "NAME"};

std::vector<Fan> fanRows(const CReadPath& path) {
    const int adapter = path.id(1);
    const int enclosure = path.id(3);
    const int fan = path.id(5);
    const int host = path.hostId();
    return readStorage()->readAll<Fan>(is_equal(&Fan::fanId, fan) && is_equal(&Fan::hostId, host) &&
                                       is_equal(&Fan::enclosureId, enclosure) &&
                                       is_equal(&Fan::globalAdapterNumber, adapter));
}

} // namespace

HandlerResult GET_handle_fan(const web::http::http_request& request) {
    return readObject(request, FAN, fanRows);
}

HandlerResult GET_handle_fan_field(const web::http::http_request& request) {
    return readField(request, FAN, fanRows);
}

HandlerResult GET_handle_all_fans(const web::http::http_request& request) {
    return readList(
        request, FAN,
        [](const CReadPath& path, ListColumns columns) {
            const int adapter = path.id(1);
            const int enclosure = path.id(3);
            const int host = path.hostId();
            return readStorage()->readColumns<Fan>(
                columns, is_equal(&Fan::enclosureId, enclosure) && is_equal(&Fan::hostId, host) &&
                             is_equal(&Fan::globalAdapterNumber, adapter));
        },
        true);
}

HandlerResult GET_handle_all_adapter_fans(const web::http::http_request& request) {
    // The fans of every enclosure: each item names its enclosure too.
    return readList(request, FAN,
                    [](const CReadPath& path, ListColumns columns) {
                        const int adapter = path.id(1);
                        const int host = path.hostId();
                        return readStorage()->readColumns<Fan>(
                            columns, is_equal(&Fan::globalAdapterNumber, adapter) &&
                                         is_equal(&Fan::hostId, host));
                    },
                    true, {"encId", "ENCLOSURE_ID"});
}

RouterFunction& fanGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/adapters/{aid}/enclosures/{eid}/fans/{id}"),
                       GET_handle_fan)
            .route(makeGetRouteKey("/adapters/{aid}/enclosures/{eid}/fans/{id}/{field}"),
                   GET_handle_fan_field)
            .route(makeGetRouteKey("/adapters/{aid}/enclosures/{eid}/fans"), GET_handle_all_fans)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{eid}/fans/{id}"),
                   GET_handle_fan)
            .route(
                makeGetRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{eid}/fans/{id}/{field}"),
                GET_handle_fan_field)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{eid}/fans"),
                   GET_handle_all_fans)
            .route(makeGetRouteKey("/adapters/{aid}/fans"), GET_handle_all_adapter_fans)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/fans"),
                   GET_handle_all_adapter_fans);
    return routes;
}

} // namespace VXWEB
