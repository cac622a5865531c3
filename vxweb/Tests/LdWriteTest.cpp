// The logical drive's PUT, PATCH and DELETE resources: each method's step of a background
// operation, the deletion and its refusal while the drive is busy, the preserved cache, and the
// property set from a body's "value".
#include "HandlerDatabase.h"
#include "WriteRequests.h"

#include "PiIds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace VXWEB;
using VxWebTest::Answer;
using VxWebTest::HandlerDatabaseTest;
using VxWebTest::RecordedCore;
using VxWebTest::send;
using web::http::method;
using web::http::methods;

constexpr int64_t DRIVE_ONE = 0x501;
constexpr int64_t DRIVE_TWO = 0x502;
constexpr int64_t HOST_DRIVE = 0x602;
constexpr int64_t ADAPTER = 0x100;

class LdWrite : public HandlerDatabaseTest {
protected:
    void SetUp() override {
        HandlerDatabaseTest::SetUp();
        addAdapter(0, -1, ADAPTER, "1000");
        addLd(0, 1, -1, DRIVE_ONE);
        addLd(0, 2, -1, DRIVE_TWO);
        addLd(0, 2, 3, HOST_DRIVE);
    }
    void addLd(int adapter, int number, int hostId, int64_t internalId,
               const std::string& activity = "NULL", const std::string& arrayName = "NULL") {
        RaidDataModels::LD ld;
        ld.globalAdapterNumber = adapter;
        ld.logicalDriveNumber = number;
        ld.hostId = hostId;
        ld.internalId = internalId;
        ld.activity = activity;
        ld.arrayName = arrayName;
        ld.uniqueId = std::to_string(internalId);
        m_storage->insert(ld);
    }
    void setActivity(int64_t internalId, const std::string& activity,
                     const std::string& arrayName) {
        auto rows = m_storage->getAll<RaidDataModels::LD>();
        for (auto& row : rows) {
            if (row.internalId == internalId) {
                row.activity = activity;
                row.arrayName = arrayName;
                m_storage->update(row);
            }
        }
    }
    RecordedCore m_core;
};

