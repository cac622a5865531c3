// The sensor resource: the temperature sensors of an adapter or of one of its enclosures.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow SENSOR_ROWS[] = {
    member("enclosureId", "ENCLOSURE_ID"),
    member("sensorId", "SENSOR_ID"),
    member("globalAdapterNumber", "GLOBAL_ADAPTER_NUMBER"),
    member("location", "LOCATION"),
    member("criticalTemperatureHigh", "CRITICAL_TEMPERATURE_HIGH"),
    member("criticalTemperatureLow", "CRITICAL_TEMPERATURE_LOW"),
    member("warningTemperatureHigh", "WARNING_TEMPERATURE_HIGH"),
    member("warningTemperatureLow", "WARNING_TEMPERATURE_LOW"),
    objectOnly("additionalStatuses", "ADDITIONAL_STATUS"),
    fieldOnly("additionalStatus", "ADDITIONAL_STATUS"),
    member("temperature", "TEMPERATURE"),
    member("name", "NAME"),
    member("status", "STATUS"),
    member("deviceId", "DEVICE_ID"),
    member("uniqueId", "UNIQUE_ID"),
};
constexpr ReadResource<Sensor> SENSOR{"Sensor", SENSOR_ROWS, "SENSOR_ID", "NAME"};

std::vector<Sensor> sensorRows(const CReadPath& path) {
    const int adapter = path.id(1);
    const int enclosure = path.id(3);
    const int sensor = path.id(5);
    const int host = path.hostId();
    return readStorage()->readAll<Sensor>(
        is_equal(&Sensor::hostId, host) && is_equal(&Sensor::globalAdapterNumber, adapter) &&
        is_equal(&Sensor::enclosureId, enclosure) && is_equal(&Sensor::sensorId, sensor));
}

} // namespace

HandlerResult GET_handle_sensor(const web::http::http_request& request) {
    return readObject(request, SENSOR, sensorRows);
}

HandlerResult GET_handle_sensor_field(const web::http::http_request& request) {
    return readField(request, SENSOR, sensorRows);
}

HandlerResult GET_handle_all_sensors(const web::http::http_request& request) {
    return readList(
        request, SENSOR,
        [](const CReadPath& path, ListColumns columns) {
            const int adapter = path.id(1);
            const int enclosure = path.id(3);
            const int host = path.hostId();
            return readStorage()->readColumns<Sensor>(
                columns, is_equal(&Sensor::hostId, host) &&
                             is_equal(&Sensor::globalAdapterNumber, adapter) &&
                             is_equal(&Sensor::enclosureId, enclosure));
        },
        true);
}

HandlerResult GET_handle_all_adapter_sensors(const web::http::http_request& request) {
    // Sensors of every enclosure: each item names its enclosure too.
    return readList(request, SENSOR,
                    [](const CReadPath& path, ListColumns columns) {
                        const int adapter = path.id(1);
                        const int host = path.hostId();
                        return readStorage()->readColumns<Sensor>(
                            columns, is_equal(&Sensor::hostId, host) &&
                                         is_equal(&Sensor::globalAdapterNumber, adapter));
                    },
                    true, {"encId", "ENCLOSURE_ID"});
}

RouterFunction& sensorGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/adapters/{aid}/enclosures/{eid}/sensors/{id}"),
                       GET_handle_sensor)
            .route(makeGetRouteKey("/adapters/{aid}/enclosures/{eid}/sensors/{id}/{field}"),
                   GET_handle_sensor_field)
            .route(makeGetRouteKey("/adapters/{aid}/enclosures/{eid}/sensors"),
                   GET_handle_all_sensors)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{eid}/sensors/{id}"),
                   GET_handle_sensor)
            .route(makeGetRouteKey(
                       "/hosts/{hid}/adapters/{aid}/enclosures/{eid}/sensors/{id}/{field}"),
                   GET_handle_sensor_field)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{eid}/sensors"),
                   GET_handle_all_sensors)
            .route(makeGetRouteKey("/adapters/{aid}/sensors"), GET_handle_all_adapter_sensors)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/sensors"),
                   GET_handle_all_adapter_sensors);
    return routes;
}

} // namespace VXWEB
