// The adapter's DELETE and PUT resources: each operation on the adapter's object, the foreign
// configuration's and preserved cache's bodies, properties, and the disk-security key, which
// reaches the core in its parts and never a trace.
#include "HandlerDatabase.h"
#include "TraceTestSupport.h"
#include "VxWebModule.h"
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

constexpr int64_t ADAPTER = 0x100;
constexpr int64_t HOST_ADAPTER = 0x200;

class AdapterWrite : public HandlerDatabaseTest {
protected:
    void SetUp() override {
        HandlerDatabaseTest::SetUp();
        RaidDataModels::Adapter adapter;
        adapter.globalAdapterNumber = 0;
        adapter.hostId = -1;
        adapter.internalId = ADAPTER;
        adapter.foreignGuid = {"7", "12"};
        m_storage->insert(adapter);
        addAdapter(0, 3, HOST_ADAPTER, "1000");
    }
    RecordedCore m_core;
};

TEST_F(AdapterWrite, DeletionsRunTheirOperationOnTheAdapter) {
    const std::string oem = "/redfish/v1/adapters/0/Actions/Oem/TRVKStorage.";
    const struct {
        std::string path;
        const char* body;
        int32_t operation;
        int64_t adapter;
        uint64_t number; // LONG_PARAM, when the operation takes one
    } cases[] = {
        {"/adapters/0/configuration", "", PI::OP_CLEAR_CONFIGURATION, ADAPTER, 0},
        {oem + "ClearConfiguration", "", PI::OP_CLEAR_CONFIGURATION, ADAPTER, 0},
        {"/hosts/3/adapters/0/lds", "", PI::OP_DELETE_ALL_LOGICAL_DRIVES, HOST_ADAPTER, 0},
        {oem + "DeleteAllVolumes", "", PI::OP_DELETE_ALL_LOGICAL_DRIVES, ADAPTER, 0},
        {"/adapters/0/alarm", "", PI::OP_ALARM_OFF, ADAPTER, 0},
        {"/adapters/0/patrolRead", "", PI::OP_CANCEL_PATROLREAD, ADAPTER, 0},
        {oem + "PatrolRead", "", PI::OP_CANCEL_PATROLREAD, ADAPTER, 0},
        {"/adapters/0/diskSecurity", "", PI::OP_DELETE_DISK_SECURITY, ADAPTER, 0},
        {"/adapters/0/foreignConfiguration", R"({"guID":12})", PI::OP_CLEAR_FOREIGN_CONFIGURATION,
         ADAPTER, 12},
        {"/adapters/0/preservedCache", R"({"targetID":4})", PI::OP_DISCARD_PRESERVED_CACHE, ADAPTER,
         4},
        {oem + "ClearPreservedCache", "", PI::OP_DISCARD_PRESERVED_CACHE, ADAPTER, 255},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.path + " " + each.body);
        const size_t before = m_core.calls().size();
        const Answer answer = send(methods::DEL, each.path, each.body);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.json["name"].GetString(), operationName(each.operation));
        ASSERT_EQ(m_core.calls().size(), before + 1);
        EXPECT_EQ(m_core.calls().back().operation, each.operation);
        EXPECT_EQ(m_core.calls().back().objectId, static_cast<uint64_t>(each.adapter));
        if (each.number != 0) {
            uint64_t number = 0;
            m_core.calls().back().input.at(0).GetValue(number);
            EXPECT_EQ(number, each.number);
        }
    }
}

TEST_F(AdapterWrite, ForeignConfigurationsAndPreservedCacheCheckTheirBodies) {
    const struct {
        const char* path;
        const char* body;
        const char* details;
    } cases[] = {
        {"/adapters/0/foreignConfiguration", R"({"guID":5})",
         "Malformed request : invalid foreign GUID: '5'"},
        {"/adapters/0/foreignConfiguration", R"({"other":5})",
         "Incorrect foreign configuration GUID (mandatory parameter) '-1'!"},
        {"/adapters/0/foreignConfiguration", R"({"guID":7,"GUID":12})",
         "Malformed request: duplicated paramter 'guID'"},
        {"/adapters/0/preservedCache", R"({"target":4})", "Invalid: parameter 'target'"},
        {"/adapters/0/preservedCache", R"({"targetID":null,"x":null})",
         "Malformed request: missing mandatory paramter 'targetID'"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.path) + " " + each.body);
        const Answer answer = send(methods::DEL, each.path, each.body);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.json["ErrorDetails"].GetString(), std::string(each.details));
    }
    EXPECT_TRUE(m_core.calls().empty());
}

TEST_F(AdapterWrite, APropertyIsSetFromTheValueAsSigned32BitText) {
    const Answer answer = send(methods::PUT, "/adapters/0/rebuildRate", R"({"value":-5})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json["name"].GetString(), std::string("SET_PROPERTY (rebuildRate)"));
    EXPECT_EQ(m_core.calls().back().objectId, static_cast<uint64_t>(ADAPTER));
    EXPECT_EQ(m_core.calls().back().value, "-5");
}

TEST_F(AdapterWrite, TheDiskSecurityKeyReachesTheCoreInItsPartsAndNoTrace) {
    TlxTests::OpenTrace trace("vxbase=0\n");
    VXWEB::moduleInfo.SetTrcPoints(0xFFFFFFFF);
    TlxTests::RingLines ring;
    const Answer answer =
        send(methods::PUT, "/adapters/0/diskSecurity",
             R"({"seckey":"New-Key-Pass9!","oldseckey":"Old-Key-Pass9!","secID":"id-1"})");
    VXWEB::moduleInfo.SetTrcPoints(0);
    ASSERT_EQ(answer.status, 200) << answer.body;
    ASSERT_EQ(m_core.calls().size(), 1u);
    const auto& input = m_core.calls()[0].input;
    ASSERT_EQ(input.size(), 3u);
    EXPECT_EQ(input[0].GetNlsID(), 35036);
    EXPECT_EQ(input[1].GetNlsID(), 35038);
    EXPECT_EQ(input[2].GetNlsID(), 35037);
    std::string key;
    input[0].GetValue(key);
    EXPECT_EQ(key, "New-Key-Pass9!");
    EXPECT_GT(ring.Count("PUT_handle_diskSecurity"), 0u) << ring.All();
    EXPECT_EQ(ring.All().find("Key-Pass9"), std::string::npos) << ring.All();

    const Answer weak =
        send(methods::PUT, "/adapters/0/diskSecurity", R"({"seckey":"a","oldseckey":"b"})");
    EXPECT_EQ(weak.status, 400);
    EXPECT_EQ(weak.json["ErrorDetails"].GetString(),
              std::string("Malformed request: invalid parameter 'seckey' (too weak password)"));
    const Answer missing =
        send(methods::PUT, "/adapters/0/diskSecurity", R"({"seckey":"New-Key-Pass9!"})");
    EXPECT_EQ(missing.json["ErrorDetails"].GetString(),
              std::string("Malformed request: missing mandatory parameter 'oldseckey'"));
    EXPECT_EQ(m_core.calls().size(), 1u);
}

} // namespace
