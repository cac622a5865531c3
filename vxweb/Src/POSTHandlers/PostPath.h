// The numbers of a POST path of an adapter's resources, in its three forms: under a host
// ("/hosts/{hid}/adapters/{aid}/..."), a Redfish action ("/redfish/v1/adapters/{aid}/...") or
// plain ("/adapters/{aid}/..."). Numbers are read by pathNumber (ReadFrame.h); std::out_of_range
// also for a missing element.
#pragma once

#include <cpprest/http_msg.h>

#include <optional>

namespace VXWEB {

struct PostPath {
    int hostId = -1;
    int adapter = 0;
    // The element two after the adapter number (a logical drive's number), when asked for.
    std::optional<int> item;
    bool redfish = false;
};

PostPath parsePostPath(const web::http::http_request& request, bool withItem);

} // namespace VXWEB
