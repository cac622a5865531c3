// The task scheduler without a running core: the next occurrence of every kind of recurrence
// under two time zones with daylight-saving time, the clients' task operations, the retries and
// the disabling of a failing task with its events, missing tasks that find their object again,
// the default MDC tasks and the controller schedules that a task switches off. The scheduler
// reads a clock the test sets.
#include "CoreTestSupport.h"

#include "MPX.h"
#include "MpxModule.h"
#include "MpxTasks.h"
#include "Scb.h"
#include "TzFixture.h"

#include "TlxxSystemTime.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace CoreTests {
namespace {

using MPX::gEcb;
using TLX::Threading::CSyncGuard;

constexpr std::uint64_t MINUTE = 60000;

std::uint64_t gNow = 0;
std::uint64_t TestNow() {
    return gNow;
}

// The task lists the scheduler handed over to be kept, the lists a reader found in the core
// meanwhile, and whether they are kept.
bool gKeeps = true;
std::vector<std::vector<PI::CTask>> gKept;
std::vector<std::vector<PI::CTask>> gSeen;
bool KeepInMemory(const std::vector<PI::CTask>& tasks) {
    gKept.push_back(tasks);
    CSyncGuard sg;
    gEcb.m_TasksLock.Enter(sg);
    gSeen.push_back(gEcb.m_Tasks);
    return gKeeps;
}

// The task of that id in a list; a default task when none has it.
PI::CTask InList(const std::vector<PI::CTask>& tasks, std::uint64_t id) {
    auto found = std::find_if(tasks.begin(), tasks.end(),
                              [id](const PI::CTask& task) { return task.GetID() == id; });
    return found != tasks.end() ? *found : PI::CTask();
}

// The moment of a local date and time in the current zone.
std::uint64_t At(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute) {
    TLXX::CSystemDate_Win date;
    date.m_Year = year;
    date.m_Month = month;
    date.m_Day = day;
    date.m_Hour = hour;
    date.m_Minute = minute;
    std::uint64_t time = 0;
    TLXX::CSystemTime_Win::GetTime(date, time);
    return time;
}

std::uint64_t Day(unsigned monday0) {
    return MPX::RULE_MONDAY << monday0;
}
constexpr unsigned MON = 0, THU = 3, FRI = 4, SUN = 6;

std::uint64_t Months(std::initializer_list<unsigned> months) {
    std::uint64_t bits = 0;
    for (unsigned month : months) {
        bits |= MPX::RULE_JANUARY << (month - 1);
    }
    return bits;
}

std::uint64_t DayOfMonth(std::uint64_t day) {
    return day << MPX::RULE_DAY_SHIFT;
}

std::uint64_t Week(std::uint64_t week) {
    return week << MPX::RULE_WEEK_SHIFT;
}

struct OccurrenceCase {
    const char* what;
    std::uint64_t rule;
    std::uint32_t every;
    unsigned from[5];
    unsigned to[5];
};

const OccurrenceCase OCCURRENCES[] = {
    {"every 5 minutes", MPX::RULE_KIND_MINUTES, 5, {2024, 1, 10, 10, 0}, {2024, 1, 10, 10, 5}},
    {"every 3 hours", MPX::RULE_KIND_HOURS, 3, {2024, 1, 10, 22, 0}, {2024, 1, 11, 1, 0}},
    {"daily into a leap day", MPX::RULE_KIND_DAYS, 1, {2024, 2, 28, 8, 0}, {2024, 2, 29, 8, 0}},
    {"daily past February of a common year",
     MPX::RULE_KIND_DAYS,
     1,
     {2023, 2, 28, 8, 0},
     {2023, 3, 1, 8, 0}},
    {"every 10 days over a month end",
     MPX::RULE_KIND_DAYS,
     10,
     {2024, 1, 25, 8, 0},
     {2024, 2, 4, 8, 0}},
    {"daily over the European spring change",
     MPX::RULE_KIND_DAYS,
     1,
     {2024, 3, 30, 8, 0},
     {2024, 3, 31, 8, 0}},
    {"daily over the European autumn change",
     MPX::RULE_KIND_DAYS,
     1,
     {2024, 10, 26, 8, 0},
     {2024, 10, 27, 8, 0}},
    {"daily late evening over the American spring change",
     MPX::RULE_KIND_DAYS,
     1,
     {2024, 3, 9, 23, 30},
     {2024, 3, 10, 23, 30}},
    {"daily over the American autumn change",
     MPX::RULE_KIND_DAYS,
     1,
     {2024, 11, 2, 8, 0},
     {2024, 11, 3, 8, 0}},
    {"weekly Monday to Thursday",
     MPX::RULE_KIND_WEEKS | Day(MON) | Day(THU),
     1,
     {2024, 1, 8, 8, 0},
     {2024, 1, 11, 8, 0}},
    {"weekly Thursday to next Monday",
     MPX::RULE_KIND_WEEKS | Day(MON) | Day(THU),
     1,
     {2024, 1, 11, 8, 0},
     {2024, 1, 15, 8, 0}},
    {"every 2 weeks Thursday to Monday",
     MPX::RULE_KIND_WEEKS | Day(MON) | Day(THU),
     2,
     {2024, 1, 11, 8, 0},
     {2024, 1, 22, 8, 0}},
    {"weekly Sunday onto the European change",
     MPX::RULE_KIND_WEEKS | Day(SUN),
     1,
     {2024, 3, 24, 8, 0},
     {2024, 3, 31, 8, 0}},
    {"weekly Saturday over the American autumn change",
     MPX::RULE_KIND_WEEKS | Day(5),
     1,
     {2024, 11, 2, 23, 0},
     {2024, 11, 9, 23, 0}},
    {"monthly on the 31st into February",
     MPX::RULE_KIND_MONTHS | DayOfMonth(31),
     1,
     {2024, 1, 31, 10, 0},
     {2024, 3, 1, 10, 0}},
    {"monthly on the 31st after the overrun",
     MPX::RULE_KIND_MONTHS | DayOfMonth(31),
     1,
     {2024, 3, 1, 10, 0},
     {2024, 3, 31, 10, 0}},
    {"monthly on the 29th in a leap year",
     MPX::RULE_KIND_MONTHS | DayOfMonth(29),
     1,
     {2024, 1, 29, 10, 0},
     {2024, 2, 29, 10, 0}},
    {"monthly on the 29th in a common year",
     MPX::RULE_KIND_MONTHS | DayOfMonth(29),
     1,
     {2023, 1, 29, 10, 0},
     {2023, 3, 1, 10, 0}},
    {"monthly over the year end",
     MPX::RULE_KIND_MONTHS,
     1,
     {2024, 12, 15, 10, 0},
     {2025, 1, 15, 10, 0}},
    {"every 3 months over the year end",
     MPX::RULE_KIND_MONTHS,
     3,
     {2024, 11, 15, 10, 0},
     {2025, 2, 15, 10, 0}},
    {"monthly on the last Friday",
     MPX::RULE_KIND_MONTHS | Week(5) | Day(FRI),
     1,
     {2024, 1, 26, 18, 0},
     {2024, 2, 23, 18, 0}},
    {"monthly on the first Monday",
     MPX::RULE_KIND_MONTHS | Week(1) | Day(MON),
     1,
     {2024, 1, 1, 9, 0},
     {2024, 2, 5, 9, 0}},
    {"monthly over the European spring change",
     MPX::RULE_KIND_MONTHS,
     1,
     {2024, 3, 15, 8, 0},
     {2024, 4, 15, 8, 0}},
    {"yearly March and September, every 2 years",
     MPX::RULE_KIND_YEARS | Months({3, 9}),
     2,
     {2024, 9, 15, 10, 0},
     {2026, 3, 15, 10, 0}},
    {"yearly March and September within the year",
     MPX::RULE_KIND_YEARS | Months({3, 9}),
     2,
     {2024, 3, 15, 10, 0},
     {2024, 9, 15, 10, 0}},
};

class NextOccurrenceTest : public TzTest {};

TEST_F(NextOccurrenceTest, EveryKindOfRecurrenceGivesItsNextTimeInTwoZones) {
    for (const char* zone : {CentralEurope, UsEastern}) {
        UseZone(zone);
        for (const OccurrenceCase& c : OCCURRENCES) {
            const std::uint64_t from = At(c.from[0], c.from[1], c.from[2], c.from[3], c.from[4]);
            const std::uint64_t to = At(c.to[0], c.to[1], c.to[2], c.to[3], c.to[4]);
            EXPECT_EQ(MPX::NextOccurrence(c.rule, c.every, from), to) << zone << ": " << c.what;
        }
    }
}

TEST_F(NextOccurrenceTest, MinutesAndHoursCountElapsedTimeOverAChangeOfTheClock) {
    UseZone(CentralEurope);
    const std::uint64_t before = At(2024, 3, 31, 1, 30);
    EXPECT_EQ(MPX::NextOccurrence(MPX::RULE_KIND_HOURS, 1, before), At(2024, 3, 31, 3, 30));
    EXPECT_EQ(MPX::NextOccurrence(MPX::RULE_KIND_MINUTES, 60, before), before + 60 * MINUTE);
}

TEST_F(NextOccurrenceTest, ADailyTimeThatTheSpringChangeSkipsFallsAnHourLater) {
    UseZone(UsEastern);
    // 02:30 does not exist on 10 March 2024 in this zone.
    EXPECT_EQ(MPX::NextOccurrence(MPX::RULE_KIND_DAYS, 1, At(2024, 3, 9, 2, 30)),
              At(2024, 3, 9, 2, 30) + 24 * 60 * MINUTE);
}

TEST_F(NextOccurrenceTest, ARepeatCountOfZeroDoesNotMoveOn) {
    UseZone(Utc);
    const std::uint64_t base = At(2024, 1, 11, 8, 0);
    for (std::uint64_t rule : {MPX::RULE_KIND_MINUTES, MPX::RULE_KIND_DAYS,
                               MPX::RULE_KIND_WEEKS | Day(MON), MPX::RULE_KIND_MONTHS}) {
        EXPECT_LE(MPX::NextOccurrence(rule, 0, base), base) << rule;
    }
}

class TasksTest : public TzTest {
protected:
    void SetUp() override {
        UseZone(Utc);
        ASSERT_EQ(InitCore(""), 1u);
        gNow = At(2024, 1, 10, 10, 0);
        MPX::SetTaskClock(&TestNow);
        gKeeps = true;
        gKept.clear();
        gSeen.clear();
        MPX::SetTaskKeeper(&KeepInMemory);
        m_Adapter = PI::CObject(PI::MakeObjectID(320, 2), PI::OBJ_SATA_ADAPTER);
        m_Adapter.GetProperties().push_back(Text(PI::PROP_NAME, "Adapter"));
        m_Adapter.GetProperties().push_back(Text(PI::PROP_UNIQUE_ID, "PLGTEST:0"));
        // A patrol read runs at intervals, as the adapters offer it.
        m_Adapter.SetOperations(
            {PI::COperation(PI::OP_START_PATROLREAD, 1, 1, 1, 1, true, 0, 1, 1)});
        m_SystemOperations = gEcb.m_SystemObject.GetOperations();
    }
    void TearDown() override {
        MPX::SetTaskClock(nullptr);
        MPX::SetTaskKeeper(nullptr);
        gEcb.m_SystemObject.SetOperations(m_SystemOperations);
        gEcb.m_CurrentObjects.clear();
        gEcb.m_Tasks.clear();
        gEcb.m_Instances.clear();
        gEcb.m_HostName = MPX::HostNameOrLocalhost();
    }

