// Remote hosts and scheduled tasks through REST over a running core: the test plugin, and a second
// copy of it as the remote-host plugin. What a POST creates is listed at once, a change is read
// back, and a deletion takes the row away.
#include "RunningCore.h"

#include "MpxTasks.h"
#include "WriteRequests.h"

#include "HTTPHandlers.h"
#include "PiIds.h"
#include "RaidDataModels.h"
#include "Storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using VxWebTest::Answer;
using VxWebTest::get;
using VxWebTest::send;
using web::http::methods;

// Polls the condition for at most ten seconds.
template <class Condition>
bool Eventually(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class RemoteHosts : public VxWebTest::RunningCore {
protected:
    std::string CoreSettings() override {
        CoreTests::WriteText(CoreTests::Bin() / "plgtestb.json",
                             R"({"moduleId": 296, "name": "plgremote"})");
        std::remove((CoreTests::Bin() / "plgtestb.journal").c_str());
        return "[Libraries]\nLibrary=plgtest\nLibrary=plgtestb\n";
    }
};

TEST_F(RemoteHosts, AnAddedHostIsListedAtOnceChangedAndRemoved) {
    EXPECT_EQ(get("/hosts").status, 204);
    const Answer added = send(methods::POST, "/hosts",
                              R"({"hostname":"esx1.example.com","port":5990,"username":"root",)"
                              R"("password":"Host-pw-1","comment":"rack 4"})");
    ASSERT_EQ(added.status, 200) << added.body;

    const Answer listed = get("/hosts");
    ASSERT_EQ(listed.status, 200) << listed.body;
    ASSERT_TRUE(listed.json.IsArray() && listed.json.Size() == 1) << listed.body;
    EXPECT_EQ(listed.json[0]["name"].GetString(), std::string("esx1.example.com"));
    const std::string path = "/hosts/" + std::to_string(listed.json[0]["id"].GetInt());
    const Answer host = get(path);
    ASSERT_EQ(host.status, 200) << host.body;
    EXPECT_EQ(host.json["port"].GetString(), std::string("5990"));
    EXPECT_EQ(host.json["username"].GetString(), std::string("root"));
    EXPECT_EQ(host.json["userComment"].GetString(), std::string("rack 4"));
    EXPECT_TRUE(host.json["passwd"].IsNull());
    // The row names the core's record of the host.
    EXPECT_EQ(host.json["internalID"].GetUint64() >> 48, 0x0202u) << host.body;
    for (const RaidDataModels::Host& row : getDatabasePointer()->getAll<RaidDataModels::Host>())
        EXPECT_EQ(row.password.find("Host-pw"), std::string::npos) << row.hostname;

    const Answer changed =
        send(methods::PUT, path, R"({"hostname":"esx1.example.com","comment":"rack 5"})");
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(get(path + "/userComment").body, R"({"userComment":"rack 5"})");
    EXPECT_EQ(get(path + "/port").body, R"({"port":"5990"})");

    const Answer removed = send(methods::DEL, path);
    ASSERT_EQ(removed.status, 200) << removed.body;
    // The host leaves with the core's record, once the plugin no longer reports it.
    EXPECT_TRUE(Eventually([] { return get("/hosts").status == 204; }));
    EXPECT_EQ(get(path).status, 204);
}

// A port a CIM server may listen on is one the core's record of the host holds within the range
// it gives: REST and the property have one range.
// A port is taken in the one range of a host's port, which the core's record holds and every path
// checks: the last port of it is kept with that range, one beyond it refused and never kept as
// another port.
TEST_F(RemoteHosts, AHostsPortLiesInTheOneRangeOfItsPropertyAndOneBeyondItIsRefused) {
    for (const char* beyond : {"0", "10001", "15989", "65536"}) {
        const Answer refused =
            send(methods::POST, "/hosts",
                 std::string(R"({"hostname":"esx3.example.com","port":)") + beyond + "}");
        EXPECT_EQ(refused.status, 400) << beyond << ": " << refused.body;
    }
    const Answer added =
        send(methods::POST, "/hosts", R"({"hostname":"esx2.example.com","port":10000})");
    ASSERT_EQ(added.status, 200) << added.body;
    const Answer listed = get("/hosts");
    ASSERT_TRUE(listed.json.IsArray() && listed.json.Size() == 1) << listed.body;
    const std::string path = "/hosts/" + std::to_string(listed.json[0]["id"].GetInt());
    EXPECT_EQ(get(path + "/port").body, R"({"port":"10000"})");
    const std::uint64_t record = get(path).json["internalID"].GetUint64();
    int port = 0, minimum = 0, maximum = 0, step = 0;
    std::vector<PI::CObject> objects;
    ASSERT_EQ(Client("reader", 311)->GetTopology(objects, 0), PI::ERR_SUCCESS);
    bool found = false;
    for (const PI::CObject& object : objects) {
        const PI::CProperty* property = object.FindProperty(PI::PROP_PORT_NUMBER);
        if (object.GetID() != record || property == nullptr)
            continue;
        found = true;
        ASSERT_EQ(property->GetValue(port, minimum, maximum, step), PI::ERR_SUCCESS);
    }
    EXPECT_TRUE(found) << record;
    EXPECT_EQ(port, 10000);
    EXPECT_EQ(minimum, MPX::HOST_PORT_MINIMUM);
    EXPECT_EQ(maximum, MPX::HOST_PORT_MAXIMUM);
    // A change beyond it is refused and the port stays.
    const Answer changed = send(methods::PUT, path, R"({"hostname":"esx2.example.com","port":0})");
    EXPECT_EQ(changed.status, 400) << changed.body;
    EXPECT_EQ(get(path + "/port").body, R"({"port":"10000"})");
}

// The test plugin's adapter: its patrol read may run on a schedule, so the core offers tasks for
// it.
class ScheduledTasks : public VxWebTest::RunningCore {
protected:
    void SetUp() override {
        RunningCore::SetUp();
        ASSERT_TRUE(Eventually([this] {
            const Answer adapters = get("/adapters");
            if (adapters.status != 200 || !adapters.json.IsArray() || adapters.json.Empty())
                return false;
            m_adapter = adapters.json[0]["id"].GetInt();
            return true;
        }));
    }
    // The journal's runs of the operation on the object.
    static std::size_t Runs(std::uint64_t object, std::int32_t operation) {
        const std::string run =
            "\"command\":\"EXECUTE_OPERATION\",\"object\":" + std::to_string(object) +
            ",\"operation\":" + std::to_string(operation) + ",";
        std::size_t count = 0;
        for (const std::string& line : Journal())
            count += line.find(run) != std::string::npos ? 1 : 0;
        return count;
    }
    int m_adapter = 0;
};

// The path of the task of that name in the task list, or empty.
std::string TaskPath(const std::string& name) {
    const Answer tasks = get("/tasks");
    if (tasks.status == 200 && tasks.json.IsArray()) {
        for (const auto& task : tasks.json.GetArray()) {
            if (task["name"].IsString() && task["name"].GetString() == name)
                return "/tasks/" + std::to_string(task["id"].GetInt());
        }
    }
    return std::string();
}

TEST_F(ScheduledTasks, ATaskIsCreatedChangedResetAndDeleted) {
    EXPECT_EQ(TaskPath("start_patrol_read"), "");
    const Answer created =
        send(methods::POST, "/tasks",
             R"({"objectType":"adapter","adapterID":)" + std::to_string(m_adapter) +
                 R"(,"operation":"start_patrol_read","recurrence":2,"weekday":[1,7]})");
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(created.body, R"({"name":"CREATE_TASK","result":null,"status":"DONE"})");

    std::string path;
    ASSERT_TRUE(Eventually([&] { return !(path = TaskPath("start_patrol_read")).empty(); }))
        << get("/tasks").body;
    const Answer task = get(path);
    ASSERT_EQ(task.status, 200) << task.body;
    EXPECT_EQ(task.json["every"].GetInt64(), 2) << task.body;
    EXPECT_EQ(task.json["rule"].GetUint64(), 5u | (1u << 4) | (1u << 10)) << task.body;
    // The same task again is refused as the request's fault.
    EXPECT_EQ(send(methods::POST, "/tasks",
                   R"({"objectType":"adapter","adapterID":)" + std::to_string(m_adapter) +
                       R"(,"operation":"start_patrol_read"})")
                  .status,
              400);

    const Answer changed = send(methods::PUT, path, R"({"frequency":2,"recurrence":3})");
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_TRUE(Eventually([&] {
        const Answer read = get(path);
        // The weekdays that the change does not name stay.
        return read.status == 200 && read.json["rule"].IsUint64() &&
               read.json["rule"].GetUint64() == (2u | (1u << 4) | (1u << 10)) &&
               read.json["every"].GetInt64() == 3;
    })) << get(path).body;

    // A task that counted errors has them reset; one that counted none keeps none, the core's own
    // task among them.
    const Answer row = get(path);
    PI::CTask failing;
    failing.SetID(row.json["internalID"].GetUint64());
    failing.SetOperationID(0);
    MPX::IMPX_IMPL* other = Client("scheduler test", 999);
    ASSERT_EQ(other->GetTaskInformation(failing), PI::ERR_SUCCESS) << row.body;
    failing.SetErrorCount(2);
    ASSERT_EQ(other->ForceWriteAccess(), PI::ERR_SUCCESS);
    ASSERT_EQ(other->SetTaskInformation(failing), PI::ERR_SUCCESS);
    EXPECT_TRUE(Eventually([&] {
        const Answer read = get(path + "/errors");
        return read.status == 200 && read.body == R"({"errors":2})";
    })) << get(path + "/errors").body;
    for (const std::string& counter : {path, path, TaskPath("write_snapshot")}) {
        SCOPED_TRACE(counter);
        const Answer reset = send(methods::DEL, counter + "/errorCounter");
        EXPECT_EQ(reset.status, 200) << reset.body;
        EXPECT_EQ(reset.body, R"({"name":"RESET_ERROR_COUNTERS","result":null,"status":"DONE"})");
        EXPECT_TRUE(Eventually([&] {
            const Answer read = get(counter + "/errors");
            return read.status == 200 && read.body == R"({"errors":0})";
        })) << get(counter + "/errors").body;
    }
    EXPECT_EQ(send(methods::DEL, "/tasks/30000/errorCounter").status, 400);

    const Answer removed = send(methods::DEL, path);
    ASSERT_EQ(removed.status, 200) << removed.body;
    EXPECT_TRUE(Eventually([] { return TaskPath("start_patrol_read").empty(); }));
}

// A done answer to a change of the task list means that a read right after it sees the change:
// a created task is listed, its change read and its delete gone at once, round after round;
// the Task rows follow the core's passes otherwise, which a read right after the answer
// outruns.
TEST_F(ScheduledTasks, ATasksDoneChangeIsReadBackAtOnce) {
    for (int every = 2; every < 8; ++every) {
        SCOPED_TRACE(every);
        const Answer created =
            send(methods::POST, "/tasks",
                 R"({"objectType":"adapter","adapterID":)" + std::to_string(m_adapter) +
                     R"(,"operation":"start_patrol_read","recurrence":1,"weekday":[1]})");
        ASSERT_EQ(created.status, 200) << created.body;
        const std::string path = TaskPath("start_patrol_read");
        ASSERT_FALSE(path.empty()) << get("/tasks").body;
        const Answer changed = send(
            methods::PUT, path, R"({"frequency":2,"recurrence":)" + std::to_string(every) + "}");
        ASSERT_EQ(changed.status, 200) << changed.body;
        const Answer read = get(path);
        ASSERT_EQ(read.status, 200) << read.body;
        EXPECT_EQ(read.json["every"].GetInt64(), every) << read.body;
        const Answer removed = send(methods::DEL, path);
        ASSERT_EQ(removed.status, 200) << removed.body;
        EXPECT_EQ(TaskPath("start_patrol_read"), "") << get("/tasks").body;
    }
}

// The one rule by which errors name an object, over the rows the core wrote: every adapter, logical
// drive, physical drive and task is named by its kind and the numbers its list shows.
TEST_F(ScheduledTasks, ErrorsNameEachObjectByTheNumbersItsListShows) {
    using namespace RaidDataModels;
    const std::shared_ptr<DatabaseORM::storage_t> storage = getDatabasePointer();
    std::vector<std::pair<std::int64_t, std::string>> cases;
    for (const Adapter& row : storage->getAll<Adapter>())
        cases.emplace_back(row.internalId, "adapter " + std::to_string(row.globalAdapterNumber));
    for (const LD& row : storage->getAll<LD>())
        cases.emplace_back(row.internalId,
                           "logical drive " + std::to_string(row.logicalDriveNumber) +
                               " of adapter " + std::to_string(row.globalAdapterNumber));
    for (const PD& row : storage->getAll<PD>())
        cases.emplace_back(row.internalId, "physical drive " + std::to_string(row.device) +
                                               " of adapter " +
                                               std::to_string(row.globalAdapterNumber));
    for (const Task& row : storage->getAll<Task>())
        cases.emplace_back(row.internalId, "task " + std::to_string(row.id));
    // The test plugin's state has logical drives and drives, and the core its own task.
    ASSERT_GE(cases.size(), 4u);
    cases.emplace_back(0x7ffe0002, "an object the lists do not hold");
    for (const auto& [id, name] : cases)
        EXPECT_EQ(VXWEB::userObjectName(static_cast<std::uint64_t>(id)), name) << id;
}

// A task that the list still shows but the core no longer holds (the core dropped it after the list
// was read) is named in the error as the user names it, by the number of its path, not by the
// core's internal id.
TEST_F(ScheduledTasks, ATaskTheCoreDoesNotHoldIsNamedByItsNumber) {
    const std::shared_ptr<DatabaseORM::storage_t> storage = getDatabasePointer();
    struct Case {
        std::int64_t internalId;
    };
    const Case cases[] = {{0x7ffe0001}, {0x12345678abcdLL}};
    for (const Case& each : cases) {
        RaidDataModels::Task row;
        row.internalId = each.internalId;
        row.name = "start_patrol_read";
        row.operation = "start_patrol_read";
        storage->insert(row);
        const std::vector<RaidDataModels::Task> rows =
            storage->getAll<RaidDataModels::Task>(DatabaseORM::is_equal(
                &RaidDataModels::Task::internalId, static_cast<std::uint64_t>(each.internalId)));
        ASSERT_EQ(rows.size(), 1u);
        const std::string number = std::to_string(rows.front().id);
        SCOPED_TRACE(number);
        const Answer reset = send(methods::DEL, "/tasks/" + number + "/errorCounter");
        EXPECT_EQ(reset.status, 400) << reset.body;
        ASSERT_TRUE(reset.json.IsObject() && reset.json["ErrorDetails"].IsString()) << reset.body;
        const std::string details = reset.json["ErrorDetails"].GetString();
        EXPECT_EQ(details, "The core holds no task " + number + ".");
        char hex[32];
        std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(each.internalId));
        EXPECT_EQ(reset.body.find(hex), std::string::npos) << reset.body;
    }
}

