// Tasks and the task scheduler: the clients' task operations, the scheduler pass that runs due
// tasks and works out their next times, and the tasks the core makes itself (the default MDC
// tasks, the tasks of a saved configuration) together with the binding of a task to its object
// and the switching off of a controller's own schedule that a task replaces.
//
// Locks: a pass holds m_PluginsLock, m_CurrentObjectsLock and m_TasksLock (in the core's order)
// for its whole length, also while a task's operation runs: a task's operation reaches the
// plugin under m_PluginsLock, and a thread that holds m_CurrentObjectsLock never waits for
// m_PluginsLock. The switching off of a controller's schedule is decided under
// m_CurrentObjectsLock and sent to the plugin after the caller has left its locks.
#include "MpxTasks.h"

#include "MpxEarlierForms.h"
#include "MpxModule.h"
#include "MpxSnapshot.h"
#include "Scb.h"

#include "PiPluginHelper.h"
#include "PiPluginWorker.h"
#include "TlxLanguage.h"
#include "TlxTrace.h"
#include "TlxxSystemTime.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace MPX {

using TLX::Threading::CSyncGuard;

namespace {

constexpr std::uint64_t MINUTE_MS = 60000;
constexpr std::uint64_t HOUR_MS = 3600000;
constexpr std::uint64_t DAY_MS = 86400000;
constexpr std::uint64_t WEEK_MS = 7 * DAY_MS;

std::atomic<TaskClock> gTaskClock{nullptr};
std::atomic<TaskKeeper> gTaskKeeper{nullptr};

// Whether the thread is in a pass, which holds the core's locks while it runs the tasks'
// operations.
thread_local bool gInPass = false;

// The objects that clients' operations are ending (CEndingByClient), each operation's under its
// ticket.
struct CEnding {
    std::uint64_t ticket;
    std::vector<std::uint64_t> objects;
};
std::mutex gEndingLock;
std::vector<CEnding> gEnding;
std::uint64_t gEndingTickets = 0;

// Keeps the task list as it stands (the runs a pass takes, and their results).
bool KeepTasks() {
    const TaskKeeper keeper = gTaskKeeper.load();
    if (keeper == nullptr) {
        return KeepSnapshot();
    }
    std::vector<PI::CTask> tasks;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_TasksLock, sg, "KeepTasks()", "gEcb.m_TasksLock");
        tasks = gEcb.m_Tasks;
    }
    return keeper(tasks);
}

bool WeekdayMarked(std::uint64_t rule, unsigned mondayIndex) {
    return (rule & (RULE_MONDAY << mondayIndex)) != 0;
}

// The moment of the same local time of day as base, days local days later. The local date moves
// by whole days and the time of day is kept across a change of daylight-saving time; a time of
// day that the change skips on that date stays at the plain sum of milliseconds.
std::uint64_t AddLocalDays(std::uint64_t base, std::uint64_t days) {
    const std::uint64_t plain = base + days * DAY_MS;
    TLXX::CSystemDate_Win start;
    TLXX::CSystemTime_Win::GetDate(base, start);
    // Noon of the start date, moved by whole days, stays on the right date whatever the offset.
    TLXX::CSystemDate_Win noon = start;
    noon.m_Hour = 12;
    noon.m_Minute = 0;
    noon.m_Second = 0;
    std::uint64_t noonTime = 0;
    TLXX::CSystemTime_Win::GetTime(noon, noonTime);
    if (noonTime == 0) {
        return plain;
    }
    TLXX::CSystemDate_Win target;
    TLXX::CSystemTime_Win::GetDate(noonTime + days * DAY_MS, target);
    target.m_Hour = start.m_Hour;
    target.m_Minute = start.m_Minute;
    target.m_Second = start.m_Second;
    std::uint64_t result = 0;
    TLXX::CSystemTime_Win::GetTime(target, result);
    if (result == 0) {
        return plain;
    }
    TLXX::CSystemDate_Win check;
    TLXX::CSystemTime_Win::GetDate(result, check);
    if (check.m_Hour != start.m_Hour || check.m_Minute != start.m_Minute) {
        return plain; // the time of day does not exist on that date
    }
    return result + base % 1000;
}

// Steps back one month when a day past 28 ran over the end of a shorter month at the last step,
// then puts in the rule's day of the month.
void ApplyDayOfMonth(std::uint64_t rule, TLXX::CSystemDate_Win& date) {
    const std::uint32_t day = static_cast<std::uint32_t>((rule >> RULE_DAY_SHIFT) & 0xFF);
    if (day > 28 && date.m_Day == 1) {
        if (date.m_Month == 1) {
            date.m_Month = 12;
            --date.m_Year;
        } else {
            --date.m_Month;
        }
    }
    if (day != 0) {
        date.m_Day = day;
    }
}

// The n-th (5: the last) marked weekday of the date's month, for monthly and yearly rules.
void ApplyWeekRule(std::uint64_t rule, TLXX::CSystemDate_Win& date) {
    const std::uint32_t week = static_cast<std::uint32_t>((rule >> RULE_WEEK_SHIFT) & 0xF);
    if (week < 1 || week > 5) {
        return;
    }
    date.m_Week = week;
    // Monday first; the date's weekday counts from Sunday (0).
    for (unsigned m = 0; m < 7; ++m) {
        if (WeekdayMarked(rule, m)) {
            date.m_DayOfWeek = (m + 1) % 7;
            break;
        }
    }
    TLXX::CSystemTime_Win::GetDateByWeek(date, date);
}

std::uint64_t CalendarTime(const TLXX::CSystemDate_Win& date, std::uint64_t fallback) {
    std::uint64_t result = fallback;
    TLXX::CSystemTime_Win::GetTime(date, result);
    return result;
}

std::uint64_t NextWeekly(std::uint64_t rule, std::uint32_t every, std::uint64_t base) {
    TLXX::CSystemDate_Win date;
    TLXX::CSystemTime_Win::GetDate(base, date);
    const unsigned m = (date.m_DayOfWeek + 6) % 7;
    for (unsigned d = m + 1; d <= 6; ++d) {
        if (WeekdayMarked(rule, d)) {
            return AddLocalDays(base, d - m);
        }
    }
    if (every < 1) {
        return base; // the same week again: no progress
    }
    const std::uint64_t weeks = every - 1;
    for (unsigned k = 1; k <= 7; ++k) {
        if (WeekdayMarked(rule, (m + k) % 7)) {
            return AddLocalDays(base, weeks * 7 + k);
        }
    }
    return AddLocalDays(base, weeks * 7 + 7);
}

std::uint64_t NextMonthly(std::uint64_t rule, std::uint32_t every, std::uint64_t base) {
    TLXX::CSystemDate_Win date;
    TLXX::CSystemTime_Win::GetDate(base, date);
    ApplyDayOfMonth(rule, date);
    const std::uint64_t months = std::uint64_t(date.m_Month - 1) + every;
    date.m_Year += static_cast<std::uint32_t>(months / 12);
    date.m_Month = static_cast<std::uint32_t>(months % 12) + 1;
    ApplyWeekRule(rule, date);
    date.m_Second = 0;
    return CalendarTime(date, base);
}

std::uint64_t NextYearly(std::uint64_t rule, std::uint32_t every, std::uint64_t base) {
    TLXX::CSystemDate_Win date;
    TLXX::CSystemTime_Win::GetDate(base, date);
    ApplyDayOfMonth(rule, date);
    auto marked = [rule](std::uint32_t month) {
        return (rule & (RULE_JANUARY << (month - 1))) != 0;
    };
    bool found = false;
    for (std::uint32_t month = date.m_Month + 1; month <= 12; ++month) {
        if (marked(month)) {
            date.m_Month = month;
            found = true;
            break;
        }
    }
    if (!found) {
        date.m_Year += every;
        for (std::uint32_t month = 1; month <= 12; ++month) {
            if (marked(month)) {
                date.m_Month = month;
                break;
            }
        }
    }
    ApplyWeekRule(rule, date);
    date.m_Second = 0;
    return CalendarTime(date, base);
}

// The id of the object the task names when it is bound, or whose internal id it carries.
const PI::CObject* CurrentObject(std::uint64_t id) {
    const PI::CObject* found = nullptr;
    if (IMPX_IMPL::FindObject(id, gEcb.m_CurrentObjects, found) != PI::ERR_SUCCESS) {
        return nullptr;
    }
    return found;
}

// The current object that a task of an object of that unique id and type finds again: the first
// of both, or for a task saved without its object's type the first of the unique id that offers
// the task's operation. Objects of two kinds may show one unique id (a plugin's volume and one of
// its disks), and a task bound to the other kind would run nothing at its time. The caller holds
// m_CurrentObjectsLock.
const PI::CObject* TaskObject(const std::string& uniqueId, std::int32_t type,
                              std::int32_t operation) {
    for (const PI::CObject& object : gEcb.m_CurrentObjects) {
        const PI::CProperty* property = object.FindProperty(PI::PROP_UNIQUE_ID);
        std::string text;
        if (property == nullptr || property->GetValue(text) != PI::ERR_SUCCESS ||
            text != uniqueId) {
            continue;
        }
        const auto& operations = object.GetOperations();
        if (type != 0
                ? object.GetType() == type
                : std::any_of(operations.begin(), operations.end(),
                              [&](const PI::COperation& o) { return o.GetID() == operation; })) {
            return &object;
        }
    }
    return nullptr;
}

