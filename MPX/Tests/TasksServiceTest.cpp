// Scheduled tasks and event ids on the installed service, as an administrator meets them through
// REST and the command line, with the event log file, the snapshot and the object database as
// witnesses, across real restarts of the service: a task goes with its logical drive and never
// passes to a drive made later under the same number; a change of a task's start time to a time
// already past runs nothing and tells of no down time; the last run of a task survives a restart;
// no task id is given twice, also up to the last id REST can name; the service's stop event keeps
// its id at every later start; a change answered done is there after a kill at the answer; a run
// killed within a millisecond is not made again; creates from the first moment of a start find
// the last run's tasks; a reset error counter is read back at once; and a task finds its object
// again among the objects of its own kind alone, where another kind shows the same unique id.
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
#include <sstream>
#include <string>
#include <thread>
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
        ChangeMachine("\"events\": []",
                      R"("confirmations": [{"operation": "OP_CANCEL_CHECK", "type": 1,
                                            "intervalStartable": true}],
                         "events": [])");
    }

    // The test plugin's state file with the first place of part replaced.
    void ChangeMachine(const std::string& part, const std::string& replacement) const {
        const fs::path machine = m_Root / "bin" / "plgtest.json";
        std::string fixture = Read(machine);
        ASSERT_NE(fixture.find(part), std::string::npos) << part;
        fixture.replace(fixture.find(part), part.size(), replacement);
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

    // The command line with the arguments, as VxTest::Output runs it.
    std::vector<std::string> Command(const std::vector<std::string>& args) const {
        std::vector<std::string> command{(m_Root / "vxshell").string()};
        command.insert(command.end(), args.begin(), args.end());
        return command;
    }

    // The tasks the core holds, as the command line lists them ("21/N: Task").
    std::vector<std::string> Tasks() const {
        std::vector<std::string> found;
        const std::string listing = Listing();
        const std::regex line("21/[0-9]+: Task");
        for (auto it = std::sregex_iterator(listing.begin(), listing.end(), line);
             it != std::sregex_iterator(); ++it)
            found.push_back(it->str());
        return found;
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

// The start a minute or two ahead, at a whole minute, as REST takes start times: the tasks made
// for it are due after the test's restarts.
std::uint64_t NextWholeMinuteAfter(std::uint64_t ms) {
    return (ms / 60000 + 1) * 60000;
}

// A task finds its object again at a start among the objects of its own object's kind alone: of
// the test plugin's objects, a logical drive shows the unique id of a disk listed before it, a disk
// that of the adapter, and the adapter that of a disk listed after it. Each kind's task stays on
// its object across a stop and a kill -9 (REST and the command line show it there) and runs on it
// at its time, once.
TEST_F(TaskServiceTest, ATaskStaysOnItsObjectOfItsKindWhereAnotherKindShowsTheSameUniqueId) {
    ChangeMachine(R"("serialNumber": "TA0000001",)",
                  R"("serialNumber": "TA0000001", "uniqueId": "SHARED-B",)");
    ChangeMachine(R"("serialNumber": "Z1W0A001",)",
                  R"("serialNumber": "Z1W0A001", "uniqueId": "SHARED-A",)");
    ChangeMachine(R"("serialNumber": "Z1W0A003",)",
                  R"("serialNumber": "Z1W0A003", "uniqueId": "SHARED-B",)");
    ChangeMachine(R"("name": "System",)", R"("name": "System", "uniqueId": "SHARED-A",)");
    ChangeMachine(R"("confirmations": [)", R"("confirmations": [{"operation": "OP_LOCATE_DEVICE",
                                                                   "type": 1,
                                                                   "intervalStartable": true},)");
    Start();
    struct KindTask {
        const char* kind;
        std::string object; // the REST body's members that name the object
        std::string operation;
        std::string row; // the object's row
    };
    const std::string adapter = R"("adapterID":)" + AdapterNumber();
    const std::vector<KindTask> kinds{
        {"logical drive", R"("objectType":"ld",)" + adapter + R"(,"ldID":0)",
         "cancel_consistency_check", "SELECT INTERNAL_ID FROM LogicalDrive WHERE NAME = 'System'"},
        {"physical drive", R"("objectType":"pd",)" + adapter + R"(,"pdID":2)", "locate",
         "SELECT INTERNAL_ID FROM PhysicalDisk WHERE SERIAL_NUMBER = 'Z1W0A003'"},
        {"adapter", R"("objectType":"adapter",)" + adapter, "start_patrol_read",
         "SELECT INTERNAL_ID FROM Adapter LIMIT 1"},
    };
    const std::uint64_t due = NextWholeMinuteAfter(NowMs() + 45000);
    std::map<std::string, int> tasks; // by object
    for (const KindTask& kind : kinds) {
        const Reply made = Rest("POST", "/tasks",
                                "{" + kind.object + R"(,"operation":")" + kind.operation +
                                    R"(","frequency":3,"startTime":")" + StartTime(due) + R"("})");
        ASSERT_EQ(made.status, "200") << kind.kind << " " << made.body;
        const std::string object = Row(kind.row);
        tasks[object] = TaskOf(object);
        ASSERT_NE(tasks[object], 0) << kind.kind << Rest("GET", "/tasks").body;
    }
    const auto onTheirObjects = [&](const char* when) {
        for (const auto& [object, task] : tasks) {
            SCOPED_TRACE(when);
            Reply read;
            EXPECT_TRUE(Await([&] {
                read = Rest("GET", "/tasks/" + std::to_string(task));
                return read.status == "200" && read.json.IsObject() &&
                       std::to_string(read.json["objectId"].GetInt64()) == object;
            })) << object
                << " " << read.body;
            EXPECT_EQ(Row("SELECT COUNT(*) FROM Task WHERE OBJECT_ID = " + object), "1");
        }
    };
    onTheirObjects("as made");
    Restart();
    onTheirObjects("after a stop");
    kill(m_Pid, SIGKILL);
    ASSERT_EQ(WaitForExit(60s), -1);
    Start();
    onTheirObjects("after a kill -9");
    // At its time each runs on its object: its operation reaches the plugin for that object.
    const std::string journal = (m_Root / "bin" / "plgtest.journal").string();
    for (const auto& [object, task] : tasks) {
        const Reply read = Rest("GET", "/tasks/" + std::to_string(task));
        ASSERT_TRUE(read.json.IsObject()) << read.body;
        const std::string ran = R"({"command":"EXECUTE_OPERATION","object":)" + object +
                                R"(,"operation":)" +
                                std::to_string(read.json["operationId"].GetInt64()) + ",";
        const auto runs = [&] {
            std::size_t count = 0;
            std::istringstream lines(Read(journal));
            for (std::string line; std::getline(lines, line);)
                count += line.rfind(ran, 0) == 0;
            return count;
        };
        EXPECT_TRUE(Await([&] { return runs() == 1; }, 200s)) << ran << "\n" << Read(journal);
        EXPECT_TRUE(Await([&] {
            const Reply after = Rest("GET", "/tasks/" + std::to_string(task));
            return after.json.IsObject() && after.json["last"].GetInt64() != 0;
        })) << Rest("GET", "/tasks/" + std::to_string(task)).body;
    }
    EXPECT_TRUE(Await([&] { return Logged(EVT_TASK_START).size() == kinds.size(); }))
        << Read(m_Root / "storage" / "RAIDLog.xml");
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

