// The method dispatchers on requests made in the test: the order of the prefix, token and role
// checks, the role every method needs on every route, the URI the routes see, the name of the
// serving thread, and the Redfish operation endpoint's inner request.
#include "POSTHandlers/POSTHandlerRedfish.h"
#include "REST.h"
#include "RequestFrame.h"
#include "RestText.h"

#include "TlxThreadCB.h"

#include <gtest/gtest.h>

#include <boost/format.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace VXWEB;
using web::http::http_request;

const char ADMIN[] = "AdminToken0000000000000000000001";
const char USER[] = "UserToken00000000000000000000002";

class Frame : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        for (auto [token, role] : {std::pair{ADMIN, 1}, std::pair{USER, 2}}) {
            auto session = std::make_shared<CHTTPSession>();
            session->m_userName = token;
            session->m_token = token;
            session->m_role = role;
            REST::getInstance()->addSession(session);
        }
    }

    static http_request request(const std::string& method, const std::string& path,
                                const char* token = nullptr, const std::string& body = "") {
        http_request made(method);
        made.set_request_uri(web::uri(path));
        if (token)
            made.headers().add("Authorization", std::string("Bearer ") + token);
        if (!body.empty())
            made.set_body(body, "application/json");
        return made;
    }

protected:
    static HandlerResult dispatch(http_request& made) {
        return methodDispatchers.at(made.method())(made);
    }

    static int status(const std::string& method, const std::string& path,
                      const char* token = nullptr) {
        http_request made = request(method, path, token);
        return std::get<0>(dispatch(made));
    }
};

