// Handler replies and request checks: the common reply shapes, the executor failures by kind, the
// settable properties, the body check, host addresses and ports.
#include "HTTPHandlers.h"
#include "RestText.h"

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace VXWEB;

std::string text(const HandlerResult& result) {
    return toSortedJson(std::get<1>(result));
}

TEST(Replies, HaveTheCommonShape) {
    const HandlerResult done = makeDoneResponse("op", "ok");
    EXPECT_EQ(std::get<0>(done), 200);
    EXPECT_EQ(text(done), R"({"name":"op","result":"ok","status":"DONE"})");
    EXPECT_EQ(text(makeDoneResponse("op", "")), R"({"name":"op","result":null,"status":"DONE"})");
    EXPECT_EQ(std::get<0>(makeNotImplementedResponse("op")), 501);
    const HandlerResult status = makeStatusResponse("op", "BUSY", "later", 409);
    EXPECT_EQ(std::get<0>(status), 409);
    EXPECT_EQ(text(status), R"({"ErrorDetails":"later","name":"op","status":"BUSY"})");
    const HandlerResult letters = makeNonIntegralUriResponse("op", std::invalid_argument("stoi"));
    EXPECT_EQ(std::get<0>(letters), 404);
    EXPECT_EQ(text(letters), R"({"ErrorDetails":"Malformed request: non integral uri element: )"
                             R"('stoi'","name":"op","status":"ERROR"})");
    EXPECT_EQ(std::get<0>(makeMalformedUriResponse("op")), 404);
    const HandlerResult missing =
        makeUnexistingObjectResponse("op", std::runtime_error("Adapter: adapterID: 5, host: -1"));
    EXPECT_EQ(std::get<0>(missing), 400);
    EXPECT_EQ(text(missing), R"({"ErrorDetails":"Malformed request: unexisting object: )"
                             R"('Adapter: adapterID: 5, host: -1'","name":"op","status":"ERROR"})");
}

TEST(Replies, AnswerExecutorFailuresOfTheRequest400BusyObjects409AndOthers500) {
    const struct {
        int kind;
        int coreCode;
        int status;
    } cases[] = {
        {1, 0, 400},     {2, 0, 400},     {3, 0, 400},     {5, 0, 400},     {-1, 0, 500},
        {0, 0, 500},     {4, 0, 500},     {7, 0, 500},     {4, 20005, 500}, {6, 20126, 500},
        {4, 20018, 409}, {5, 20018, 409}, {0, 20018, 409}, {1, 20018, 409},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::get<0>(makeExecutorErrorResponse(
                      "op", CommandExecutorError(c.kind, c.coreCode, "m"))),
                  c.status)
            << c.kind << " " << c.coreCode;
    // The body stays the executor's, whatever the status.
    EXPECT_EQ(text(makeExecutorErrorResponse("op", CommandExecutorError(4, 20018, "busy"))),
              R"({"ErrorCode":4,"ErrorDetails":"busy","MPXErrorCode":20018,)"
              R"("MPXErrorDetails":"WRITE_ACCESS_DENIED","name":"op","status":"ERROR"})");
    EXPECT_EQ(text(makeExecutorErrorResponse("op", CommandExecutorError(4, 20005, "refused"))),
              R"({"ErrorCode":4,"ErrorDetails":"refused","MPXErrorCode":20005,)"
              R"("MPXErrorDetails":"INVALID_OPERATION","name":"op","status":"ERROR"})");
    EXPECT_EQ(text(makeExecutorErrorResponse("op", CommandExecutorError(4, 12345, "x"))),
              R"({"ErrorCode":4,"ErrorDetails":"x","MPXErrorCode":12345,)"
              R"("MPXErrorDetails":null,"name":"op","status":"ERROR"})");
    // A failure of the request, not of the core, names no core error.
    EXPECT_EQ(text(makeExecutorErrorResponse("op", CommandExecutorError(1, "missing"))),
              R"({"ErrorCode":1,"ErrorDetails":"missing","MPXErrorCode":0,)"
              R"("MPXErrorDetails":null,"name":"op","status":"ERROR"})");
}

