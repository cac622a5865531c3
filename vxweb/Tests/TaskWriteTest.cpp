// Scheduled tasks: the schedule members packed into the rule word's fields, their range checks,
// the day rules, the start time as local time, and the task of the path for changes and removals.
#include "HandlerDatabase.h"
#include "POSTHandlers/POSTHandlerTask.h"
#include "WriteRequests.h"

#include "PiIds.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

using namespace VXWEB;
using VxWebTest::Answer;
using VxWebTest::HandlerDatabaseTest;
using VxWebTest::RecordedCore;
using VxWebTest::send;
using web::http::methods;

constexpr int64_t ADAPTER = 0x100;
constexpr int64_t LOGICAL_DRIVE = 0x501;
constexpr int64_t PHYSICAL_DRIVE = 0x1004;
constexpr int64_t TASK_OBJECT = 0x7001;

class TaskWrite : public HandlerDatabaseTest {
protected:
    void SetUp() override {
        HandlerDatabaseTest::SetUp();
        addAdapter(0, -1, ADAPTER, "1000");
        RaidDataModels::LD ld;
        ld.globalAdapterNumber = 0;
        ld.logicalDriveNumber = 1;
        ld.hostId = -1;
        ld.internalId = LOGICAL_DRIVE;
        ld.uniqueId = "ld1";
        m_storage->insert(ld);
        RaidDataModels::PD pd;
        pd.globalAdapterNumber = 0;
        pd.device = 4;
        pd.hostId = -1;
        pd.internalId = PHYSICAL_DRIVE;
        pd.uniqueId = "pd4";
        m_storage->insert(pd);
        RaidDataModels::Task task;
        task.internalId = TASK_OBJECT;
        task.objectId = LOGICAL_DRIVE;
        task.name = "START_CHECK";
        m_taskPath = "/tasks/" + std::to_string(m_storage->insert(task));
    }
    Answer create(const std::string& members) {
        return send(methods::POST, "/tasks",
                    R"({"objectType":"ld","adapterID":0,"ldID":1,"operation":"START_CHECK",)" +
                        members + "}");
    }
    std::string m_taskPath;
    RecordedCore m_core;
};

TEST_F(TaskWrite, ScheduleMembersFillTheirFieldsOfTheRule) {
    const Answer answer =
        create(R"("weekday":[1,7],"month":[1,12],"ordinal":2,"ordinalDay":3,"error":"SKIP,NOSTOP",)"
               R"("frequency":2,"recurrence":100)");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body, R"({"name":"CREATE_TASK","result":null,"status":"DONE"})");
    ASSERT_EQ(m_core.calls().size(), 1u);
    const VxWebTest::CoreCall& call = m_core.calls()[0];
    EXPECT_FALSE(call.modify);
    EXPECT_EQ(call.objectId, static_cast<uint64_t>(LOGICAL_DRIVE));
    EXPECT_EQ(call.taskOperation, "START_CHECK");
    EXPECT_EQ(call.schedule.weekday, (uint64_t{1} << 4) | (uint64_t{1} << 10));
    EXPECT_EQ(call.schedule.month, (uint64_t{1} << 12) | (uint64_t{1} << 23));
    EXPECT_EQ(call.schedule.day, (uint64_t{2} << 24) | (uint64_t{1} << 6));
    EXPECT_EQ(call.schedule.error, (uint64_t{1} << 40) | (uint64_t{1} << 41));
    EXPECT_EQ(call.schedule.frequency, 2u);
    EXPECT_EQ(call.schedule.recurrence, 100u);
    EXPECT_FALSE(call.schedule.startTime);
}

TEST_F(TaskWrite, TheTargetIsFoundByItsTypeInAnyCase) {
    ASSERT_EQ(
        send(
            methods::POST, "/tasks",
            R"({"objectType":"PD","adapterID":0,"pdID":4,"operation":"X","cardinalDay":15,"month":[]})")
            .status,
        200);
    ASSERT_EQ(send(methods::POST, "/tasks",
                   R"({"objectType":"Adapter","adapterID":0,"operation":"START_PATROLREAD"})")
                  .status,
              200);
    ASSERT_EQ(m_core.calls().size(), 2u);
    EXPECT_EQ(m_core.calls()[0].objectId, static_cast<uint64_t>(PHYSICAL_DRIVE));
    EXPECT_EQ(m_core.calls()[0].schedule.day, uint64_t{15} << 32);
    EXPECT_EQ(m_core.calls()[0].schedule.month, 0u);
    EXPECT_EQ(m_core.calls()[1].objectId, static_cast<uint64_t>(ADAPTER));
    EXPECT_FALSE(m_core.calls()[1].schedule.frequency);
}

