// The task scheduler's pieces that do not belong to one client instance: the next occurrence of a
// task's recurrence, the wall clock the scheduler reads (tests set one they advance), and the
// rule bits of a task.
#pragma once

#include "PluginInterface.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace MPX {

class IMPX_IMPL;

// Rule bits of a task.
inline constexpr std::uint64_t RULE_KIND_MASK = 0xF;
inline constexpr std::uint64_t RULE_KIND_MINUTES = 1;
inline constexpr std::uint64_t RULE_KIND_HOURS = 2;
inline constexpr std::uint64_t RULE_KIND_DAYS = 3;
inline constexpr std::uint64_t RULE_KIND_WEEKS = 4;
inline constexpr std::uint64_t RULE_KIND_MONTHS = 5;
inline constexpr std::uint64_t RULE_KIND_YEARS = 6;
inline constexpr std::uint64_t RULE_MONDAY = 1ull << 4;    // up to Sunday, 1 << 10
inline constexpr std::uint64_t RULE_JANUARY = 1ull << 12;  // up to December, 1 << 23
inline constexpr unsigned RULE_WEEK_SHIFT = 24;            // 4 bits: 1 to 4, 5 the last
inline constexpr unsigned RULE_DAY_SHIFT = 32;             // 8 bits: 1 to 31, 0 keeps the day
inline constexpr std::uint64_t RULE_NO_RETRY = 1ull << 40; // a failure waits for the next time
inline constexpr std::uint64_t RULE_NEVER_DISABLE = 1ull << 41;
inline constexpr std::uint64_t RULE_RUN_NOW = 1ull << 42; // cleared after the run

// The attributes of a task's element in the snapshot that keep its id across a restart: its
// local number, and the task counter when it was written.
inline constexpr const char* TASK_NUMBER_ATTRIBUTE = "TaskNumber";
inline constexpr const char* TASK_COUNTER_ATTRIBUTE = "TaskCounter";
// The time of the task's last run (milliseconds since 1970 UTC; 0 when it never ran).
inline constexpr const char* TASK_LAST_TIME_ATTRIBUTE = "TaskLastTime";
// The task's failed runs in a row (its error count), which its status follows.
inline constexpr const char* TASK_ERRORS_ATTRIBUTE = "TaskErrors";
// The type of the task's object, which the object the next start binds the task to must have.
inline constexpr const char* TASK_OBJECT_TYPE_ATTRIBUTE = "TaskObjectType";
inline constexpr std::uint64_t TASK_NUMBER_MASK = 0xFFFFFFFFFFFFull;
// The local numbers of tasks. Clients name a task by its row of the Task table, keyed by the
// number less 19, and REST reads that key as a signed 16-bit number: the last number is the one
// whose row is 32,767. A number is never given twice, also across restarts (the snapshot keeps
// the counter), so once every number is given a new task is refused.
inline constexpr std::uint64_t TASK_FIRST_NUMBER = 20;
inline constexpr std::uint64_t TASK_LAST_NUMBER = 32767 + TASK_FIRST_NUMBER - 1;

// Failed runs in a row above which a task no longer runs by itself.
inline constexpr std::uint32_t TASK_ERROR_LIMIT = 3;

// The worst state of a task, as its property and its row show it: VAL_ERROR when its object is
// missing or it has stopped after too many failures, VAL_WARNING after a failed run, else VAL_OK.
std::int32_t TaskState(const PI::CTask& task);

// Whether the kind of the rule repeats (every N minutes up to yearly); the others run once.
bool IsRecurring(std::uint64_t rule);

// The next occurrence after base (milliseconds since 1970 UTC) of a recurring rule with the
// repeat count every. The same value as base, or an earlier one, when the rule does not move on
// (a count below 1, or a date the calendar cannot hold).
std::uint64_t NextOccurrence(std::uint64_t rule, std::uint32_t every, std::uint64_t base);

// The wall clock of the scheduler: milliseconds since 1970 UTC. Null restores the system's.
using TaskClock = std::uint64_t (*)();
void SetTaskClock(TaskClock clock);
std::uint64_t TaskNow();

// What keeps a change of the task list on disk before its answer, and the runs that a pass takes
// before it makes them and their results after: the snapshot (CKeptChange, KeepSnapshot), unless a
// test of the scheduler without a running core sets its own, which is handed the task list to keep
// (with the change made) and is true when it kept it. Null restores the snapshot.
using TaskKeeper = bool (*)(const std::vector<PI::CTask>& tasks);
void SetTaskKeeper(TaskKeeper keeper);
TaskKeeper CurrentTaskKeeper();
// Whether the calling thread runs a scheduler pass, which holds the core's locks while it runs the
// tasks' operations.
bool InSchedulerPass();