// The scheduler's clock for the tests that move it; the system's until a test sets it.
std::atomic<std::uint64_t> gTaskNow{0};
std::uint64_t TaskNow() {
    return gTaskNow;
}

// The start time member of the moment, local time.
std::string StartTime(std::uint64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof(text), R"("startTime":"%Y-%m-%d %H:%M:%S")", &local);
    return text;
}

// A task repeats its operation at every due time: one that deletes a drive or clears the
// configuration would do so every minute. The core refuses it, and REST answers why.
TEST_F(ScheduledTasks, AnOperationThatMayNotRepeatIsRefusedWithItsReason) {
    for (const std::string operation : {"delete_last_logical_drive", "clear_configuration"}) {
        SCOPED_TRACE(operation);
        const Answer created =
            send(methods::POST, "/tasks",
                 R"({"objectType":"adapter","adapterID":)" + std::to_string(m_adapter) +
                     R"(,"operation":")" + operation + R"(","frequency":1})");
        EXPECT_EQ(created.status, 400) << created.body;
        ASSERT_TRUE(created.json.IsObject() && created.json["ErrorDetails"].IsString())
            << created.body;
        EXPECT_NE(std::string(created.json["ErrorDetails"].GetString())
                      .find("the operation " + operation + " cannot be started at intervals"),
                  std::string::npos)
            << created.body;
        EXPECT_EQ(TaskPath(operation), "");
    }
    EXPECT_EQ(Runs(PluginObject(2), PI::OP_DELETE_LAST_LOGICAL_DRIVE), 0u);
    EXPECT_EQ(Runs(PluginObject(2), PI::OP_CLEAR_CONFIGURATION), 0u);
}