// Every route of the methods that change something, with a number in each placeholder; "*"
// marks routes that also exist below "/hosts/{hid}".
const char* const CHANGE_ROUTES[] = {
    "POST /redfishOp",
    "POST *adapters/1/lds",
    "POST *adapters/1/lds/2/check",
    "POST *adapters/1/lds/2/diskSecurity",
    "POST *adapters/1/lds/2/ssdCaching",
    "POST *adapters/1/lds/2/erase",
    "POST *adapters/1/lds/2/mdc",
    "POST *adapters/1/lds/2/oce",
    "POST *adapters/1/lds/2/initialization",
    "POST *adapters/1/lds/2/bgi",
    "POST *adapters/1/lds/2/location",
    "POST *adapters/1/lds/2/rebuild",
    "POST *adapters/1/lds/2/migrate",
    "POST /redfish/v1/adapters/1/lds",
    "POST /redfish/v1/adapters/1/lds/2/IndicatorLED",
    "POST /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.BackgroundInitialize",
    "POST /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.Initialize",
    "POST /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.MakeDataConsistent",
    "POST /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.StartMDC",
    "POST /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.OnlineCapacityExpansion",
    "POST /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.Rebuild",
    "POST /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.Migrate",
    "POST /tasks",
    "POST /manager/testEvent",
    "POST /manager/importCertificate",
    "POST /manager/configuration",
    "POST /hosts",
    "POST *adapters/1/getRaidLevelInformation",
    "POST *adapters/1/diskSecurity",
    "POST *adapters/1/options",
    "POST *adapters/1/foreignConfiguration",
    "POST *adapters/1/patrolRead",
    "POST *adapters/1/configuration",
    "POST /redfish/v1/adapters/1/Actions/Oem/TRVKStorage.ForeignConfiguration",
    "POST /redfish/v1/adapters/1/Actions/Oem/TRVKStorage.PatrolRead",
    "POST /redfish/v1/adapters/1/Actions/Oem/TRVKStorage.Reload",
    "POST *adapters/1/pds/2/globalHotspare",
    "POST *adapters/1/pds/2/copybackTo",
    "POST *adapters/1/pds/2/logSense",
    "POST *adapters/1/pds/2/arrayHotspare",
    "POST *adapters/1/pds/2/dedicatedHotspare",
    "POST *adapters/1/pds/2/foreignConfiguration",
    "POST *adapters/1/pds/2/status",
    "POST /adapters/1/pds/2/forceOffline",
    "POST *adapters/1/pds/2/clearMetadata",
    "POST *adapters/1/pds/2/missing",
    "POST *adapters/1/pds/2/erase",
    "POST *adapters/1/pds/2/rebuild",
    "POST *adapters/1/pds/2/location",
    "POST /redfish/v1/adapters/1/pds/2/IndicatorLED",
    "POST /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.Copyback",
    "POST /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.HotSpareControl",
    "POST /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.CreateDedicatedHotSpare",
    "POST /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.CreateGlobalHotSpare",
    "POST /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.StartCopyback",
    "POST /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.SetState",
    "POST /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.MakeOffline",
    "POST /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.MakeOnline",
    "POST /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.Rebuild",
    "POST /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.StartRebuild",
    "POST *adapters/1/bbu",
    "POST *adapters/1/enclosures/2/location",
    "POST /redfish/v1/adapters/1/enclosures/2/IndicatorLED",
    "POST *adapters/1/enclosures/2/processor/location",
    "POST /logs/mail/testMail",
    "POST /adapters/1/arrays/2/healArray",
    "POST /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.HealArray",
    "PUT *adapters/1/diskSecurity",
    "PUT *adapters/1/someField",
    "PUT /redfish/v1/adapters/1/PatrolReadRate",
    "PUT *adapters/1/lds/2/mdc",
    "PUT *adapters/1/lds/2/bgi",
    "PUT *adapters/1/lds/2/someField",
    "PUT /redfish/v1/adapters/1/lds/2/Name",
    "PUT /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.BackgroundInitialize",
    "PUT /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.MakeDataConsistent",
    "PUT /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.SuspendMDC",
    "PUT *adapters/1/pds/2/missing",
    "PUT *adapters/1/pds/2/copybackTo",
    "PUT *adapters/1/pds/2/rebuild",
    "PUT /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.Replace",
    "PUT /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.ReplaceMissingDrive",
    "PUT /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.Copyback",
    "PUT /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.Rebuild",
    "PUT /tasks/5",
    "PUT /hosts/5",
    "PUT /system/someField",
    "PUT /manager/someField",
    "PUT /logs/file/someField",
    "PUT /logs/mail/someField",
    "PUT /logs/system/someField",
    "PUT /plugins/3/pollInterval",
    "PUT *adapters/1/arrays/2/someField",
    "PATCH *adapters/1/lds/2/mdc",
    "PATCH *adapters/1/lds/2/bgi",
    "PATCH /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.BackgroundInitialize",
    "PATCH /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.MakeDataConsistent",
    "PATCH /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.ResumeMDC",
    "PATCH *adapters/1/pds/2/copybackTo",
    "PATCH *adapters/1/pds/2/rebuild",
    "PATCH /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.Copyback",
    "PATCH /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.Rebuild",
    "DELETE *adapters/1/preservedCache",
    "DELETE *adapters/1/foreignConfiguration",
    "DELETE *adapters/1/diskSecurity",
    "DELETE *adapters/1/lds",
    "DELETE *adapters/1/patrolRead",
    "DELETE *adapters/1/alarm",
    "DELETE *adapters/1/configuration",
    "DELETE /redfish/v1/adapters/1/Actions/Oem/TRVKStorage.ForeignConfiguration",
    "DELETE /redfish/v1/adapters/1/Actions/Oem/TRVKStorage.ClearPreservedCache",
    "DELETE /redfish/v1/adapters/1/Actions/Oem/TRVKStorage.DeleteAllVolumes",
    "DELETE /redfish/v1/adapters/1/Actions/Oem/TRVKStorage.PatrolRead",
    "DELETE /redfish/v1/adapters/1/Actions/Oem/TRVKStorage.ClearConfiguration",
    "DELETE *adapters/1/lds/2",
    "DELETE *adapters/1/lds/2/verifyfix",
    "DELETE *adapters/1/lds/2/verify",
    "DELETE *adapters/1/lds/2/check",
    "DELETE *adapters/1/lds/2/ssdCaching",
    "DELETE *adapters/1/lds/2/erase",
    "DELETE *adapters/1/lds/2/rebuild",
    "DELETE *adapters/1/lds/2/mdc",
    "DELETE *adapters/1/lds/2/initialization",
    "DELETE *adapters/1/lds/2/bgi",
    "DELETE *adapters/1/lds/2/location",
    "DELETE /redfish/v1/adapters/1/lds/2",
    "DELETE /redfish/v1/adapters/1/lds/2/IndicatorLED",
    "DELETE /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.ClearPreservedCache",
    "DELETE /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.BackgroundInitialize",
    "DELETE /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.Initialize",
    "DELETE /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.MakeDataConsistent",
    "DELETE /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.CancelMDC",
    "DELETE /redfish/v1/adapters/1/lds/2/Actions/Oem/TRVKVolume.Rebuild",
    "DELETE /adapters/1/pds/2/clearCCM",
    "DELETE *adapters/1/pds/2/secureErase",
    "DELETE *adapters/1/pds/2/dedicatedHotspare",
    "DELETE *adapters/1/pds/2/globalHotspare",
    "DELETE *adapters/1/pds/2/arrayHotspare",
    "DELETE *adapters/1/pds/2/erase",
    "DELETE *adapters/1/pds/2/copybackTo",
    "DELETE *adapters/1/pds/2/rebuild",
    "DELETE *adapters/1/pds/2/location",
    "DELETE /redfish/v1/adapters/1/pds/2/IndicatorLED",
    "DELETE /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.ClearConfigurationMetaData",
    "DELETE /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.Copyback",
    "DELETE /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.HotSpareControl",
    "DELETE /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.DeleteHotSpare",
    "DELETE /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.Rebuild",
    "DELETE /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.CancelCopyback",
    "DELETE /redfish/v1/adapters/1/pds/2/Actions/Oem/TRVKDrive.CancelRebuild",
    "DELETE /hosts/5",
    "DELETE /tasks/5",
    "DELETE /tasks/5/errorCounter",
    "DELETE *adapters/1/enclosures/2/location",
    "DELETE /redfish/v1/adapters/1/enclosures/2/IndicatorLED",
    "DELETE *adapters/1/enclosures/2/processor/location",
    "DELETE /logs/file",
};