const PI::CObject* TaskObject(const PI::CTask& task) {
    return TaskObject(task.GetObjectIDInternal(), task.GetObjectType(), task.GetOperationID());
}

bool Offers(const PI::CObject& object, std::int32_t operation) {
    const auto& operations = object.GetOperations();
    return std::any_of(operations.begin(), operations.end(),
                       [&](const PI::COperation& o) { return o.GetID() == operation; });
}

// The kind of object that the tree's objects offer the operation on; 0 when none offers it. The
// caller holds m_CurrentObjectsLock.
std::int32_t KindOffering(std::int32_t operation) {
    for (const PI::CObject& object : gEcb.m_CurrentObjects) {
        if (Offers(object, operation)) {
            return object.GetType();
        }
    }
    return 0;
}

// Why the task's object cannot run the task's operation, in words: "Start MDC is not offered on
// the RAID-0 logical drive Mirror_Data".
std::string NotOffered(const PI::CObject& object, std::int32_t operation) {
    std::string name, level;
    if (const PI::CProperty* named = object.FindProperty(PI::PROP_NAME)) {
        named->GetValue(name);
    }
    if (const PI::CProperty* raid = object.FindProperty(PI::PROP_RAID_LEVEL)) {
        std::int32_t value = 0;
        std::vector<std::int32_t> choices;
        if (raid->GetValue(value, choices) == PI::ERR_SUCCESS && value != 0) {
            level = CatalogueText(value) + " ";
        }
    }
    std::string kind = CatalogueText(object.GetType());
    if (!kind.empty()) {
        kind[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(kind[0])));
    }
    return CatalogueText(operation) + " is not offered on the " + level + kind + " " + name;
}

bool QuietResult(PI::_ERROR_CODE result) {
    switch (result) {
    case PI::ERR_NO_SUPPORTED_HARDWARE:
    case PI::ERR_LOGICALDRIVE_BUSY:
    case PI::ERR_ADAPTER_BUSY:
    case PI::ERR_NO_LOGICALDRIVE_FOUND:
    case PI::ERR_RECALIBRATION_STARTED:
    case PI::ERR_BBU_BUSY:
        return true;
    default:
        return false;
    }
}

void QueueEvent(const PI::CEvent& event) {
    CSyncGuard sg;
    EnterLock(gEcb.m_EventsLock, sg, "CheckTasks()", "gEcb.m_EventsLock");
    IMPX_IMPL::PushEvent(event);
    sg.Restore();
    gEcb.m_MPXEvent.Set();
}

// An event of the scheduler about a task: its operation, its object's path and the reason.
PI::CEvent SchedulerEvent(std::int32_t message, std::int32_t severity, const std::string& operation,
                          const std::string& path, const std::string& reason) {
    PI::CEvent event;
    event.SetID(gEcb.m_SchedulerObject.GetID());
    event.SetSource(CatalogueText(PI::OBJ_SCHEDULER));
    event.SetSeverity(severity);
    event.SetTimeStamp(TaskNow());
    event.SetMessage(message);
    event.SetPlaceHolder(1, operation);
    event.SetPlaceHolder(2, path);
    event.SetPlaceHolder(3, reason);
    return event;
}

// Whether the last run's tasks are in; a core that never started has none to wait for.
struct LAST_RUN_TASKS {
    std::mutex m_Lock;
    std::condition_variable m_In;
    bool m_Pending = false;
    // The task list holds them, while the start still writes their rows.
    bool m_Taken = false;
    // The thread of the start that takes them in.
    std::thread::id m_Start;
    std::size_t m_Waiting = 0;
};

LAST_RUN_TASKS& LastRunTasks() {
    static LAST_RUN_TASKS state;
    return state;
}

std::uint32_t RetryMinutes(std::uint32_t failuresBefore) {
    switch (failuresBefore) {
    case 0:
        return 2;
    case 1:
        return 60;
    case 2:
        return 480;
    default:
        return 1;
    }
}

// The object a task acts on: the multiplexer object, the system object or a current object;
// null when none has the id. The caller holds m_CurrentObjectsLock.
const PI::CObject* TaskTarget(std::uint64_t id) {
    if (id == gEcb.m_MPXObject.GetID()) {
        return &gEcb.m_MPXObject;
    }
    if (id == gEcb.m_SystemObject.GetID()) {
        return &gEcb.m_SystemObject;
    }
    return CurrentObject(id);
}

// Whether the task's object offers its operation to be started at intervals. An operation
// that is not (a deletion, a clearing of the configuration) would repeat at every due time, so
// no client may make a task of it. The caller holds m_CurrentObjectsLock.
bool StartableAtIntervals(const PI::CTask& task) {
    const PI::CObject* object = TaskTarget(task.GetObjectID());
    if (object == nullptr) {
        return false;
    }
    const auto& operations = object->GetOperations();
    return std::any_of(operations.begin(), operations.end(), [&](const PI::COperation& o) {
        return o.GetID() == task.GetOperationID() && o.GetIntervalStartable();
    });
}

// Whether a pass at now takes the task up: forced (by the pass's operation, or bit 42), or due and
// not disabled.
bool TakenUp(const PI::CTask& task, PI::_OPERATION_ID argument, std::uint64_t now) {
    const std::uint64_t rule = task.GetRule();
    const bool forced = task.GetOperationID() == argument || (rule & RULE_RUN_NOW) != 0;
    const bool due = now >= task.GetStartTime() && now >= task.GetNextTime() &&
                     (task.GetErrorCount() <= TASK_ERROR_LIMIT || (rule & RULE_NEVER_DISABLE) != 0);
    return forced || due;
}

// The object of a task taken up: its target, or the multiplexer object in place of one that has
// gone. The caller holds m_CurrentObjectsLock.
const PI::CObject& PassObject(std::uint64_t objectId) {
    const PI::CObject* object = TaskTarget(objectId);
    return object != nullptr ? *object : gEcb.m_MPXObject;
}

// The operation that a pass which took the task up runs: the one its object offers, unless the
// task does not retry and its start was missed while the service was down (before
// schedulerStart); null when it runs none.
const PI::COperation* OperationToRun(const PI::CTask& task, const PI::CObject& object,
                                     std::uint64_t schedulerStart) {
    const std::uint64_t rule = task.GetRule();
    const bool missedStart = task.GetNextTime() < schedulerStart;
    if ((rule & RULE_RUN_NOW) == 0 && missedStart && (rule & RULE_NO_RETRY) != 0) {
        return nullptr;
    }
    const auto& operations = object.GetOperations();
    auto offered = std::find_if(operations.begin(), operations.end(), [&](const PI::COperation& o) {
        return o.GetID() == task.GetOperationID();
    });
    return offered != operations.end() ? &*offered : nullptr;
}

// Whether a pass at now runs an operation of the task that the snapshot is to keep first: every
// task's but the snapshot task's, whose run writes the snapshot itself and may come twice. The
// caller holds m_CurrentObjectsLock and m_TasksLock.
bool RunToKeep(const PI::CTask& task, PI::_OPERATION_ID argument, std::uint64_t now) {
    if (task.GetOperationID() == PI::OP_WRITE_SNAPSHOT) {
        return false;
    }
    if (task.GetStatus() == PI::VAL_NOT_SUPPORTED) {
        const PI::CObject* object = CurrentObject(task.GetObjectID());
        if (object == nullptr || !Offers(*object, task.GetOperationID())) {
            return false;
        }
        PI::CTask offered = task;
        offered.SetStatus(PI::VAL_OK);
        return RunToKeep(offered, argument, now);
    }
    if (task.GetStatus() == PI::VAL_MISSING) {
        // The pass binds a missing task that has found its object again, and runs it as any.
        const PI::CObject* found = TaskObject(task);
        if (found == nullptr) {
            return false;
        }
        PI::CTask bound = task;
        bound.SetObjectID(found->GetID());
        bound.SetStatus(PI::VAL_OK);
        bound.SetErrorCount(0);
        return RunToKeep(bound, argument, now);
    }
    return TakenUp(task, argument, now) &&
           OperationToRun(task, PassObject(task.GetObjectID()),
                          std::min(gEcb.m_SchedulerStartTime, now)) != nullptr;
}

// The runs of tasks that a pass is about to make, taken before it: each such task's last run
// becomes now, and the snapshot kept then holds it, so that a start after a crash during the run
// (or between the run and the next save) neither makes the run again nor reports it missed. The
// ids of the tasks taken.
std::vector<std::uint64_t> TakeRuns(PI::_OPERATION_ID argument) {
    std::vector<std::uint64_t> taken;
    CSyncGuard objects;
    EnterLock(gEcb.m_CurrentObjectsLock, objects, "CheckTasks()", "gEcb.m_CurrentObjectsLock");
    CSyncGuard tasks;
    EnterLock(gEcb.m_TasksLock, tasks, "CheckTasks()", "gEcb.m_TasksLock");
    const std::uint64_t now = TaskNow();
    for (PI::CTask& task : gEcb.m_Tasks) {
        if (RunToKeep(task, argument, now)) {
            task.SetLastTime(now);
            taken.push_back(task.GetID());
        }
    }
    return taken;
}