// A change names what it changes; the rest of the schedule stays, and the task waits for its
// due time instead of running at the change.
TEST_F(ScheduledTasks, AChangeKeepsWhatItDoesNotNameAndDoesNotRunTheTask) {
    const std::uint64_t now = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
    const std::uint64_t start = now + 86400000;
    ASSERT_EQ(send(methods::POST, "/tasks",
                   R"({"objectType":"adapter","adapterID":)" + std::to_string(m_adapter) +
                       R"(,"operation":"start_patrol_read","frequency":3,"weekday":[2],)" +
                       StartTime(start) + "}")
                  .status,
              200);
    std::string path;
    ASSERT_TRUE(Eventually([&] { return !(path = TaskPath("start_patrol_read")).empty(); }));
    const Answer changed = send(methods::PUT, path, R"({"recurrence":2})");
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_TRUE(Eventually([&] {
        const Answer read = get(path);
        return read.status == 200 && read.json["every"].GetInt64() == 2;
    })) << get(path).body;
    const Answer read = get(path);
    // The task's path holds the core's own number of it, which a restart keeps.
    EXPECT_EQ(path, "/tasks/" + std::to_string((read.json["internalID"].GetUint64() & 0xFFFF) - 19))
        << read.body;
    EXPECT_EQ(read.json["rule"].GetUint64(), 3u | (1u << 5)) << read.body;
    EXPECT_EQ(read.json["start"].GetInt64(), static_cast<std::int64_t>(start)) << read.body;
    EXPECT_EQ(read.json["next"].GetInt64(), static_cast<std::int64_t>(start)) << read.body;
    // The change ran the scheduler's pass before it answered: the task did not run in it.
    EXPECT_EQ(Runs(PluginObject(2), PI::OP_START_PATROLREAD), 0u);
}