// The paths a client sends for a route: under "/api/v1" (with the host form where there is one),
// and a "/redfish/v1" route as it is.
std::vector<std::pair<std::string, std::string>> changeRequests() {
    std::vector<std::pair<std::string, std::string>> requests;
    for (const std::string route : CHANGE_ROUTES) {
        const size_t blank = route.find(' ');
        const std::string method = route.substr(0, blank);
        std::string path = route.substr(blank + 1);
        if (path.rfind("/redfish/v1", 0) == 0) {
            requests.emplace_back(method, path);
            continue;
        }
        if (path.front() == '*') {
            path = "/" + path.substr(1);
            requests.emplace_back(method, "/api/v1/hosts/4" + path);
        }
        requests.emplace_back(method, "/api/v1" + path);
    }
    return requests;
}

TEST_F(Frame, RefusesEveryChangeRouteWithoutATokenAndToAUser) {
    const auto requests = changeRequests();
    EXPECT_GT(requests.size(), 200u);
    for (const auto& [method, path] : requests) {
        EXPECT_EQ(status(method, path), 401) << method << " " << path;
        EXPECT_EQ(status(method, path, USER), 403) << method << " " << path;
        // The administrator passes both checks; what the resource answers without an object
        // database or a core is its own matter.
        const int admitted = status(method, path, ADMIN);
        EXPECT_NE(admitted, 401) << method << " " << path;
        EXPECT_NE(admitted, 403) << method << " " << path;
    }
}

TEST_F(Frame, ChecksPrefixTokenAndRoleInTheOrderOfEachMethod) {
    const struct {
        const char* method;
        const char* path;
        const char* token;
        int expected;
    } cases[] = {
        {"GET", "/API/V1/system", nullptr, 404},
        {"GET", "/api/v1", nullptr, 401},
        {"GET", "/api/v1", ADMIN, 404},
        {"GET", "/api/v1system", USER, 404},
        {"GET", "/redfish/v1/adapters", USER, 404},
        {"GET", "/api/v1/system", "nothing", 401},
        {"POST", "/auth", ADMIN, 404},
        {"POST", "/redfish/v1/auth", nullptr, 401},
        {"POST", "/api/v1/nowhere", nullptr, 401},
        {"POST", "/api/v1/nowhere", ADMIN, 404},
        {"POST", "/api/v1/", nullptr, 401},
        {"POST", "/api/v1/tasks", USER, 403},
        {"DELETE", "/tasks/5", ADMIN, 406},
        {"DELETE", "/tasks/5", nullptr, 401},
        {"DELETE", "/tasks/5", USER, 403},
        {"PATCH", "/api/v1/adapters/1", ADMIN, 404},
        {"PUT", "/api/v1", ADMIN, 404},
        {"PUT", "/elsewhere", ADMIN, 406},
    };
    for (const auto& c : cases)
        EXPECT_EQ(status(c.method, c.path, c.token), c.expected) << c.method << " " << c.path;
}

TEST_F(Frame, AnswersAFailureOnTheWay500WithTheMethodAndTheReason) {
    // The login routes cannot decode the path's escape.
    http_request broken = request("POST", "/api/v1/a%zz", ADMIN);
    const HandlerResult result = dispatch(broken);
    EXPECT_EQ(std::get<0>(result), 500);
    EXPECT_EQ(toSortedJson(std::get<1>(result)),
              R"({"ErrorDetails":"POST handler error: 'Invalid hexadecimal digit'","name":null,)"
              R"("status":"ERROR"})");
}

