// The event resource: the most recent events the service recorded, one event, one member.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow EVENT_ROWS[] = {
    member("id", "ID"),
    member("eventId", "EVENT_ID"),
    member("host", "HOSTNAME"),
    member("source", "SOURCE"),
    member("timestamp", "TIMESTAMP"),
    member("dateTime", "DATE_TIME"),
    member("severity", "SEVERITY"),
    member("message", "MESSAGE"),
    member("placeholders", "PLACEHOLDERS"),
    member("sequenceNumber", "SEQUENCE_NUMBER"),
};
constexpr ReadResource<Event> EVENT{"Event", EVENT_ROWS, "ID", "MESSAGE"};

std::vector<Event> eventRows(const CReadPath& path) {
    const int id = path.id(1);
    return readStorage()->readAll<Event>(is_equal(&Event::id, id));
}

} // namespace

HandlerResult GET_handle_event(const web::http::http_request& request) {
    return readObject(request, EVENT, eventRows);
}

HandlerResult GET_handle_event_field(const web::http::http_request& request) {
    return readField(request, EVENT, eventRows);
}

HandlerResult GET_handle_all_events(const web::http::http_request& request) {
    // Only the newest events are read, newest first, and answered oldest first: the table grows
    // without bound, the answer does not.
    return readList(
        request, EVENT,
        [](const CReadPath&) {
            auto newest = readStorage()->selectColumns<Event>(
                DatabaseORM::columns(&Event::id, &Event::message),
                DatabaseORM::order_by(&Event::id, -1), DatabaseORM::limit(EVENT_LIST_LIMIT));
            std::vector<Event> events;
            events.reserve(newest.size());
            for (auto row = newest.rbegin(); row != newest.rend(); ++row) {
                Event event;
                event.id = std::get<0>(*row);
                event.message = std::get<1>(*row);
                events.push_back(std::move(event));
            }
            return events;
        },
        true);
}

RouterFunction& eventGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/events/{eid}"), GET_handle_event)
            .route(makeGetRouteKey("/events/{eid}/{field}"), GET_handle_event_field)
            .route(makeGetRouteKey("/events"), GET_handle_all_events);
    return routes;
}

} // namespace VXWEB
