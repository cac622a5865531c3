// Arrays: healing with the drives the body lists, by the array or through one of its logical
// drives, and the array's settings, which take strings only.
#include "HandlerDatabase.h"
#include "WriteRequests.h"

#include "PiIds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace VXWEB;
using VxWebTest::Answer;
using VxWebTest::HandlerDatabaseTest;
using VxWebTest::RecordedCore;
using VxWebTest::send;
using web::http::methods;

constexpr int64_t ARRAY = 0x801;

class ArrayWrite : public HandlerDatabaseTest {
protected:
    void SetUp() override {
        HandlerDatabaseTest::SetUp();
        RaidDataModels::Array array;
        array.globalAdapterNumber = 0;
        array.arrayNumber = 1;
        array.hostId = -1;
        array.internalId = ARRAY;
        m_storage->insert(array);
        RaidDataModels::LD ld;
        ld.globalAdapterNumber = 0;
        ld.logicalDriveNumber = 2;
        ld.hostId = -1;
        ld.arrayNumber = 1;
        ld.uniqueId = "ld2";
        m_storage->insert(ld);
    }
    std::vector<uint64_t> healedWith() const {
        std::vector<uint64_t> drives;
        m_core.calls().back().input.at(0).GetValue(drives);
        return drives;
    }
    RecordedCore m_core;
};

TEST_F(ArrayWrite, AnArrayIsHealedWithTheListedDrivesInTheirOrder) {
    const struct {
        std::string path;
        const char* body;
        std::vector<uint64_t> drives;
    } cases[] = {
        {"/adapters/0/arrays/1/healArray", R"({"pdIDs":[3,4]})", {3, 4}},
        {"/adapters/0/arrays/1/healArray", R"({"pdIDs":[4],"PhysicalDisks":[3]})", {4, 3}},
        {"/adapters/0/arrays/1/healArray", R"({"pdIDs":[],"PDIDS":[5]})", {5}},
        {"/adapters/0/arrays/1/healArray", R"({"pdIDs":null,"other":1})", {}},
        {"/adapters/0/arrays/1/healArray", R"({"pdIDs":[-1]})", {4294967295u}},
        {"/redfish/v1/adapters/0/lds/2/Actions/Oem/TRVKVolume.HealArray",
         R"({"PhysicalDisks":[7]})",
         {7}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.path + " " + each.body);
        const Answer answer = send(methods::POST, each.path, each.body);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.body, R"({"name":"HEAL_ARRAY","result":null,"status":"DONE"})");
        EXPECT_EQ(m_core.calls().back().objectId, static_cast<uint64_t>(ARRAY));
        EXPECT_EQ(m_core.calls().back().operation, PI::OP_HEAL_ARRAY);
        EXPECT_EQ(m_core.calls().back().input.at(0).GetID(), PI::PROP_MULTI_LONG_PARAM);
        EXPECT_EQ(healedWith(), each.drives);
    }
}

TEST_F(ArrayWrite, HealRefusalsNameTheMemberOrTheMissingRow) {
    const struct {
        std::string path;
        const char* body;
        const char* details;
    } cases[] = {
        {"/adapters/0/arrays/1/healArray", R"({"PhysicalDisks":[3],"pdIDs":[4]})",
         "Malformed request: duplicated paramter 'pdIDs'"},
        {"/adapters/0/arrays/1/healArray", R"({"pdIDs":-1})",
         "Malformed parameter: 'pdIDs' with value: -1"},
        {"/redfish/v1/adapters/0/lds/9/Actions/Oem/TRVKVolume.HealArray", R"({"pdIDs":[1]})",
         "Malformed request: unexisting object: 'LD: adapterID: 0, ldID: 9, host: -1'"},
        {"/adapters/0/arrays/5/healArray", R"({"pdIDs":[1]})",
         "Malformed request: unexisting object: 'Array: adapterID: 0, ID: 5, host: -1'"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.path + " " + each.body);
        const Answer answer = send(methods::POST, each.path, each.body);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.json["name"].GetString(), std::string("HEAL_ARRAY"));
        EXPECT_EQ(answer.json["ErrorDetails"].GetString(), std::string(each.details));
    }
    EXPECT_TRUE(m_core.calls().empty());
}

// A value of another kind than a string was given, and is refused as what it is, not as missing.
TEST_F(ArrayWrite, ASettingTakesAStringOnly) {
    const Answer text = send(methods::PUT, "/adapters/0/arrays/1/writeCache", R"({"value":"10"})");
    ASSERT_EQ(text.status, 200) << text.body;
    EXPECT_EQ(text.json["name"].GetString(), std::string("SET_PROPERTY (writeCache)"));
    EXPECT_EQ(m_core.calls().back().objectId, static_cast<uint64_t>(ARRAY));
    EXPECT_EQ(m_core.calls().back().value, "10");
    for (const char* value : {"10", "false", "[1]", "{\"a\":1}"}) {
        SCOPED_TRACE(value);
        const Answer refused = send(methods::PUT, "/adapters/0/arrays/1/writeCache",
                                    std::string(R"({"value":)") + value + "}");
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.json["name"].GetString(), std::string("SET_PROPERTY (writeCache)"));
        EXPECT_EQ(refused.json["ErrorDetails"].GetString(),
                  "Malformed parameter: 'value' with value: " + std::string(value));
    }
    EXPECT_EQ(m_core.calls().size(), 1u);
}

} // namespace
