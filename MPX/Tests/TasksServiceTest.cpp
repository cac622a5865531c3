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
#include <future>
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
        ScheduleTheChecksCancel();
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

    // A start that takes the last run's tasks in slowly: the disks' locate runs on a schedule,
    // and the adapter's own patrol-read schedule, which a patrol-read task switches off, takes
    // the test plugin three seconds to switch.
    void HoldTheStartsRestore() const {
        ChangeMachine("\"confirmations\": [",
                      R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 1,
                                            "intervalStartable": true},)");
        ChangeMachine("\"delays\": []", R"("delays": [{"command": 7, "milliseconds": 3000}])");
        ChangeMachine("\"properties\": [",
                      R"("properties": [{"id": "PROP_PATROLREAD_MODE", "settable": true,
                                         "choice": {"value": "VAL_AUTOMATIC",
                                                    "choices": ["VAL_AUTOMATIC", "VAL_MANUAL"]}},)");
    }

    // The adapter's schedule on again, for the next start to switch it off.
    void ScheduleOnAgain() const {
        const fs::path machine = m_Root / "bin" / "plgtest.json";
        const std::string scheduleOn = std::regex_replace(
            Read(machine), std::regex(R"("value":\s*"VAL_MANUAL")"), R"("value": "VAL_AUTOMATIC")");
        std::ofstream(machine.string()) << scheduleOn;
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
    // 32,760): seven numbers are left. Written as an earlier version writes its snapshot, without
    // the check line and the copy that would tell a change by hand as damage.
    std::string seeded = std::regex_replace(Read(snapshot), std::regex("TaskCounter=\"[0-9]+\""),
                                            "TaskCounter=\"32760\"");
    seeded.erase(seeded.rfind("#kept\t"));
    std::ofstream(snapshot.string(), std::ios::trunc) << seeded;
    fs::remove(snapshot.string() + ".copy");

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
    HoldTheStartsRestore();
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
        ScheduleOnAgain();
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

// Reads from the first moment of a start: the command line's list of the objects and REST's list
// of the tasks, asked again and again from the launch on, answer that the service is not ready yet
// or list every task of the last run, never some of them or none. The start restores the
// adapter's patrol read first, whose switching off of the adapter's own schedule the test plugin
// holds for three seconds, and the other tasks after it.
TEST_F(TaskServiceTest, ReadsFromTheFirstMomentOfAStartListEveryTaskOfTheLastRunOrAnswerNotReady) {
    HoldTheStartsRestore();
    Start();
    const std::string later =
        R"(,"frequency":3,"startTime":")" + StartTime(NowMs() + 86400000) + R"(")";
    ASSERT_EQ(CreateAdapterTask(later).status, "200");
    ASSERT_EQ(Rest("POST", "/tasks",
                   R"({"objectType":"ld","adapterID":)" + AdapterNumber() +
                       R"(,"ldID":0,"operation":"cancel_consistency_check")" + later + "}")
                  .status,
              "200");
    ASSERT_EQ(Rest("POST", "/tasks",
                   R"({"objectType":"pd","adapterID":)" + AdapterNumber() +
                       R"(,"pdID":2,"operation":"locate")" + later + "}")
                  .status,
              "200");
    const std::size_t tasks = Tasks().size();
    ASSERT_EQ(tasks, 4u) << Listing();
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "after a kill" : "after a stop");
        kill(m_Pid, killed ? SIGKILL : SIGTERM);
        ASSERT_EQ(WaitForExit(60s), killed ? -1 : 0);
        ScheduleOnAgain();
        StartService();
        m_Token.clear();
        int shellLists = 0;
        int restLists = 0;
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while ((shellLists < 3 || restLists < 3) && std::chrono::steady_clock::now() < limit) {
            int status = -1;
            const std::string listing = VxTest::Output(Command({"-l"}), status);
            if (status == 0) {
                const std::regex line("21/[0-9]+: Task");
                const auto listed = static_cast<std::size_t>(
                    std::distance(std::sregex_iterator(listing.begin(), listing.end(), line),
                                  std::sregex_iterator()));
                EXPECT_EQ(listed, tasks) << listing;
                ++shellLists;
            }
            if (m_Token.empty())
                m_Token = RestSession();
            if (!m_Token.empty()) {
                const Reply listed = Rest("GET", "/tasks");
                if (listed.status == "200" || listed.status == "204") {
                    EXPECT_EQ(listed.json.IsArray() ? listed.json.GetArray().Size() : 0u, tasks)
                        << listed.status << " " << listed.body;
                    ++restLists;
                } else {
                    EXPECT_EQ(listed.status, "503") << listed.body;
                }
            }
        }
        EXPECT_GE(shellLists, 3);
        EXPECT_GE(restLists, 3);
    }
}

