// The POST resources of the manager: the test trap, the configuration written to a file, and the
// import of the server certificate, its private key and an intermediate certificate into the
// dispatcher's settings file, where the TLS set-up of the service reads them.
//
// The import refuses what the TLS set-up could not use: texts that are no PEM certificate or no
// unencrypted PEM key, and a key that does not belong to the certificate. The key is stored only
// encrypted under the service's key pass phrase (the file "bin/vxloader.pass" that the dispatcher
// makes at its start); it never reaches a trace line or a reply.
#pragma once

#include "RouterFunction.h"

namespace VXWEB {

RouterFunction& managerPostRoutes();

HandlerResult POST_handle_execute_manager_operation(const web::http::http_request& request);
HandlerResult POST_handle_execute_write_configuration(const web::http::http_request& request);
HandlerResult POST_handle_import_certificate(const web::http::http_request& request);

} // namespace VXWEB
