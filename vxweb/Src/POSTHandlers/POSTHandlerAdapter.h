// The POST resources of adapters: a configuration scan or a patrol read, the import of a foreign
// configuration, the disk-security key, and what a new logical drive on the adapter may be. Each
// finds the adapter's row in the object database and runs one operation of the core.
// Disk-security keys and passwords pass through only: no trace line or reply shows them.
#pragma once

#include "RouterFunction.h"

namespace VXWEB {

RouterFunction& adapterPostRoutes();

HandlerResult POST_handle_execute_adapter_operation(const web::http::http_request& request);
HandlerResult POST_handle_adapter_data_collections(const web::http::http_request& request);
HandlerResult POST_handle_diskSecurity(const web::http::http_request& request);
HandlerResult POST_handle_foreign_configuration(const web::http::http_request& request);

} // namespace VXWEB