TEST_F(LdWrite, EachMethodRunsItsStepOfTheBackgroundOperation) {
    const std::string redfish = "/redfish/v1/adapters/0/lds/1/";
    const std::string oem = redfish + "Actions/Oem/TRVKVolume.";
    const struct {
        method verb;
        std::string path;
        int32_t operation;
        int64_t drive;
    } cases[] = {
        {methods::PUT, "/adapters/0/lds/1/bgi", PI::OP_PAUSE_BGI, DRIVE_ONE},
        {methods::PATCH, "/adapters/0/lds/1/bgi", PI::OP_CONTINUE_BGI, DRIVE_ONE},
        {methods::DEL, "/adapters/0/lds/1/bgi", PI::OP_CANCEL_BGI, DRIVE_ONE},
        {methods::PUT, "/hosts/3/adapters/0/lds/2/mdc", PI::OP_PAUSE_MDC, HOST_DRIVE},
        {methods::PATCH, "/hosts/3/adapters/0/lds/2/mdc", PI::OP_CONTINUE_MDC, HOST_DRIVE},
        {methods::DEL, "/adapters/0/lds/1/mdc", PI::OP_CANCEL_MDC, DRIVE_ONE},
        {methods::PUT, oem + "BackgroundInitialize", PI::OP_PAUSE_BGI, DRIVE_ONE},
        {methods::PUT, oem + "SuspendMDC", PI::OP_PAUSE_MDC, DRIVE_ONE},
        {methods::PUT, oem + "MakeDataConsistent", PI::OP_PAUSE_MDC, DRIVE_ONE},
        {methods::PATCH, oem + "BackgroundInitialize", PI::OP_CONTINUE_BGI, DRIVE_ONE},
        {methods::PATCH, oem + "ResumeMDC", PI::OP_CONTINUE_MDC, DRIVE_ONE},
        {methods::PATCH, oem + "MakeDataConsistent", PI::OP_CONTINUE_MDC, DRIVE_ONE},
        {methods::DEL, redfish + "IndicatorLED", PI::OP_STOP_LOCATE_LOGICAL_DRIVE, DRIVE_ONE},
        {methods::DEL, "/hosts/3/adapters/0/lds/2/location", PI::OP_STOP_LOCATE_LOGICAL_DRIVE,
         HOST_DRIVE},
        {methods::DEL, oem + "BackgroundInitialize", PI::OP_CANCEL_BGI, DRIVE_ONE},
        {methods::DEL, "/adapters/0/lds/1/initialization", PI::OP_CANCEL_INITIALIZATION, DRIVE_ONE},
        {methods::DEL, oem + "Initialize", PI::OP_CANCEL_INITIALIZATION, DRIVE_ONE},
        {methods::DEL, oem + "CancelMDC", PI::OP_CANCEL_MDC, DRIVE_ONE},
        {methods::DEL, oem + "MakeDataConsistent", PI::OP_CANCEL_MDC, DRIVE_ONE},
        {methods::DEL, "/hosts/3/adapters/0/lds/2/rebuild", PI::OP_CANCEL_REBUILD, HOST_DRIVE},
        {methods::DEL, oem + "Rebuild", PI::OP_CANCEL_REBUILD, DRIVE_ONE},
        {methods::DEL, "/adapters/0/lds/1/erase", PI::OP_CANCEL_ERASE, DRIVE_ONE},
        {methods::DEL, "/adapters/0/lds/1/ssdCaching", PI::OP_DISABLE_SSD_CACHING, DRIVE_ONE},
        {methods::DEL, "/adapters/0/lds/1/check", PI::OP_CANCEL_CHECK, DRIVE_ONE},
        {methods::DEL, "/adapters/0/lds/1/verify", PI::OP_CANCEL_VERIFY, DRIVE_ONE},
        {methods::DEL, "/adapters/0/lds/1/verifyfix", PI::OP_CANCEL_VERIFYFIX, DRIVE_ONE},
        {methods::DEL, "/adapters/0/lds/1", PI::OP_DELETE, DRIVE_ONE},
        {methods::DEL, "/redfish/v1/adapters/0/lds/2", PI::OP_DELETE, DRIVE_TWO},
        {methods::DEL, "/hosts/3/adapters/0/lds/2", PI::OP_DELETE, HOST_DRIVE},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.verb + " " + each.path);
        const size_t before = m_core.calls().size();
        const Answer answer = send(each.verb, each.path);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.body, R"({"name":")" + operationName(each.operation) +
                                   R"(","result":null,"status":"DONE"})");
        ASSERT_EQ(m_core.calls().size(), before + 1);
        EXPECT_EQ(m_core.calls().back().operation, each.operation);
        EXPECT_EQ(m_core.calls().back().objectId, static_cast<uint64_t>(each.drive));
    }
}

TEST_F(LdWrite, ARedfishEnvelopeReachesTheRouteItsPathNames) {
    const std::string bgi = "/api/v1/adapters/0/lds/1/bgi";
    const std::string oem = "/api/v1/adapters/0/lds/1/Actions/Oem/TRVKVolume.";
    const struct {
        std::string uri, crud, data;
        int32_t operation;
    } cases[] = {
        // Only a plain route serves these words: the Redfish path would reach the property
        // setter of "{field}" or no route at all.
        {bgi, "PUT", "{}", PI::OP_PAUSE_BGI},
        {bgi, "PATCH", "{}", PI::OP_CONTINUE_BGI},
        {bgi, "DELETE", "{}", PI::OP_CANCEL_BGI},
        {"/api/v1/adapters/0/lds/1/mdc", "DELETE", "{}", PI::OP_CANCEL_MDC},
        // The controller's own actions are served by their Redfish routes.
        {oem + "BackgroundInitialize", "", R"({"Command":"Suspend"})", PI::OP_PAUSE_BGI},
        {oem + "ResumeMDC", "", "{}", PI::OP_CONTINUE_MDC},
        {"/api/v1/adapters/0/lds/1/IndicatorLED", "", R"({"IndicatorLED":"Off"})",
         PI::OP_STOP_LOCATE_LOGICAL_DRIVE},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.uri + " " + each.crud + " " + each.data);
        const size_t before = m_core.calls().size();
        const Answer answer = send(methods::POST, "/redfishOp",
                                   R"({"URI":")" + each.uri + R"(","CRUD":")" + each.crud +
                                       R"(","DATA":)" + each.data + "}");
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.json["response_status_code"].GetInt(), 200) << answer.body;
        ASSERT_EQ(m_core.calls().size(), before + 1);
        EXPECT_EQ(m_core.calls().back().operation, each.operation);
        EXPECT_EQ(m_core.calls().back().objectId, static_cast<uint64_t>(DRIVE_ONE));
        EXPECT_TRUE(m_core.calls().back().property.empty());
    }
}

