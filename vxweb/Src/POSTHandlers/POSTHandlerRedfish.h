// The Redfish operation endpoint POST "/redfishOp": the management controller's envelope of one
// operation, {"URI": path, "CRUD": method word, "DATA": body}. The inner request goes to the
// dispatcher of the method that getRedfishCrudMethod chooses, with the path's leading "/api/v1/"
// replaced by "/redfish/v1/" unless a route serves the plain path better than the Redfish one
// (matchRoute: by words over segment by segment; a tie goes to the Redfish path), DATA as its JSON
// body and the caller's "Authorization" header, so it passes the same token and role checks as a
// request from the network. It is served on the
// envelope's own thread. The answer is 200 with "response_status_code" and "response_body" of the
// inner answer; an envelope without a usable URI, an operation of no known method, or an envelope
// inside an envelope is answered 400.
#pragma once

#include "RouterFunction.h"

namespace VXWEB {

RouterFunction& redfishPostRoutes();

HandlerResult POST_handle_redfish(const web::http::http_request& request);

} // namespace VXWEB