TEST_F(Frame, CutsTheApiPrefixWithItsQueryAndKeepsRedfishPathsAsReceived) {
    http_request api = request("GET", "/api/v1/system?x=1", ADMIN);
    dispatch(api);
    EXPECT_EQ(api.request_uri().to_string(), "/system");
    http_request redfish = request("PUT", "/redfish/v1/adapters/1/lds/2/Name?x=1", ADMIN);
    dispatch(redfish);
    EXPECT_EQ(redfish.request_uri().to_string(), "/redfish/v1/adapters/1/lds/2/Name?x=1");
}

TEST_F(Frame, NamesTheThreadOfAServedRequestAfterItsMethod) {
    TLX::Threading::CCurrentThread current;
    const std::string id = (boost::format("%x") % current.GetThreadID()).str();
    EXPECT_EQ(status("GET", "/api/v1/system", USER), 404);
    EXPECT_EQ(std::string(current.GetThreadName().C_Str()), "REST_GET_Thread (x" + id + ")");
    EXPECT_EQ(status("DELETE", "/api/v1/tasks/5", USER), 403);
    EXPECT_EQ(std::string(current.GetThreadName().C_Str()), "REST_GET_Thread (x" + id + ")");
    EXPECT_EQ(status("DELETE", "/api/v1/tasks/5", ADMIN), 400);
    EXPECT_EQ(std::string(current.GetThreadName().C_Str()), "REST_DEL_Thread (x" + id + ")");
    EXPECT_EQ(status("POST", "/api/v1/nowhere", nullptr), 401);
    EXPECT_EQ(std::string(current.GetThreadName().C_Str()), "REST_POST_Thread (x" + id + ")");
}

// The envelope's answer: the inner status and body.
std::pair<int, std::string> envelope(const char* token, const std::string& body) {
    http_request made = Frame::request("POST", "/api/v1/redfishOp", token, body);
    const HandlerResult result = methodDispatchers.at("POST")(made);
    return {std::get<0>(result), toSortedJson(std::get<1>(result))};
}

TEST_F(Frame, ServesTheRedfishEnvelopesInnerRequestWithTheCallersChecks) {
    const std::string unrouted = R"({"URI":"/api/v1/nowhere/5","CRUD":"DELETE","DATA":{}})";
    const auto admin = envelope(ADMIN, unrouted);
    EXPECT_EQ(admin.first, 200);
    EXPECT_EQ(admin.second, R"({"response_body":{"ErrorCode":404,"ErrorDetails":"Not Found",)"
                            R"("status":"ERROR"},"response_status_code":404})");
    EXPECT_EQ(envelope(USER, unrouted).first, 403);
    // The inner request carries the caller's token: a user's inner request is refused on its own.
    http_request direct = request("POST", "/redfishOp", USER, unrouted);
    const HandlerResult inner = POST_handle_redfish(direct);
    EXPECT_EQ(toSortedJson(std::get<1>(inner)),
              R"({"response_body":{"ErrorCode":403,"ErrorDetails":"Forbidden",)"
              R"("status":"ERROR"},"response_status_code":403})");
}

TEST_F(Frame, RefusesEnvelopesWithoutAnOperationOrInsideAnEnvelope) {
    const struct {
        std::string body;
        int status;
        const char* details;
    } cases[] = {
        {R"({"URI":"/redfish/v1/x","CRUD":"get","DATA":{}})", 400,
         "Malformed request: unknown Redfish operation '/redfish/v1/x'"},
        {R"({"CRUD":"PUT","DATA":{}})", 400, "Malformed request: invalid parameter 'URI'"},
        {R"([1])", 400, "Malformed HTTP request: JSON in request body is not an object"},
        {R"({"URI":"/api/v1redfishOp","CRUD":"POST","DATA":{"URI":"/api/v1redfishOp",)"
         R"("CRUD":"POST","DATA":{}}})",
         200, nullptr},
    };
    for (const auto& c : cases) {
        const auto answer = envelope(ADMIN, c.body);
        EXPECT_EQ(answer.first, c.status) << c.body;
        const char* expected = c.details ? c.details : "inside a Redfish operation";
        EXPECT_NE(answer.second.find(expected), std::string::npos) << answer.second;
    }
}

} // namespace
