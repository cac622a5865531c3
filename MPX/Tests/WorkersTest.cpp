// The background workers with the test plugin: a patrol-read worker over two adapters one after
// the other and all at once, its end at the stop request, the default tasks of a first start and
// a failing task of a running core, and the alarm thread's tones. The core runs on its own thread;
// the workers and the alarm wait on clocks of the test, which never wait in real time.
#include "CoreTestSupport.h"

#include "MPX.h"
#include "MpxTasks.h"
#include "MpxWorkers.h"
#include "Scb.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

namespace CoreTests {
namespace {

using MPX::gEcb;
using TLX::Threading::CSyncGuard;

const std::uint32_t PLUGIN = 320;
const std::uint64_t FIRST = PI::MakeObjectID(PLUGIN, 2);
const std::uint64_t SECOND = PI::MakeObjectID(PLUGIN, 102);

// A clock whose waits take no time: before each one the test's step runs; a run that waits more
// than the limit is asked to stop.
class CStepClock : public MPX::CRunClock {
public:
    explicit CStepClock(std::function<void()> step, unsigned limit = 40)
        : m_Step(std::move(step)), m_Limit(limit) {}
    std::uint64_t NowMs() override { return 0; }
    unsigned Wait(TLX::Threading::CWaiter& waiter, unsigned) override {
        if (++m_Waits > m_Limit) {
            MPX::RequestStop();
        } else if (m_Step) {
            m_Step();
        }
        return waiter.Wait(0, false);
    }
    void Sleep(unsigned) override {}
    std::atomic<unsigned> m_Waits{0};

private:
    std::function<void()> m_Step;
    unsigned m_Limit;
};

bool Waited(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The adapters whose patrol read the core's current objects show running.
std::vector<std::uint64_t> PatrolReading() {
    std::vector<std::uint64_t> reading;
    CSyncGuard sg;
    gEcb.m_CurrentObjectsLock.Enter(sg);
    for (const PI::CObject& object : gEcb.m_CurrentObjects) {
        const PI::CProperty* activity = object.FindProperty(PI::PROP_ACTIVITY);
        int value = 0;
        std::vector<int> choices;
        if (activity != nullptr && activity->GetValue(value, choices) == PI::ERR_SUCCESS &&
            value == PI::VAL_PATROLREADING) {
            reading.push_back(object.GetID());
        }
    }
    return reading;
}

// The plugin's topology read anew, as the main loop does after a plugin's wake-up.
void Refresh() {
    CSyncGuard sg;
    gEcb.m_PluginsLock.Enter(sg);
    for (std::uint64_t k = 0; k < gEcb.m_PluginCount; ++k) {
        gEcb.m_Plugins[k].Update(true, false);
    }
    gEcb.GetCurrentObjects(false);
}

// The objects the plugin executed that operation on, in order.
std::vector<std::uint64_t> Executed(std::int32_t operation) {
    std::vector<std::uint64_t> ids;
    std::istringstream lines(ReadText(Bin() / "plgtest.journal"));
    std::string line;
    while (std::getline(lines, line)) {
        rapidjson::Document entry;
        entry.Parse(line.c_str());
        if (!entry.HasParseError() && entry.HasMember("operation") &&
            std::string(entry["command"].GetString()) == "EXECUTE_OPERATION" &&
            entry["operation"].GetInt() == operation && entry["result"].GetInt() == 0) {
            ids.push_back(entry["object"].GetUint64());
        }
    }
    return ids;
}

class WorkersTest : public ::testing::Test {
protected:
    void StartCore(const std::string& state) {
        WriteText(Bin() / "plgtest.json", state);
        ASSERT_EQ(InitCore("[Libraries]\nLibrary=plgtest\n"), 1u);
        m_Run = std::thread([this] { m_Result = MPX::RunCore(1, MPX::SystemClock()); });
        ASSERT_TRUE(Waited([] { return gEcb.m_Status == MPX::STATUS_OPERATIONAL; }));
    }
    void TearDown() override {
        if (m_Run.joinable()) {
            MPX::RequestStop();
            m_Run.join();
        }
        MPX::SetWorkerClock(nullptr);
        MPX::SetAlarmClock(nullptr);
        MPX::SetAlarmSpeaker(nullptr);
        MPX::SetTaskClock(nullptr);
        CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        gEcb.m_Tasks.clear();
    }

    std::thread m_Run;
    std::atomic<unsigned> m_Result{0};
};

TEST_F(WorkersTest, ASequentialPatrolReadRunsOverTheAdaptersOneAfterAnother) {
    StartCore(StateWith(PLUGIN, {5, 6}, ", \"progressStep\": 20"));
    std::mutex mutex;
    std::vector<std::vector<std::uint64_t>> seen;
    CStepClock clock([&] {
        std::lock_guard<std::mutex> lock(mutex);
        Refresh();
        seen.push_back(PatrolReading());
    });
    MPX::SetWorkerClock(&clock);
    ASSERT_EQ(MPX::StartJobWorker(MPX::JOB_PATROL_READ, {FIRST, SECOND}, PI::VAL_SEQUENTIAL),
              PI::ERR_SUCCESS);
    ASSERT_TRUE(Waited([] { return !MPX::JobWorkerRunning(MPX::JOB_PATROL_READ); }));
    EXPECT_LT(clock.m_Waits.load(), 40u);
    EXPECT_EQ(Executed(PI::OP_START_PATROLREAD), (std::vector<std::uint64_t>{FIRST, SECOND}));
    std::lock_guard<std::mutex> lock(mutex);
    const std::vector<std::uint64_t> first{FIRST}, second{SECOND};
    EXPECT_NE(std::find(seen.begin(), seen.end(), first), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), second), seen.end());
    for (const auto& reading : seen) {
        EXPECT_LE(reading.size(), 1u);
    }
    // The second only after the first had ended, and the worker saw both end.
    EXPECT_TRUE(seen.back().empty());
    auto lastFirst = std::find(seen.rbegin(), seen.rend(), first);
    auto firstSecond = std::find(seen.begin(), seen.end(), second);
    EXPECT_LT(seen.rend() - lastFirst - 1, firstSecond - seen.begin());
}

TEST_F(WorkersTest, AConcurrentPatrolReadStartsEveryAdapterAtOnceAndASecondStartIsRefused) {
    StartCore(StateWith(PLUGIN, {5, 6}, ", \"progressStep\": 25"));
    std::mutex mutex;
    std::vector<std::vector<std::uint64_t>> seen;
    std::atomic<std::int32_t> again{0};
    CStepClock clock([&] {
        std::lock_guard<std::mutex> lock(mutex);
        if (seen.empty()) {
            again = MPX::StartJobWorker(MPX::JOB_PATROL_READ, {FIRST}, PI::VAL_SEQUENTIAL);
        }
        Refresh();
        seen.push_back(PatrolReading());
    });
    MPX::SetWorkerClock(&clock);
    ASSERT_EQ(MPX::StartJobWorker(MPX::JOB_PATROL_READ, {FIRST, SECOND}, PI::VAL_CONCURRENT),
              PI::ERR_SUCCESS);
    ASSERT_TRUE(Waited([] { return !MPX::JobWorkerRunning(MPX::JOB_PATROL_READ); }));
    EXPECT_EQ(again.load(), PI::ERR_ADAPTER_BUSY);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (std::vector<std::uint64_t>{FIRST, SECOND}));
    EXPECT_TRUE(seen.back().empty());
}

