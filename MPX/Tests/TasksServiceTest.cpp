// Scheduled tasks and event ids on the installed service, as an administrator meets them through
// REST and the command line, with the event log file, the snapshot and the object database as
// witnesses, across real restarts of the service: a task goes with its logical drive and never
// passes to a drive made later under the same number; a change of a task's start time to a time
// already past runs nothing and tells of no down time; the last run of a task survives a restart;
// no task id is given twice, also up to the last id REST can name; and the service's stop event
// keeps its id at every later start.
#include "ServiceFixture.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ServiceTests;
using namespace std::chrono_literals;

constexpr int EVT_TASK_START = 10733;
constexpr int EVT_TASK_STOP = 10734;
constexpr int EVT_TASK_POWER = 10738;
constexpr int EVT_CORVANE_STOPPED = 10922;
constexpr int EVT_PD_LOCATE_START = 11098;

std::uint64_t NowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// A start time as REST takes it: local time, to the minute.
std::string StartTime(std::uint64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &local);
    return text;
}

class TaskServiceTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // The test plugin's logical drives may cancel a consistency check on a schedule, so that
        // the core offers tasks for them; the adapter's patrol read does so anyway.
        const fs::path machine = m_Root / "bin" / "plgtest.json";
        std::string fixture = Read(machine);
        const std::string events = "\"events\": []";
        ASSERT_NE(fixture.find(events), std::string::npos);
        fixture.replace(fixture.find(events), events.size(),
                        R"("confirmations": [{"operation": "OP_CANCEL_CHECK", "type": 1,
                                              "intervalStartable": true}],
                           "events": [])");
        std::ofstream(machine.string()) << fixture;
    }

    void Start() {
        StartService();
        ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
        m_Token.clear();
        ASSERT_TRUE(Await([&] { return !(m_Token = RestSession()).empty(); }))
            << Read(m_Root / "service.out");
    }

    void Restart() {
        kill(m_Pid, SIGTERM);
        ASSERT_EQ(WaitForExit(60s), 0) << Read(m_Root / "service.out");
        Start();
    }

    struct Reply {
        std::string status; // "200"
        std::string body;
        rapidjson::Document json;
    };

    Reply Rest(const std::string& method, const std::string& path,
               const std::string& body = {}) const {
        std::vector<std::string> more{"-X", method, "-H", "Authorization: Bearer " + m_Token};
        if (!body.empty())
            more.insert(more.end(), {"-H", "Content-Type: application/json", "--data", body});
        const std::string answer = Https("/api/v1" + path, more);
        const std::size_t cut = answer.rfind('\n', answer.size() - 2);
        Reply reply;
        reply.body = cut == std::string::npos ? answer : answer.substr(0, cut);
        reply.status = cut == std::string::npos ? "" : answer.substr(cut + 1, 3);
        reply.json.Parse(reply.body.c_str());
        return reply;
    }

    std::string AdapterNumber() const {
        return Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter LIMIT 1");
    }

    // The first line of a query's answer from the database.
    std::string Row(const std::string& query) const {
        const std::string output =
            VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(), query + ";\n").output;
        return output.substr(0, output.find('\n'));
    }

    // The REST id of the task that acts on the object of that internal id, once the Task table
    // holds it; 0 when it never comes.
    int TaskOf(const std::string& objectId) const {
        std::string id;
        Await([&] {
            id = Row("SELECT ID FROM Task WHERE OBJECT_ID = " + objectId);
            return !id.empty();
        });
        return id.empty() ? 0 : std::stoi(id);
    }

    // A patrol-read task of the adapter, from REST; the body's members after the mandatory ones.
    Reply CreateAdapterTask(const std::string& more = {}) const {
        return Rest("POST", "/tasks",
                    R"({"objectType":"adapter","adapterID":)" + AdapterNumber() +
                        R"(,"operation":"start_patrol_read")" + more + "}");
    }

    // The command line's list of the objects.
    std::string Listing() const {
        int status = -1;
        return VxTest::Output({(m_Root / "vxshell").string(), "-l"}, status);
    }

    std::vector<std::string> Logged(int eventId) const {
        return LoggedLines(Read(m_Root / "storage" / "RAIDLog.xml"), eventId);
    }

    // Raises one event of a disk and waits until the event log file holds it: everything queued
    // before it is in the file then.
    void LogSettled() {
        const std::size_t before = Logged(EVT_PD_LOCATE_START).size();
        ASSERT_EQ(Shell({"-e", "64/10", "locate", "-quiet"}), 0);
        ASSERT_TRUE(Await([&] { return Logged(EVT_PD_LOCATE_START).size() > before; }));
    }

    std::string m_Token;
};

