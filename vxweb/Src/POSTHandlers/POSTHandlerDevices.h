// The fixed operations of batteries, enclosures, enclosure processors and logs, and the settings
// of the system, the manager, plugins and logs.
//
// POST starts an operation (battery recalibration, enclosure and processor locate, the mail log's
// test mail), DELETE ends or clears (locate off, the file log cleared); none reads a body. PUT
// "/system/{field}", "/manager/{field}", "/plugins/{plid}/{field}" and "/logs/<log>/{field}"
// set the property of that name from the body's "value". Which names exist and what they take is
// the core's object's to say; a secret's value (an SMTP password, a login group) is shown masked in
// every trace and never repeated in a reply.
#pragma once

#include "RouterFunction.h"

#include <string>

namespace VXWEB {

RouterFunction& bbuPostRoutes();
RouterFunction& enclosurePostRoutes();
RouterFunction& processorPostRoutes();
RouterFunction& logPostRoutes();
RouterFunction& enclosureDeleteRoutes();
RouterFunction& processorDeleteRoutes();
RouterFunction& logDeleteRoutes();
RouterFunction& systemPutRoutes();
RouterFunction& managerPutRoutes();
RouterFunction& pluginPutRoutes();
RouterFunction& logPutRoutes();

HandlerResult POST_handle_execute_battery_operation(const web::http::http_request& request);
HandlerResult POST_handle_execute_enclosure_operation(const web::http::http_request& request);
HandlerResult POST_handle_execute_processor_operation(const web::http::http_request& request);
HandlerResult POST_handle_execute_log_operation(const web::http::http_request& request);
HandlerResult DEL_handle_execute_enclosure_operation(const web::http::http_request& request);
HandlerResult DEL_handle_execute_processor_operation(const web::http::http_request& request);
HandlerResult DEL_handle_execute_log_operation(const web::http::http_request& request);
HandlerResult PUT_handle_system_field(const web::http::http_request& request);
HandlerResult PUT_handle_manager_field(const web::http::http_request& request);
HandlerResult PUT_handle_plugin_field(const web::http::http_request& request);
HandlerResult PUT_handle_log_field(const web::http::http_request& request);

// The value of the file logger's "fileName" as the core takes it: the core keeps its log file in
// its storage folder and takes a file name only, while the logger's row (and GET) shows the file's
// absolute path. A path in the folder of the current file (current: the row's path) is taken by
// its name, so that what GET answers can be sent back; any other value goes as it came, and the
// core refuses a path into another folder.
std::string logFileName(const std::string& value, const std::string& current);

} // namespace VXWEB