TEST_F(TaskWrite, StartTimeIsLocalTimeWithoutTheFraction) {
    ASSERT_EQ(create(R"("startTime":"2027-03-14 10:20:30.75")").status, 200);
    std::tm local{};
    local.tm_year = 127;
    local.tm_mon = 2;
    local.tm_mday = 14;
    local.tm_hour = 10;
    local.tm_min = 20;
    local.tm_sec = 30;
    local.tm_isdst = -1;
    ASSERT_EQ(m_core.calls().size(), 1u);
    EXPECT_EQ(m_core.calls()[0].schedule.startTime,
              static_cast<uint64_t>(std::mktime(&local)) * 1000);
    ASSERT_EQ(create(R"("startTime":"2027-Mar-14 10:20")").status, 200);
    EXPECT_EQ(m_core.calls()[1].schedule.startTime,
              static_cast<uint64_t>(std::mktime(&local)) * 1000 - 30000);
}

TEST_F(TaskWrite, RefusalsNameTheMemberAndItsRange) {
    const struct {
        std::string body;
        const char* details;
    } cases[] = {
        {R"({"objectType":"pd","adapterID":0,"operation":"X"})",
         "Malformed request: missing mandatory paramter 'pdID'"},
        {R"({"adapterID":0})", "Malformed request: missing mandatory paramter 'objectType'"},
        {R"({"objectType":"disk"})",
         "Malformed parameter: 'objectType' with value: disk (Only adapter|ld|pd allowed)"},
        {R"({"frequency":0})",
         "Malformed parameter: 'frequency' with value: 0 (Only 1-6 are allowed)"},
        {R"({"frequency":7})",
         "Malformed parameter: 'frequency' with value: 7 (Only 1-6 are allowed)"},
        {R"({"recurrence":101})",
         "Malformed parameter: 'recurrence' with value: 101 (Only 1-100 are allowed)"},
        {R"({"month":[1,13]})",
         "Malformed parameter: 'month' with value: [1,13] (Only 1-12[,1-12]* are allowed)"},
        {R"({"month":3})", "Malformed parameter: 'month' with value: 3"},
        {R"({"weekday":[0]})",
         "Malformed parameter: 'weekday' with value: [0] (Only 1-7[,1-7]* are allowed)"},
        {R"({"error":"stop"})",
         "Malformed parameter: 'error' with value: stop (Only nostop[,skip]|skip are allowed)"},
        {R"({"Frequency":1,"frequency":2})", "Malformed request: duplicated paramter 'frequency'"},
        {R"({"startTime":"2027-02-30 10:00:00"})",
         "Malformed parameter: 'startTime' with value: \"2027-02-30 10:00:00\""},
        {R"({"startTime":"2027-02-03"})",
         "Malformed parameter: 'startTime' with value: \"2027-02-03\""},
        {R"({"startTime":"2027-xx-03 10:00"})",
         "Malformed parameter: 'startTime' with value: \"2027-xx-03 10:00\""},
        {R"({"objectType":"ld","adapterID":0,"ldID":1,"operation":"X","cardinalDay":15,"ordinal":2})",
         "Malformed request: cannot mix cardinal and ordinal parameters"},
        {R"({"objectType":"ld","adapterID":0,"ldID":1,"operation":"X","ordinal":2})",
         "Malformed request: both ordinal parameters must be set"},
        {R"({"objectType":"ld","adapterID":0,"ldID":9})",
         "Malformed request: unexisting object: 'LD: adapterID: 0, ldID: 9, host: -1'"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.body);
        const Answer answer = send(methods::POST, "/tasks", each.body);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.json["name"].GetString(), std::string("CREATE_TASK"));
        EXPECT_EQ(answer.json["ErrorDetails"].GetString(), std::string(each.details));
    }
    EXPECT_TRUE(m_core.calls().empty());
}