TEST_F(TaskServiceTest, ATaskGoesWithItsLogicalDriveAndNeverPassesToANewDriveOfItsNumber) {
    Start();
    // A mirror on two free disks: logical drive number 1 of the adapter.
    ASSERT_EQ(Shell({"-c", "64/2", "raid=1", "64/10", "64/11", "-quiet"}), 0);
    std::string first;
    ASSERT_TRUE(Await([&] {
        first = Row("SELECT INTERNAL_ID FROM LogicalDrive WHERE LOGICAL_DRIVE_NUMBER = 1");
        return !first.empty();
    }));
    const Reply created =
        Rest("POST", "/tasks",
             R"({"objectType":"ld","adapterID":)" + AdapterNumber() +
                 R"(,"ldID":1,"operation":"cancel_consistency_check","frequency":3,"startTime":")" +
                 StartTime(NowMs() + 86400000) + R"("})");
    ASSERT_EQ(created.status, "200") << created.body;
    const int task = TaskOf(first);
    ASSERT_NE(task, 0) << Rest("GET", "/tasks").body;
    const std::string path = Row("SELECT OBJECT_PATH FROM Task WHERE ID = " + std::to_string(task));

    // The command line lists the task among the core's objects, by its own number.
    const std::string line = "21/" + std::to_string(task + 19) + ": Task";
    EXPECT_NE(Listing().find(line), std::string::npos) << Listing();

    // The drive goes, and its task with it, told once.
    ASSERT_EQ(Shell({"-d", "64/2", "-quiet"}), 0);
    EXPECT_TRUE(Await([&] {
        return Rest("GET", "/tasks/" + std::to_string(task)).status != "200" &&
               Row("SELECT COUNT(*) FROM Task WHERE OBJECT_ID = " + first) == "0" &&
               Row("SELECT COUNT(*) FROM LogicalDrive WHERE LOGICAL_DRIVE_NUMBER = 1") == "0";
    })) << Rest("GET", "/tasks").body;
    EXPECT_EQ(Listing().find(line), std::string::npos) << Listing();
    EXPECT_TRUE(Await([&] {
        const std::vector<std::string> told = Logged(EVT_TASK_STOP);
        return told.size() == 1 && told[0].find("20008") != std::string::npos;
    })) << Read(m_Root / "storage" / "RAIDLog.xml");

    // A new drive on another disk takes number 1, and the unique id that the first one had (the
    // test plugin gives it the first one's object id, too).
    ASSERT_EQ(Shell({"-c", "64/2", "raid=0", "64/12", "-quiet"}), 0);
    std::string second;
    ASSERT_TRUE(Await([&] {
        second = Row("SELECT INTERNAL_ID FROM LogicalDrive WHERE LOGICAL_DRIVE_NUMBER = 1");
        return !second.empty();
    }));
    // A task made now runs a scheduler pass before its answer and writes the Task table after:
    // the old task would have passed to the new drive by then.
    ASSERT_EQ(CreateAdapterTask(R"(,"frequency":3,"startTime":")" + StartTime(NowMs() + 86400000) +
                                R"(")")
                  .status,
              "200");
    const std::string adapter = Row("SELECT INTERNAL_ID FROM Adapter LIMIT 1");
    ASSERT_NE(TaskOf(adapter), 0);
    EXPECT_EQ(Row("SELECT COUNT(*) FROM Task WHERE OBJECT_ID = " + second), "0");
    EXPECT_EQ(Row("SELECT COUNT(*) FROM Task WHERE OBJECT_PATH = '" + path + "'"), "0");

    // Nor does a restart bring it back.
    Restart();
    ASSERT_NE(TaskOf(adapter), 0);
    EXPECT_EQ(Row("SELECT COUNT(*) FROM Task WHERE OBJECT_PATH = '" + path + "'"), "0");
    EXPECT_EQ(Row("SELECT COUNT(*) FROM Task WHERE OBJECT_ID = " + second), "0");
    EXPECT_TRUE(Logged(EVT_TASK_START).empty());
}