// One task of the pass; the caller holds m_PluginsLock, m_CurrentObjectsLock and m_TasksLock.
// A run to keep is made only when the pass took it before (taken). True when the task was taken
// up.
bool CheckTask(PI::CTask& task, PI::_OPERATION_ID argument,
               const std::vector<std::uint64_t>& taken) {
    const std::uint64_t now = TaskNow();
    const std::uint64_t start = task.GetStartTime();
    const std::uint64_t next = task.GetNextTime();
    gEcb.m_SchedulerStartTime = std::min(gEcb.m_SchedulerStartTime, now);

    if (task.GetStatus() == PI::VAL_NOT_SUPPORTED) {
        // Kept on its object, which does not offer its operation: it runs nothing and counts no
        // failure, until the object offers the operation again.
        const PI::CObject* object = CurrentObject(task.GetObjectID());
        if (object == nullptr || !Offers(*object, task.GetOperationID())) {
            return false;
        }
        task.SetStatus(PI::VAL_OK);
        task.SetChangeCount(task.GetChangeCount() + 1);
        gEcb.m_SchedulerObject.IncrementChangeCount();
    }
    if (task.GetStatus() == PI::VAL_MISSING) {
        const PI::CObject* object = TaskObject(task);
        if (object == nullptr) {
            return false;
        }
        TLX_TRACE(TRC_DETAILS, "Task 0x%x found its object 0x%x again", task.GetID(),
                  object->GetID());
        task.SetObjectID(object->GetID());
        task.SetStatus(PI::VAL_OK);
        task.SetErrorCount(0);
        task.SetChangeCount(task.GetChangeCount() + 1);
        gEcb.m_SchedulerObject.IncrementChangeCount();
        gEcb.m_MPXEvent.Set();
    }

    std::uint64_t rule = task.GetRule();
    if (!TakenUp(task, argument, now)) {
        return false;
    }
    const PI::CObject* object = &PassObject(task.GetObjectID());
    const PI::COperation* offered = OperationToRun(task, *object, gEcb.m_SchedulerStartTime);
    if (offered != nullptr && task.GetOperationID() != PI::OP_WRITE_SNAPSHOT &&
        std::find(taken.begin(), taken.end(), task.GetID()) == taken.end()) {
        // Due since this pass took its runs, or taken by another pass: the run waits for the
        // pass that keeps it first.
        gEcb.m_MPXEvent.Set();
        return false;
    }
    gEcb.m_SchedulerObject.IncrementChangeCount();

    const bool missedStart = next < gEcb.m_SchedulerStartTime;
    PI::_ERROR_CODE result = PI::ERR_INVALID_OPERATION;
    bool announce = false;
    if (offered != nullptr) {
        PI::COperation operation = *offered;
        result = IMPX_IMPL::ExecuteTask(task.GetObjectID(), operation);
        task.SetLastTime(now);
        TLX_TRACE(TRC_DETAILS, "Task 0x%x ran operation %d on 0x%x: %d", task.GetID(),
                  task.GetOperationID(), task.GetObjectID(), result);
        if (task.GetOperationID() != PI::OP_WRITE_SNAPSHOT) {
            // The snapshot keeps the time of the last run across a restart.
            gEcb.m_SaveConfigEvent.Set();
            announce = true;
            const bool quietObject = object == &gEcb.m_SystemObject ||
                                     PI::CPluginHelper::IsAdapterType(object->GetType());
            if (quietObject && QuietResult(result)) {
                result = PI::ERR_SUCCESS;
                announce = false;
            }
        }
    }

    std::string path;
    IMPX_IMPL::GetObjectPath(task.GetObjectID(), path);
    PI::CEvent event;
    event.SetID(gEcb.m_SchedulerObject.GetID());
    event.SetTimeStamp(TaskNow());
    event.SetSource(CatalogueText(PI::OBJ_SCHEDULER));
    event.SetPlaceHolder(1, std::to_string(task.GetOperationID()));
    event.SetPlaceHolder(2, path);

    if (missedStart) {
        PI::CEvent power = event;
        power.SetMessage(PI::EVT_TASK_POWER);
        power.SetSeverity(PI::SEVERITY_WARNING);
        QueueEvent(power);
    }

    if (result == PI::ERR_SUCCESS) {
        task.SetErrorCount(0);
        event.SetMessage(PI::EVT_TASK_START);
        event.SetSeverity(PI::SEVERITY_INFORMATION);
    } else {
        const std::uint32_t before = task.GetErrorCount();
        task.SetErrorCount(before + 1);
        if ((rule & RULE_NO_RETRY) == 0) {
            task.SetNextTime(now + RetryMinutes(before) * MINUTE_MS);
        }
        if (before + 1 > TASK_ERROR_LIMIT && (rule & RULE_NEVER_DISABLE) == 0) {
            event.SetMessage(PI::EVT_TASK_STOP);
            event.SetSeverity(PI::SEVERITY_ERROR);
        } else {
            event.SetMessage((rule & RULE_NO_RETRY) != 0 ? PI::EVT_TASK_SKIP
                                                         : PI::EVT_TASK_PROBLEM);
            event.SetSeverity(PI::SEVERITY_WARNING);
        }
    }
    task.SetChangeCount(task.GetChangeCount() + 1);
    if (announce) {
        if (event.GetMessageA() != PI::EVT_TASK_START) {
            event.SetPlaceHolder(3, std::to_string(result));
        }
        QueueEvent(event);
    }

    // The next regular time: past occurrences are stepped over, so a task that was due several
    // times runs once and then waits for its first future occurrence.
    std::uint64_t base = task.GetOperationID() == PI::OP_WRITE_SNAPSHOT ? now : start;
    for (;;) {
        if ((rule & RULE_RUN_NOW) != 0) {
            rule &= ~RULE_RUN_NOW;
            task.SetRule(rule);
            break;
        }
        if (task.GetErrorCount() != 0 && (rule & RULE_NO_RETRY) == 0 &&
            task.GetErrorCount() <= TASK_ERROR_LIMIT) {
            break;
        }
        const std::uint64_t occurrence =
            IsRecurring(rule) ? NextOccurrence(rule, task.GetEveryCount(), base) : base;
        if (!IsRecurring(rule) || occurrence <= base) {
            // A task that runs once, or whose rule does not move on (so that the pass ends):
            // it stays in the list and does not run again by itself.
            if (IsRecurring(rule)) {
                TLX_TRACE(TRC_DETAILS, "Task 0x%x has no next time and is disabled", task.GetID());
            }
            task.SetRule(rule & ~RULE_NEVER_DISABLE);
            task.SetErrorCount(TASK_ERROR_LIMIT + 1);
            task.SetChangeCount(task.GetChangeCount() + 1);
            break;
        }
        task.SetStartTime(occurrence);
        task.SetNextTime(occurrence);
        base = occurrence;
        if (occurrence > now) {
            break;
        }
    }
    return true;
}

// A client's change of a task whose due time has passed (a start time earlier today, a task that
// was disabled) neither runs the task at once nor counts as a start that the service missed while
// it was down: the task moves to its first due time after now.
void MoveDueTimePastNow(PI::CTask& task, std::uint64_t now) {
    const std::uint64_t rule = task.GetRule();
    if ((rule & RULE_RUN_NOW) != 0 || !IsRecurring(rule) || task.GetNextTime() > now) {
        return;
    }
    std::uint64_t due = task.GetStartTime();
    while (due <= now) {
        const std::uint64_t next = NextOccurrence(rule, task.GetEveryCount(), due);
        if (next <= due) {
            return; // a rule that does not move on: the pass disables the task
        }
        due = next;
    }
    task.SetStartTime(due);
    task.SetNextTime(due);
}

// A saved task whose last run came at or after its due time made that run: the run was kept before
// its operation ran, and the service went down before the save that moves the task on. It goes on
// from its next due time, neither run again nor reported missed; a task that runs once has run.
void PassTakenRun(PI::CTask& task) {
    const std::uint64_t rule = task.GetRule();
    if (task.GetLastTime() == 0 || task.GetLastTime() < task.GetStartTime() ||
        (rule & RULE_RUN_NOW) != 0) {
        return;
    }
    if (!IsRecurring(rule)) {
        task.SetRule(rule & ~RULE_NEVER_DISABLE);
        task.SetErrorCount(TASK_ERROR_LIMIT + 1);
        return;
    }
    MoveDueTimePastNow(task, task.GetLastTime());
}

// The answers to a change of the task list that is refused: a task of the same operation on the
// same object exists, or the snapshot that keeps the change could not be written (nothing
// changed then).
constexpr PI::_ERROR_CODE ERR_TASK_EXISTS = PI::ERR_INVALID_PARAMETER;
constexpr PI::_ERROR_CODE ERR_NOT_KEPT = PI::ERR_FILE_OPEN_FAILED;

// Whether two tasks run the same operation on the same object.
bool SameWork(const PI::CTask& a, const PI::CTask& b) {
    if (a.GetOperationID() != b.GetOperationID()) {
        return false;
    }
    const bool bothBound = a.GetStatus() != PI::VAL_MISSING && b.GetStatus() != PI::VAL_MISSING;
    return a.GetObjectPath() == b.GetObjectPath() ||
           (bothBound && a.GetObjectID() == b.GetObjectID());
}

