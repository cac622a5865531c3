// The numbers of a POST path of an adapter's resources.
#include "POSTHandlers/PostPath.h"

#include "ReadFrame.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace VXWEB {

PostPath parsePostPath(const web::http::http_request& request, bool withItem) {
    const CReadPath path(request);
    const std::vector<std::string>& segments = path.segments();
    const bool hosted = std::find(segments.begin(), segments.end(), "hosts") != segments.end();
    const bool redfish =
        !hosted && std::find(segments.begin(), segments.end(), "redfish") != segments.end();
    const size_t adapterAt = hosted || redfish ? 3 : 1;
    const auto number = [&](size_t at) {
        if (at >= segments.size())
            throw std::out_of_range("path");
        return pathNumber(segments[at]);
    };
    PostPath parsed;
    parsed.redfish = redfish;
    if (hosted)
        parsed.hostId = number(1);
    parsed.adapter = number(adapterAt);
    if (withItem)
        parsed.item = number(adapterAt + 2);
    return parsed;
}

} // namespace VXWEB