TEST_F(WorkersTest, AWorkerEndsAtTheStopRequestWhileItsTargetStillRuns) {
    StartCore(StateWith(PLUGIN, {5}, ", \"progressStep\": 1"));
    std::atomic<unsigned> waits{0};
    CStepClock clock([&] {
        Refresh();
        if (++waits == 3) {
            MPX::RequestStop();
        }
    });
    MPX::SetWorkerClock(&clock);
    ASSERT_EQ(MPX::StartJobWorker(MPX::JOB_PATROL_READ, {FIRST}, PI::VAL_SEQUENTIAL),
              PI::ERR_SUCCESS);
    ASSERT_TRUE(Waited([] { return !MPX::JobWorkerRunning(MPX::JOB_PATROL_READ); }));
    EXPECT_EQ(waits.load(), 3u);
}

std::mutex gTonesMutex;
std::vector<std::uint32_t> gTones;
void RecordTone(std::uint32_t frequency, std::uint32_t) {
    std::lock_guard<std::mutex> lock(gTonesMutex);
    gTones.push_back(frequency);
}

TEST_F(WorkersTest, TheAlarmAlternatesTwoTonesWhileAnAdapterAsksForIt) {
    {
        std::lock_guard<std::mutex> lock(gTonesMutex);
        gTones.clear();
    }
    MPX::SetAlarmSpeaker(&RecordTone);
    std::atomic<unsigned> waits{0};
    CStepClock clock(
        [&] {
            const unsigned n = ++waits;
            CSyncGuard sg;
            gEcb.m_AlarmLock.Enter(sg);
            gEcb.m_RequestAlarm = n >= 2 && n <= 4;
            if (n == 6) {
                MPX::RequestStop();
            }
        },
        1000);
    MPX::SetAlarmClock(&clock);
    WriteText(Bin() / "plgtest.json", StateWith(PLUGIN, {5}));
    ASSERT_EQ(InitCore("[Libraries]\nLibrary=plgtest\n"), 1u);
    m_Run = std::thread([this] { m_Result = MPX::RunCore(1, MPX::SystemClock()); });
    ASSERT_TRUE(Waited([&] { return waits >= 6; }));
    m_Run.join();
    EXPECT_EQ(m_Result, 133u);
    std::lock_guard<std::mutex> lock(gTonesMutex);
    EXPECT_EQ(gTones, (std::vector<std::uint32_t>{3520, 440, 3520}));
}