TEST_F(LdWrite, ABusyDriveOutsideAnArrayIsNotDeleted) {
    setActivity(DRIVE_TWO, "REBUILDING", "NULL");
    const Answer refused = send(methods::DEL, "/adapters/0/lds/2");
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.body,
              R"({"ErrorDetails":"the logical drive to be deleted (host id: -1, adapter id: 0, )"
              R"(logical drive id: 2) performs activity at the moment: REBUILDING",)"
              R"("name":"DELETE","status":"ERROR"})");
    EXPECT_TRUE(m_core.calls().empty());

    setActivity(DRIVE_TWO, "Rebuilding", "NULL");
    EXPECT_EQ(send(methods::DEL, "/adapters/0/lds/2").status, 200);
    setActivity(DRIVE_TWO, "MIGRATING", "Array 0");
    EXPECT_EQ(send(methods::DEL, "/adapters/0/lds/2").status, 200);
    EXPECT_EQ(m_core.calls().size(), 2u);
}

TEST_F(LdWrite, AnIdWithAnEscapedSlashNamesNoDrive) {
    // Decoded before the path was split, each of these named drive 1 or 2.
    for (const char* path : {"/adapters/0/lds/0%2F..%2F1", "/adapters/0/lds/2%2f..%2f1",
                             "/adapters/0/lds/1%2F", "/adapters/0%2Flds%2F1"}) {
        const Answer answer = send(methods::DEL, path);
        EXPECT_EQ(answer.status, 404) << path << ": " << answer.body;
    }
    EXPECT_TRUE(m_core.calls().empty());
}

TEST_F(LdWrite, ThePreservedCacheIsDiscardedOnTheAdapter) {
    const Answer answer = send(
        methods::DEL, "/redfish/v1/adapters/0/lds/7/Actions/Oem/TRVKVolume.ClearPreservedCache");
    ASSERT_EQ(answer.status, 200) << answer.body;
    ASSERT_EQ(m_core.calls().size(), 1u);
    EXPECT_EQ(m_core.calls()[0].objectId, static_cast<uint64_t>(ADAPTER));
    EXPECT_EQ(m_core.calls()[0].operation, PI::OP_DISCARD_PRESERVED_CACHE);
    uint64_t number = 0;
    m_core.calls()[0].input.at(0).GetValue(number);
    EXPECT_EQ(number, 7u);

    const Answer missing = send(
        methods::DEL, "/redfish/v1/adapters/4/lds/7/Actions/Oem/TRVKVolume.ClearPreservedCache");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body,
              R"({"ErrorDetails":"Malformed request: unexisting object: 'Adapter: adapterID: 4, )"
              R"(host: -1'","name":"DISCARD_PRESERVED_CACHE","status":"ERROR"})");
}

TEST_F(LdWrite, APropertyIsSetFromTheBodysValue) {
    const struct {
        const char* body;
        const char* value;
    } cases[] = {
        {R"({"value":"data"})", "data"},
        {R"({"VALUE":"data"})", "data"},
        {R"({"value":5})", "5"},
        {R"({"value":-1})", "-1"},
        {R"({"value":true})", "true"},
        {R"({"value":2.0})", "2"},
        {R"({"value":1000000000000000})", "1000000000000000"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.body);
        const Answer answer = send(methods::PUT, "/adapters/0/lds/1/name", each.body);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.body, R"j({"name":"SET_PROPERTY (name)","result":null,"status":"DONE"})j");
        EXPECT_EQ(m_core.calls().back().objectId, static_cast<uint64_t>(DRIVE_ONE));
        EXPECT_EQ(m_core.calls().back().property, "name");
        EXPECT_EQ(m_core.calls().back().value, each.value);
    }
}

