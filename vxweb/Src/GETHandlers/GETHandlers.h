// The GET resources read from the object database: each has its handlers and one route table,
// which the GET dispatcher walks in a fixed order.
#pragma once

#include "RouterFunction.h"

namespace VXWEB {

RouterFunction& systemGetRoutes();
RouterFunction& adapterGetRoutes();
RouterFunction& pdGetRoutes();
RouterFunction& ldGetRoutes();
RouterFunction& bbuGetRoutes();
RouterFunction& eventGetRoutes();
RouterFunction& enclosureGetRoutes();
RouterFunction& sensorGetRoutes();
RouterFunction& alarmGetRoutes();
RouterFunction& psuGetRoutes();
RouterFunction& processorGetRoutes();

HandlerResult GET_handle_system(const web::http::http_request& request);
HandlerResult GET_handle_system_field(const web::http::http_request& request);
HandlerResult GET_handle_event(const web::http::http_request& request);
HandlerResult GET_handle_event_field(const web::http::http_request& request);
HandlerResult GET_handle_all_events(const web::http::http_request& request);
HandlerResult GET_handle_adapter(const web::http::http_request& request);
HandlerResult GET_handle_adapter_field(const web::http::http_request& request);
HandlerResult GET_handle_all_adapters(const web::http::http_request& request);
HandlerResult GET_handle_pd(const web::http::http_request& request);
HandlerResult GET_handle_pd_field(const web::http::http_request& request);
HandlerResult GET_handle_all_pds(const web::http::http_request& request);
HandlerResult GET_handle_pd_ld(const web::http::http_request& request);
HandlerResult GET_handle_ld(const web::http::http_request& request);
HandlerResult GET_handle_ld_field(const web::http::http_request& request);
HandlerResult GET_handle_all_lds(const web::http::http_request& request);
HandlerResult GET_handle_ld_all_pds(const web::http::http_request& request);
HandlerResult GET_handle_bbu(const web::http::http_request& request);
HandlerResult GET_handle_bbu_field(const web::http::http_request& request);
HandlerResult GET_handle_enclosure(const web::http::http_request& request);
HandlerResult GET_handle_enclosure_field(const web::http::http_request& request);
HandlerResult GET_handle_all_enclosures(const web::http::http_request& request);
HandlerResult GET_handle_sensor(const web::http::http_request& request);
HandlerResult GET_handle_sensor_field(const web::http::http_request& request);
HandlerResult GET_handle_all_sensors(const web::http::http_request& request);
HandlerResult GET_handle_all_adapter_sensors(const web::http::http_request& request);
HandlerResult GET_handle_alarm(const web::http::http_request& request);
HandlerResult GET_handle_alarm_field(const web::http::http_request& request);
HandlerResult GET_handle_all_alarms(const web::http::http_request& request);
HandlerResult GET_handle_psu(const web::http::http_request& request);
HandlerResult GET_handle_psu_field(const web::http::http_request& request);
HandlerResult GET_handle_all_psus(const web::http::http_request& request);
HandlerResult GET_handle_all_adapter_psus(const web::http::http_request& request);
HandlerResult GET_handle_processor(const web::http::http_request& request);
HandlerResult GET_handle_processor_field(const web::http::http_request& request);
// Through the core: an adapter's "getRaidLevelInformation", a logical drive's "migrations".
HandlerResult GET_handle_adapter_data_collections(const web::http::http_request& request);
HandlerResult GET_handle_lds_migrations(const web::http::http_request& request);
// A physical drive's collections (collectionForReplaceMissing and the others).
HandlerResult GET_handle_execute_pd_operation(const web::http::http_request& request);

// The largest number of events the event list answers: the most recent ones.
inline constexpr int EVENT_LIST_LIMIT = 200;

} // namespace VXWEB