// The schedule switches of the controllers that a task replaces.
struct ScheduleRow {
    std::int32_t m_Property;
    std::int32_t m_Off;
};
constexpr ScheduleRow PATROL_READ_ROW{PI::PROP_PATROLREAD_MODE, PI::VAL_MANUAL};
constexpr ScheduleRow MDC_ROW{PI::PROP_MDC_SCHEDULE_MODE, PI::VAL_DISABLED};
constexpr ScheduleRow BATTERY_ROW{PI::PROP_AUTO_LEARN_MODE, PI::VAL_DISABLED};

// Changes the stored property of the object when the row's condition holds, and notes the
// change for the plugin. The caller holds m_CurrentObjectsLock; the object is one of the current
// objects, which takes the change as a new object of its own.
void SwitchOff(const PI::CObject& object, const ScheduleRow& row, ScheduleChanges& changes) {
    const PI::CProperty* property = object.FindProperty(row.m_Property);
    int value = 0;
    std::vector<int> choices;
    if (property == nullptr || property->GetValue(value, choices) != PI::ERR_SUCCESS) {
        return;
    }
    const bool applies =
        row.m_Property == PI::PROP_AUTO_LEARN_MODE ? value == PI::VAL_ENABLED : value != row.m_Off;
    if (!applies) {
        return;
    }
    PI::CObject changed = object;
    PI::CProperty* off = changed.FindProperty(row.m_Property);
    off->SetValue(row.m_Off, choices);
    changes.emplace_back(changed.GetID(), *off);
    gEcb.m_CurrentObjects.Replace(object, std::move(changed));
    ++gEcb.m_CurrentObjectsVersion;
}

// Replaces the stored task of that id with the task given and keeps the list (replaced says
// whether one was there); the caller holds keeping. The task keeps its operation, or gets one
// of the same kind; its due time moves past now and its object's type comes along.
PI::_ERROR_CODE ReplaceTask(CKeptChange& keeping, PI::CTask& task, bool& replaced) {
    replaced = false;
    {
        CSyncGuard objects;
        EnterLock(gEcb.m_CurrentObjectsLock, objects, "SetTaskInformation()",
                  "gEcb.m_CurrentObjectsLock");
        CSyncGuard sg;
        EnterLock(gEcb.m_TasksLock, sg, "SetTaskInformation()", "gEcb.m_TasksLock");
        for (const PI::CTask& stored : gEcb.m_Tasks) {
            if (stored.GetID() != task.GetID()) {
                continue;
            }
            // A task keeps the operation it was made with, or gets one of the same kind: a
            // change may not turn it into one that repeats a deletion.
            if ((stored.GetOperationID() != task.GetOperationID() ||
                 stored.GetObjectID() != task.GetObjectID()) &&
                !StartableAtIntervals(task)) {
                TLX_TRACE(TRC_DETAILS,
                          "SetTaskInformation: operation %d of 0x%x is not startable at "
                          "intervals",
                          task.GetOperationID(), task.GetObjectID());
                return PI::ERR_INVALID_OPERATION;
            }
            MoveDueTimePastNow(task, TaskNow());
            // A client's copy may come from before the type was known.
            if (const PI::CObject* object = CurrentObject(task.GetObjectID())) {
                task.SetObjectType(object->GetType());
            } else if (task.GetObjectType() == 0) {
                task.SetObjectType(stored.GetObjectType());
            }
            replaced = true;
            break;
        }
    }
    const auto change = [changed = task](std::vector<PI::CTask>& tasks) {
        for (PI::CTask& stored : tasks) {
            if (stored.GetID() == changed.GetID()) {
                stored = changed;
            }
        }
    };
    if (replaced && !keeping.Keep({change, {}})) {
        TLX_TRACE(TRC_ERRORS,
                  "SetTaskInformation: task 0x%x keeps its schedule: the snapshot could not "
                  "be written",
                  task.GetID());
        replaced = false;
        return ERR_NOT_KEPT;
    }
    return PI::ERR_SUCCESS;
}

} // namespace

void TaskListChanged(IMPX_IMPL& instance) {
    PI::CObject scheduler;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_CurrentObjectsLock, sg, "Task()", "gEcb.m_CurrentObjectsLock");
        gEcb.m_SchedulerObject.IncrementChangeCount();
        scheduler = gEcb.m_SchedulerObject;
    }
    instance.SetMPXDatabaseProperties(scheduler);
}

namespace {

// Whether a task's schedule can move on from one due time to the next.
bool ValidSchedule(const PI::CTask& task) {
    // A recurring task with a repeat count below 1 never moves on to a later time.
    return !IsRecurring(task.GetRule()) ||
           (task.GetEveryCount() >= 1 && task.GetEveryCount() <= 0x7FFFFFFF);
}

// Replaces the stored task of the task's id while a change of the task list is held: make, when
// given, first makes the task to keep out of what is kept then (an error from it ends the change
// with nothing changed). Then the scheduler and the clients see it. The replacement's answer of
// SetTaskInformation and ChangeTask.
PI::_ERROR_CODE KeepReplacement(IMPX_IMPL& instance, PI::CTask& task,
                                const std::function<PI::_ERROR_CODE(PI::CTask&)>& make,
                                const char* caller) {
    bool replaced = false;
    {
        CKeptChange keeping;
        if (!keeping.Ready()) {
            TLX_TRACE(TRC_DETAILS, "%s: the last run's tasks are not in yet", caller);
            return PI::ERR_INITIALIZATION_IN_PROGRESS;
        }
        PI::_ERROR_CODE result = make ? make(task) : PI::ERR_SUCCESS;
        if (result == PI::ERR_SUCCESS) {
            result = ReplaceTask(keeping, task, replaced);
        }
        if (result != PI::ERR_SUCCESS) {
            return result;
        }
    }
    if (replaced) {
        IMPX_IMPL::CheckTasks(PI::OP_UNDEFINED);
    }
    TaskListChanged(instance);
    gEcb.m_MPXEvent.Set();
    return replaced ? PI::ERR_SUCCESS : PI::ERR_INVALID_OBJECT_ID;
}

} // namespace

bool ResetErrorCounters(IMPX_IMPL& instance, std::optional<std::uint64_t> id) {
    {
        CKeptChange keeping;
        const auto reset = [id](std::vector<PI::CTask>& tasks) {
            for (PI::CTask& task : tasks) {
                const bool named = id ? task.GetID() == *id : task.GetErrorCount() > 0;
                if (named && task.GetStatus() != PI::VAL_MISSING) {
                    task.SetErrorCount(0);
                    task.SetChangeCount(task.GetChangeCount() + 1);
                }
            }
        };
        if (!keeping.Keep({reset, {}})) {
            TLX_TRACE(TRC_ERRORS, "ResetErrorCounters: the snapshot could not be written");
            return false;
        }
    }
    // After m_SaveConfigLock and m_TasksLock are left: m_CurrentObjectsLock comes first in the
    // core's order.
    TaskListChanged(instance);
    gEcb.m_MPXEvent.Set();
    return true;
}

void LastRunTasksPending() {
    LAST_RUN_TASKS& state = LastRunTasks();
    std::lock_guard<std::mutex> lock(state.m_Lock);
    state.m_Pending = true;
    state.m_Taken = false;
    state.m_Start = std::this_thread::get_id();
}

void LastRunTasksTaken() {
    LAST_RUN_TASKS& state = LastRunTasks();
    std::lock_guard<std::mutex> lock(state.m_Lock);
    state.m_Taken = true;
}

bool LastRunTasksListed() {
    LAST_RUN_TASKS& state = LastRunTasks();
    std::lock_guard<std::mutex> lock(state.m_Lock);
    return !state.m_Pending || state.m_Taken;
}

void LastRunTasksIn() {
    LAST_RUN_TASKS& state = LastRunTasks();
    {
        std::lock_guard<std::mutex> lock(state.m_Lock);
        state.m_Pending = false;
    }
    state.m_In.notify_all();
}

bool LastRunTasksAreIn() {
    LAST_RUN_TASKS& state = LastRunTasks();
    std::lock_guard<std::mutex> lock(state.m_Lock);
    return !state.m_Pending;
}

bool AwaitLastRunTasks() {
    LAST_RUN_TASKS& state = LastRunTasks();
    std::unique_lock<std::mutex> lock(state.m_Lock);
    if (state.m_Pending && state.m_Start == std::this_thread::get_id()) {
        return true;
    }
    ++state.m_Waiting;
    const bool in =
        state.m_In.wait_for(lock, std::chrono::minutes(1), [&] { return !state.m_Pending; });
    --state.m_Waiting;
    return in;
}

std::size_t LastRunTasksAwaited() {
    LAST_RUN_TASKS& state = LastRunTasks();
    std::lock_guard<std::mutex> lock(state.m_Lock);
    return state.m_Waiting;
}

bool IsRecurring(std::uint64_t rule) {
    const std::uint64_t kind = rule & RULE_KIND_MASK;
    return kind >= RULE_KIND_MINUTES && kind <= RULE_KIND_YEARS;
}