// The service is killed (SIGKILL) at once after it answered a change done, in round after round:
// after the next start the change is there, a new task takes an id that no task had before, and a
// setting holds its value. One kind of change per case, so that the cases run side by side.
enum class Change { NEW_TASK, CHANGED_TASK, DELETED_TASK, SETTING };

struct KilledChange {
    const char* name;
    Change change;
};

void PrintTo(const KilledChange& killed, std::ostream* out) {
    *out << killed.name;
}

class KilledAtTheAnswerTest : public TaskServiceTest,
                              public ::testing::WithParamInterface<KilledChange> {
protected:
    static constexpr int ROUNDS = 8;

    // Killed as the client has its answer, and started again.
    void KillAndStart() {
        kill(m_Pid, SIGKILL);
        ASSERT_EQ(WaitForExit(60s), -1);
        Start();
    }

    // The task of the adapter through REST, once the Task table holds it after the start.
    Reply AdapterTask(int& id) {
        id = TaskOf(Row("SELECT INTERNAL_ID FROM Adapter LIMIT 1"));
        return Rest("GET", "/tasks/" + std::to_string(id));
    }

    // Whether the snapshot holds the task of that REST id.
    bool InSnapshot(int id) const {
        return Read(m_Root / "storage" / "snapshot.xml")
                   .find("TaskNumber=\"" + std::to_string(id + 19) + "\"") != std::string::npos;
    }
};

