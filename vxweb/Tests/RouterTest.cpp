// The router: which route of a table a request path reaches, and the failures of building one.
#include "RestErrors.h"
#include "RouterFunction.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using VXWEB::HandlerResult;
using VXWEB::RouterFunction;
using web::http::http_request;

HandlerResult answer(int status) {
    rapidjson::Document body;
    return {static_cast<web::http::status_code>(status), std::move(body)};
}

HandlerResult systemRoute(const http_request&) {
    return answer(201);
}

// The system table of the read handlers, and a few routes of other tables of GET.
RouterFunction& systemTable() {
    static RouterFunction table = [] {
        RouterFunction t(VXWEB::makeGetRouteKey("/system"), systemRoute);
        t.route(VXWEB::makeGetRouteKey("/system/{field}"),
                [](const http_request&) { return answer(202); });
        t.route(VXWEB::makeGetRouteKey("/system/configuration"),
                [](const http_request&) { return answer(203); });
        t.route(VXWEB::makeGetRouteKey("/events"), [](const http_request&) { return answer(204); });
        t.route(VXWEB::makeGetRouteKey("/hosts/{hid}"),
                [](const http_request&) { return answer(205); });
        t.route(VXWEB::makeGetRouteKey("/adapters/{aid}/pds/{id}"),
                [](const http_request&) { return answer(206); });
        t.route(VXWEB::makeGetRouteKey("/"), [](const http_request&) { return answer(207); });
        return t;
    }();
    return table;
}

http_request request(const web::http::method& method, const std::string& path) {
    http_request r(method);
    r.set_request_uri(web::uri(path));
    return r;
}

int statusOf(const std::string& path) {
    RouterFunction router = systemTable();
    router.dispatch(request(web::http::methods::GET, path));
    return std::get<0>(VXWEB::callRouteHandler(router));
}

TEST(Router, SendsEachPathToTheRouteItsWordsName) {
    const struct {
        const char* path;
        int status;
    } cases[] = {
        {"/system", 201},
        {"/system/serverTime", 202},
        {"/system/configuration", 203},
        {"/system/", 201},
        {"/system//serverTime", 202},
        {"/sys%74em", 201},
        {"/System", 404},
        {"/", 404},
        {"", 404},
        {"/hosts/events", 404},
        {"/hosts/7", 205},
        {"/adapters/pds/1/2", 206},
        {"/adapters/1/pds/2", 206},
        // An escaped slash is part of its segment: one value, never a separator.
        {"/system/a%2Fb", 202},
        {"/system%2FserverTime", 404},
        {"/adapters/1%2Fpds/2", 404},
        {"/adapters/1/pds%2F2", 404},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statusOf(c.path), c.status) << c.path;
        // The walks look the handler up in the shared table itself, without a copy.
        const http_request r = request(web::http::methods::GET, c.path);
        const VXWEB::RouteHandler* found =
            static_cast<const RouterFunction&>(systemTable())
                .findByWords(RouterFunction::requestSegments(r), web::http::methods::GET);
        EXPECT_EQ(found ? std::get<0>((*found)(r)) : 404, c.status) << c.path;
    }
    // Neither way left a match in the shared table.
    RouterFunction fresh = systemTable();
    EXPECT_EQ(std::get<0>(VXWEB::callRouteHandler(fresh)), 404);
}

TEST(Router, MatchesSegmentBySegmentWhatTheWordsRefuse) {
    // "configuration" is a word of GET: as a value of "/hosts/{hid}" only the match by position
    // takes it.
    const RouterFunction& table = systemTable();
    const http_request r = request(web::http::methods::GET, "/hosts/configuration");
    const auto segments = RouterFunction::requestSegments(r);
    EXPECT_EQ(table.findByWords(segments, web::http::methods::GET), nullptr);
    const VXWEB::RouteHandler* found = table.findByPosition(segments);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::get<0>((*found)(r)), 205);
    RouterFunction copy = systemTable();
    ASSERT_TRUE(copy.dispatchByPosition(r));
    EXPECT_EQ(std::get<0>(VXWEB::callRouteHandler(copy)), 205);
    EXPECT_EQ(table.findByPosition(RouterFunction::requestSegments(
                  request(web::http::methods::GET, "/hosts/1/more"))),
              nullptr);
}

TEST(Router, AnswersAnUnknownPathWithTheNotFoundBody) {
    RouterFunction router = systemTable();
    EXPECT_FALSE(router.dispatch(request(web::http::methods::GET, "/nothing")));
    auto [status, body] = VXWEB::callRouteHandler(router);
    EXPECT_EQ(status, 404);
    EXPECT_STREQ(body["ErrorDetails"].GetString(), "Not Found");
}

TEST(Router, KeepsTheSharedTableUntouchedByADispatchOfItsCopy) {
    RouterFunction copy = systemTable();
    ASSERT_TRUE(copy.dispatch(request(web::http::methods::GET, "/system")));
    RouterFunction fresh = systemTable();
    EXPECT_EQ(std::get<0>(VXWEB::callRouteHandler(fresh)), 404);
}

TEST(Router, RefusesKeysWithoutPathOrWithAnUnknownMethod) {
    RouterFunction table = systemTable();
    EXPECT_THROW(table.route("GETsystem", systemRoute), std::out_of_range);
    try {
        table.route("FOO/x", systemRoute);
        ADD_FAILURE() << "FOO/x was taken";
    } catch (const web::http::http_exception& e) {
        EXPECT_NE(std::string(e.what()).find("RouterFunction route -> UNKNOWN CRUD METHOD!"),
                  std::string::npos);
    }
}

TEST(Router, RefusesARequestOfAMethodWithoutRoutes) {
    RouterFunction router = systemTable();
    EXPECT_THROW(router.dispatch(request(web::http::methods::HEAD, "/system")),
                 web::http::http_exception);
}

TEST(Router, KeepsTheWordsOfEachMethodApart) {
    systemTable();
    RouterFunction post(VXWEB::makePostRouteKey("/tasks/{id}"), systemRoute);
    EXPECT_TRUE(VXWEB::postRouteWords.count("tasks"));
    EXPECT_FALSE(VXWEB::getRouteWords.count("tasks"));
    EXPECT_TRUE(VXWEB::getRouteWords.count("configuration"));
    EXPECT_FALSE(VXWEB::getRouteWords.count("{field}"));
}

} // namespace