TEST_F(TaskServiceTest, AChangeToAStartTimeAlreadyPastRunsNothingAndTellsOfNoDownTime) {
    // A start that finds the last run's snapshot, with a task of the system drive: a saved task
    // whose time lies before that start missed its time while the service was down.
    Start();
    ASSERT_EQ(Rest("POST", "/tasks",
                   R"({"objectType":"ld","adapterID":)" + AdapterNumber() +
                       R"(,"ldID":0,"operation":"cancel_consistency_check","frequency":3,)" +
                       R"("startTime":")" + StartTime(NowMs() + 86400000) + R"("})")
                  .status,
              "200");
    ASSERT_TRUE(Await([&] {
        return Read(m_Root / "storage" / "snapshot.xml").find("TaskCounter=\"3\"") !=
               std::string::npos;
    }));
    Restart();
    // With the errors left as they are, and with a failure that waits for the next time.
    for (const std::string error : {"", R"(,"error":"skip")"}) {
        SCOPED_TRACE(error);
        const std::string adapter = Row("SELECT INTERNAL_ID FROM Adapter LIMIT 1");
        ASSERT_EQ(CreateAdapterTask(R"(,"frequency":3,"startTime":")" +
                                    StartTime(NowMs() + 86400000) + R"(")" + error)
                      .status,
                  "200");
        const int task = TaskOf(adapter);
        ASSERT_NE(task, 0);
        const std::string resource = "/tasks/" + std::to_string(task);
        // An hour ago: before the service started, on the same day or the day before.
        const std::uint64_t past = NowMs() - 3600000;
        const Reply changed =
            Rest("PUT", resource, R"({"startTime":")" + StartTime(past) + R"("})");
        ASSERT_EQ(changed.status, "200") << changed.body;
        const std::uint64_t answered = NowMs();
        LogSettled();
        EXPECT_TRUE(Logged(EVT_TASK_POWER).empty()) << Read(m_Root / "storage" / "RAIDLog.xml");
        EXPECT_TRUE(Logged(EVT_TASK_START).empty()) << Read(m_Root / "storage" / "RAIDLog.xml");
        EXPECT_EQ(Read(m_Root / "bin" / "plgtest.journal").find("\"operation\":50013"),
                  std::string::npos);
        // The next run is the first due time after the change: the start time's time of day.
        const Reply read = Rest("GET", resource);
        ASSERT_EQ(read.status, "200") << read.body;
        const std::int64_t next = read.json["next"].GetInt64();
        EXPECT_GT(next, static_cast<std::int64_t>(answered)) << read.body;
        EXPECT_LE(next, static_cast<std::int64_t>(answered + 86400000)) << read.body;
        EXPECT_EQ(read.json["start"].GetInt64(), next) << read.body;
        EXPECT_EQ(read.json["last"].GetInt64(), 0) << read.body;
        EXPECT_EQ(read.json["errors"].GetInt64(), 0) << read.body;
        ASSERT_EQ(Rest("DELETE", resource).status, "200");
        ASSERT_TRUE(Await([&] { return Rest("GET", resource).status != "200"; }));
    }
}

TEST_F(TaskServiceTest, TheLastRunOfATaskSurvivesARestart) {
    Start();
    // Made without a start time, the task runs at once.
    ASSERT_EQ(CreateAdapterTask(R"(,"frequency":3)").status, "200");
    const std::string adapter = Row("SELECT INTERNAL_ID FROM Adapter LIMIT 1");
    const int task = TaskOf(adapter);
    ASSERT_NE(task, 0);
    const std::string resource = "/tasks/" + std::to_string(task);
    std::int64_t last = 0;
    ASSERT_TRUE(Await([&] {
        const Reply read = Rest("GET", resource);
        last = read.status == "200" && read.json.IsObject() ? read.json["last"].GetInt64() : 0;
        return last != 0;
    }));
    ASSERT_TRUE(Await([&] { return Logged(EVT_TASK_START).size() == 1; }));
    // The snapshot follows the run.
    ASSERT_TRUE(Await([&] {
        return Read(m_Root / "storage" / "snapshot.xml").find(std::to_string(last)) !=
               std::string::npos;
    }));

    Restart();
    EXPECT_TRUE(Await([&] {
        const Reply read = Rest("GET", resource);
        return read.status == "200" && read.json["last"].GetInt64() == last;
    })) << Rest("GET", resource).body;
    EXPECT_EQ(Row("SELECT LAST FROM Task WHERE ID = " + std::to_string(task)),
              std::to_string(last));
}