std::uint64_t NextOccurrence(std::uint64_t rule, std::uint32_t every, std::uint64_t base) {
    switch (rule & RULE_KIND_MASK) {
    case RULE_KIND_MINUTES:
        return base + every * MINUTE_MS;
    case RULE_KIND_HOURS:
        return base + every * HOUR_MS;
    case RULE_KIND_DAYS:
        return AddLocalDays(base, every);
    case RULE_KIND_WEEKS:
        return NextWeekly(rule, every, base);
    case RULE_KIND_MONTHS:
        return NextMonthly(rule, every, base);
    case RULE_KIND_YEARS:
        return NextYearly(rule, every, base);
    default:
        return base;
    }
}

std::int32_t TaskState(const PI::CTask& task) {
    if (task.GetStatus() == PI::VAL_NOT_SUPPORTED) {
        return PI::VAL_NOT_SUPPORTED;
    }
    if (task.GetStatus() == PI::VAL_MISSING ||
        (task.GetErrorCount() > TASK_ERROR_LIMIT && (task.GetRule() & RULE_NEVER_DISABLE) == 0)) {
        return PI::VAL_ERROR;
    }
    return task.GetErrorCount() >= 1 ? PI::VAL_WARNING : PI::VAL_OK;
}

void SetTaskClock(TaskClock clock) {
    gTaskClock = clock;
}

void SetTaskKeeper(TaskKeeper keeper) {
    gTaskKeeper = keeper;
}

TaskKeeper CurrentTaskKeeper() {
    return gTaskKeeper.load();
}

bool InSchedulerPass() {
    return gInPass;
}

std::uint64_t TaskNow() {
    const TaskClock clock = gTaskClock.load();
    return clock != nullptr ? clock() : TLX::Misc::now();
}

std::uint64_t IMPX_IMPL::NewTaskID() {
    CSyncGuard sg;
    EnterLock(gEcb.m_TasksLock, sg, "NewTaskID()", "gEcb.m_TasksLock");
    const std::uint64_t number = gEcb.m_TaskCounter + TASK_FIRST_NUMBER;
    if (number > TASK_LAST_NUMBER) {
        TLX_TRACE(TRC_ERRORS, "NewTaskID: every task number up to %d has been given", number - 1);
        return 0;
    }
    ++gEcb.m_TaskCounter;
    return number | gEcb.m_MPXObject.GetID();
}

void IMPX_IMPL::KeepTaskNumbers(std::uint64_t savedCounter, std::uint64_t savedNumber) {
    CSyncGuard sg;
    EnterLock(gEcb.m_TasksLock, sg, "KeepTaskNumbers()", "gEcb.m_TasksLock");
    // A counter beyond the last number says that every number has been given.
    const std::uint64_t allGiven = TASK_LAST_NUMBER - TASK_FIRST_NUMBER + 1;
    gEcb.m_TaskCounter = std::max(gEcb.m_TaskCounter, std::min(savedCounter, allGiven));
    if (savedNumber >= TASK_FIRST_NUMBER && savedNumber <= TASK_LAST_NUMBER) {
        gEcb.m_TaskCounter = std::max(gEcb.m_TaskCounter, savedNumber - TASK_FIRST_NUMBER + 1);
    }
}

PI::_ERROR_CODE IMPX_IMPL::GetTaskInformation(PI::CTask& task) {
    const std::uint64_t key = task.GetID();
    if (key == 0) {
        return PI::ERR_INVALID_OBJECT_ID;
    }
    // A client asks before it makes or changes a task: it finds the last run's tasks too.
    if (!AwaitLastRunTasks()) {
        TLX_TRACE(TRC_DETAILS, "GetTaskInformation: the last run's tasks are not in yet");
        return PI::ERR_INITIALIZATION_IN_PROGRESS;
    }
    CSyncGuard sg;
    EnterLock(gEcb.m_TasksLock, sg, "GetTaskInformation()", "gEcb.m_TasksLock");
    for (const PI::CTask& stored : gEcb.m_Tasks) {
        if ((stored.GetID() == key || stored.GetObjectID() == key) &&
            (task.GetOperationID() <= 0 || stored.GetOperationID() == task.GetOperationID())) {
            task = stored;
            return PI::ERR_SUCCESS;
        }
    }
    return PI::ERR_INVALID_OBJECT_ID;
}

PI::_ERROR_CODE IMPX_IMPL::SetTaskInformation(PI::CTask& task) {
    if (!ValidSchedule(task)) {
        return PI::ERR_INVALID_PARAMETER;
    }
    if (task.GetID() == 0) {
        {
            // Held from the checks to the change, so that no other change comes between.
            CKeptChange keeping;
            if (!keeping.Ready()) {
                TLX_TRACE(TRC_DETAILS, "SetTaskInformation: the last run's tasks are not in yet");
                return PI::ERR_INITIALIZATION_IN_PROGRESS;
            }
            {
                CSyncGuard sg;
                EnterLock(gEcb.m_CurrentObjectsLock, sg, "SetTaskInformation()",
                          "gEcb.m_CurrentObjectsLock");
                if (TaskTarget(task.GetObjectID()) == nullptr) {
                    TLX_TRACE(TRC_DETAILS, "SetTaskInformation: object 0x%x not found",
                              task.GetObjectID());
                    return PI::ERR_INVALID_PARAMETER;
                }
                if (!StartableAtIntervals(task)) {
                    TLX_TRACE(TRC_DETAILS,
                              "SetTaskInformation: operation %d of 0x%x is not startable at "
                              "intervals",
                              task.GetOperationID(), task.GetObjectID());
                    return PI::ERR_INVALID_OPERATION;
                }
                std::string path;
                GetObjectPath(task.GetObjectID(), path);
                task.SetObjectPath(path);
                if (!SetTaskObjectIDInternal(task)) {
                    TLX_TRACE(TRC_DETAILS, "SetTaskInformation: SetTaskObjectIDInternal failed");
                    return PI::ERR_INVALID_PARAMETER;
                }
            }
            {
                CSyncGuard sg;
                EnterLock(gEcb.m_TasksLock, sg, "SetTaskInformation()", "gEcb.m_TasksLock");
                // One task of an operation on an object: a second would run the operation twice
                // at every due time, and the Task table keeps one row of a name on an object.
                if (std::any_of(gEcb.m_Tasks.begin(), gEcb.m_Tasks.end(),
                                [&](const PI::CTask& t) { return SameWork(t, task); })) {
                    TLX_TRACE(TRC_DETAILS, "SetTaskInformation: %s holds a task of operation %d",
                              task.GetObjectPath(), task.GetOperationID());
                    return ERR_TASK_EXISTS;
                }
                task.SetID(NewTaskID());
                if (task.GetID() == 0) {
                    return PI::ERR_GENERAL;
                }
            }
            const auto add = [made = task](std::vector<PI::CTask>& tasks) {
                tasks.push_back(made);
            };
            if (!keeping.Keep({add, {}})) {
                TLX_TRACE(TRC_ERRORS,
                          "SetTaskInformation: task 0x%x is not made: the snapshot could not be "
                          "written",
                          task.GetID());
                return ERR_NOT_KEPT;
            }
            TLX_TRACE(TRC_DETAILS, "Add Task 0x%x to task list", task.GetID());
        }
        ScheduleChanges changes = DisableFirmwareScheduler(task);
        ApplyScheduleChanges(changes);
        // The snapshot holds the task already; a controller's own schedule that the task switched
        // off follows it there, switched only once the task was kept.
        if (!changes.empty()) {
            gEcb.m_SaveConfigEvent.Set();
        }
        CheckTasks(PI::OP_UNDEFINED);
        TaskListChanged(*this);
        gEcb.m_MPXEvent.Set();
        return PI::ERR_SUCCESS;
    }
    return KeepReplacement(*this, task, {}, "SetTaskInformation");
}