TEST(Replies, GiveSettablePropertiesAndNullForNoneStored) {
    EXPECT_EQ(text(makeSettablePropertiesResponse(R"({"settableProperties":["a","b"]})")),
              R"({"settableProperties":["a","b"]})");
    EXPECT_EQ(text(makeSettablePropertiesResponse(R"({"settableProperties":[]})")),
              R"({"settableProperties":null})");
    for (const char* stored : {"NULL", ""}) {
        const HandlerResult result = makeSettablePropertiesResponse(stored);
        EXPECT_EQ(std::get<0>(result), 200);
        EXPECT_EQ(text(result), R"({"settableProperties":null})");
    }
    EXPECT_THROW(makeSettablePropertiesResponse("{}"), web::json::json_exception);
    EXPECT_THROW(makeSettablePropertiesResponse("{"), web::json::json_exception);
}

web::http::http_request request(const std::string& type, const std::string& body) {
    web::http::http_request made(web::http::methods::POST);
    made.set_request_uri(web::uri("/hosts"));
    made.set_body(body);
    made.headers().remove(web::http::header_names::content_type);
    if (!type.empty())
        made.headers().add(web::http::header_names::content_type, type);
    return made;
}

TEST(RequestChecks, TakeOnlyJsonObjectsAsBodies) {
    const char* const typeText =
        "Malformed HTTP request: invalid Content-type (Only 'application/json' allowed";
    const char* const emptyText = "Malformed HTTP request: empty JSON in request body";
    const char* const invalidText = "Malformed HTTP request: invalid JSON in request's body";
    const char* const objectText = "Malformed HTTP request: JSON in request body is not an object";
    const struct {
        const char* type;
        const char* body;
        bool emptyAllowed;
        const char* details; // null: the body passes
    } cases[] = {
        {"application/json", R"({"a":1})", false, nullptr},
        {"APPLICATION/JSON", R"({"a":1})", false, nullptr},
        {"application/json; charset=utf-8", R"({"a":1})", false, typeText},
        {"text/plain", R"({"a":1})", true, typeText},
        {"", R"({"a":1})", true, typeText},
        {"application/json", "{}", false, emptyText},
        {"application/json", "{}", true, nullptr},
        {"application/json", "", false, emptyText},
        {"application/json", "", true, nullptr},
        {"application/json", "{", false, invalidText},
        {"application/json", "[1]", false, objectText},
        {"application/json", "[1]", true, objectText},
        {"application/json", R"("text")", false, objectText},
        {"application/json", "42", false, objectText},
        {"application/json", "true", true, objectText},
    };
    for (const auto& c : cases) {
        rapidjson::Document body, error;
        const bool passed =
            validateHTTPRequestBody(request(c.type, c.body), "op", body, error, c.emptyAllowed);
        EXPECT_EQ(passed, c.details == nullptr) << c.type << " " << c.body;
        if (c.details) {
            EXPECT_EQ(toSortedJson(error), std::string(R"({"ErrorDetails":")") + c.details +
                                               R"(","name":"op","status":"ERROR"})")
                << c.type << " " << c.body;
        }
    }
}

TEST(RequestChecks, AcceptHostNamesAndAddressesOnly) {
    const struct {
        const char* address;
        bool valid;
    } cases[] = {
        {"server1", true},
        {"my-host.example-1.com", true},
        {"192.168.1.10", true},
        {"fe80::1", true},
        {"::ffff:192.168.1.1", true},
        {"999.1.1.1", true}, // four numbers, one above 255: a host name
        {"FE80::1", false},
        {"-host.example", false},
        {"host-.example", false},
        {"host.example.", false},
        {"host..example", false},
        {"my_host", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validateHostAddress(c.address), c.valid ? c.address : "") << c.address;
    EXPECT_EQ(validateHostAddress(std::string(256, 'a')), "");
    EXPECT_EQ(validateHostAddress(std::string(255, 'a')), std::string(255, 'a'));
}

} // namespace