std::atomic<std::uint64_t> gNow{0};
std::uint64_t TestNow() {
    return gNow;
}

TEST_F(WorkersTest, AFirstStartGivesEachSoftwareRaidSataAdapterItsWeeklyMdcTask) {
    const std::string software =
        "{\"id\": 2, \"type\": \"OBJ_SATA_ADAPTER\", \"name\": \"SWR\", \"pci\": [0, 5, 0, 0], "
        "\"properties\": [{\"id\": \"PROP_HARDWARE_TYPE\", \"choice\": {\"value\": "
        "\"VAL_LSI_SWR5\", \"choices\": [\"VAL_LSI_SWR5\"]}}]}";
    StartCore("{\"moduleId\": 320, \"adapters\": [" + software + "]}");
    PI::CTask task;
    MPX::IMPX_IMPL client;
    // The tasks follow the plugins' start, just after the core became operational.
    ASSERT_TRUE(Waited([&] {
        task.SetID(FIRST);
        task.SetOperationID(PI::OP_START_MDC);
        return client.GetTaskInformation(task) == PI::ERR_SUCCESS;
    }));
    EXPECT_EQ(task.GetRule(), 0x204u);
    EXPECT_EQ(task.GetObjectPath(), "SWR");
    EXPECT_FALSE(task.GetObjectIDInternal().empty());
}

