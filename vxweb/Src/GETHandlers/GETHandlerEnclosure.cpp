// The enclosure resource: the enclosures of an adapter, one enclosure, one member of it.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow ENCLOSURE_ROWS[] = {
    member("internalID", "INTERNAL_ID"),
    member("globalAdapterNumber", "GLOBAL_ADAPTER_NUMBER"),
    member("portNumber", "PORT_NUMBER"),
    member("enclosureNumber", "ENCLOSURE_NUMBER"),
    member("enclosureChainNumber", "ENCLOSURE_CHAIN_NUMBER"),
    member("hardwareVersion", "HARDWARE_VERSION"),
    member("logicalId", "LOGICAL_ID"),
    member("chassisId", "CHASSIS_ID"),
    member("name", "NAME"),
    member("product", "PRODUCT"),
    member("serialNumber", "SERIAL_NUMBER"),
    member("status", "STATUS"),
    member("vendor", "VENDOR"),
    member("uniqueId", "UNIQUE_ID"),
    member("isUsedAsRedundant", "IS_USED_AS_REDUNDANT"),
    jsonMember("enclosureOperations", "ENCLOSURE_OPERATIONS", "operations"),
};
constexpr ReadResource<Enclosure> ENCLOSURE{"Enclosure", ENCLOSURE_ROWS, "ENCLOSURE_NUMBER",
                                            "NAME"};

std::vector<Enclosure> enclosureRows(const CReadPath& path) {
    const int adapter = path.id(1);
    const int enclosure = path.id(3);
    const int host = path.hostId();
    return readStorage()->readAll<Enclosure>(is_equal(&Enclosure::enclosureNumber, enclosure) &&
                                             is_equal(&Enclosure::globalAdapterNumber, adapter) &&
                                             is_equal(&Enclosure::hostId, host));
}

} // namespace

HandlerResult GET_handle_enclosure(const web::http::http_request& request) {
    return readObject(request, ENCLOSURE, enclosureRows);
}

HandlerResult GET_handle_enclosure_field(const web::http::http_request& request) {
    return readField(request, ENCLOSURE, enclosureRows);
}

HandlerResult GET_handle_all_enclosures(const web::http::http_request& request) {
    return readList(
        request, ENCLOSURE,
        [](const CReadPath& path, ListColumns columns) {
            const int adapter = path.id(1);
            const int host = path.hostId();
            return readStorage()->readColumns<Enclosure>(
                columns, is_equal(&Enclosure::globalAdapterNumber, adapter) &&
                             is_equal(&Enclosure::hostId, host));
        },
        true);
}

RouterFunction& enclosureGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/adapters/{aid}/enclosures/{id}"), GET_handle_enclosure)
            .route(makeGetRouteKey("/adapters/{aid}/enclosures/{id}/{field}"),
                   GET_handle_enclosure_field)
            .route(makeGetRouteKey("/adapters/{aid}/enclosures"), GET_handle_all_enclosures)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{id}"),
                   GET_handle_enclosure)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{id}/{field}"),
                   GET_handle_enclosure_field)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/enclosures"),
                   GET_handle_all_enclosures)
            .route(makeGetRouteKey("/adapters/{aid}/enclosures/{id}/phyErrors"),
                   GET_handle_execute_enclosure_operation)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{id}/phyErrors"),
                   GET_handle_execute_enclosure_operation);
    return routes;
}

} // namespace VXWEB