// A client's change of the task list: clients holding the scheduler fetch it again, and the Task
// rows follow before the answer, since a client told that its change is done reads the table at
// once, and the core's next pass may be a poll interval away.
void TaskListChanged(IMPX_IMPL& instance);

// Clears the error count of the tasks that are not missing: of every task that has one, or of the
// task with that id, which counts as changed even when it had none. The reset is in the snapshot
// and in the tasks' rows before the answer; false when it could not be kept (nothing changed).
bool ResetErrorCounters(IMPX_IMPL& instance, std::optional<std::uint64_t> id = std::nullopt);

// The memory load of the machine in percent (0 to 100), from /proc/meminfo.
std::uint32_t CheckMemory();

// A client's operation that ends objects (PI::EndsObjects: a delete, a clearance) on the object of
// that id, from before the plugin is asked to its answer: the object and every object below it in
// the tree end by the client's word, so that a task of one of them that the next listing no
// longer holds goes with it. A refused operation (Ended not called) ends nothing. The caller holds
// none of the core's locks.
class CEndingByClient {
public:
    CEndingByClient(std::uint64_t objectId, std::int32_t operation);
    ~CEndingByClient();
    CEndingByClient(const CEndingByClient&) = delete;
    CEndingByClient& operator=(const CEndingByClient&) = delete;
    void Ended() { m_Ended = true; }

private:
    std::uint64_t m_Ticket = 0;
    bool m_Ended = false;
};

// Holds a task whose object the core does not find, at a start or once a listing no longer holds
// it: bound to no object (the system object's id stands in), missing, past its error limit, its
// object's unique id and path kept, so that it runs nothing until the object of that unique id
// is there again (no other object is given it), and the clients, the Task rows and the snapshot
// go on showing it. The event that tells it. The caller holds m_TasksLock.
PI::CEvent HoldTask(PI::CTask& task, const std::string& uniqueId, const std::string& path);

// The tasks whose objects the last topologies of those plugins (module ids) no longer hold: one
// whose object a client's operation ended (CEndingByClient) goes with it, told by EVT_TASK_STOP
// with ERR_INVALID_OBJECT_ID; any other is held (HoldTask) and told, as a start holds a task whose
// object it does not find (the vendor's tool deleted the object, or made another under its key,
// between two polls). A task never passes to an object made later under the same number. A
// missing task waits for its object as before. The caller holds m_PluginsLock.
void ForgetTasksOfGoneObjects(const std::vector<std::uint32_t>& modules);
// The path of each task bound to an object becomes the object's path as the tree shows it now (a
// rename changes it), so that the Task rows and the snapshot name the object as the command line
// does. Whether a path changed; the caller then writes the Task rows (TaskListChanged) once it
// holds none of the core's locks. The caller holds m_PluginsLock.
bool FollowTaskObjects();

// Small helpers of the configuration code. The object type whose catalogue name, in its XML-name
// form, is the element name (1 when none matches); the result is always 0.
std::int32_t ObjectTypeFromElementName(const std::string& name, std::int32_t& type);
// Appends the event to the restart events; the caller holds gEcb.m_RestartEventsLock.
void AppendRestartEvent(const PI::CEvent& event);

// A start takes the last run's tasks in (those of its snapshot, or the default ones) after the
// core has become operational. Meanwhile a client's new task waits: a task made
// before would take a number that a task of the last run holds, and the snapshot written for it
// would replace the last run's before it was read. So does a client's read: it would list some of
// them, or none. Pending from the start's beginning until the tasks are in and their rows are
// written, or the start has ended without them; taken once the task list holds them, from when
// on their rows may be written (LastRunTasksListed): rows written before would list what the start
// has not taken in yet.
void LastRunTasksPending();
void LastRunTasksTaken();
void LastRunTasksIn();
bool LastRunTasksAreIn();
bool LastRunTasksListed();
// Waits until the last run's tasks are in; false when a start holds them back for a minute. The
// start's own thread, which takes them in, does not wait.
bool AwaitLastRunTasks();
// The changes that wait for them (tests).
std::size_t LastRunTasksAwaited();

} // namespace MPX