PI::_ERROR_CODE IMPX_IMPL::ChangeTask(std::uint64_t taskId, const TaskChange& change,
                                      PI::CTask& task) {
    if (!change.Names()) {
        TLX_TRACE(TRC_DETAILS, "ChangeTask: the change of 0x%x names no field", taskId);
        return PI::ERR_INVALID_PARAMETER;
    }
    // The task is read and merged while the change is held, as it is kept: no other change of
    // the task list comes between the read and the keep, so a field another client changed a
    // moment before is in what this change keeps.
    const auto merge = [&](PI::CTask& merged) {
        bool found = false;
        {
            CSyncGuard sg;
            EnterLock(gEcb.m_TasksLock, sg, "ChangeTask()", "gEcb.m_TasksLock");
            for (const PI::CTask& stored : gEcb.m_Tasks) {
                if (taskId != 0 && stored.GetID() == taskId) {
                    merged = stored;
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            TLX_TRACE(TRC_DETAILS, "ChangeTask: no task 0x%x", taskId);
            return PI::ERR_INVALID_OBJECT_ID;
        }
        if (!merged.IsEditable()) {
            TLX_TRACE(TRC_DETAILS, "ChangeTask: task 0x%x is not editable", taskId);
            return PI::ERR_INVALID_OPERATION;
        }
        merged.SetRule((merged.GetRule() & ~change.ruleMask) | (change.rule & change.ruleMask));
        if (change.every) {
            merged.SetEveryCount(*change.every);
        }
        if (change.start) {
            merged.SetStartTime(*change.start);
            merged.SetNextTime(*change.start);
        }
        merged.SetErrorCount(0);
        merged.SetChangeCount(merged.GetChangeCount() + 1);
        return ValidSchedule(merged) ? PI::ERR_SUCCESS : PI::ERR_INVALID_PARAMETER;
    };
    const PI::_ERROR_CODE result = KeepReplacement(*this, task, merge, "ChangeTask");
    if (result == PI::ERR_SUCCESS) {
        // What the scheduler's pass made of it (its next run).
        GetTaskInformation(task);
    }
    return result;
}

PI::_ERROR_CODE IMPX_IMPL::DeleteTask(PI::CTask& task) {
    bool removed = false;
    {
        CKeptChange keeping;
        if (!keeping.Ready()) {
            TLX_TRACE(TRC_DETAILS, "DeleteTask: the last run's tasks are not in yet");
            return PI::ERR_INITIALIZATION_IN_PROGRESS;
        }
        const std::uint64_t id = task.GetID();
        {
            CSyncGuard sg;
            EnterLock(gEcb.m_TasksLock, sg, "DeleteTask()", "gEcb.m_TasksLock");
            removed = id != 0 && std::any_of(gEcb.m_Tasks.begin(), gEcb.m_Tasks.end(),
                                             [&](const PI::CTask& t) { return t.GetID() == id; });
        }
        const auto remove = [id](std::vector<PI::CTask>& tasks) {
            tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                                       [id](const PI::CTask& t) { return t.GetID() == id; }),
                        tasks.end());
        };
        if (removed && !keeping.Keep({remove, {}})) {
            TLX_TRACE(TRC_ERRORS, "DeleteTask: task 0x%x stays: the snapshot could not be written",
                      id);
            return ERR_NOT_KEPT;
        }
    }
    if (removed) {
        CheckTasks(PI::OP_UNDEFINED);
    }
    TaskListChanged(*this);
    gEcb.m_MPXEvent.Set();
    return removed ? PI::ERR_SUCCESS : PI::ERR_INVALID_OBJECT_ID;
}

bool IMPX_IMPL::CheckTasks(PI::_OPERATION_ID argument) {
    std::vector<std::uint64_t> runs;
    // Held from the keep of the runs to the keep of their results, which the pass makes before it
    // leaves the core's locks: no other save comes between, and a reader never sees a result (an
    // error count, the next due time) that a kill would take back.
    CSyncGuard save;
    // A task's operation that changes the task list runs a pass of its own, which takes no run.
    if (!gInPass) {
        runs = TakeRuns(argument);
        if (!runs.empty()) {
            EnterLock(gEcb.m_SaveConfigLock, save, "CheckTasks()", "gEcb.m_SaveConfigLock");
            if (!KeepTasks()) {
                TLX_TRACE(TRC_ERRORS,
                          "CheckTasks: the snapshot that keeps the runs of %d task(s) "
                          "could not be written; they run all the same",
                          runs.size());
            }
        }
    }
    bool taken = false;
    CSyncGuard plugins;
    EnterLock(gEcb.m_PluginsLock, plugins, "CheckTasks()", "gEcb.m_PluginsLock");
    CSyncGuard objects;
    EnterLock(gEcb.m_CurrentObjectsLock, objects, "CheckTasks()", "gEcb.m_CurrentObjectsLock");
    CSyncGuard tasks;
    EnterLock(gEcb.m_TasksLock, tasks, "CheckTasks()", "gEcb.m_TasksLock");
    {
        struct IN_PASS {
            const bool m_Outer = !std::exchange(gInPass, true);
            ~IN_PASS() {
                if (m_Outer) {
                    gInPass = false;
                }
            }
        } inPass;
        const std::uint32_t load = CheckMemory();
        if (load > 70) {
            TLX_TRACE(TRC_DETAILS,
                      "Now we try to shrink the working set because memory usage is %d percent!",
                      load);
            malloc_trim(0);
        }
        // By index: an operation that a task runs may change the list (the locks are re-entrant).
        for (std::size_t i = 0; i < gEcb.m_Tasks.size(); ++i) {
            PI::CTask task = gEcb.m_Tasks[i];
            if (CheckTask(task, argument, runs)) {
                taken = true;
            }
            auto stored =
                std::find_if(gEcb.m_Tasks.begin(), gEcb.m_Tasks.end(),
                             [&](const PI::CTask& t) { return t.GetID() == task.GetID(); });
            if (stored != gEcb.m_Tasks.end()) {
                *stored = task;
            }
        }
    }
    // The save reads the tree on this thread, under the locks the pass holds.
    if (!runs.empty() && !KeepTasks()) {
        TLX_TRACE(TRC_ERRORS,
                  "CheckTasks: the snapshot that keeps the results of %d run(s) could not be "
                  "written",
                  runs.size());
    }
    return taken;
}

CEndingByClient::CEndingByClient(std::uint64_t objectId, std::int32_t operation) {
    if (!PI::EndsObjects(operation)) {
        return;
    }
    std::vector<std::uint64_t> ending{objectId};
    {
        CSyncGuard objects;
        EnterLock(gEcb.m_CurrentObjectsLock, objects, "CEndingByClient()",
                  "gEcb.m_CurrentObjectsLock");
        for (std::size_t next = 0; next < ending.size(); ++next) {
            const PI::CObject* object = CurrentObject(ending[next]);
            if (object == nullptr) {
                continue;
            }
            for (const std::uint64_t child : object->GetChildren()) {
                if (std::find(ending.begin(), ending.end(), child) == ending.end()) {
                    ending.push_back(child);
                }
            }
        }
    }
    std::lock_guard<std::mutex> guard(gEndingLock);
    m_Ticket = ++gEndingTickets;
    gEnding.push_back({m_Ticket, std::move(ending)});
}

CEndingByClient::~CEndingByClient() {
    if (m_Ticket == 0 || m_Ended) {
        return;
    }
    std::lock_guard<std::mutex> guard(gEndingLock);
    std::erase_if(gEnding, [&](const CEnding& ending) { return ending.ticket == m_Ticket; });
}

PI::CEvent HoldTask(PI::CTask& task, const std::string& uniqueId, const std::string& path) {
    task.SetObjectID(gEcb.m_SystemObject.GetID());
    task.SetStatus(PI::VAL_MISSING);
    task.SetObjectIDInternal(uniqueId);
    task.SetObjectPath(path);
    task.SetErrorCount(TASK_ERROR_LIMIT + 1);
    return SchedulerEvent(PI::EVT_TASK_STOP, PI::SEVERITY_ERROR,
                          std::to_string(task.GetOperationID()), path,
                          std::to_string(PI::ERR_NO_SUPPORTED_HARDWARE));
}

void ForgetTasksOfGoneObjects(const std::vector<std::uint32_t>& modules) {
    std::vector<PI::CEvent> told;
    {
        CSyncGuard objects;
        EnterLock(gEcb.m_CurrentObjectsLock, objects, "ForgetTasksOfGoneObjects()",
                  "gEcb.m_CurrentObjectsLock");
        CSyncGuard tasks;
        EnterLock(gEcb.m_TasksLock, tasks, "ForgetTasksOfGoneObjects()", "gEcb.m_TasksLock");
        std::lock_guard<std::mutex> guard(gEndingLock);
        const auto gone = [&](std::uint64_t id) {
            return std::find(modules.begin(), modules.end(), PI::ModuleOfObject(id)) !=
                       modules.end() &&
                   TaskTarget(id) == nullptr;
        };
        const auto endedByClient = [&](std::uint64_t id) {
            return std::any_of(gEnding.begin(), gEnding.end(), [&](const CEnding& ending) {
                return std::find(ending.objects.begin(), ending.objects.end(), id) !=
                       ending.objects.end();
            });
        };
        for (auto task = gEcb.m_Tasks.begin(); task != gEcb.m_Tasks.end();) {
            const std::uint64_t id = task->GetObjectID();
            if (task->GetStatus() == PI::VAL_MISSING || !gone(id)) {
                ++task;
                continue;
            }
            if (!endedByClient(id) && !task->GetObjectIDInternal().empty()) {
                // Gone without a client's word (the vendor's tool deleted it, or made another
                // under its key between two polls): held as a start holds it, waiting for the
                // object of its unique id, which no other object is given.
                TLX_TRACE(TRC_DETAILS, "Task 0x%x is held: its object 0x%x (%s) is gone",
                          task->GetID(), id, task->GetObjectPath());
                told.push_back(HoldTask(*task, task->GetObjectIDInternal(), task->GetObjectPath()));
                task->SetChangeCount(task->GetChangeCount() + 1);
                ++task;
                continue;
            }
            TLX_TRACE(TRC_DETAILS, "Task 0x%x goes with its object 0x%x (%s)", task->GetID(), id,
                      task->GetObjectPath());
            told.push_back(SchedulerEvent(
                PI::EVT_TASK_STOP, PI::SEVERITY_ERROR, std::to_string(task->GetOperationID()),
                task->GetObjectPath(), std::to_string(PI::ERR_INVALID_OBJECT_ID)));
            task = gEcb.m_Tasks.erase(task);
        }
        // A client's ending is over once a listing shows one of its objects gone: the listing
        // holds the whole of what the operation ended.
        std::erase_if(gEnding, [&](const CEnding& ending) {
            return std::any_of(ending.objects.begin(), ending.objects.end(), gone);
        });
        if (!told.empty()) {
            gEcb.m_SchedulerObject.IncrementChangeCount();
        }
    }
    for (const PI::CEvent& event : told) {
        QueueEvent(event);
    }
    if (!told.empty()) {
        gEcb.m_SaveConfigEvent.Set();
    }
}