TEST_F(LdWrite, APropertyBodyWithoutOneValueIsRefused) {
    const struct {
        const char* body;
        const char* reply;
    } cases[] = {
        {R"({"other":"x"})",
         R"j({"ErrorDetails":"Malformed request: missing mandatory paramter 'value'","name":"SET_PROPERTY (name)","status":"ERROR"})j"},
        {R"({"value":null})",
         R"j({"ErrorDetails":"Malformed request: missing mandatory paramter 'value'","name":"SET_PROPERTY (name)","status":"ERROR"})j"},
        {R"({"value":"a","Value":"b"})",
         R"j({"ErrorDetails":"Malformed request: duplicated paramter 'value'","name":"SET_PROPERTY (name)","status":"ERROR"})j"},
        {R"({"value":[1],"Value":"x"})",
         R"j({"ErrorDetails":"Malformed parameter: 'value' with value: [1]","name":"SET_PROPERTY (name)","status":"ERROR"})j"},
        // A fraction is no setting's value: never taken as the whole number below it.
        {R"({"value":2.7})",
         R"j({"ErrorDetails":"Malformed parameter: 'value' with value: 2.7","name":"SET_PROPERTY (name)","status":"ERROR"})j"},
        {"{}",
         R"({"ErrorDetails":"Malformed HTTP request: empty JSON in request body","name":"SET_PROPERTY","status":"ERROR"})"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.body);
        const Answer answer = send(methods::PUT, "/adapters/0/lds/1/name", each.body);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body, each.reply);
    }
    EXPECT_TRUE(m_core.calls().empty());
}

TEST_F(LdWrite, PathsThatNameNoDriveAreRefused) {
    const Answer letters = send(methods::DEL, "/hosts/x/adapters/0/lds/1/rebuild");
    EXPECT_EQ(letters.status, 404);
    EXPECT_EQ(letters.body,
              R"({"ErrorDetails":"Malformed request: non integral uri element: 'invalid stoi )"
              R"(argument'","name":"CANCEL_REBUILD","status":"ERROR"})");
    const Answer missing = send(methods::DEL, "/adapters/0/lds/9/verify");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body,
              R"({"ErrorDetails":"Malformed request: unexisting object: 'LD: adapterID: 0, )"
              R"(ldID: 9, host: -1'","name":"CANCEL_VERIFY","status":"ERROR"})");
    EXPECT_EQ(
        send(methods::DEL, "/redfish/v1/adapters/0/lds/1/Actions/Oem/TRVKVolume.ResumeMDC").status,
        404);
    EXPECT_TRUE(m_core.calls().empty());
}

TEST_F(LdWrite, AnIdWithAnythingButItsDigitsNamesNoDrive) {
    addLd(0, 0, -1, 0x500);
    // Leading digits of something else never name a drive: a destructive route would otherwise
    // act on drive 1 for "1' OR '1'='1", and on drive 0 for "-0".
    const struct {
        method verb;
        const char* path;
    } cases[] = {
        {methods::DEL, "/adapters/0/lds/1%27%20OR%20%271%27%3D%271"},
        {methods::DEL, "/adapters/0/lds/-0"},
        {methods::DEL, "/adapters/0/lds/1abc"},
        {methods::DEL, "/adapters/0/lds/+1"},
        {methods::DEL, "/adapters/0/lds/%201"},
        {methods::DEL, "/adapters/0/lds/01"},
        {methods::DEL, "/adapters/0x/lds/1"},
        {methods::DEL, "/hosts/3abc/adapters/0/lds/2"},
        {methods::DEL, "/redfish/v1/adapters/0/lds/1.0"},
        {methods::DEL, "/adapters/0/lds/1abc/check"},
        {methods::PUT, "/adapters/0/lds/0x1/bgi"},
        {methods::PATCH, "/adapters/0/lds/1e0/bgi"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.verb + " " + each.path);
        const Answer answer = send(each.verb, each.path);
        EXPECT_EQ(answer.status, 404) << answer.body;
        EXPECT_EQ(answer.json["ErrorDetails"].GetString(),
                  std::string("Malformed request: non integral uri element: 'invalid stoi "
                              "argument'"));
    }
    EXPECT_TRUE(m_core.calls().empty());
    // The plain forms still name their drives.
    EXPECT_EQ(send(methods::DEL, "/adapters/0/lds/0").status, 200);
    EXPECT_EQ(send(methods::DEL, "/hosts/3/adapters/0/lds/2").status, 200);
    ASSERT_EQ(m_core.calls().size(), 2u);
    EXPECT_EQ(m_core.calls()[0].objectId, 0x500u);
    EXPECT_EQ(m_core.calls()[1].objectId, static_cast<uint64_t>(HOST_DRIVE));
}

} // namespace
