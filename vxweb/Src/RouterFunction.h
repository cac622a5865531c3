// Route tables and the router. A route is a method word, a path template such as
// "/adapters/{aid}/pds/{id}" and a handler; a table (RouterFunction) holds the routes of one
// resource and method in the order they are tried.
//
// Matching does not compare paths position by position: a request matches a route when the route's
// first segment equals the request's, both have as many segments, and the request segments that are
// literal words of some route of the same method, joined, equal the route's literal words joined.
// So a literal route wins over a placeholder route of the same shape ("/system/configuration" over
// "/system/{field}"), and a placeholder value that happens to be a word of the method matches no
// placeholder. The word sets are filled while the tables are built, before the listener opens, and
// only read afterwards. The walks of the request frame look the handler up in the shared tables
// (findByWords, findByPosition), which reads them only; dispatch records the matched request and
// handler in the router, so it is for a router of the caller's own.
#pragma once

#include <cpprest/http_msg.h>
#include <rapidjson/document.h>

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace VXWEB {

// What every route handler, the not-found handler and every error path of a dispatcher yields:
// the status and a JSON value (null for an answer without a body).
using HandlerResult = std::tuple<web::http::status_code, rapidjson::Document>;
using RouteHandler = std::function<HandlerResult(const web::http::http_request&)>;

// The literal words of every route of one method, over all its tables.
using RouteWords = std::set<utility::string_t>;
extern RouteWords getRouteWords;
extern RouteWords postRouteWords;
extern RouteWords putRouteWords;
extern RouteWords patchRouteWords;
extern RouteWords deleteRouteWords;

// A segment that holds "{" or "}" names a value, not a word.
bool isPlaceholder(const utility::string_t& segment);

class RouterFunction {
public:
    // The router with its first route; the same failures as route.
    RouterFunction(utility::string_t key, HandlerResult (*handler)(const web::http::http_request&));

    // Adds a route (key: method word then path template) and its words. A key without "/" throws
    // std::out_of_range before anything is added; a method word other than GET, POST, PUT, PATCH
    // and DELETE throws web::http::http_exception after the route was added.
    RouterFunction& route(utility::string_t key, RouteHandler handler);

    // Whether a route matches the request; on a match the request and the route's handler are
    // kept for callRouteHandler. A request method without word set throws http_exception.
    bool dispatch(const web::http::http_request& request);
    // Whether a route matches segment by segment: as many segments, each literal segment equal to
    // the request's at its place. It serves a value that happens to be a word of the method
    // ("/manager/pollInterval", while "pollInterval" ends the plugin route), which the word match
    // refuses; the walks try it only after no table matched by words.
    bool dispatchByPosition(const web::http::http_request& request);

    // The segments of the request's path as the matches read them: pathSegments.
    static std::vector<utility::string_t> requestSegments(const web::http::http_request& request);
    // The segments of an encoded path: split at "/", without empty ones, then each decoded, so
    // that a "%2F" stays part of its segment (and an id that holds one is no number).
    static std::vector<utility::string_t> pathSegments(const utility::string_t& path);
    // The handler of the route that dispatch, or dispatchByPosition, would match for a request of
    // that method with those segments; null when no route matches. A method without word set
    // throws http_exception, as dispatch does.
    const RouteHandler* findByWords(const std::vector<utility::string_t>& segments,
                                    const web::http::method& method) const;
    const RouteHandler* findByPosition(const std::vector<utility::string_t>& segments) const;

    friend HandlerResult callRouteHandler(RouterFunction& router);

private:
    struct Route {
        utility::string_t m_path;
        // The path's segments, split once when the route is added.
        std::vector<utility::string_t> m_segments;
        RouteHandler m_handler;
    };

    web::http::http_request m_request;
    RouteHandler m_handler;
    std::vector<Route> m_routes;
};

// The handler the last dispatch matched, or the not-found handler, called with its request.
HandlerResult callRouteHandler(RouterFunction& router);

// Route keys: the method word followed by the path.
utility::string_t makeGetRouteKey(const char* path);
utility::string_t makePostRouteKey(const char* path);
utility::string_t makePutRouteKey(const char* path);
utility::string_t makePatchRouteKey(const char* path);
utility::string_t makeDeleteRouteKey(const char* path);

} // namespace VXWEB