bool FollowTaskObjects() {
    bool followed = false;
    {
        CSyncGuard objects;
        EnterLock(gEcb.m_CurrentObjectsLock, objects, "FollowTaskObjects()",
                  "gEcb.m_CurrentObjectsLock");
        CSyncGuard tasks;
        EnterLock(gEcb.m_TasksLock, tasks, "FollowTaskObjects()", "gEcb.m_TasksLock");
        for (PI::CTask& task : gEcb.m_Tasks) {
            if (task.GetStatus() == PI::VAL_MISSING ||
                CurrentObject(task.GetObjectID()) == nullptr) {
                continue;
            }
            std::string path;
            IMPX_IMPL::GetObjectPath(task.GetObjectID(), path);
            if (path.empty() || path == task.GetObjectPath()) {
                continue;
            }
            TLX_TRACE(TRC_DETAILS, "Task 0x%x follows its object 0x%x from %s to %s", task.GetID(),
                      task.GetObjectID(), task.GetObjectPath(), path);
            task.SetObjectPath(path);
            task.SetChangeCount(task.GetChangeCount() + 1);
            followed = true;
        }
        if (followed) {
            gEcb.m_SchedulerObject.IncrementChangeCount();
        }
    }
    if (followed) {
        gEcb.m_SaveConfigEvent.Set();
    }
    return followed;
}

bool IMPX_IMPL::SetTaskObjectIDInternal(PI::CTask& task) {
    TLX_TRACE(TRC_ENTRY, "ENTER SetTaskObjectIDInternal ()");
    if (!task.GetObjectIDInternal().empty()) {
        return true;
    }
    if (task.GetObjectPath().empty()) {
        TLX_TRACE(TRC_ENTRY, "LEAVE SetTaskObjectIDInternal () failed: Empty Object Path");
        return false;
    }
    std::string id;
    if (task.GetOperationID() == PI::OP_WRITE_SNAPSHOT) {
        id = task.GetObjectPath();
    } else if (task.GetObjectID() == gEcb.m_SystemObject.GetID()) {
        if (gEcb.m_HostName.empty()) {
            TLX_TRACE(TRC_ENTRY, "LEAVE SetTaskObjectIDInternal () failed: Empty Host Name");
            return false;
        }
        id = gEcb.m_HostName;
    } else if (const PI::CObject* object = CurrentObject(task.GetObjectID())) {
        if (const PI::CProperty* unique = object->FindProperty(PI::PROP_UNIQUE_ID)) {
            unique->GetValue(id);
        }
        task.SetObjectType(object->GetType());
    }
    if (id.empty()) {
        TLX_TRACE(TRC_ENTRY,
                  "LEAVE SetTaskObjectIDInternal () failed: No Object ID Internal for task %s not "
                  "found",
                  task.GetName());
        return false;
    }
    task.SetObjectIDInternal(id);
    TLX_TRACE(TRC_ENTRY,
              "LEAVE SetTaskObjectIDInternal( ) found and set internal ObjectID 0x%x to task", id);
    return true;
}

ScheduleChanges IMPX_IMPL::DisableFirmwareScheduler(const PI::CTask& task) {
    ScheduleChanges changes;
    CSyncGuard sg;
    EnterLock(gEcb.m_CurrentObjectsLock, sg, "DisableFirmwareScheduler()",
              "gEcb.m_CurrentObjectsLock");
    const std::int32_t operation = task.GetOperationID();
    if (task.GetObjectID() == gEcb.m_SystemObject.GetID()) {
        for (std::size_t k = 0; k < gEcb.m_CurrentObjects.size(); ++k) {
            // Taken by index: a switch replaces the object it changes.
            const PI::CObject& object = gEcb.m_CurrentObjects[k];
            const bool adapter = PI::CPluginHelper::IsAdapterType(object.GetType());
            if (operation == PI::OP_START_PATROLREAD && adapter) {
                SwitchOff(object, PATROL_READ_ROW, changes);
            } else if (operation == PI::OP_START_MDC && adapter) {
                SwitchOff(object, MDC_ROW, changes);
            } else if (operation == PI::OP_RECALIBRATION && object.GetType() == PI::OBJ_BATTERY) {
                SwitchOff(object, BATTERY_ROW, changes);
            }
        }
        return changes;
    }
    const PI::CObject* object = CurrentObject(task.GetObjectID());
    if (object == nullptr) {
        return changes;
    }
    if (PI::CPluginHelper::IsAdapterType(object->GetType())) {
        if (operation == PI::OP_START_MDC) {
            SwitchOff(*object, MDC_ROW, changes);
        } else if (operation == PI::OP_START_PATROLREAD) {
            SwitchOff(*object, PATROL_READ_ROW, changes);
        } else if (operation == PI::OP_RECALIBRATION) {
            const std::uint64_t adapterId = object->GetID();
            for (std::size_t k = 0; k < gEcb.m_CurrentObjects.size(); ++k) {
                const PI::CObject& battery = gEcb.m_CurrentObjects[k];
                if (battery.GetType() == PI::OBJ_BATTERY && !battery.GetParents().empty() &&
                    battery.GetParents().front() == adapterId) {
                    SwitchOff(battery, BATTERY_ROW, changes);
                }
            }
        }
    } else if (object->GetType() == PI::OBJ_LOGICAL_DRIVE && operation == PI::OP_START_MDC) {
        if (!object->GetParents().empty()) {
            if (const PI::CObject* adapter = CurrentObject(object->GetParents().front())) {
                SwitchOff(*adapter, MDC_ROW, changes);
            }
        }
    } else if (object->GetType() == PI::OBJ_BATTERY && operation == PI::OP_RECALIBRATION) {
        SwitchOff(*object, BATTERY_ROW, changes);
    }
    return changes;
}

void IMPX_IMPL::ApplyScheduleChanges(ScheduleChanges& changes) {
    for (auto& [objectId, property] : changes) {
        IMPX* created = nullptr;
        if (createMPX(&created, true) != PI::ERR_SUCCESS || created == nullptr) {
            return;
        }
        CInstanceHolder holder(created);
        auto* instance = static_cast<IMPX_IMPL*>(created);
        {
            // The core's own change: it needs no write access of a client, and a client that
            // holds write access keeps it.
            CSyncGuard sg;
            EnterLock(gEcb.m_InstancesLock, sg, "DisableFirmwareScheduler()",
                      "gEcb.m_InstancesLock");
            instance->m_CoreWrites = true;
        }
        const PI::_ERROR_CODE result = instance->SetProperty(objectId, property);
        TLX_TRACE(TRC_DETAILS, "DisableFirmwareScheduler: property %d of 0x%x set: %d",
                  property.GetID(), objectId, result);
    }
}

bool IMPX_IMPL::CreateMegaSRMDCTask() {
    ScheduleChanges changes;
    bool complete = true;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_CurrentObjectsLock, sg, "CreateMegaSRMDCTask()",
                  "gEcb.m_CurrentObjectsLock");
        // The list as it stands: switching an adapter's schedule off below publishes a new one.
        const MPX::CCurrentObjects::Shared current = gEcb.m_CurrentObjects.Share();
        for (const MPX::CCurrentObjects::Entry& entry : *current) {
            const PI::CObject& adapter = *entry;
            const PI::CProperty* hardware = adapter.FindProperty(PI::PROP_HARDWARE_TYPE);
            int value = 0;
            std::vector<int> choices;
            if (adapter.GetType() != PI::OBJ_SATA_ADAPTER || hardware == nullptr ||
                hardware->GetValue(value, choices) != PI::ERR_SUCCESS ||
                value != PI::VAL_LSI_SWR5 ||
                adapter.FindProperty(PI::PROP_PATROLREAD_RATE) != nullptr) {
                continue;
            }
            PI::CTask task;
            task.SetID(NewTaskID());
            if (task.GetID() == 0) {
                complete = false;
                break;
            }
            task.SetOperationID(PI::OP_START_MDC);
            std::string first, second;
            PI::CPluginHelper::OptionStrings(CatalogueText(PI::OP_START_MDC), first, second);
            task.SetName(first);
            task.SetObjectID(adapter.GetID());
            std::string path;
            GetObjectPath(adapter.GetID(), path);
            if (path.empty()) {
                TLX_TRACE(TRC_DETAILS, "CreateMegaSRMDCTask failed: Object path not available");
                complete = false;
                break;
            }
            task.SetObjectPath(path);
            task.SetRule(RULE_KIND_WEEKS | (RULE_MONDAY << 5));
            task.SetEveryCount(1);
            // The coming Saturday at 23:00 local time, today on a Saturday.
            TLXX::CSystemDate_Win date;
            TLXX::CSystemTime_Win::GetDate(TaskNow(), date);
            date.m_Hour = 23;
            date.m_Minute = 0;
            date.m_Second = 0;
            std::uint64_t due = 0;
            TLXX::CSystemTime_Win::GetTime(date, due);
            for (unsigned k = (date.m_DayOfWeek + 6) % 7; k % 7 != 5; ++k) {
                due += DAY_MS;
            }
            task.SetStartTime(due);
            task.SetNextTime(due);
            SetTaskObjectIDInternal(task);
            {
                CSyncGuard tasks;
                EnterLock(gEcb.m_TasksLock, tasks, "CreateMegaSRMDCTask()", "gEcb.m_TasksLock");
                gEcb.m_Tasks.push_back(task);
            }
            TLX_TRACE(TRC_DETAILS, "Add Task 0x%x to task list", task.GetID());
            ScheduleChanges more = DisableFirmwareScheduler(task);
            changes.insert(changes.end(), more.begin(), more.end());
        }
    }
    ApplyScheduleChanges(changes);
    return complete;
}

