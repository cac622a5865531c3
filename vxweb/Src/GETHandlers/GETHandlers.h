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
RouterFunction& fanGetRoutes();
RouterFunction& taskGetRoutes();
RouterFunction& managerGetRoutes();
RouterFunction& logGetRoutes();
RouterFunction& hostGetRoutes();
RouterFunction& pluginGetRoutes();
RouterFunction& partitionGetRoutes();
RouterFunction& arrayGetRoutes();
RouterFunction& sdtGetRoutes();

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
HandlerResult GET_handle_fan(const web::http::http_request& request);
HandlerResult GET_handle_fan_field(const web::http::http_request& request);
HandlerResult GET_handle_all_fans(const web::http::http_request& request);
HandlerResult GET_handle_all_adapter_fans(const web::http::http_request& request);
HandlerResult GET_handle_task(const web::http::http_request& request);
HandlerResult GET_handle_task_field(const web::http::http_request& request);
HandlerResult GET_handle_all_tasks(const web::http::http_request& request);
HandlerResult GET_handle_manager(const web::http::http_request& request);
HandlerResult GET_handle_manager_field(const web::http::http_request& request);
HandlerResult GET_handle_manager_CAS(const web::http::http_request& request);
HandlerResult GET_handle_manager_CAS_field(const web::http::http_request& request);
HandlerResult GET_handle_manager_LDAP(const web::http::http_request& request);
HandlerResult GET_handle_manager_LDAP_field(const web::http::http_request& request);
HandlerResult GET_handle_log_file(const web::http::http_request& request);
HandlerResult GET_handle_log_file_field(const web::http::http_request& request);
HandlerResult GET_handle_log_system(const web::http::http_request& request);
HandlerResult GET_handle_log_system_field(const web::http::http_request& request);
HandlerResult GET_handle_log_mail(const web::http::http_request& request);
HandlerResult GET_handle_log_mail_field(const web::http::http_request& request);
HandlerResult GET_handle_host(const web::http::http_request& request);
HandlerResult GET_handle_host_field(const web::http::http_request& request);
HandlerResult GET_handle_all_hosts(const web::http::http_request& request);
HandlerResult GET_handle_plugin(const web::http::http_request& request);
HandlerResult GET_handle_plugin_field(const web::http::http_request& request);
HandlerResult GET_handle_all_plugins(const web::http::http_request& request);
HandlerResult GET_handle_partition(const web::http::http_request& request);
HandlerResult GET_handle_partition_field(const web::http::http_request& request);
HandlerResult GET_handle_all_partitions(const web::http::http_request& request);
HandlerResult GET_handle_array(const web::http::http_request& request);
HandlerResult GET_handle_array_field(const web::http::http_request& request);
HandlerResult GET_handle_arrays(const web::http::http_request& request);
HandlerResult GET_handle_array_all_lds(const web::http::http_request& request);
HandlerResult GET_handle_array_all_pds(const web::http::http_request& request);
HandlerResult GET_handle_sdt_database(const web::http::http_request& request);
HandlerResult GET_handle_sdt_coreprovider(const web::http::http_request& request);
HandlerResult GET_handle_sdt_controller(const web::http::http_request& request);
// Through the core: an adapter's "getRaidLevelInformation", a logical drive's "migrations".
HandlerResult GET_handle_adapter_data_collections(const web::http::http_request& request);
// An adapter's "options", "phyErrors", "diskInformation", "diskSecurityId" and "ttyLog".
HandlerResult GET_handle_execute_adapter_operation(const web::http::http_request& request);
HandlerResult GET_handle_lds_migrations(const web::http::http_request& request);
// A physical drive's collections (collectionForReplaceMissing and the others).
HandlerResult GET_handle_execute_pd_operation(const web::http::http_request& request);
// The storage configuration of the machine as text, from the core.
HandlerResult GET_handle_system_configuration(const web::http::http_request& request);
// An enclosure's "phyErrors".
HandlerResult GET_handle_execute_enclosure_operation(const web::http::http_request& request);
// An array's "collectionForHealArray": the drives that could heal it, as the array executor
// writes them.
HandlerResult GET_handle_execute_array_operation(const web::http::http_request& request);

// The largest number of events the event list answers: the most recent ones.
inline constexpr int EVENT_LIST_LIMIT = 200;

} // namespace VXWEB
