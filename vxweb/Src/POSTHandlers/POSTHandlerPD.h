// The POST operations of one physical drive: locate, rebuild, erase, mark missing, clear metadata,
// force offline, state changes, global, dedicated and array hot spares, copy back, log sense and
// the unlock of a foreign drive. Each word is served under "/adapters/{aid}/pds/{id}/", most also
// under "/hosts/{hid}/adapters/{aid}/pds/{id}/", and the management controller's Redfish actions
// under "/redfish/v1/adapters/{aid}/pds/{id}/" lead to the same handlers.
//
// A handler reads the drive's row from the object database, runs one operation on its core object
// and answers {"name": operation, "status": "DONE", "result": text}; its failures are answered as
// WriteKit.h describes, named after the operation chosen when they happen.
#pragma once

#include "RouterFunction.h"

namespace VXWEB {

RouterFunction& pdPostRoutes();
// PUT pauses, PATCH resumes and DELETE cancels, stops or deletes what POST started; PUT of
// "missing" replaces a missing drive; DELETE also erases at once and clears configuration
// metadata.
RouterFunction& pdPutRoutes();
RouterFunction& pdPatchRoutes();
RouterFunction& pdDeleteRoutes();

HandlerResult POST_handle_execute_physical_device_operation(const web::http::http_request& request);
HandlerResult POST_handle_disk_status(const web::http::http_request& request);
HandlerResult
POST_handle_execute_physical_device_operation_param(const web::http::http_request& request);
HandlerResult POST_handle_create_array_hotspare(const web::http::http_request& request);
HandlerResult PUT_handle_execute_physical_device_operation(const web::http::http_request& request);
HandlerResult
PUT_handle_execute_physical_device_operation_param(const web::http::http_request& request);
HandlerResult
PATCH_handle_execute_physical_device_operation(const web::http::http_request& request);
HandlerResult DEL_handle_execute_physical_device_operation(const web::http::http_request& request);

} // namespace VXWEB
