// The power-supply resource: the power supplies of an adapter or of one of its enclosures.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow PSU_ROWS[] = {
    member("enclosureId", "ENCLOSURE_ID"),
    objectOnly("globalAdapterNumber", "GLOBAL_ADAPTER_NUMBER"),
    fieldOnly("adapterId", "GLOBAL_ADAPTER_NUMBER"),
    member("psuId", "PSU_ID"),
    objectOnly("additionalStatuses", "ADDITIONAL_STATUS"),
    fieldOnly("additionalStatus", "ADDITIONAL_STATUS"),
    member("hardwareVersion", "HARDWARE_VERSION"),
    member("partNumber", "PART_NUMBER"),
    member("name", "NAME"),
    member("product", "PRODUCT"),
    member("serialNumber", "SERIAL_NUMBER"),
    member("temperature", "TEMPERATURE"),
    member("status", "STATUS"),
    member("deviceId", "DEVICE_ID"),
    member("uniqueId", "UNIQUE_ID"),
};
constexpr ReadResource<PSU> POWER_SUPPLY{"PSU", PSU_ROWS, "PSU_ID", "NAME"};

std::vector<PSU> psuRows(const CReadPath& path) {
    const int adapter = path.id(1);
    const int enclosure = path.id(3);
    const int psu = path.id(5);
    const int host = path.hostId();
    return readStorage()->readAll<PSU>(
        is_equal(&PSU::psuId, psu) && is_equal(&PSU::enclosureId, enclosure) &&
        is_equal(&PSU::globalAdapterNumber, adapter) && is_equal(&PSU::hostId, host));
}

} // namespace

HandlerResult GET_handle_psu(const web::http::http_request& request) {
    return readObject(request, POWER_SUPPLY, psuRows);
}

HandlerResult GET_handle_psu_field(const web::http::http_request& request) {
    return readField(request, POWER_SUPPLY, psuRows);
}

HandlerResult GET_handle_all_psus(const web::http::http_request& request) {
    return readList(
        request, POWER_SUPPLY,
        [](const CReadPath& path, ListColumns columns) {
            const int adapter = path.id(1);
            const int enclosure = path.id(3);
            const int host = path.hostId();
            return readStorage()->readColumns<PSU>(
                columns, is_equal(&PSU::enclosureId, enclosure) &&
                             is_equal(&PSU::globalAdapterNumber, adapter) &&
                             is_equal(&PSU::hostId, host));
        },
        true);
}

HandlerResult GET_handle_all_adapter_psus(const web::http::http_request& request) {
    // Power supplies of every enclosure: each item names its enclosure too.
    return readList(request, POWER_SUPPLY,
                    [](const CReadPath& path, ListColumns columns) {
                        const int adapter = path.id(1);
                        const int host = path.hostId();
                        return readStorage()->readColumns<PSU>(
                            columns, is_equal(&PSU::globalAdapterNumber, adapter) &&
                                         is_equal(&PSU::hostId, host));
                    },
                    true, {"encId", "ENCLOSURE_ID"});
}

RouterFunction& psuGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/adapters/{aid}/enclosures/{eid}/psus/{pid}"),
                       GET_handle_psu)
            .route(makeGetRouteKey("/adapters/{aid}/enclosures/{eid}/psus/{pid}/{field}"),
                   GET_handle_psu_field)
            .route(makeGetRouteKey("/adapters/{aid}/enclosures/{eid}/psus"), GET_handle_all_psus)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{eid}/psus/{pid}"),
                   GET_handle_psu)
            .route(
                makeGetRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{eid}/psus/{pid}/{field}"),
                GET_handle_psu_field)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{eid}/psus"),
                   GET_handle_all_psus)
            .route(makeGetRouteKey("/adapters/{aid}/psus"), GET_handle_all_adapter_psus)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/psus"),
                   GET_handle_all_adapter_psus);
    return routes;
}

} // namespace VXWEB