// A task whose last run failed keeps its failed runs in a row, and with them its status, across a
// stop and across a kill right after a reader saw the failure.
struct FailedTaskMoment {
    const char* name;
    bool killed;
};

void PrintTo(const FailedTaskMoment& moment, std::ostream* out) {
    *out << moment.name;
}

class FailedTaskTest : public TaskServiceTest,
                       public ::testing::WithParamInterface<FailedTaskMoment> {};

TEST_P(FailedTaskTest, AFailedTasksStatusIsTheSameBeforeAndAfterARestart) {
    ChangeMachine("\"failures\": []",
                  R"("failures": [{"command": 10, "operation": "OP_START_PATROLREAD",
                                   "result": "ERR_COMMAND_ERROR", "count": -1}])");
    Start();
    // Made without a start time, it runs at once and fails.
    ASSERT_EQ(CreateAdapterTask(R"(,"frequency":3)").status, "200");
    const int task = TaskOf(Row("SELECT INTERNAL_ID FROM Adapter LIMIT 1"));
    ASSERT_NE(task, 0);
    const std::string resource = "/tasks/" + std::to_string(task);
    const std::string address = "21/" + std::to_string(task + 19);
    Reply before;
    ASSERT_TRUE(Await([&] {
        before = Rest("GET", resource);
        return before.json.IsObject() && before.json.HasMember("errors") &&
               before.json["errors"].IsInt64() && before.json["errors"].GetInt64() == 1;
    })) << before.body;
    if (GetParam().killed) {
        kill(m_Pid, SIGKILL);
        ASSERT_EQ(WaitForExit(60s), -1);
        Start();
    } else {
        Restart();
    }
    const Reply after = Rest("GET", resource);
    ASSERT_TRUE(after.json.IsObject()) << after.body;
    EXPECT_EQ(after.json["errors"].GetInt64(), 1) << after.body;
    ASSERT_TRUE(before.json["status"].IsString() && after.json["status"].IsString()) << after.body;
    EXPECT_EQ(std::string(after.json["status"].GetString()), before.json["status"].GetString());
    int status = -1;
    const std::string listed = VxTest::Output(Command({"-l", address}), status);
    EXPECT_EQ(Shown(listed, "Status"), "Warning") << listed;
}