TEST_F(TaskServiceTest, NoTaskIdIsGivenTwiceUpToTheLastOneRestCanNameAndThenATaskIsRefused) {
    Start();
    const std::string adapter = Row("SELECT INTERNAL_ID FROM Adapter LIMIT 1");
    const std::string later =
        R"(,"frequency":3,"startTime":")" + StartTime(NowMs() + 86400000) + R"(")";
    ASSERT_EQ(CreateAdapterTask(later).status, "200");
    ASSERT_NE(TaskOf(adapter), 0);
    const fs::path snapshot = m_Root / "storage" / "snapshot.xml";
    ASSERT_TRUE(Await([&] { return Read(snapshot).find("TaskCounter=") != std::string::npos; }));
    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(60s), 0);
    // The saved counter of a service that has given task numbers up to 32,779 (REST ids up to
    // 32,760): seven numbers are left.
    const std::string seeded = std::regex_replace(
        Read(snapshot), std::regex("TaskCounter=\"[0-9]+\""), "TaskCounter=\"32760\"");
    std::ofstream(snapshot.string()) << seeded;

    Start();
    const int kept = TaskOf(adapter);
    ASSERT_NE(kept, 0);
    ASSERT_EQ(Rest("DELETE", "/tasks/" + std::to_string(kept)).status, "200");
    std::set<int> given{kept};
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        // One restart on the way, once the snapshot holds the counter: it goes on from there.
        if (k == 3) {
            ASSERT_TRUE(Await(
                [&] { return Read(snapshot).find("TaskCounter=\"32763\"") != std::string::npos; }));
            Restart();
        }
        ASSERT_TRUE(Await(
            [&] { return Row("SELECT COUNT(*) FROM Task WHERE OBJECT_ID = " + adapter) == "0"; }));
        const Reply created = CreateAdapterTask(later);
        ASSERT_EQ(created.status, "200") << created.body;
        const int id = TaskOf(adapter);
        EXPECT_EQ(id, 32761 + k);
        EXPECT_TRUE(given.insert(id).second) << id << " was given before";
        const Reply read = Rest("GET", "/tasks/" + std::to_string(id));
        ASSERT_EQ(read.status, "200") << read.body;
        EXPECT_EQ(read.json["internalID"].GetUint64() & 0xFFFF,
                  static_cast<std::uint64_t>(id + 19));
        ASSERT_EQ(Rest("DELETE", "/tasks/" + std::to_string(id)).status, "200");
    }
    // Every number has been given: a new task is refused, and none takes an old id.
    ASSERT_TRUE(Await(
        [&] { return Row("SELECT COUNT(*) FROM Task WHERE OBJECT_ID = " + adapter) == "0"; }));
    const Reply refused = CreateAdapterTask(later);
    EXPECT_NE(refused.status.substr(0, 1), "2") << refused.body;
    LogSettled();
    EXPECT_EQ(Row("SELECT COUNT(*) FROM Task WHERE OBJECT_ID = " + adapter), "0");
}

TEST_F(TaskServiceTest, TheStopEventKeepsItsIdAtEveryLaterStart) {
    Start();
    Restart();
    // The stops the event list holds, by id.
    const auto stops = [&] {
        std::map<int, std::string> found;
        const Reply listed = Rest("GET", "/events");
        if (!listed.json.IsArray())
            return found;
        for (const rapidjson::Value& event : listed.json.GetArray()) {
            const std::string name = event["name"].IsString() ? event["name"].GetString() : "";
            if (name.find("stopped") != std::string::npos) {
                const rapidjson::Value& id = event["id"];
                found[id.IsInt() ? id.GetInt() : std::stoi(id.GetString())] = name;
            }
        }
        return found;
    };
    std::map<int, std::string> first;
    ASSERT_TRUE(Await([&] { return (first = stops()).size() == 1; }))
        << Rest("GET", "/events").body;
    const int id = first.begin()->first;

    Restart();
    std::map<int, std::string> second;
    ASSERT_TRUE(Await([&] { return (second = stops()).size() == 2; }))
        << Rest("GET", "/events").body;
    EXPECT_EQ(second.count(id), 1u) << Rest("GET", "/events").body;
    EXPECT_EQ(Rest("GET", "/events/" + std::to_string(id)).status, "200");
    for (const auto& [other, name] : second)
        EXPECT_TRUE(other == id || other > id) << other;
    // Every stop in the event log file carries its id.
    const std::vector<std::string> logged = Logged(EVT_CORVANE_STOPPED);
    EXPECT_EQ(logged.size(), 2u);
    for (const std::string& line : logged)
        EXPECT_NE(line.find("InternalRecordID=\""), std::string::npos) << line;
}

} // namespace
