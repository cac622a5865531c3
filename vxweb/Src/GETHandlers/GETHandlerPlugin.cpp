// The plugin resource: the hardware plugins the core runs, one plugin, one member of a plugin;
// each plugin writes its own row.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow PLUGIN_ROWS[] = {
    objectOnly("id", "ID"),
    decimalField("id", "ID"),
    member("uniqueId", "UNIQUE_ID"),
    member("name", "NAME"),
    member("vendor", "VENDOR"),
    member("pollInterval", "POLL_INTERVAL"),
    member("showBbuEvents", "SHOW_BBU_EVENTS"),
    member("showTapeEvents", "SHOW_TAPE_EVENTS"),
    member("version", "VERSION"),
    member("apiVersion", "API_VERSION"),
    jsonMember("settableProperties", "SETTABLE_PROPERTIES", "settableProperties"),
};
constexpr ReadResource<Plugin> PLUGIN{"Plugin", PLUGIN_ROWS, "ID", "NAME"};

std::vector<Plugin> pluginRows(const CReadPath& path) {
    // The id as read: a number outside 16 bits is another plugin's id, never a wrapped one.
    const int plugin = path.id(1);
    return readStorage()->readAll<Plugin>(is_equal(&Plugin::id, plugin));
}

} // namespace

HandlerResult GET_handle_plugin(const web::http::http_request& request) {
    return readObject(request, PLUGIN, pluginRows);
}

HandlerResult GET_handle_plugin_field(const web::http::http_request& request) {
    return readField(request, PLUGIN, pluginRows);
}

HandlerResult GET_handle_all_plugins(const web::http::http_request& request) {
    return readList(
        request, PLUGIN, [](const CReadPath&) { return readStorage()->getAll<Plugin>(); }, true);
}

RouterFunction& pluginGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/plugins/{plid}/"), GET_handle_plugin)
            .route(makeGetRouteKey("/plugins/{plid}/{field}"), GET_handle_plugin_field)
            .route(makeGetRouteKey("/plugins/"), GET_handle_all_plugins);
    return routes;
}

} // namespace VXWEB
