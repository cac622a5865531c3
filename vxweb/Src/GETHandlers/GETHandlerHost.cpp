// The host resource: the hosts the core knows, one host, one member of a host. A host's id is the
// {hid} of every "/hosts/{hid}" path of the other resources.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::greater_or_equal;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow HOST_ROWS[] = {
    member("internalID", "INTERNAL_ID"),
    member("hostId", "HOST_ID"),
    member("uniqueId", "UNIQUE_ID"),
    member("hostname", "HOSTNAME"),
    member("username", "USERNAME"),
    // The host's password never leaves the service: always null.
    member("passwd", {}),
    member("scheme", "SCHEME"),
    member("port", "PORT"),
    member("hostCertificate", "HOST_CERTIFICATE"),
    member("userCertificate", "USER_CERTIFICATE"),
    member("userKeyfile", "USER_KEY_FILE"),
    member("userComment", "USER_COMMENT"),
    // The fields also under the names that adding and changing a host take, so that a client
    // reads back what it wrote by the name it wrote it with.
    member("comment", "USER_COMMENT"),
    member("clientCertificate", "USER_CERTIFICATE"),
    member("clientKeyFile", "USER_KEY_FILE"),
    member("sslVerifypeer", "SSL_VERIFYPEER"),
    member("status", "STATUS"),
    member("additionalStatus", "ADDITIONAL_STATUS"),
    member("magicNumber", "MAGIC_NUMBER"),
    member("extraTimeout", "EXTRA_TIMEOUT"),
    member("esxiTime", "ESXI_TIME"),
    member("esxiInit", "ESXI_INIT"),
    member("localIP", "LOCAL_IP"),
    member("ipAddress", "IP_ADDRESS"),
    member("fqdn", "FQDN"),
    member("osName", "OS_NAME"),
    member("lastRTTimestamp", "LAST_RT_TIMESTAMP"),
    {"serverTime", {}, Shown::BOTH, Source::SERVER_TIME},
};
// A field of a host that does not exist answers 404, not 204.
constexpr ReadResource<Host> HOST{"Host", HOST_ROWS, "HOST_ID", "HOSTNAME", nullptr, true};

std::vector<Host> hostRows(const CReadPath& path) {
    // The id as read: a number outside 16 bits is another host's id, never a wrapped one.
    const int host = path.hostId();
    return readStorage()->readAll<Host>(is_equal(&Host::hostId, host));
}

} // namespace

HandlerResult GET_handle_host(const web::http::http_request& request) {
    return readObject(request, HOST, hostRows);
}

HandlerResult GET_handle_host_field(const web::http::http_request& request) {
    return readField(request, HOST, hostRows);
}

HandlerResult GET_handle_all_hosts(const web::http::http_request& request) {
    // The local machine (-1) and hosts without an id are no hosts of the list.
    return readList(
        request, HOST,
        [](const CReadPath&, ListColumns columns) {
            return readStorage()->readColumns<Host>(columns, greater_or_equal(&Host::hostId, 0));
        },
        true);
}

RouterFunction& hostGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/hosts/{hid}"), GET_handle_host)
            .route(makeGetRouteKey("/hosts/{hid}/{field}"), GET_handle_host_field)
            .route(makeGetRouteKey("/hosts"), GET_handle_all_hosts);
    return routes;
}

} // namespace VXWEB