// The last run is recorded, and a task that is not there is not found.
TEST_F(ScheduledTasks, TheLastRunIsShownAndAMissingTaskIsNotFound) {
    gTaskNow = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
    MPX::SetTaskClock(&TaskNow);
    struct SystemClockAgain {
        ~SystemClockAgain() { MPX::SetTaskClock(nullptr); }
    } systemClockAgain;
    const std::uint64_t due = gTaskNow + 60000;
    ASSERT_EQ(send(methods::POST, "/tasks",
                   R"({"objectType":"adapter","adapterID":)" + std::to_string(m_adapter) +
                       R"(,"operation":"start_patrol_read","frequency":2,)" + StartTime(due) + "}")
                  .status,
              200);
    std::string path;
    ASSERT_TRUE(Eventually([&] { return !(path = TaskPath("start_patrol_read")).empty(); }));
    EXPECT_EQ(get(path + "/last").body, R"({"last":0})");
    gTaskNow = due;
    MPX::gEcb.m_MPXEvent.Set();
    EXPECT_TRUE(Eventually([] { return Runs(PluginObject(2), PI::OP_START_PATROLREAD) == 1; }));
    EXPECT_TRUE(Eventually([&] {
        return get(path + "/last").body == R"({"last":)" + std::to_string(due) + "}";
    })) << get(path).body;

    ASSERT_EQ(send(methods::DEL, path).status, 200);
    EXPECT_TRUE(Eventually([&] { return get(path).status == 404; })) << get(path).body;
    EXPECT_EQ(get(path + "/last").status, 404);
}

} // namespace