INSTANTIATE_TEST_SUITE_P(Moments, FailedTaskTest,
                         ::testing::Values(FailedTaskMoment{"AfterAStop", false},
                                           FailedTaskMoment{"AfterAKillAtTheRead", true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Every kind of change a client makes of what the core keeps, through REST and through the command
// line, on the installed service whose bin and storage folders lie on small file systems of their
// own (the remote hosts are those of a second copy of the test plugin, the remote-host plugin). A
// change answered done is there after a kill within a millisecond of the answer and a start. With
// the folder that keeps it full, and then read-only, the change is refused, no reader (REST and the
// command line, read all along from before the request until after its answer) ever shows it, and
// the start after a kill finds nothing changed. The GUI and the agents reach the same calls of the
// core (a task, a host, a setting of a core object); the agent bridge only reads. The settings of
// a hardware plugin (its poll interval, which the test plugin does not offer) follow the same rule
// in the plugin frame's tests, the kept identities theirs.
enum class Kind {
    NEW_TASK,
    CHANGED_TASK,
    DELETED_TASK,
    RESET_TASK,
    NEW_HOST,
    CHANGED_HOST,
    DELETED_HOST,
    CORE_SETTING
};
enum class Way { REST, SHELL };

struct KeptCase {
    const char* name;
    Kind kind;
    Way way;
};

void PrintTo(const KeptCase& kept, std::ostream* out) {
    *out << kept.name;
}

class KeptChangeTest : public TaskServiceTest, public ::testing::WithParamInterface<KeptCase> {
protected:
    static constexpr int ROUNDS = 3; // done, refused on a full folder, refused on a read-only one

    void SetUp() override {
        TaskServiceTest::SetUp();
        // The disks' locate runs on a schedule too; the tasks to be reset fail at every run.
        ChangeMachine("\"confirmations\": [",
                      R"("confirmations": [{"operation": "OP_LOCATE_DEVICE", "type": 1,
                                            "intervalStartable": true},)");
        if (GetParam().kind == Kind::RESET_TASK)
            ChangeMachine("\"failures\": []",
                          R"("failures": [{"command": 10, "operation": "OP_START_PATROLREAD",
                                           "result": "ERR_COMMAND_ERROR", "count": -1},
                                          {"command": 10, "operation": "OP_CANCEL_CHECK",
                                           "result": "ERR_LOGICALDRIVE_BUSY", "count": -1},
                                          {"command": 10, "operation": "OP_LOCATE_DEVICE",
                                           "result": "ERR_COMMAND_ERROR", "count": -1}])");
        const fs::path build = std::getenv("VX_BUILD_DIR");
        // A copy of its own, which the loader takes for another library than the test plugin.
        fs::copy_file(build / "bin" / "plgtest.so", m_Root / "plgtestb.so");
        std::ofstream(m_Root / "bin" / "plgtestb.json")
            << R"({"moduleId": 296, "name": "plgremote"})";
        std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
            << "[Libraries]\nLibrary=plgtest\nLibrary=plgtestb\n";
        // The folders' file systems hold what the service writes: the libraries stay outside.
        for (fs::directory_iterator it(m_Root / "bin"), end; it != end; ++it) {
            if (it->path().extension() != ".so")
                continue;
            const std::string name = it->path().filename().string();
            const fs::path library = it->path();
            fs::remove(library);
            fs::create_symlink(build / "bin" / name, library);
        }
        fs::create_symlink(m_Root / "plgtestb.so", m_Root / "bin" / "plgtestb.so");
        fs::create_directories(m_Root / "storage");
        if (!m_Held.Hold({m_Root / "bin", m_Root / "storage"}, "8m", m_Root / "held"))
            GTEST_SKIP() << "no mount namespace of the test's own can be made here";
    }

    // The folder whose file system keeps a change of the kind.
    fs::path Keeper() const {
        return GetParam().kind == Kind::CORE_SETTING ? m_Root / "bin" : m_Root / "storage";
    }

    void KillAndStart() {
        kill(m_Pid, SIGKILL);
        ASSERT_EQ(WaitForExit(60s), -1);
        Start();
    }

    // The objects of the task rounds: the adapter's patrol read, the system drive's check and
    // the locate of disk 2, with their command-line addresses and REST members.
    struct TaskObject {
        const char* operation;
        const char* address;
        const char* rest;
        const char* table;
    };
    static TaskObject Object(int round) {
        static const TaskObject objects[] = {
            {"start_patrol_read", "64/2", R"("objectType":"adapter")", "Adapter"},
            {"cancel_consistency_check", "64/21", R"("objectType":"ld","ldID":0)", "LogicalDrive"},
            {"locate", "64/12", R"("objectType":"pd","pdID":2)", "PhysicalDisk WHERE DEVICE = 2"},
        };
        return objects[round - 1];
    }

    // The REST id of the task of the round's object, 0 when it has none; as the database held it
    // when the task was made.
    int TaskId(int round) const {
        const auto known = m_TaskIds.find(round);
        return known != m_TaskIds.end() ? known->second : RowOfTask(round);
    }
    int RowOfTask(int round) const {
        const std::string object =
            Row(std::string("SELECT INTERNAL_ID FROM ") + Object(round).table + " LIMIT 1");
        const std::string id = Row("SELECT ID FROM Task WHERE OBJECT_ID = " + object);
        return !id.empty() && id.find_first_not_of("0123456789") == std::string::npos
                   ? std::stoi(id)
                   : 0;
    }

    // A task of the round's object through REST, due tomorrow, or at once when it is to fail.
    Reply CreateTask(int round, bool atOnce = false) const {
        const TaskObject object = Object(round);
        return Rest("POST", "/tasks",
                    std::string("{") + object.rest + R"(,"adapterID":)" + AdapterNumber() +
                        R"(,"operation":")" + object.operation + R"(","frequency":3)" +
                        (atOnce ? "" : R"(,"startTime":")" + StartTime(NowMs() + 86400000) + "\"") +
                        "}");
    }

    // The start time a change of the round gives the task: another day and minute each.
    static std::string ChangedStart(int round) {
        static const std::uint64_t base = NowMs();
        return StartTime(base + (round + 1) * 86400000ull + round * 60000ull);
    }

    // The tasks that a change of a round names, by round (the task of the round's object).
    std::map<int, int> m_TaskIds;

    static std::string Host(int round) { return "esx" + std::to_string(round) + ".example.com"; }

    // The REST id of a remote host, -1 when REST lists none of that name.
    int HostId(const std::string& name) const {
        const Reply listed = Rest("GET", "/hosts");
        if (listed.json.IsArray())
            for (const rapidjson::Value& host : listed.json.GetArray())
                if (host["name"].IsString() && host["name"].GetString() == name)
                    return host["id"].GetInt();
        return -1;
    }

    std::string ServerList() const {
        int status = -1;
        return VxTest::Output(Command({"-e", "21/0", "show_server_list"}), status);
    }

    // The state that the change of the kind in round r was made: the first reader is REST, the
    // second the command line.
    bool Shows(int round, bool rest) const {
        // The tasks besides the snapshot task.
        const auto tasks = [&] { return static_cast<int>(Tasks().size()) - 1; };
        switch (GetParam().kind) {
        case Kind::NEW_TASK:
            if (rest) {
                const Reply listed = Rest("GET", "/tasks");
                return listed.json.IsArray() &&
                       static_cast<int>(listed.json.GetArray().Size()) - 1 >= round;
            }
            return tasks() >= round;
        case Kind::DELETED_TASK:
            if (rest) {
                const Reply listed = Rest("GET", "/tasks");
                return listed.json.IsArray() &&
                       static_cast<int>(listed.json.GetArray().Size()) - 1 <= ROUNDS - round;
            }
            return tasks() <= ROUNDS - round;
        case Kind::CHANGED_TASK: {
            const int id = TaskId(1);
            if (rest) {
                const Reply read = Rest("GET", "/tasks/" + std::to_string(id));
                return read.json.IsObject() && read.json.HasMember("start") &&
                       read.json["start"].IsInt64() &&
                       StartTime(static_cast<std::uint64_t>(read.json["start"].GetInt64())) ==
                           ChangedStart(round);
            }
            // The command line lists no schedule of a task: REST is its one reader.
            return Shows(round, true);
        }
        case Kind::RESET_TASK: {
            const int id = TaskId(round);
            if (rest) {
                const Reply read = Rest("GET", "/tasks/" + std::to_string(id));
                return read.json.IsObject() && read.json.HasMember("errors") &&
                       read.json["errors"].IsInt64() && read.json["errors"].GetInt64() == 0;
            }
            int status = -1;
            const std::string shown =
                VxTest::Output(Command({"-l", "21/" + std::to_string(id + 19)}), status);
            return shown.find("Status: OK") != std::string::npos;
        }
        case Kind::NEW_HOST:
            return rest ? HostId(Host(round)) >= 0
                        : ServerList().find("Name=\"" + Host(round) + "\"") != std::string::npos;
        case Kind::DELETED_HOST:
            return rest ? HostId(Host(round)) < 0
                        : ServerList().find("Name=\"" + Host(round) + "\"") == std::string::npos;
        case Kind::CHANGED_HOST: {
            const std::string comment = "rack" + std::to_string(round);
            if (rest)
                return Rest("GET", "/hosts/" + std::to_string(HostId(Host(1))) + "/userComment")
                           .body == R"({"userComment":")" + comment + "\"}";
            return ServerList().find("Comment=\"" + comment + "\"") != std::string::npos;
        }
        case Kind::CORE_SETTING: {
            const std::string interval = std::to_string(10 + round);
            if (rest) {
                const Reply read = Rest("GET", "/manager");
                return read.json.IsObject() && read.json.HasMember("pollInterval") &&
                       std::to_string(read.json["pollInterval"].GetInt()) == interval;
            }
            int status = -1;
            const std::string shown = VxTest::Output(Command({"-l", "21/0"}), status);
            return Shown(shown, "Poll interval").rfind(interval + " s ", 0) == 0;
        }
        }
        return false;
    }

    // What the round's change needs before it: the tasks and hosts it changes or deletes.
    void Prepare() {
        switch (GetParam().kind) {
        case Kind::CHANGED_TASK:
            ASSERT_EQ(CreateTask(1).status, "200");
            ASSERT_TRUE(Await([&] { return (m_TaskIds[1] = RowOfTask(1)) != 0; }));
            break;
        case Kind::DELETED_TASK:
            for (int round = 1; round <= ROUNDS; ++round) {
                ASSERT_EQ(CreateTask(round).status, "200") << round;
                ASSERT_TRUE(Await([&] { return (m_TaskIds[round] = RowOfTask(round)) != 0; }))
                    << round;
            }
            break;
        case Kind::RESET_TASK:
            // Each fails at its first run, which its creation makes.
            for (int round = 1; round <= ROUNDS; ++round) {
                ASSERT_EQ(CreateTask(round, true).status, "200") << round;
                ASSERT_TRUE(Await([&] { return (m_TaskIds[round] = RowOfTask(round)) != 0; }))
                    << round;
                ASSERT_TRUE(Await([&] {
                    const Reply read = Rest("GET", "/tasks/" + std::to_string(TaskId(round)));
                    return read.json.IsObject() && read.json.HasMember("errors") &&
                           read.json["errors"].IsInt64() && read.json["errors"].GetInt64() > 0;
                })) << round;
            }
            break;
        case Kind::CHANGED_HOST:
            ASSERT_EQ(
                Rest("POST", "/hosts", R"({"hostname":")" + Host(1) + R"(","comment":"rack0"})")
                    .status,
                "200");
            break;
        case Kind::DELETED_HOST:
            for (int round = 1; round <= ROUNDS; ++round)
                ASSERT_EQ(Rest("POST", "/hosts", R"({"hostname":")" + Host(round) + "\"}").status,
                          "200");
            break;
        default:
            break;
        }
    }

    // Makes the round's change through the case's way; whether it was answered done, and the
    // answer.
    bool Make(int round, std::string& answer) {
        const bool rest = GetParam().way == Way::REST;
        std::vector<std::string> shell;
        Reply reply;
        switch (GetParam().kind) {
        case Kind::NEW_TASK: {
            const TaskObject object = Object(round);
            if (rest)
                reply = CreateTask(round);
            else
                shell = {"-e",
                         object.address,
                         "create_task",
                         std::string("operation=") + object.operation,
                         "frequency=3",
                         "starttime=" + std::regex_replace(StartTime(NowMs() + 86400000),
                                                           std::regex(" "), "T"),
                         "-quiet"};
            break;
        }
        case Kind::CHANGED_TASK: {
            const int id = TaskId(1);
            if (rest)
                reply = Rest("PUT", "/tasks/" + std::to_string(id),
                             R"({"startTime":")" + ChangedStart(round) + R"("})");
            else
                shell = {"-e", "21/" + std::to_string(id + 19), "modify_task",
                         "starttime=" +
                             std::regex_replace(ChangedStart(round), std::regex(" "), "T"),
                         "-quiet"};
            break;
        }
        case Kind::DELETED_TASK:
        case Kind::RESET_TASK: {
            const bool reset = GetParam().kind == Kind::RESET_TASK;
            const int id = TaskId(round);
            if (rest)
                reply =
                    Rest("DELETE", "/tasks/" + std::to_string(id) + (reset ? "/errorCounter" : ""));
            else
                shell = {"-e", "21/" + std::to_string(id + 19),
                         reset ? "reset_error_counters" : "delete_task", "-quiet"};
            break;
        }
        case Kind::NEW_HOST:
            if (rest)
                reply =
                    Rest("POST", "/hosts", R"({"hostname":")" + Host(round) + R"(","port":5990})");
            else
                shell = {"-e", "21/0", "add_server", "name=" + Host(round), "port=5990"};
            break;
        case Kind::CHANGED_HOST: {
            const std::string comment = "rack" + std::to_string(round);
            if (rest)
                reply = Rest("PUT", "/hosts/" + std::to_string(HostId(Host(1))),
                             R"({"hostname":")" + Host(1) + R"(","comment":")" + comment + "\"}");
            else
                shell = {"-e", "21/0", "modify_server", "name=" + Host(1), "comment=" + comment};
            break;
        }
        case Kind::DELETED_HOST:
            if (rest)
                reply = Rest("DELETE", "/hosts/" + std::to_string(HostId(Host(round))));
            else
                shell = {"-e", "21/0", "delete_server", "name=" + Host(round)};
            break;
        case Kind::CORE_SETTING:
            if (rest)
                reply = Rest("PUT", "/manager/pollInterval",
                             R"({"value":)" + std::to_string(10 + round) + "}");
            else
                shell = {"-s", "21/0", "poll_interval", std::to_string(10 + round), "-quiet"};
            break;
        }
        if (rest) {
            answer = reply.status + " " + reply.body;
            return reply.status == "200" && reply.body.find("\"DONE\"") != std::string::npos;
        }
        int status = -1;
        answer = VxTest::Output(Command(shell), status);
        answer += " (exit " + std::to_string(status) + ")";
        return status == 0;
    }
};