    static PI::CProperty Text(std::int32_t id, const std::string& value) {
        PI::CProperty property(id, false);
        property.SetValue(value);
        return property;
    }
    static PI::CProperty Choice(std::int32_t id, int value, const std::vector<int>& choices) {
        PI::CProperty property(id, true);
        property.SetValue(value, choices);
        return property;
    }

    // A new daily patrol read of the adapter, due a minute from now.
    PI::CTask DailyPatrolRead() const {
        PI::CTask task;
        task.SetObjectID(m_Adapter.GetID());
        task.SetOperationID(PI::OP_START_PATROLREAD);
        task.SetRule(MPX::RULE_KIND_DAYS);
        task.SetEveryCount(1);
        task.SetStartTime(gNow + MINUTE);
        task.SetNextTime(gNow + MINUTE);
        return task;
    }

    static PI::CTask Stored(std::uint64_t id) {
        PI::CTask task;
        task.SetID(id);
        task.SetOperationID(0);
        EXPECT_EQ(MPX::IMPX_IMPL().GetTaskInformation(task), PI::ERR_SUCCESS);
        return task;
    }

    // The scheduler's events queued since the last call, by number.
    static std::vector<std::int32_t> TaskEvents() {
        std::vector<std::int32_t> numbers;
        CSyncGuard sg;
        gEcb.m_EventsLock.Enter(sg);
        for (const PI::CEvent& event : gEcb.m_Events) {
            if (event.GetID() == gEcb.m_SchedulerObject.GetID()) {
                numbers.push_back(event.GetMessageA());
            }
        }
        gEcb.m_Events.clear();
        return numbers;
    }

