// The system resource: the managed server as a whole, from the one row of the System table.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow SYSTEM_ROWS[] = {
    member("vendor", "VENDOR"),
    member("version", "VERSION"),
    member("name", "NAME"),
    member("fqdn", "FQDN"),
    member("ipAddress", "IPADDRESS"),
    member("ip6Address", "IP6ADDR"),
    member("operatingSystem", "OS"),
    member("processorArchitecture", "PROC_ARCH"),
    member("edition", "EDITION"),
    member("adminGroup", "ADMINGRP"),
    member("userGroup", "USERGRP"),
    member("build", "BUILD"),
    member("features", "FEATURES"),
    member("singleSignOn", "SINGSON"),
    {"serverTime", {}, Shown::BOTH, Source::SERVER_TIME},
    jsonMember("settableProperties", "SETTABLE_PROPERTIES", "settableProperties"),
};
constexpr ReadResource<System> SYSTEM{"System", SYSTEM_ROWS, "ID", "NAME"};

// The system row is row 1; a missing one is a database failure, answered 404 like the others.
std::vector<System> systemRow(const CReadPath&) {
    std::vector<System> found = readStorage()->readAll<System>(is_equal(&System::id, 1));
    if (found.empty())
        throw DBEXCEPTION::DatabaseException(
            "Storage query returned empty vector, object with ID 1 does not exist in database!");
    return found;
}

} // namespace

HandlerResult GET_handle_system(const web::http::http_request& request) {
    return readObject(request, SYSTEM, systemRow);
}

HandlerResult GET_handle_system_field(const web::http::http_request& request) {
    return readField(request, SYSTEM, systemRow);
}

RouterFunction& systemGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/system"), GET_handle_system)
            .route(makeGetRouteKey("/system/{field}"), GET_handle_system_field)
            .route(makeGetRouteKey("/system/configuration"), GET_handle_system_configuration);
    return routes;
}

} // namespace VXWEB