TEST_P(KeptChangeTest, ADoneChangeOutlivesAKillAndARefusedOneIsNeverSeen) {
    Start();
    Prepare();
    if (HasFatalFailure())
        return;

    // Done, and killed at once.
    std::string answer;
    ASSERT_TRUE(Make(1, answer)) << answer;
    kill(m_Pid, SIGKILL);
    ASSERT_EQ(WaitForExit(60s), -1);
    Start();
    EXPECT_TRUE(Shows(1, true)) << "REST";
    EXPECT_TRUE(Shows(1, false)) << "command line";

    for (int round = 2; round <= ROUNDS; ++round) {
        const bool full = round == 2;
        SCOPED_TRACE(full ? "full" : "read-only");
        const fs::path folder = Keeper();
        const fs::path filler = m_Held.Held(folder / "filler");
        if (full)
            CHeldFolders::Fill(filler);
        else
            ASSERT_TRUE(m_Held.ReadOnly(folder, true));
        // Read through REST from before the request until its answer, and then a few times more
        // by each reader. The command line's reads come last: a read of the core's tree writes the
        // core's rows that REST reads, and would take a refused change out of them again.
        std::atomic<bool> answered{false};
        std::atomic<int> reads{0};
        std::atomic<bool> shown{false};
        std::future<void> reader = std::async(std::launch::async, [&] {
            while (!answered) {
                if (Shows(round, true))
                    shown = true;
                ++reads;
            }
        });
        while (reads == 0 && reader.wait_for(1ms) != std::future_status::ready) {
        }
        const bool made = Make(round, answer);
        answered = true;
        reader.get();
        EXPECT_FALSE(made) << answer;
        EXPECT_FALSE(shown) << "REST while the change was refused";
        for (const bool rest : {true, true, true, false, false}) {
            EXPECT_FALSE(Shows(round, rest))
                << (rest ? "REST" : "command line") << " after the refusal";
        }
        if (full)
            fs::remove(filler);
        else
            ASSERT_TRUE(m_Held.ReadOnly(folder, false));
        KillAndStart();
        EXPECT_FALSE(Shows(round, true)) << "REST after the start";
        EXPECT_FALSE(Shows(round, false)) << "command line after the start";
        EXPECT_TRUE(Shows(1, true) && Shows(1, false)) << "the done change";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, KeptChangeTest,
    ::testing::Values(KeptCase{"NewTaskThroughRest", Kind::NEW_TASK, Way::REST},
                      KeptCase{"NewTaskThroughTheCommandLine", Kind::NEW_TASK, Way::SHELL},
                      KeptCase{"ChangedTaskThroughRest", Kind::CHANGED_TASK, Way::REST},
                      KeptCase{"ChangedTaskThroughTheCommandLine", Kind::CHANGED_TASK, Way::SHELL},
                      KeptCase{"DeletedTaskThroughRest", Kind::DELETED_TASK, Way::REST},
                      KeptCase{"DeletedTaskThroughTheCommandLine", Kind::DELETED_TASK, Way::SHELL},
                      KeptCase{"ResetTaskThroughRest", Kind::RESET_TASK, Way::REST},
                      KeptCase{"ResetTaskThroughTheCommandLine", Kind::RESET_TASK, Way::SHELL},
                      KeptCase{"NewHostThroughRest", Kind::NEW_HOST, Way::REST},
                      KeptCase{"NewHostThroughTheCommandLine", Kind::NEW_HOST, Way::SHELL},
                      KeptCase{"ChangedHostThroughRest", Kind::CHANGED_HOST, Way::REST},
                      KeptCase{"ChangedHostThroughTheCommandLine", Kind::CHANGED_HOST, Way::SHELL},
                      KeptCase{"DeletedHostThroughRest", Kind::DELETED_HOST, Way::REST},
                      KeptCase{"DeletedHostThroughTheCommandLine", Kind::DELETED_HOST, Way::SHELL},
                      KeptCase{"CoreSettingThroughRest", Kind::CORE_SETTING, Way::REST},
                      KeptCase{"CoreSettingThroughTheCommandLine", Kind::CORE_SETTING, Way::SHELL}),
    [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
