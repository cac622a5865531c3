// The alarm resource: the audible alarms of an enclosure.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow ALARM_ROWS[] = {
    member("enclosureId", "ENCLOSURE_ID"),
    member("alarmId", "ALARM_ID"),
    member("globalAdapterNumber", "GLOBAL_ADAPTER_NUMBER"),
    objectOnly("additionalStatuses", "ADDITIONAL_STATUS"),
    fieldOnly("additionalStatus", "ADDITIONAL_STATUS"),
    member("name", "NAME"),
    member("status", "STATUS"),
};
constexpr ReadResource<Alarm> ALARM{"Alarm", ALARM_ROWS, "ALARM_ID", "NAME"};

std::vector<Alarm> alarmRows(const CReadPath& path) {
    const int adapter = path.id(1);
    const int enclosure = path.id(3);
    const int alarm = path.id(5);
    const int host = path.hostId();
    return readStorage()->readAll<Alarm>(is_equal(&Alarm::globalAdapterNumber, adapter) &&
                                         is_equal(&Alarm::enclosureId, enclosure) &&
                                         is_equal(&Alarm::hostId, host) &&
                                         is_equal(&Alarm::alarmId, alarm));
}

} // namespace

HandlerResult GET_handle_alarm(const web::http::http_request& request) {
    return readObject(request, ALARM, alarmRows);
}

HandlerResult GET_handle_alarm_field(const web::http::http_request& request) {
    return readField(request, ALARM, alarmRows);
}

HandlerResult GET_handle_all_alarms(const web::http::http_request& request) {
    return readList(
        request, ALARM,
        [](const CReadPath& path, ListColumns columns) {
            const int adapter = path.id(1);
            const int enclosure = path.id(3);
            const int host = path.hostId();
            return readStorage()->readColumns<Alarm>(
                columns, is_equal(&Alarm::globalAdapterNumber, adapter) &&
                             is_equal(&Alarm::hostId, host) &&
                             is_equal(&Alarm::enclosureId, enclosure));
        },
        true);
}

RouterFunction& alarmGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/adapters/{aid}/enclosures/{eid}/alarms/{id}"),
                       GET_handle_alarm)
            .route(makeGetRouteKey("/adapters/{aid}/enclosures/{eid}/alarms/{id}/{field}"),
                   GET_handle_alarm_field)
            .route(makeGetRouteKey("/adapters/{aid}/enclosures/{eid}/alarms"),
                   GET_handle_all_alarms)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{eid}/alarms/{id}"),
                   GET_handle_alarm)
            .route(
                makeGetRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{eid}/alarms/{id}/{field}"),
                GET_handle_alarm_field)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{eid}/alarms"),
                   GET_handle_all_alarms);
    return routes;
}

} // namespace VXWEB
