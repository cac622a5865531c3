// The manager resource: the service's own settings and summary state, the one row of the Manager
// table; and the CAS and LDAP routes under it, which read no settings: the CAS route confirms
// that a client of the core can be opened and used, the LDAP route answers a fixed object.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "JsonFields.h"
#include "MPX.h"
#include "Storage.h"

#include <algorithm>
#include <iterator>

namespace VXWEB {

using namespace RaidDataModels;

namespace {

constexpr MemberRow MANAGER_ROWS[] = {
    member("backupFile", "BACKUP_FILE"),
    member("pollInterval", "POLL_INTERVAL"),
    member("status", "STATUS"),
    member("senseLogDelay", "SENSE_LOG_DELAY"),
    member("name", "NAME"),
    member("statusAdapters", "STATUS_ADAPTERS"),
    member("statusDisks", "STATUS_DISKS"),
    member("statusLogicalDrives", "STATUS_LOGICAL_DRIVES"),
    member("statusOverall", "STATUS_OVERALL"),
    member("version", "VERSION"),
    jsonMember("settableProperties", "SETTABLE_PROPERTIES", "settableProperties"),
};
constexpr ReadResource<Manager> MANAGER{"Manager", MANAGER_ROWS, "ID", "NAME"};

std::vector<Manager> managerRows(const CReadPath&) {
    return readStorage()->getAll<Manager>();
}

constexpr std::string_view CAS_SETTINGS[] = {"enabled",  "server",    "port",
                                             "base_url", "login_url", "validate_url"};
constexpr std::string_view LDAP_SETTINGS[] = {
    "domain",  "server",      "port_sec",      "allow_nonsec", "port_nonsec", "base_dn",
    "role_dn", "search_base", "search_filter", "login",        "passwd"};

// The client record of the REST module's core clients.
const MPX::ClientInfo REST_CLIENT{"REST", 311, false};

HandlerResult coreError(int code, const char* details) {
    rapidjson::Document body;
    body.SetObject();
    auto& allocator = body.GetAllocator();
    body.AddMember("ErrorCode", code, allocator);
    body.AddMember("ErrorDetails", rapidjson::Value(details, allocator), allocator);
    return {web::http::status_codes::InternalError, std::move(body)};
}

// true for a setting name of the list; the answer of a field route.
template <std::size_t size>
HandlerResult knownSetting(const web::http::http_request& request,
                           const std::string_view (&names)[size]) {
    const std::string name = CReadPath(request).last();
    if (std::find(std::begin(names), std::end(names), name) == std::end(names))
        return notFoundReply();
    return okReply(makeJsonField(name, true));
}

} // namespace

HandlerResult GET_handle_manager(const web::http::http_request& request) {
    return readObject(request, MANAGER, managerRows);
}

HandlerResult GET_handle_manager_field(const web::http::http_request& request) {
    return readField(request, MANAGER, managerRows);
}

HandlerResult GET_handle_manager_CAS(const web::http::http_request&) {
    MPX::IMPX* instance = nullptr;
    const PI::_ERROR_CODE created = createMPX(&instance, false);
    if (created == PI::ERR_SHUTTING_DOWN)
        return coreError(created, "The service is shutting down.");
    if (created == PI::ERR_TOO_MANY_INSTANCES)
        return coreError(created, "Too many MPX instances in use.");
    if (created != PI::ERR_SUCCESS || instance == nullptr)
        return coreError(created, "GET_handle_manager_CAS::createMPX failed");
    MPX::CInstanceHolder holder(instance);
    const PI::_ERROR_CODE initialized = instance->Initialize(REST_CLIENT);
    if (initialized != PI::ERR_SUCCESS)
        return coreError(initialized, "the_MPX->Initialize(ClientInfo) didn't work");
    std::vector<PI::CObject> objects;
    instance->GetTopology(objects, 0x4);
    return okReply(makeJsonField("CAS", "WORKS"));
}

HandlerResult GET_handle_manager_CAS_field(const web::http::http_request& request) {
    return knownSetting(request, CAS_SETTINGS);
}

HandlerResult GET_handle_manager_LDAP(const web::http::http_request&) {
    return okReply(makeJsonField("LDAP123", "GET LDAP HANDLER  !!!"));
}

HandlerResult GET_handle_manager_LDAP_field(const web::http::http_request& request) {
    return knownSetting(request, LDAP_SETTINGS);
}

RouterFunction& managerGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/manager"), GET_handle_manager)
            .route(makeGetRouteKey("/manager/cas"), GET_handle_manager_CAS)
            .route(makeGetRouteKey("/manager/cas/{field}"), GET_handle_manager_CAS_field)
            .route(makeGetRouteKey("/manager/ldap"), GET_handle_manager_LDAP)
            .route(makeGetRouteKey("/manager/ldap/{field}"), GET_handle_manager_LDAP_field)
            .route(makeGetRouteKey("/manager/{field}"), GET_handle_manager_field);
    return routes;
}

} // namespace VXWEB
