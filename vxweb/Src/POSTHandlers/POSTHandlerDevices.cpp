// Battery, enclosure, processor and log operations, and the settings of the service's objects.
#include "POSTHandlers/POSTHandlerDevices.h"

#include "RestErrors.h"
#include "VxWebModule.h"
#include "WriteKit.h"

#include "PiIds.h"
#include "TlxTrace.h"

namespace VXWEB {

namespace {

using web::http::http_request;

int64_t batteryOf(const CWritePath& path) {
    return getBBU(path.number(1), path.hostId()).internalId;
}

int64_t enclosureOf(const CWritePath& path) {
    return getEnclosure(path.number(1), path.number(3), path.hostId()).internalId;
}

int64_t processorOf(const CWritePath& path) {
    return getProcessor(path.number(1), path.number(3), path.hostId()).internalId;
}

// The log a settings path names by its second segment.
const char* logTypeOf(const std::string& word) {
    if (word == "system")
        return "SYSTEM_LOG";
    if (word == "mail")
        return "MAIL_LOG";
    return "FILE_LOG";
}

// Plugin ids are 16-bit: an id beyond them names no plugin.
int64_t pluginOf(int pluginId) {
    if (pluginId < INT16_MIN || pluginId > INT16_MAX)
        throw DBEXCEPTION::DatabaseException("Plugin: plugin ID: " + std::to_string(pluginId));
    return getPlugin(pluginId).internalId;
}

} // namespace

RouterFunction& bbuPostRoutes() {
    static RouterFunction routes = [] {
        RouterFunction made(makePostRouteKey("/adapters/{aid}/bbu"),
                            POST_handle_execute_battery_operation);
        made.route(makePostRouteKey("/hosts/{hid}/adapters/{aid}/bbu"),
                   POST_handle_execute_battery_operation);
        return made;
    }();
    return routes;
}

RouterFunction& enclosurePostRoutes() {
    static RouterFunction routes = [] {
        RouterFunction made(makePostRouteKey("/adapters/{aid}/enclosures/{id}/location"),
                            POST_handle_execute_enclosure_operation);
        made.route(makePostRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{id}/location"),
                   POST_handle_execute_enclosure_operation);
        made.route(makePostRouteKey("/redfish/v1/adapters/{aid}/enclosures/{id}/IndicatorLED"),
                   POST_handle_execute_enclosure_operation);
        return made;
    }();
    return routes;
}

RouterFunction& processorPostRoutes() {
    static RouterFunction routes = [] {
        RouterFunction made(makePostRouteKey("/adapters/{aid}/enclosures/{eid}/processor/location"),
                            POST_handle_execute_processor_operation);
        made.route(
            makePostRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{eid}/processor/location"),
            POST_handle_execute_processor_operation);
        return made;
    }();
    return routes;
}

RouterFunction& logPostRoutes() {
    static RouterFunction routes(makePostRouteKey("/logs/mail/testMail"),
                                 POST_handle_execute_log_operation);
    return routes;
}

RouterFunction& enclosureDeleteRoutes() {
    static RouterFunction routes = [] {
        RouterFunction made(makeDeleteRouteKey("/adapters/{aid}/enclosures/{id}/location"),
                            DEL_handle_execute_enclosure_operation);
        made.route(makeDeleteRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{id}/location"),
                   DEL_handle_execute_enclosure_operation);
        made.route(makeDeleteRouteKey("/redfish/v1/adapters/{aid}/enclosures/{id}/IndicatorLED"),
                   DEL_handle_execute_enclosure_operation);
        return made;
    }();
    return routes;
}

RouterFunction& processorDeleteRoutes() {
    static RouterFunction routes = [] {
        RouterFunction made(
            makeDeleteRouteKey("/adapters/{aid}/enclosures/{eid}/processor/location"),
            DEL_handle_execute_processor_operation);
        made.route(
            makeDeleteRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{eid}/processor/location"),
            DEL_handle_execute_processor_operation);
        return made;
    }();
    return routes;
}

RouterFunction& logDeleteRoutes() {
    static RouterFunction routes(makeDeleteRouteKey("/logs/file"),
                                 DEL_handle_execute_log_operation);
    return routes;
}

RouterFunction& systemPutRoutes() {
    static RouterFunction routes(makePutRouteKey("/system/{field}"), PUT_handle_system_field);
    return routes;
}

RouterFunction& managerPutRoutes() {
    static RouterFunction routes(makePutRouteKey("/manager/{field}"), PUT_handle_manager_field);
    return routes;
}

RouterFunction& pluginPutRoutes() {
    // Every word: the plugin's object says which of its properties a client sets.
    static RouterFunction routes(makePutRouteKey("/plugins/{plid}/{field}"),
                                 PUT_handle_plugin_field);
    return routes;
}

RouterFunction& logPutRoutes() {
    static RouterFunction routes = [] {
        RouterFunction made(makePutRouteKey("/logs/system/{field}"), PUT_handle_log_field);
        made.route(makePutRouteKey("/logs/mail/{field}"), PUT_handle_log_field);
        made.route(makePutRouteKey("/logs/file/{field}"), PUT_handle_log_field);
        return made;
    }();
    return routes;
}

HandlerResult POST_handle_execute_battery_operation(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_execute_battery_operation");
    return runObjectOperation(request, PI::OP_RECALIBRATION, "Error in POST handler for BBU: %s",
                              batteryOf);
}

HandlerResult POST_handle_execute_enclosure_operation(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_execute_enclosure_operation");
    return runObjectOperation(request, PI::OP_LOCATE_ENCLOSURE,
                              "Error in POST handler for Enclosure: %s", enclosureOf);
}

HandlerResult POST_handle_execute_processor_operation(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_execute_processor_operation");
    return runObjectOperation(request, PI::OP_LOCATE_DEVICE,
                              "Error in POST handler for Processor: %s", processorOf);
}

HandlerResult POST_handle_execute_log_operation(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_execute_log_operation");
    return runObjectOperation(request, PI::OP_SEND_TEST_MAIL, "Error in POST handler for Log %s",
                              [](const CWritePath&) { return getLog("MAIL_LOG").internalId; });
}

HandlerResult DEL_handle_execute_enclosure_operation(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER DEL_handle_execute_enclosure_operation");
    return runObjectOperation(request, PI::OP_STOP_LOCATE_ENCLOSURE,
                              "Error in DEL handler for Enclosure %s", enclosureOf);
}

HandlerResult DEL_handle_execute_processor_operation(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER DEL_handle_execute_processor_operation");
    return runObjectOperation(request, PI::OP_STOP_LOCATE_DEVICE,
                              "Error in DEL handler for Processor %s", processorOf);
}

HandlerResult DEL_handle_execute_log_operation(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER DEL_handle_execute_log_operation");
    return runObjectOperation(request, PI::OP_CLEAR_LOG, "Error in DEL handler for Log %s",
                              [](const CWritePath&) { return getLog("FILE_LOG").internalId; });
}

HandlerResult PUT_handle_system_field(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER PUT_handle_system_field");
    return setFieldFromBody(
        request, "Error in PUT handler for System %s",
        [](const CWritePath&) { return getSystem().internalId; }, ValueKinds::TEXT_NUMBER);
}

HandlerResult PUT_handle_manager_field(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER PUT_handle_manager_field");
    return setFieldFromBody(
        request, "Error in PUT handler for Manager %s",
        [](const CWritePath&) { return getManager().internalId; }, ValueKinds::TEXT_NUMBER);
}

HandlerResult PUT_handle_plugin_field(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER PUT_handle_plugin_field");
    int pluginId = 0;
    try {
        pluginId = pathNumber(CWritePath(request).segments().at(1));
    } catch (const std::logic_error&) {
        TLX_TRACE(TRC_REST, "Error in PUT handler for Plugin");
        return makeErrorResponse(404);
    }
    return setFieldFromBody(
        request, "Error in PUT handler for Plugin %s",
        [pluginId](const CWritePath&) { return pluginOf(pluginId); }, ValueKinds::TEXT_NUMBER);
}

HandlerResult PUT_handle_log_field(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER PUT_handle_log_field");
    std::string current;
    return setFieldFromBody(
        request, "Error in PUT handler for Log %s",
        [&current](const CWritePath& path) {
            const RaidDataModels::Log log = getLog(logTypeOf(path.segments().at(1)));
            current = log.fileName;
            return log.internalId;
        },
        ValueKinds::TEXT_NUMBER,
        [&current](const std::string& field, std::string& value) {
            if (field == "fileName")
                value = logFileName(value, current);
        });
}

std::string logFileName(const std::string& value, const std::string& current) {
    const std::size_t slash = value.rfind('/');
    const std::size_t currentSlash = current.rfind('/');
    if (slash == std::string::npos || currentSlash == std::string::npos ||
        value.compare(0, slash, current, 0, currentSlash) != 0 || slash != currentSlash)
        return value;
    return value.substr(slash + 1);
}

} // namespace VXWEB
