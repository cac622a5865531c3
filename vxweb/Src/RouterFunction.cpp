// The router: adding routes with their words, and matching a request path by its known words.
#include "RouterFunction.h"

#include "RestErrors.h"
#include "RestText.h"

#include <cpprest/uri.h>

#include <stdexcept>

namespace VXWEB {

using web::http::http_exception;
using web::http::http_request;
using web::http::methods;

RouteWords getRouteWords;
RouteWords postRouteWords;
RouteWords putRouteWords;
RouteWords patchRouteWords;
RouteWords deleteRouteWords;

namespace {

const char UNKNOWN_METHOD[] = "RouterFunction route -> UNKNOWN CRUD METHOD!";

RouteWords* wordsOf(const utility::string_t& method) {
    if (method == methods::GET)
        return &getRouteWords;
    if (method == methods::POST)
        return &postRouteWords;
    if (method == methods::PUT)
        return &putRouteWords;
    if (method == methods::PATCH)
        return &patchRouteWords;
    if (method == methods::DEL)
        return &deleteRouteWords;
    return nullptr;
}

// The segments between the "/", without empty ones.
std::vector<utility::string_t> segmentsOf(const utility::string_t& path) {
    std::vector<utility::string_t> segments;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == utility::string_t::npos)
            end = path.size();
        if (end > start)
            segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

utility::string_t knownWords(const std::vector<utility::string_t>& segments,
                             const RouteWords& words) {
    utility::string_t joined;
    for (const utility::string_t& segment : segments)
        if (words.count(segment))
            joined += segment;
    return joined;
}

HandlerResult notFound(const http_request&) {
    return makeErrorResponse(web::http::status_codes::NotFound);
}

} // namespace

bool isPlaceholder(const utility::string_t& segment) {
    return segment.find('{') != utility::string_t::npos ||
           segment.find('}') != utility::string_t::npos;
}

RouterFunction::RouterFunction(utility::string_t key, HandlerResult (*handler)(const http_request&))
    : m_request(methods::GET), m_handler(notFound) {
    route(std::move(key), handler);
}

RouterFunction& RouterFunction::route(utility::string_t key, RouteHandler handler) {
    const size_t slash = key.find('/');
    if (slash == utility::string_t::npos)
        throw std::out_of_range("route key without a path");
    const utility::string_t method = key.substr(0, slash);
    utility::string_t path = key.substr(slash);
    std::vector<utility::string_t> segments = segmentsOf(path);
    m_routes.push_back(Route{path, segments, std::move(handler)});
    RouteWords* words = wordsOf(method);
    if (!words)
        throw http_exception(UNKNOWN_METHOD);
    for (const utility::string_t& segment : segments)
        if (!isPlaceholder(segment))
            words->insert(segment);
    return *this;
}

std::vector<utility::string_t> RouterFunction::requestSegments(const http_request& request) {
    return pathSegments(request.request_uri().path());
}

std::vector<utility::string_t> RouterFunction::pathSegments(const utility::string_t& path) {
    std::vector<utility::string_t> segments = segmentsOf(path);
    for (utility::string_t& segment : segments)
        segment = web::uri::decode(segment);
    return segments;
}

const RouteHandler* RouterFunction::findByWords(const std::vector<utility::string_t>& segments,
                                                const web::http::method& method) const {
    if (segments.empty())
        return nullptr;
    const RouteWords* words = wordsOf(method);
    if (!words)
        throw http_exception(UNKNOWN_METHOD);
    const utility::string_t requestWords = knownWords(segments, *words);
    for (const Route& route : m_routes) {
        if (route.m_segments.size() != segments.size() ||
            route.m_segments.front() != segments.front())
            continue;
        // The words of a route are read at each match: the word set grows with every table
        // built after this one.
        if (knownWords(route.m_segments, *words) == requestWords)
            return &route.m_handler;
    }
    return nullptr;
}

const RouteHandler*
RouterFunction::findByPosition(const std::vector<utility::string_t>& segments) const {
    for (const Route& route : m_routes) {
        if (route.m_segments.size() != segments.size())
            continue;
        bool same = true;
        for (size_t i = 0; same && i < segments.size(); ++i)
            same = isPlaceholder(route.m_segments[i]) || route.m_segments[i] == segments[i];
        if (same)
            return &route.m_handler;
    }
    return nullptr;
}

bool RouterFunction::dispatch(const http_request& request) {
    const RouteHandler* found = findByWords(requestSegments(request), request.method());
    if (!found)
        return false;
    m_request = request;
    m_handler = *found;
    return true;
}

bool RouterFunction::dispatchByPosition(const http_request& request) {
    const RouteHandler* found = findByPosition(requestSegments(request));
    if (!found)
        return false;
    m_request = request;
    m_handler = *found;
    return true;
}

HandlerResult callRouteHandler(RouterFunction& router) {
    return router.m_handler(router.m_request);
}

utility::string_t makeGetRouteKey(const char* path) {
    return methods::GET + toStringT(path);
}

utility::string_t makePostRouteKey(const char* path) {
    return methods::POST + toStringT(path);
}

utility::string_t makePutRouteKey(const char* path) {
    return methods::PUT + toStringT(path);
}

utility::string_t makePatchRouteKey(const char* path) {
    return methods::PATCH + toStringT(path);
}

utility::string_t makeDeleteRouteKey(const char* path) {
    return methods::DEL + toStringT(path);
}

} // namespace VXWEB