TEST_F(TaskWrite, AChangeReplacesTheScheduleOfThePathsTask) {
    const Answer answer =
        send(methods::PUT, m_taskPath, R"({"operation":"OTHER","frequency":3,"objectType":"pd"})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body, R"({"name":"MODIFY_TASK","result":null,"status":"DONE"})");
    ASSERT_EQ(m_core.calls().size(), 1u);
    EXPECT_TRUE(m_core.calls()[0].modify);
    EXPECT_EQ(m_core.calls()[0].objectId, static_cast<uint64_t>(LOGICAL_DRIVE));
    EXPECT_EQ(m_core.calls()[0].taskOperation, "START_CHECK");
    // The task of the path's id alone.
    EXPECT_EQ(m_core.calls()[0].taskId, static_cast<uint64_t>(TASK_OBJECT));
    EXPECT_EQ(m_core.calls()[0].schedule.frequency, 3u);

    EXPECT_EQ(send(methods::PUT, m_taskPath, R"({"cardinalDay":1,"ordinalDay":2})").status, 400);
    EXPECT_EQ(send(methods::PUT, m_taskPath, "{}").status, 400);
    // A body that names no field of the schedule would change nothing: it says so.
    for (const char* body : {R"({"bogus":1})", R"({"operation":"OTHER","objectType":"pd"})"}) {
        const Answer nothing = send(methods::PUT, m_taskPath, body);
        EXPECT_EQ(nothing.status, 400) << body;
        EXPECT_EQ(nothing.body, R"({"ErrorDetails":"Malformed request: no field to change )"
                                R"(given","name":"MODIFY_TASK","status":"ERROR"})")
            << body;
    }
    EXPECT_EQ(m_core.calls().size(), 1u);
}

TEST_F(TaskWrite, TaskIdsOutsideSixteenBitsNameNoTask) {
    for (const char* path : {"/tasks/65539", "/tasks/-32769", "/tasks/9"}) {
        SCOPED_TRACE(path);
        const Answer answer = send(methods::PUT, path, "not json");
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.json["ErrorDetails"].GetString(),
                  "Malformed request: unexisting object: 'task: " + std::string(path + 7) + "'");
        EXPECT_EQ(send(methods::DEL, path).status, 400);
    }
    EXPECT_TRUE(m_core.calls().empty());
}

TEST_F(TaskWrite, ADeletionRemovesTheTaskOrResetsItsErrorCounter) {
    EXPECT_EQ(send(methods::DEL, m_taskPath + "/errorCounter").body,
              R"({"name":"RESET_ERROR_COUNTERS","result":null,"status":"DONE"})");
    EXPECT_EQ(send(methods::DEL, m_taskPath).body,
              R"({"name":"DELETE_TASK","result":null,"status":"DONE"})");
    ASSERT_EQ(m_core.calls().size(), 2u);
    EXPECT_EQ(m_core.calls()[0].operation, PI::OP_RESET_ERROR_COUNTERS);
    EXPECT_EQ(m_core.calls()[1].operation, PI::OP_DELETE_TASK);
    EXPECT_EQ(m_core.calls()[1].objectId, static_cast<uint64_t>(TASK_OBJECT));
    EXPECT_EQ(send(methods::DEL, "/tasks/abc").status, 404);
    EXPECT_EQ(send(methods::DEL, "/tasks/99999999999").status, 404);
}

TEST_F(TaskWrite, ARedfishEnvelopeRemovesTheTaskItsPathNames) {
    const Answer answer =
        send(methods::POST, "/redfishOp",
             R"({"URI":"/api/v1)" + m_taskPath + R"(","CRUD":"DELETE","DATA":{}})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.body, R"({"response_body":{"name":"DELETE_TASK","result":null,)"
                           R"("status":"DONE"},"response_status_code":200})");
    ASSERT_EQ(m_core.calls().size(), 1u);
    EXPECT_EQ(m_core.calls()[0].operation, PI::OP_DELETE_TASK);
    EXPECT_EQ(m_core.calls()[0].objectId, static_cast<uint64_t>(TASK_OBJECT));
}

} // namespace