TEST_F(WorkersTest, AFailingPatrolReadTaskIsRetriedAndThenStoppedWithItsEvent) {
    StartCore(StateWith(PLUGIN, {5},
                        ", \"failures\": [{\"command\": 10, \"operation\": "
                        "\"OP_START_PATROLREAD\", \"result\": \"ERR_GENERAL\", \"count\": -1}]"));
    gNow = 1704880800000; // 2024-01-10 10:00 UTC
    MPX::SetTaskClock(&TestNow);
    MPX::IMPX* created = nullptr;
    ASSERT_EQ(createMPX(&created, false), PI::ERR_SUCCESS);
    MPX::CInstanceHolder client(created);
    client->Initialize({"REST", 311, true});
    PI::CTask task;
    task.SetObjectID(FIRST);
    task.SetOperationID(PI::OP_START_PATROLREAD);
    task.SetRule(MPX::RULE_KIND_DAYS);
    task.SetStartTime(gNow + 60000);
    task.SetNextTime(gNow + 60000);
    ASSERT_EQ(client->SetTaskInformation(task), PI::ERR_SUCCESS);
    std::vector<std::int32_t> events;
    for (std::uint64_t after : {1u, 3u, 63u, 543u}) {
        gNow = 1704880800000 + after * 60000;
        MPX::IMPX_IMPL::CheckTasks(static_cast<PI::_OPERATION_ID>(1));
    }
    PI::CTask stored;
    stored.SetID(task.GetID());
    stored.SetOperationID(0);
    ASSERT_EQ(client->GetTaskInformation(stored), PI::ERR_SUCCESS);
    EXPECT_EQ(stored.GetErrorCount(), 4u);
    EXPECT_EQ(Executed(PI::OP_START_PATROLREAD).size(), 0u);
    ASSERT_TRUE(Waited([&] {
        PI::COperation fetch;
        fetch.SetID(PI::OP_GET_EVENTS);
        client->ExecuteOperation(gEcb.m_MPXObject.GetID(), fetch);
        for (const PI::CEvent& event : fetch.GetEvents()) {
            if (event.GetID() == gEcb.m_SchedulerObject.GetID()) {
                events.push_back(event.GetMessageA());
            }
        }
        return events.size() >= 4;
    }));
    EXPECT_EQ(events, (std::vector<std::int32_t>{PI::EVT_TASK_PROBLEM, PI::EVT_TASK_PROBLEM,
                                                 PI::EVT_TASK_PROBLEM, PI::EVT_TASK_STOP}));
}

TEST_F(WorkersTest, APatrolReadTaskSwitchesTheAdaptersScheduleOffWhileAClientKeepsWriteAccess) {
    StartCore("{\"moduleId\": 320, \"adapters\": [{\"id\": 2, \"type\": \"OBJ_SAS_ADAPTER\", "
              "\"name\": \"A\", \"pci\": [0, 5, 0, 0], \"properties\": [{\"id\": "
              "\"PROP_PATROLREAD_MODE\", \"settable\": true, \"choice\": {\"value\": "
              "\"VAL_AUTOMATIC\", \"choices\": [\"VAL_AUTOMATIC\", \"VAL_MANUAL\"]}}]}]}");
    MPX::IMPX* created = nullptr;
    ASSERT_EQ(createMPX(&created, false), PI::ERR_SUCCESS);
    MPX::CInstanceHolder holder(created);
    auto* client = static_cast<MPX::IMPX_IMPL*>(created);
    client->Initialize({"REST", 311, false});
    ASSERT_EQ(client->GetWriteAccess(), PI::ERR_SUCCESS);

    PI::CTask task;
    task.SetObjectID(gEcb.m_SystemObject.GetID());
    task.SetOperationID(PI::OP_START_PATROLREAD);
    task.SetRule(MPX::RULE_KIND_WEEKS | MPX::RULE_MONDAY);
    task.SetStartTime(MPX::TaskNow() + 3600000);
    task.SetNextTime(task.GetStartTime());
    ASSERT_EQ(client->SetTaskInformation(task), PI::ERR_SUCCESS);

    PI::CProperty mode(PI::PROP_PATROLREAD_MODE, true);
    ASSERT_EQ(client->GetProperty(FIRST, mode), PI::ERR_SUCCESS);
    int value = 0;
    std::vector<int> choices;
    mode.GetValue(value, choices);
    EXPECT_EQ(value, PI::VAL_MANUAL);
    CSyncGuard sg;
    gEcb.m_InstancesLock.Enter(sg);
    EXPECT_TRUE(client->m_WriteAccess);
}

} // namespace
} // namespace CoreTests