TEST_P(KilledAtTheAnswerTest, AChangeAnsweredDoneIsThereAfterAKillAtTheAnswer) {
    Start();
    const std::string adapter = Row("SELECT INTERNAL_ID FROM Adapter LIMIT 1");
    const auto tomorrow = [] {
        return R"(,"frequency":3,"startTime":")" + StartTime(NowMs() + 86400000) + R"(")";
    };
    std::set<int> given;
    int task = 0;
    if (GetParam().change == Change::CHANGED_TASK) {
        ASSERT_EQ(CreateAdapterTask(tomorrow()).status, "200");
        task = TaskOf(adapter);
        ASSERT_TRUE(Await([&] { return InSnapshot(task); }));
    }
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        switch (GetParam().change) {
        case Change::NEW_TASK: {
            const Reply created = CreateAdapterTask(tomorrow());
            ASSERT_EQ(created.status, "200") << created.body;
            KillAndStart();
            int id = 0;
            const Reply read = AdapterTask(id);
            ASSERT_EQ(read.status, "200") << Rest("GET", "/tasks").body;
            EXPECT_TRUE(given.empty() || id > *given.rbegin()) << id << " was given before";
            given.insert(id);
            ASSERT_EQ(Rest("DELETE", "/tasks/" + std::to_string(id)).status, "200");
            break;
        }
        case Change::CHANGED_TASK: {
            // Each round another day, at another minute.
            const std::string start =
                StartTime(NowMs() + (round + 2) * 86400000ull + round * 60000);
            const Reply changed = Rest("PUT", "/tasks/" + std::to_string(task),
                                       R"({"startTime":")" + start + R"("})");
            ASSERT_EQ(changed.status, "200") << changed.body;
            KillAndStart();
            int id = 0;
            const Reply read = AdapterTask(id);
            ASSERT_EQ(read.status, "200") << read.body;
            EXPECT_EQ(id, task);
            EXPECT_EQ(StartTime(static_cast<std::uint64_t>(read.json["start"].GetInt64())), start)
                << read.body;
            break;
        }
        case Change::DELETED_TASK: {
            ASSERT_EQ(CreateAdapterTask(tomorrow()).status, "200");
            const int id = TaskOf(adapter);
            ASSERT_TRUE(Await([&] { return InSnapshot(id); }));
            ASSERT_EQ(Rest("DELETE", "/tasks/" + std::to_string(id)).status, "200");
            KillAndStart();
            EXPECT_EQ(Rest("GET", "/tasks/" + std::to_string(id)).status, "404");
            EXPECT_EQ(Row("SELECT COUNT(*) FROM Task WHERE OBJECT_ID = " + adapter), "0");
            break;
        }
        case Change::SETTING: {
            const std::string size = std::to_string(5 + round);
            ASSERT_EQ(Shell({"-s", "21/1", "file_size", size}), 0);
            KillAndStart();
            EXPECT_EQ(Setting("vxcore.ini", "Logging", "FileSize"), size);
            int status = -1;
            const std::string shown =
                VxTest::Output({(m_Root / "vxshell").string(), "-l", "21/1"}, status);
            EXPECT_NE(shown.find(": " + size + " MB"), std::string::npos) << shown;
            break;
        }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, KilledAtTheAnswerTest,
                         ::testing::Values(KilledChange{"NewTask", Change::NEW_TASK},
                                           KilledChange{"ChangedTask", Change::CHANGED_TASK},
                                           KilledChange{"DeletedTask", Change::DELETED_TASK},
                                           KilledChange{"Setting", Change::SETTING}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The service is killed within a millisecond of a task's run: while the operation runs (the
// test plugin holds it), or as soon as it has run. The start after it neither runs the task
// again nor tells that a start was missed while the service was down.
struct KilledRun {
    const char* name;
    bool held;
};

void PrintTo(const KilledRun& killed, std::ostream* out) {
    *out << killed.name;
}

class KilledAtTheRunTest : public TaskServiceTest, public ::testing::WithParamInterface<KilledRun> {
protected:
    // The journal's lines of the patrol read's command.
    std::size_t PatrolReads(const std::string& command) const {
        const std::string journal = Read(m_Root / "bin" / "plgtest.journal");
        const std::string line = "{\"command\":\"" + command + "\",";
        std::size_t count = 0;
        std::istringstream lines(journal);
        for (std::string text; std::getline(lines, text);)
            count +=
                text.rfind(line, 0) == 0 && text.find("\"operation\":50013") != std::string::npos;
        return count;
    }
};

TEST_P(KilledAtTheRunTest, ARunKilledWithinAMillisecondIsNotMadeAgainNorToldMissed) {
    const fs::path release = m_Root / "release";
    if (GetParam().held) {
        ChangeMachine("\"delays\": []",
                      R"("delays": [{"command": 10, "operation": "OP_START_PATROLREAD",
                                     "milliseconds": 60000, "until": ")" +
                          release.string() + R"("}])");
    }
    Start();
    // Made without a start time, the daily task is due at once: the pass after its creation runs
    // it, before the answer.
    std::thread client([&] { CreateAdapterTask(R"(,"frequency":3)"); });
    const char* witness = GetParam().held ? "CHECK_OPERATION" : "EXECUTE_OPERATION";
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (PatrolReads(witness) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    kill(m_Pid, SIGKILL);
    client.join();
    ASSERT_EQ(PatrolReads(witness), 1u);
    ASSERT_EQ(WaitForExit(60s), -1);
    std::ofstream(release.string()) << "";

    Start();
    const std::string adapter = Row("SELECT INTERNAL_ID FROM Adapter LIMIT 1");
    const int task = TaskOf(adapter);
    ASSERT_NE(task, 0) << Rest("GET", "/tasks").body;
    const Reply read = Rest("GET", "/tasks/" + std::to_string(task));
    ASSERT_EQ(read.status, "200") << read.body;
    EXPECT_GT(read.json["next"].GetInt64(), static_cast<std::int64_t>(NowMs())) << read.body;
    EXPECT_NE(read.json["last"].GetInt64(), 0) << read.body;
    // The start's passes have come and gone once an event raised after them is in the log.
    LogSettled();
    EXPECT_EQ(PatrolReads("CHECK_OPERATION"), 1u) << Read(m_Root / "bin" / "plgtest.journal");
    EXPECT_EQ(PatrolReads("EXECUTE_OPERATION"), GetParam().held ? 0u : 1u);
    EXPECT_TRUE(Logged(EVT_TASK_POWER).empty()) << Read(m_Root / "storage" / "RAIDLog.xml");
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledAtTheRunTest,
                         ::testing::Values(KilledRun{"WhileItsOperationRuns", true},
                                           KilledRun{"AsSoonAsItHasRun", false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Creates through the command line and REST from the first moment of a start, while the start
// takes the last run's tasks in: each is refused as one that exists, and the core holds one task
// of an operation on an object, every one of which REST lists. The start restores the adapter's
// patrol read first, whose switching off of the adapter's own schedule the test plugin holds for
// three seconds, and the disk's locate task after it.
TEST_F(TaskServiceTest, CreatesFromTheFirstMomentOfAStartFindTheLastRunsTasks) {
    ChangeMachine("\"confirmations\": [",
                  R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 1,
                                        "intervalStartable": true},)");
    ChangeMachine("\"delays\": []", R"("delays": [{"command": 7, "milliseconds": 3000}])");
    ChangeMachine("\"properties\": [",
                  R"("properties": [{"id": "PROP_PATROLREAD_MODE", "settable": true,
                                     "choice": {"value": "VAL_AUTOMATIC",
                                                "choices": ["VAL_AUTOMATIC", "VAL_MANUAL"]}},)");
    const fs::path machine = m_Root / "bin" / "plgtest.json";
    Start();
    const std::string later =
        R"(,"frequency":3,"startTime":")" + StartTime(NowMs() + 86400000) + R"(")";
    ASSERT_EQ(CreateAdapterTask(later).status, "200");
    const std::vector<std::string> shellCreate{"-e", "64/12", "create_task", "operation=locate",
                                               "-quiet"};
    const auto restCreate = [&] {
        return Rest("POST", "/tasks",
                    R"({"objectType":"pd","adapterID":)" + AdapterNumber() +
                        R"(,"pdID":2,"operation":"locate")" + later + "}");
    };
    int status = -1;
    const std::string made = VxTest::Output(Command(shellCreate), status);
    ASSERT_EQ(status, 0) << made;
    const std::size_t tasks = Tasks().size();
    ASSERT_EQ(tasks, 3u) << Listing();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // Killed: what was answered is kept, and a stop would wait for the sessions of the
        // clients.
        kill(m_Pid, SIGKILL);
        ASSERT_EQ(WaitForExit(60s), -1);
        // The adapter's schedule is on again, for the start to switch it off.
        const std::string scheduleOn = std::regex_replace(
            Read(machine), std::regex(R"("value":\s*"VAL_MANUAL")"), R"("value": "VAL_AUTOMATIC")");
        std::ofstream(machine.string()) << scheduleOn;
        StartService();
        m_Token.clear();
        // Until each client has been told, of a core that runs, that the task exists.
        bool shellTold = false;
        bool restTold = false;
        std::string lastShell, lastRest;
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while ((!shellTold || !restTold) && std::chrono::steady_clock::now() < limit) {
            const std::string answer = VxTest::Output(Command(shellCreate), status);
            EXPECT_NE(status, 0) << answer;
            // Not the core's refusal of a second task: the look for the task found it.
            EXPECT_EQ(answer.find("Could not set task information"), std::string::npos) << answer;
            shellTold = shellTold || answer.find("a task already exists") != std::string::npos;
            lastShell = answer;
            if (m_Token.empty())
                m_Token = RestSession();
            if (!m_Token.empty()) {
                const Reply created = restCreate();
                EXPECT_NE(created.status, "200") << created.body;
                EXPECT_EQ(created.body.find("operation failed"), std::string::npos) << created.body;
                restTold = restTold || created.body.find("already exists") != std::string::npos;
                lastRest = created.body;
            }
        }
        EXPECT_TRUE(shellTold) << lastShell;
        EXPECT_TRUE(restTold) << lastRest;
        const std::vector<std::string> held = Tasks();
        EXPECT_EQ(held.size(), tasks) << Listing();
        const Reply listed = Rest("GET", "/tasks");
        ASSERT_TRUE(listed.json.IsArray()) << listed.body;
        EXPECT_EQ(listed.json.GetArray().Size(), held.size()) << listed.body;
    }
}

// A reset of a task's error counter is read back at once through REST, whichever client made it.
TEST_F(TaskServiceTest, AResetErrorCounterIsReadBackAtOnceThroughRest) {
    ChangeMachine("\"failures\": []",
                  R"("failures": [{"command": 10, "operation": "OP_START_PATROLREAD",
                                   "result": "ERR_COMMAND_ERROR", "count": -1},
                                  {"command": 10, "operation": "OP_CANCEL_CHECK",
                                   "result": "ERR_LOGICALDRIVE_BUSY", "count": -1}])");
    Start();
    // Two tasks that fail at their first run, made without a start time: they run at once.
    ASSERT_EQ(CreateAdapterTask(R"(,"frequency":3)").status, "200");
    ASSERT_EQ(Rest("POST", "/tasks",
                   R"({"objectType":"ld","adapterID":)" + AdapterNumber() +
                       R"(,"ldID":0,"operation":"cancel_consistency_check","frequency":3})")
                  .status,
              "200");
    const int patrol = TaskOf(Row("SELECT INTERNAL_ID FROM Adapter LIMIT 1"));
    const int check = TaskOf(Row("SELECT INTERNAL_ID FROM LogicalDrive LIMIT 1"));
    ASSERT_NE(patrol, 0);
    ASSERT_NE(check, 0);
    const auto errors = [&](int id) {
        const Reply read = Rest("GET", "/tasks/" + std::to_string(id));
        return read.json.IsObject() && read.json.HasMember("errors")
                   ? read.json["errors"].GetInt64()
                   : -1;
    };
    ASSERT_TRUE(Await([&] { return errors(patrol) == 1 && errors(check) == 1; }))
        << Rest("GET", "/tasks/" + std::to_string(patrol)).body
        << Rest("GET", "/tasks/" + std::to_string(check)).body;
    ASSERT_EQ(Rest("DELETE", "/tasks/" + std::to_string(patrol) + "/errorCounter").status, "200");
    EXPECT_EQ(errors(patrol), 0);
    ASSERT_EQ(Shell({"-e", "21/" + std::to_string(check + 19), "reset_error_counters", "-quiet"}),
              0);
    EXPECT_EQ(errors(check), 0);
}

} // namespace
