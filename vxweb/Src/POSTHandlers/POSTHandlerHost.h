// The remote hosts of the core's server list: POST "/hosts" adds one (ADD_SERVER), PUT
// "/hosts/{hid}" changes the host of the path (MODIFY_SERVER), DELETE "/hosts/{hid}" removes it
// (DELETE_SERVER).
//
// The body names the host ("hostname", required, a host name or address) and its connection data
// ("port", "username", "password", "comment", "hostCertificate", "clientCertificate",
// "clientKeyFile"). A change sends only the members given, so the core keeps the rest as it holds
// them (a stored password is never sent back as if it were one), and its "hostname" must be the
// name of the path's host: the resource changes that host, never another one or its name.
// Passwords, certificates and keys never reach a trace.
#pragma once

#include "RouterFunction.h"
#include "WriteKit.h"

#include <optional>

namespace VXWEB {

RouterFunction& hostPostRoutes();
RouterFunction& hostPutRoutes();
RouterFunction& hostDeleteRoutes();

HandlerResult POST_handle_add_host(const web::http::http_request& request);
HandlerResult PUT_handle_host(const web::http::http_request& request);
HandlerResult DEL_handle_host(const web::http::http_request& request);

// Reads the host body into host; the 400 reply named replyName when it is refused.
std::optional<HandlerResult> readHostBody(const web::http::http_request& request,
                                          const std::string& replyName, HostConnection& host);

} // namespace VXWEB