    // A task on the system object whose operation lacks the parameter the core needs.
    PI::CTask FailingSystemTask(std::uint64_t rule) {
        gEcb.m_SystemObject.SetOperations(
            {PI::COperation(PI::OP_START_PATROLREAD, 1, 1, 1, 1, true, 0, 1, 1)});
        PI::CTask task;
        task.SetObjectID(gEcb.m_SystemObject.GetID());
        task.SetOperationID(PI::OP_START_PATROLREAD);
        task.SetRule(rule);
        task.SetEveryCount(1);
        // Due a minute after its creation (a creation runs the tasks that are due).
        task.SetStartTime(gNow + MINUTE);
        task.SetNextTime(gNow + MINUTE);
        gEcb.m_HostName = "host";
        EXPECT_EQ(m_Client.SetTaskInformation(task), PI::ERR_SUCCESS);
        gNow += MINUTE;
        return task;
    }

    PI::CObject m_Adapter;
    std::vector<PI::COperation> m_SystemOperations;
    MPX::IMPX_IMPL m_Client;
};

TEST_F(TasksTest, ARecurringTaskWithARepeatCountBelowOneIsRefused) {
    gEcb.m_CurrentObjects = {m_Adapter};
    PI::CTask task;
    task.SetObjectID(m_Adapter.GetID());
    task.SetOperationID(PI::OP_START_PATROLREAD);
    task.SetRule(MPX::RULE_KIND_DAYS);
    task.SetEveryCount(0);
    EXPECT_EQ(m_Client.SetTaskInformation(task), PI::ERR_INVALID_PARAMETER);
    EXPECT_TRUE(gEcb.m_Tasks.empty());
    task.SetEveryCount(1);
    EXPECT_EQ(m_Client.SetTaskInformation(task), PI::ERR_SUCCESS);
    task.SetEveryCount(0);
    EXPECT_EQ(m_Client.SetTaskInformation(task), PI::ERR_INVALID_PARAMETER);
    EXPECT_EQ(Stored(task.GetID()).GetEveryCount(), 1u);
}

TEST_F(TasksTest, ANewTaskGetsTheNextIdItsPathAndTheUniqueIdOfItsObject) {
    gEcb.m_CurrentObjects = {m_Adapter};
    PI::CTask task;
    task.SetObjectID(m_Adapter.GetID());
    task.SetOperationID(PI::OP_START_PATROLREAD);
    task.SetRule(MPX::RULE_KIND_DAYS);
    task.SetStartTime(gNow + MINUTE);
    task.SetNextTime(gNow + MINUTE);
    ASSERT_EQ(m_Client.SetTaskInformation(task), PI::ERR_SUCCESS);
    EXPECT_EQ(task.GetID(), PI::MakeObjectID(MPX::MODULE_ID, 20));
    const PI::CTask stored = Stored(task.GetID());
    EXPECT_EQ(stored.GetObjectPath(), "Adapter");
    EXPECT_EQ(stored.GetObjectIDInternal(), "PLGTEST:0");

    PI::CTask byObject;
    byObject.SetID(m_Adapter.GetID());
    byObject.SetOperationID(0);
    ASSERT_EQ(m_Client.GetTaskInformation(byObject), PI::ERR_SUCCESS);
    EXPECT_EQ(byObject.GetID(), task.GetID());
    byObject.SetID(m_Adapter.GetID());
    byObject.SetOperationID(PI::OP_START_MDC);
    EXPECT_EQ(m_Client.GetTaskInformation(byObject), PI::ERR_INVALID_OBJECT_ID);

    PI::CTask unknown;
    unknown.SetObjectID(PI::MakeObjectID(320, 99));
    unknown.SetRule(MPX::RULE_KIND_DAYS);
    EXPECT_EQ(m_Client.SetTaskInformation(unknown), PI::ERR_INVALID_PARAMETER);
    EXPECT_EQ(gEcb.m_Tasks.size(), 1u);
}

TEST_F(TasksTest, DeletingAnUnknownTaskAnswersInvalidObjectIdAndStillCountsAChange) {
    const std::uint64_t before = gEcb.m_SchedulerObject.GetChangeCount();
    PI::CTask unknown;
    unknown.SetID(PI::MakeObjectID(MPX::MODULE_ID, 77));
    EXPECT_EQ(m_Client.DeleteTask(unknown), PI::ERR_INVALID_OBJECT_ID);
    EXPECT_EQ(gEcb.m_SchedulerObject.GetChangeCount(), before + 1);
}

TEST_F(TasksTest, AFailingTaskIsRetriedThenStoppedWithItsEvent) {
    const PI::CTask task = FailingSystemTask(MPX::RULE_KIND_DAYS);
    const std::uint64_t start = gNow;
    TaskEvents();
    ASSERT_TRUE(MPX::IMPX_IMPL::CheckTasks(static_cast<PI::_OPERATION_ID>(1)));
    EXPECT_EQ(Stored(task.GetID()).GetNextTime(), start + 2 * MINUTE);
    EXPECT_EQ(TaskEvents(), std::vector<std::int32_t>{PI::EVT_TASK_PROBLEM});

    gNow = start + MINUTE; // not due yet
    EXPECT_FALSE(MPX::IMPX_IMPL::CheckTasks(static_cast<PI::_OPERATION_ID>(1)));
    gNow = start + 2 * MINUTE;
    EXPECT_TRUE(MPX::IMPX_IMPL::CheckTasks(static_cast<PI::_OPERATION_ID>(1)));
    EXPECT_EQ(Stored(task.GetID()).GetNextTime(), start + 62 * MINUTE);
    gNow = start + 62 * MINUTE;
    EXPECT_TRUE(MPX::IMPX_IMPL::CheckTasks(static_cast<PI::_OPERATION_ID>(1)));
    EXPECT_EQ(Stored(task.GetID()).GetNextTime(), start + 542 * MINUTE);
    EXPECT_EQ(TaskEvents(),
              (std::vector<std::int32_t>{PI::EVT_TASK_PROBLEM, PI::EVT_TASK_PROBLEM}));

    gNow = start + 542 * MINUTE;
    EXPECT_TRUE(MPX::IMPX_IMPL::CheckTasks(static_cast<PI::_OPERATION_ID>(1)));
    const PI::CTask stopped = Stored(task.GetID());
    EXPECT_EQ(stopped.GetErrorCount(), 4u);
    EXPECT_EQ(stopped.GetStartTime(), start + 24 * 60 * MINUTE);
    {
        CSyncGuard sg;
        gEcb.m_EventsLock.Enter(sg);
        ASSERT_FALSE(gEcb.m_Events.empty());
        const PI::CEvent& event = gEcb.m_Events.back();
        EXPECT_EQ(event.GetMessageA(), PI::EVT_TASK_STOP);
        EXPECT_EQ(event.GetSeverity(), PI::SEVERITY_ERROR);
        EXPECT_EQ(event.GetPlaceHolder1(), std::to_string(PI::OP_START_PATROLREAD));
        EXPECT_EQ(event.GetPlaceHolder3(), std::to_string(PI::ERR_INVALID_PARAMETER));
    }
    TaskEvents();
    // Disabled: not even its next regular time runs it.
    gNow = start + 2 * 24 * 60 * MINUTE;
    EXPECT_FALSE(MPX::IMPX_IMPL::CheckTasks(static_cast<PI::_OPERATION_ID>(1)));
    EXPECT_TRUE(TaskEvents().empty());
}

TEST_F(TasksTest, WithNoRetryAFailureSkipsToTheNextRegularTime) {
    const PI::CTask task = FailingSystemTask(MPX::RULE_KIND_DAYS | MPX::RULE_NO_RETRY);
    const std::uint64_t start = gNow;
    TaskEvents();
    EXPECT_TRUE(MPX::IMPX_IMPL::CheckTasks(static_cast<PI::_OPERATION_ID>(1)));
    const PI::CTask stored = Stored(task.GetID());
    EXPECT_EQ(stored.GetNextTime(), start + 24 * 60 * MINUTE);
    EXPECT_EQ(stored.GetErrorCount(), 1u);
    EXPECT_EQ(TaskEvents(), std::vector<std::int32_t>{PI::EVT_TASK_SKIP});
}

TEST_F(TasksTest, ATaskLookedAtLateStepsOverThePastOccurrencesToItsFirstFutureOne) {
    gEcb.m_SystemObject.SetOperations({});
    PI::CTask task = FailingSystemTask(MPX::RULE_KIND_MINUTES | MPX::RULE_NO_RETRY);
    gEcb.m_SystemObject.SetOperations({});
    {
        CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        gEcb.m_Tasks[0].SetEveryCount(5);
    }
    const std::uint64_t start = gNow;
    gNow += 12 * MINUTE;
    // The operation is not offered: counted as a failure, without an event.
    EXPECT_TRUE(MPX::IMPX_IMPL::CheckTasks(static_cast<PI::_OPERATION_ID>(1)));
    const PI::CTask stored = Stored(task.GetID());
    EXPECT_EQ(stored.GetErrorCount(), 1u);
    EXPECT_EQ(stored.GetStartTime(), start + 15 * MINUTE);
    EXPECT_EQ(stored.GetNextTime(), start + 15 * MINUTE);
    EXPECT_TRUE(TaskEvents().empty());
}

TEST_F(TasksTest, AMissingTaskWaitsUntilItsObjectReturnsAndThenRunsInTheSamePass) {
    std::string name;
    ASSERT_TRUE(MPX::IMPX_IMPL::CompareTaskConfiguration(
        name, "PLGTEST:0", "Adapter", PI::OP_START_PATROLREAD, MPX::RULE_KIND_DAYS, 1, gNow, ""));
    ASSERT_EQ(gEcb.m_Tasks.size(), 1u);
    const std::uint64_t id = gEcb.m_Tasks[0].GetID();
    EXPECT_EQ(gEcb.m_Tasks[0].GetStatus(), PI::VAL_MISSING);
    EXPECT_EQ(gEcb.m_Tasks[0].GetObjectIDInternal(), "PLGTEST:0");
    EXPECT_EQ(TaskEvents(), std::vector<std::int32_t>{PI::EVT_TASK_STOP});

    // Not run, not even for its own operation.
    EXPECT_FALSE(MPX::IMPX_IMPL::CheckTasks(PI::OP_START_PATROLREAD));
    EXPECT_EQ(Stored(id).GetStatus(), PI::VAL_MISSING);

    m_Adapter.SetOperations({PI::COperation(PI::OP_START_PATROLREAD, 1, 1, 1, 1, true, 0, 1, 1)});
    gEcb.m_CurrentObjects = {m_Adapter};
    EXPECT_TRUE(MPX::IMPX_IMPL::CheckTasks(static_cast<PI::_OPERATION_ID>(1)));
    const PI::CTask bound = Stored(id);
    EXPECT_EQ(bound.GetStatus(), PI::VAL_OK);
    EXPECT_EQ(bound.GetObjectID(), m_Adapter.GetID());
    // It ran: no plugin owns the object here, so the run failed and a retry waits.
    EXPECT_EQ(bound.GetErrorCount(), 1u);
    EXPECT_EQ(bound.GetNextTime(), gNow + 2 * MINUTE);
}

TEST_F(TasksTest, ASavedTaskIsBoundToTheObjectWithItsUniqueId) {
    gEcb.m_CurrentObjects = {m_Adapter};
    std::string name;
    ASSERT_TRUE(MPX::IMPX_IMPL::CompareTaskConfiguration(
        name, "PLGTEST:0", "old path", PI::OP_START_PATROLREAD, MPX::RULE_KIND_DAYS, 1, gNow, ""));
    ASSERT_EQ(gEcb.m_Tasks.size(), 1u);
    EXPECT_EQ(gEcb.m_Tasks[0].GetObjectID(), m_Adapter.GetID());
    EXPECT_EQ(gEcb.m_Tasks[0].GetObjectPath(), "Adapter");
    EXPECT_EQ(gEcb.m_Tasks[0].GetStatus(), PI::VAL_OK);
    EXPECT_TRUE(TaskEvents().empty());
}

// A deletion run at intervals deletes a drive at every due time: whichever client asks, the
// core makes no task of an operation that its object does not offer to be started at intervals,
// and no change turns a task into one.
TEST_F(TasksTest, AnOperationNotStartableAtIntervalsNeverBecomesATask) {
    m_Adapter.GetOperations().push_back(
        PI::COperation(PI::OP_DELETE_LAST_LOGICAL_DRIVE, 1, 2, 1, 1, false, 0, 1, 1));
    gEcb.m_CurrentObjects = {m_Adapter};
    const std::uint64_t counter = gEcb.m_TaskCounter;
    for (const std::int32_t operation :
         {PI::OP_DELETE_LAST_LOGICAL_DRIVE, PI::OP_CLEAR_CONFIGURATION, PI::OP_START_MDC}) {
        SCOPED_TRACE(operation);
        PI::CTask task;
        task.SetObjectID(m_Adapter.GetID());
        task.SetOperationID(operation);
        task.SetRule(MPX::RULE_KIND_MINUTES);
        task.SetEveryCount(1);
        EXPECT_EQ(m_Client.SetTaskInformation(task), PI::ERR_INVALID_OPERATION);
        EXPECT_EQ(task.GetID(), 0u);
    }
    EXPECT_TRUE(gEcb.m_Tasks.empty());
    EXPECT_EQ(gEcb.m_TaskCounter, counter);

    PI::CTask task = DailyPatrolRead();
    ASSERT_EQ(m_Client.SetTaskInformation(task), PI::ERR_SUCCESS);
    PI::CTask changed = Stored(task.GetID());
    changed.SetOperationID(PI::OP_DELETE_LAST_LOGICAL_DRIVE);
    EXPECT_EQ(m_Client.SetTaskInformation(changed), PI::ERR_INVALID_OPERATION);
    EXPECT_EQ(Stored(task.GetID()).GetOperationID(), PI::OP_START_PATROLREAD);
}

// A client's change of a task to a start time already past (10:00 at 17:04, on a service that
// started at 16:04) neither runs the task nor tells of a start the service missed while it was
// down, whether the task retries or skips: it waits for its first due time after the change.
TEST_F(TasksTest, AChangeToAStartTimeAlreadyPastRunsNothingAndWaitsForTheNextDueTime) {
    gNow = At(2024, 1, 10, 17, 4); // a Wednesday
    struct StartTimeAgain {
        std::uint64_t saved = gEcb.m_SchedulerStartTime;
        ~StartTimeAgain() { gEcb.m_SchedulerStartTime = saved; }
    } startTimeAgain;
    gEcb.m_SchedulerStartTime = gNow - 60 * MINUTE;
    gEcb.m_CurrentObjects = {m_Adapter};
    struct Case {
        std::uint64_t rule;
        std::uint32_t every;
        std::uint64_t next;
    };
    for (const Case& c :
         {Case{MPX::RULE_KIND_DAYS, 1, At(2024, 1, 11, 10, 0)},
          Case{MPX::RULE_KIND_DAYS | MPX::RULE_NO_RETRY, 2, At(2024, 1, 12, 10, 0)},
          Case{MPX::RULE_KIND_HOURS, 1, At(2024, 1, 10, 18, 0)},
          Case{MPX::RULE_KIND_MINUTES, 5, At(2024, 1, 10, 17, 5)},
          Case{MPX::RULE_KIND_WEEKS | Day(MON) | Day(THU), 1, At(2024, 1, 11, 10, 0)}}) {
        SCOPED_TRACE(c.rule);
        PI::CTask task;
        task.SetObjectID(m_Adapter.GetID());
        task.SetOperationID(PI::OP_START_PATROLREAD);
        task.SetRule(c.rule);
        task.SetEveryCount(c.every);
        task.SetStartTime(gNow + 24 * 60 * MINUTE);
        task.SetNextTime(gNow + 24 * 60 * MINUTE);
        ASSERT_EQ(m_Client.SetTaskInformation(task), PI::ERR_SUCCESS);
        TaskEvents();
        PI::CTask changed = Stored(task.GetID());
        changed.SetStartTime(At(2024, 1, 10, 10, 0));
        changed.SetNextTime(At(2024, 1, 10, 10, 0));
        ASSERT_EQ(m_Client.SetTaskInformation(changed), PI::ERR_SUCCESS);
        EXPECT_FALSE(MPX::IMPX_IMPL::CheckTasks(static_cast<PI::_OPERATION_ID>(1)));
        EXPECT_EQ(TaskEvents(), std::vector<std::int32_t>{});
        const PI::CTask stored = Stored(task.GetID());
        EXPECT_EQ(stored.GetLastTime(), 0u);
        EXPECT_EQ(stored.GetErrorCount(), 0u);
        EXPECT_EQ(stored.GetStartTime(), c.next);
        EXPECT_EQ(stored.GetNextTime(), c.next);
        PI::CTask gone = stored;
        ASSERT_EQ(m_Client.DeleteTask(gone), PI::ERR_SUCCESS);
    }
}

TEST_F(TasksTest, ARunIsRecordedAsTheTasksLastTime) {
    const PI::CTask task = FailingSystemTask(MPX::RULE_KIND_DAYS);
    EXPECT_EQ(Stored(task.GetID()).GetLastTime(), 0u);
    EXPECT_TRUE(MPX::IMPX_IMPL::CheckTasks(static_cast<PI::_OPERATION_ID>(1)));
    EXPECT_EQ(Stored(task.GetID()).GetLastTime(), gNow);
}

// A client keeps a task's id to change or delete it later: a saved task gets its number back,
// and the counter of the saved configuration keeps a deleted task's number from being given.
TEST_F(TasksTest, ASavedTaskKeepsItsNumberAndNoLaterTaskGetsOneGivenBefore) {
    gEcb.m_CurrentObjects = {m_Adapter};
    MPX::IMPX_IMPL::KeepTaskNumbers(31, 25);
    std::string name;
    ASSERT_TRUE(MPX::IMPX_IMPL::CompareTaskConfiguration(name, "PLGTEST:0", "Adapter",
                                                         PI::OP_START_PATROLREAD,
                                                         MPX::RULE_KIND_DAYS, 1, gNow, "", 25));
    ASSERT_EQ(gEcb.m_Tasks.size(), 1u);
    EXPECT_EQ(gEcb.m_Tasks[0].GetID(), PI::MakeObjectID(MPX::MODULE_ID, 25));
    // A second saved task with the same number gets a new one.
    ASSERT_TRUE(MPX::IMPX_IMPL::CompareTaskConfiguration(
        name, "PLGTEST:1", "Other", PI::OP_START_PATROLREAD, MPX::RULE_KIND_DAYS, 1, gNow, "", 25));
    ASSERT_EQ(gEcb.m_Tasks.size(), 2u);
    EXPECT_EQ(gEcb.m_Tasks[1].GetID(), PI::MakeObjectID(MPX::MODULE_ID, 51));
    EXPECT_EQ(MPX::IMPX_IMPL::NewTaskID(), PI::MakeObjectID(MPX::MODULE_ID, 52));
}

// Clients name a task by its number less 19 as a signed 16-bit number: the numbers end at 32,786,
// and since none is given twice a task is refused once they are all given, whatever a saved
// counter says.
TEST_F(TasksTest, TaskNumbersEndWhereClientsCanNameThemAndAreNeverGivenAgain) {
    gEcb.m_CurrentObjects = {m_Adapter};
    MPX::IMPX_IMPL::KeepTaskNumbers(32765, 0);
    EXPECT_EQ(MPX::IMPX_IMPL::NewTaskID(), PI::MakeObjectID(MPX::MODULE_ID, 32785));
    PI::CTask task = DailyPatrolRead();
    PI::CTask last = task;
    ASSERT_EQ(m_Client.SetTaskInformation(last), PI::ERR_SUCCESS);
    EXPECT_EQ(last.GetID(), PI::MakeObjectID(MPX::MODULE_ID, 32786));
    ASSERT_EQ(m_Client.DeleteTask(last), PI::ERR_SUCCESS);
    PI::CTask refused = task;
    EXPECT_EQ(m_Client.SetTaskInformation(refused), PI::ERR_GENERAL);
    EXPECT_TRUE(gEcb.m_Tasks.empty());
    EXPECT_EQ(MPX::IMPX_IMPL::NewTaskID(), 0u);
    // A saved counter beyond the last number gives none back.
    MPX::IMPX_IMPL::KeepTaskNumbers(70000, 0);
    EXPECT_EQ(MPX::IMPX_IMPL::NewTaskID(), 0u);
}

// A client told that its change is done may find the service killed right after the answer: each
// change is kept before it is answered, and one that cannot be kept is refused and changes nothing;
// no reader meets a change before it is kept, so none ever meets a refused one.
TEST_F(TasksTest, AChangeOfTheTaskListIsKeptBeforeItsAnswerAndOneThatCannotBeKeptChangesNothing) {
    gEcb.m_CurrentObjects = {m_Adapter};
    PI::CTask task = DailyPatrolRead();
    ASSERT_EQ(m_Client.SetTaskInformation(task), PI::ERR_SUCCESS);
    ASSERT_FALSE(gKept.empty());
    EXPECT_EQ(InList(gKept.front(), task.GetID()).GetStartTime(), gNow + MINUTE);
    EXPECT_EQ(InList(gSeen.front(), task.GetID()).GetID(), 0u);
    PI::CTask changed = Stored(task.GetID());
    changed.SetStartTime(gNow + 2 * MINUTE);
    changed.SetNextTime(gNow + 2 * MINUTE);
    gKept.clear();
    gSeen.clear();
    ASSERT_EQ(m_Client.SetTaskInformation(changed), PI::ERR_SUCCESS);
    ASSERT_FALSE(gKept.empty());
    EXPECT_EQ(InList(gKept.front(), task.GetID()).GetStartTime(), gNow + 2 * MINUTE);

    gKeeps = false;
    std::vector<PI::CTask> before;
    {
        CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        before = gEcb.m_Tasks;
    }
    gEcb.m_SystemObject.SetOperations(
        {PI::COperation(PI::OP_START_PATROLREAD, 1, 1, 1, 1, true, 0, 1, 1)});
    gEcb.m_HostName = "host";
    PI::CTask another = task;
    another.SetID(0);
    another.SetObjectID(gEcb.m_SystemObject.GetID());
    EXPECT_EQ(m_Client.SetTaskInformation(another), PI::ERR_FILE_OPEN_FAILED);
    PI::CTask later = changed;
    later.SetStartTime(gNow + 3 * MINUTE);
    later.SetNextTime(gNow + 3 * MINUTE);
    EXPECT_EQ(m_Client.SetTaskInformation(later), PI::ERR_FILE_OPEN_FAILED);
    PI::CTask gone = changed;
    EXPECT_EQ(m_Client.DeleteTask(gone), PI::ERR_FILE_OPEN_FAILED);
    // Each refused change was handed over to be kept, and no reader found it meanwhile.
    ASSERT_GE(gKept.size(), 3u);
    ASSERT_EQ(gSeen.size(), gKept.size());
    const std::size_t first = gKept.size() - 3;
    EXPECT_NE(another.GetID(), 0u);
    EXPECT_EQ(InList(gKept[first], another.GetID()).GetID(), another.GetID());
    EXPECT_EQ(InList(gSeen[first], another.GetID()).GetID(), 0u);
    EXPECT_EQ(InList(gKept[first + 1], task.GetID()).GetStartTime(), gNow + 3 * MINUTE);
    EXPECT_EQ(InList(gSeen[first + 1], task.GetID()).GetStartTime(), gNow + 2 * MINUTE);
    EXPECT_EQ(InList(gKept[first + 2], task.GetID()).GetID(), 0u);
    EXPECT_EQ(InList(gSeen[first + 2], task.GetID()).GetID(), task.GetID());
    CSyncGuard sg;
    gEcb.m_TasksLock.Enter(sg);
    ASSERT_EQ(gEcb.m_Tasks.size(), before.size());
    for (std::size_t k = 0; k < before.size(); ++k) {
        EXPECT_EQ(gEcb.m_Tasks[k].GetID(), before[k].GetID());
        EXPECT_EQ(gEcb.m_Tasks[k].GetStartTime(), before[k].GetStartTime());
    }
}

// What the scheduler has started survives a crash during the operation: the pass keeps the run,
// as the task's last run, before the operation runs (here it fails, and the failure comes after).
TEST_F(TasksTest, ARunIsKeptAsTheTasksLastRunBeforeItsOperationRuns) {
    const PI::CTask task = FailingSystemTask(MPX::RULE_KIND_DAYS);
    gKept.clear();
    ASSERT_TRUE(MPX::IMPX_IMPL::CheckTasks(static_cast<PI::_OPERATION_ID>(1)));
    ASSERT_FALSE(gKept.empty());
    const PI::CTask kept = InList(gKept.front(), task.GetID());
    EXPECT_EQ(kept.GetLastTime(), gNow);
    EXPECT_EQ(kept.GetErrorCount(), 0u);
    EXPECT_EQ(Stored(task.GetID()).GetErrorCount(), 1u);
    // And the failure is kept before the pass lets a reader see it.
    ASSERT_EQ(gKept.size(), 2u);
    EXPECT_EQ(InList(gKept.back(), task.GetID()).GetErrorCount(), 1u);
    // A run that cannot be kept is made all the same.
    gKeeps = false;
    gNow += 2 * MINUTE;
    ASSERT_TRUE(MPX::IMPX_IMPL::CheckTasks(static_cast<PI::_OPERATION_ID>(1)));
    EXPECT_EQ(Stored(task.GetID()).GetErrorCount(), 2u);
}

// A saved task whose last run lies at or after its due time made that run before the service went
// down: the start neither runs it again nor tells of a start missed.
struct TakenRunCase {
    const char* name;
    std::uint64_t rule;
    std::int64_t lastAfterDue; // ms; below 0: the last run came before the due time
    bool runs;
    std::uint32_t errors; // after the start's first pass
};

void PrintTo(const TakenRunCase& row, std::ostream* out) {
    *out << row.name;
}

class TakenRunTest : public TasksTest, public ::testing::WithParamInterface<TakenRunCase> {};

TEST_P(TakenRunTest, ASavedTaskWhoseLastRunCameAtItsDueTimeIsNotRunAgain) {
    const TakenRunCase& row = GetParam();
    gEcb.m_CurrentObjects = {m_Adapter};
    const std::uint64_t due = gNow - 60 * MINUTE;
    const std::uint64_t last =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(due) + row.lastAfterDue);
    {
        CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        gEcb.m_SchedulerStartTime = gNow;
    }
    std::string name;
    ASSERT_TRUE(MPX::IMPX_IMPL::CompareTaskConfiguration(
        name, "PLGTEST:0", "Adapter", PI::OP_START_PATROLREAD, row.rule, 1, due, "", 0, last));
    TaskEvents();
    MPX::IMPX_IMPL::CheckTasks(static_cast<PI::_OPERATION_ID>(1));
    ASSERT_EQ(gEcb.m_Tasks.size(), 1u);
    const PI::CTask stored = Stored(gEcb.m_Tasks[0].GetID());
    const std::vector<std::int32_t> events = TaskEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), PI::EVT_TASK_POWER), row.runs ? 1 : 0);
    EXPECT_EQ(stored.GetErrorCount(), row.errors);
    if (!row.runs && MPX::IsRecurring(row.rule)) {
        EXPECT_EQ(stored.GetStartTime(), due + 24 * 60 * MINUTE);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TakenRunTest,
    ::testing::Values(TakenRunCase{"DailyItsLastRunAtItsDueTime", MPX::RULE_KIND_DAYS, 0, false, 0},
                      TakenRunCase{"DailyItsLastRunJustAfter", MPX::RULE_KIND_DAYS, 3, false, 0},
                      TakenRunCase{"OnceItsLastRunJustAfter", 0, 3, false,
                                   MPX::TASK_ERROR_LIMIT + 1},
                      // A last run the day before: the due time was missed, and the run fails.
                      TakenRunCase{"DailyItsLastRunADayBefore", MPX::RULE_KIND_DAYS,
                                   -24 * 60 * static_cast<std::int64_t>(MINUTE), true, 1}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(TasksTest, EachSoftwareRaidSataAdapterGetsAWeeklyMdcTaskAndItsScheduleSwitchedOff) {
    gNow = At(2024, 1, 10, 10, 0); // a Wednesday
    PI::CObject first = m_Adapter;
    first.GetProperties().push_back(
        Choice(PI::PROP_HARDWARE_TYPE, PI::VAL_LSI_SWR5, {PI::VAL_LSI_SWR5}));
    first.GetProperties().push_back(
        Choice(PI::PROP_MDC_SCHEDULE_MODE, PI::VAL_ENABLED, {PI::VAL_ENABLED, PI::VAL_DISABLED}));
    PI::CObject withRate = first;
    withRate.SetID(PI::MakeObjectID(320, 3));
    withRate.GetProperties().push_back(Choice(PI::PROP_PATROLREAD_RATE, 30, {30}));
    gEcb.m_CurrentObjects = {first, withRate};

    EXPECT_TRUE(MPX::IMPX_IMPL::CreateMegaSRMDCTask());
    ASSERT_EQ(gEcb.m_Tasks.size(), 1u);
    const PI::CTask& task = gEcb.m_Tasks[0];
    EXPECT_EQ(task.GetObjectID(), first.GetID());
    EXPECT_EQ(task.GetOperationID(), PI::OP_START_MDC);
    EXPECT_EQ(task.GetRule(), 0x204u);
    EXPECT_EQ(task.GetEveryCount(), 1u);
    EXPECT_EQ(task.GetStartTime(), At(2024, 1, 13, 23, 0));
    EXPECT_EQ(task.GetNextTime(), At(2024, 1, 13, 23, 0));
    int mode = 0;
    std::vector<int> choices;
    gEcb.m_CurrentObjects[0].FindProperty(PI::PROP_MDC_SCHEDULE_MODE)->GetValue(mode, choices);
    EXPECT_EQ(mode, PI::VAL_DISABLED);
    EXPECT_EQ(choices.size(), 2u);
}

TEST_F(TasksTest, OnASaturdayTheDefaultTaskIsDueThatEvening) {
    gNow = At(2024, 1, 13, 23, 30); // Saturday, after 23:00
    PI::CObject adapter = m_Adapter;
    adapter.GetProperties().push_back(
        Choice(PI::PROP_HARDWARE_TYPE, PI::VAL_LSI_SWR5, {PI::VAL_LSI_SWR5}));
    gEcb.m_CurrentObjects = {adapter};
    EXPECT_TRUE(MPX::IMPX_IMPL::CreateMegaSRMDCTask());
    ASSERT_EQ(gEcb.m_Tasks.size(), 1u);
    EXPECT_EQ(gEcb.m_Tasks[0].GetStartTime(), At(2024, 1, 13, 23, 0));
}

TEST_F(TasksTest, ATaskForTheSystemNeedsAHostName) {
    PI::CTask task;
    task.SetObjectID(gEcb.m_SystemObject.GetID());
    task.SetObjectPath("host");
    gEcb.m_HostName.clear();
    EXPECT_FALSE(MPX::IMPX_IMPL::SetTaskObjectIDInternal(task));
    gEcb.m_HostName = "host";
    EXPECT_TRUE(MPX::IMPX_IMPL::SetTaskObjectIDInternal(task));
    EXPECT_EQ(task.GetObjectIDInternal(), "host");
}

TEST_F(TasksTest, APatrolReadTaskForTheSystemSwitchesEveryAdaptersModeToManual) {
    PI::CObject manual = m_Adapter;
    manual.GetProperties().push_back(
        Choice(PI::PROP_PATROLREAD_MODE, PI::VAL_MANUAL, {PI::VAL_AUTOMATIC, PI::VAL_MANUAL}));
    PI::CObject automatic = manual;
    automatic.SetID(PI::MakeObjectID(320, 3));
    automatic.GetProperties().back().SetValue(PI::VAL_AUTOMATIC,
                                              {PI::VAL_AUTOMATIC, PI::VAL_MANUAL});
    PI::CObject unreadable = m_Adapter;
    unreadable.SetID(PI::MakeObjectID(320, 4));
    unreadable.GetProperties().push_back(Text(PI::PROP_PATROLREAD_MODE, "?"));
    gEcb.m_CurrentObjects = {manual, automatic, unreadable};
    PI::CTask task;
    task.SetObjectID(gEcb.m_SystemObject.GetID());
    task.SetOperationID(PI::OP_START_PATROLREAD);
    const MPX::ScheduleChanges changes = MPX::IMPX_IMPL::DisableFirmwareScheduler(task);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].first, automatic.GetID());
    int mode = 0;
    std::vector<int> choices;
    changes[0].second.GetValue(mode, choices);
    EXPECT_EQ(mode, PI::VAL_MANUAL);
}

TEST(ConfigurationHelpersTest, AnElementNameGivesTheObjectTypeWhoseNameItIs) {
    const struct {
        const char* name;
        std::int32_t type;
    } cases[] = {
        {"SASadapter", PI::OBJ_SAS_ADAPTER}, {"Container", PI::OBJ_CONTAINER}, {"Drive", 1}};
    for (const auto& c : cases) {
        std::int32_t type = 0;
        EXPECT_EQ(MPX::ObjectTypeFromElementName(c.name, type), 0);
        EXPECT_EQ(type, c.type) << c.name;
    }
}

} // namespace
} // namespace CoreTests