bool IMPX_IMPL::CompareTaskConfiguration(std::string& name, const std::string& uniqueId,
                                         const std::string& path, std::int32_t operation,
                                         std::uint64_t rule, std::int32_t every,
                                         std::uint64_t startTime, const std::string& alternativeId,
                                         std::uint64_t savedNumber, std::uint64_t lastTime,
                                         std::uint32_t errors, std::int32_t objectType,
                                         bool toldNotOffered) {
    TLX_TRACE(TRC_ENTRY, "ENTER CompareTaskConfiguration()");
    ScheduleChanges changes;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_CurrentObjectsLock, sg, "CompareTaskConfiguration()",
                  "gEcb.m_CurrentObjectsLock");
        PI::CTask task;
        task.SetObjectType(objectType);
        bool found = false;
        const PI::CObject* object = TaskObject(uniqueId, objectType, operation);
        if (object == nullptr) {
            // Saved by an earlier release, which gave the object another unique id: bound to the
            // object, the task takes the present one, which the next save keeps.
            object = ObjectOfEarlierUniqueId(uniqueId, objectType, operation);
            if (object != nullptr) {
                std::string present;
                if (const PI::CProperty* unique = object->FindProperty(PI::PROP_UNIQUE_ID)) {
                    unique->GetValue(present);
                }
                NoteEarlierUniqueId(SnapshotPath("snapshot.xml"), uniqueId, present);
            }
        }
        if (object == nullptr && objectType == 0) {
            // Saved by an earlier release, which offered the operation on an object that this one
            // does not offer it on (a consistency check of a RAID-0 volume): the task is still the
            // object's, of the kind the operation is offered on.
            const std::int32_t kind = KindOffering(operation);
            object = kind == 0 ? nullptr : TaskObject(uniqueId, kind, operation);
            if (object == nullptr && kind != 0) {
                object = ObjectOfEarlierUniqueId(uniqueId, kind, operation);
                std::string present;
                if (const PI::CProperty* unique =
                        object == nullptr ? nullptr : object->FindProperty(PI::PROP_UNIQUE_ID)) {
                    unique->GetValue(present);
                    NoteEarlierUniqueId(SnapshotPath("snapshot.xml"), uniqueId, present);
                }
            }
        }
        std::string notOffered;
        if (object != nullptr && !Offers(*object, operation)) {
            notOffered = NotOffered(*object, operation);
        }
        if (object != nullptr) {
            task.SetObjectID(object->GetID());
            const PI::CProperty* remaining = object->FindProperty(PI::PROP_REMAINING_MDC_IDS);
            std::string ids;
            if (remaining != nullptr && remaining->GetValue(ids) == PI::ERR_SUCCESS &&
                !ids.empty()) {
                rule |= RULE_RUN_NOW; // an interrupted MDC run goes on at the next pass
            }
            found = true;
        }
        if (!found) {
            TLX_TRACE(TRC_DETAILS, "Task %s for object %s was not found under the current objects",
                      name, uniqueId);
            const PI::CProperty* systemName = gEcb.m_SystemObject.FindProperty(PI::PROP_NAME);
            std::string system;
            if (systemName != nullptr) {
                systemName->GetValue(system);
                found = system == uniqueId;
            } else {
                found = uniqueId == gEcb.m_HostName || uniqueId == alternativeId ||
                        uniqueId == CatalogueText(PI::OBJ_SYSTEM);
            }
            if (found) {
                TLX_TRACE(TRC_DETAILS, "Task %s for object %s was found at system %s now", name,
                          uniqueId, system);
                task.SetObjectID(gEcb.m_SystemObject.GetID());
            }
        }
        if (!found) {
            TLX_TRACE(TRC_DETAILS,
                      "Task %s for object %s was currently not found in system but will be saved "
                      "for future use",
                      name, uniqueId);
            task.SetOperationID(operation);
            QueueEvent(HoldTask(task, uniqueId, path));
        }
        CSyncGuard tasks;
        EnterLock(gEcb.m_TasksLock, tasks, "CompareTaskConfiguration()", "gEcb.m_TasksLock");
        const std::uint64_t saved = savedNumber | gEcb.m_MPXObject.GetID();
        const bool numberFree =
            savedNumber >= TASK_FIRST_NUMBER && savedNumber <= TASK_LAST_NUMBER &&
            std::none_of(gEcb.m_Tasks.begin(), gEcb.m_Tasks.end(),
                         [&](const PI::CTask& t) { return t.GetID() == saved; });
        if (numberFree) {
            KeepTaskNumbers(0, savedNumber);
            task.SetID(saved);
        } else {
            task.SetID(NewTaskID());
        }
        if (task.GetID() == 0) {
            TLX_TRACE(TRC_ERRORS, "Task %s for object %s is left out: no task number is left", name,
                      uniqueId);
            return true;
        }
        task.SetOperationID(operation);
        std::string first, second;
        PI::CPluginHelper::OptionStrings(CatalogueText(operation), first, second);
        name = first;
        task.SetName(first);
        if (task.GetStatus() != PI::VAL_MISSING) {
            std::string objectPath;
            GetObjectPath(task.GetObjectID(), objectPath);
            task.SetObjectPath(objectPath);
            SetTaskObjectIDInternal(task);
            // The state its last runs left, as the clients saw it before the restart.
            task.SetErrorCount(errors);
        }
        if (!notOffered.empty()) {
            // It stays on its object and runs nothing there; the administrator is told why in
            // words, with the task's name, rather than by failed runs.
            task.SetStatus(PI::VAL_NOT_SUPPORTED);
            task.SetErrorCount(0);
            TLX_TRACE(TRC_DETAILS, "Task %s for object %s is kept and not run: %s", name,
                      task.GetObjectPath(), notOffered);
        }
        if (!notOffered.empty() && !toldNotOffered) {
            // Told once: the snapshot keeps its state, and a later start tells it no more. The
            // snapshot is written for it, also at a start that changes nothing else.
            QueueEvent(SchedulerEvent(PI::EVT_TASK_STOP, PI::SEVERITY_WARNING,
                                      CatalogueText(operation), task.GetObjectPath(), notOffered));
            gEcb.m_SaveConfigEvent.Set();
        }
        task.SetRule(rule);
        task.SetEveryCount(static_cast<std::uint32_t>(every));
        task.SetStartTime(startTime);
        task.SetNextTime(startTime);
        task.SetLastTime(lastTime);
        PassTakenRun(task);
        gEcb.m_Tasks.push_back(task);
        TLX_TRACE(TRC_DETAILS,
                  "Task %s for object %s which was found in snapshot add to task list now", name,
                  uniqueId);
        changes = DisableFirmwareScheduler(task);
    }
    ApplyScheduleChanges(changes);
    TLX_TRACE(TRC_ENTRY, "LEAVE CompareTaskConfiguration()");
    return true;
}

std::uint32_t CheckMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    std::uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0;
    while (std::getline(meminfo, line)) {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t kib = 0;
        fields >> key >> kib;
        if (key == "MemTotal:") {
            total = kib;
        } else if (key == "MemAvailable:") {
            available = kib;
        } else if (key == "SwapTotal:") {
            swapTotal = kib;
        } else if (key == "SwapFree:") {
            swapFree = kib;
        }
    }
    std::uint32_t load = 0;
    if (total != 0) {
        load = static_cast<std::uint32_t>(100 - std::min(available, total) * 100 / total);
    }
    if (swapTotal != 0) {
        load = std::max(load, static_cast<std::uint32_t>(100 - std::min(swapFree, swapTotal) * 100 /
                                                                   swapTotal));
    }
    std::ifstream status("/proc/self/status");
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            TLX_TRACE(TRC_DETAILS, "CheckMemory: We are using %s memory", line.substr(6));
        }
    }
    if (load > 50) {
        TLX_TRACE(TRC_DETAILS, "CheckMemory: %u percent of memory is in use.", load);
        TLX_TRACE(TRC_DETAILS, "CheckMemory: physical memory %d KB, free %d KB", total, available);
        TLX_TRACE(TRC_DETAILS, "CheckMemory: swap %d KB, free %d KB", swapTotal, swapFree);
    }
    return load;
}

std::int32_t ObjectTypeFromElementName(const std::string& name, std::int32_t& type) {
    type = 1;
    for (std::int32_t id = 19000; id <= 19051; ++id) {
        if (PI::CPluginHelper::GenXMLNodeConformantString(CatalogueText(id)) == name) {
            type = id;
            break;
        }
    }
    return 0;
}

void AppendRestartEvent(const PI::CEvent& event) {
    gEcb.m_RestartEvents.push_back(event);
}

} // namespace MPX
