// Scheduled tasks of an object: created and changed through the core, named by the REST name of
// the operation they run.
#pragma once

#include "CommandExecutor.h"

#include <optional>
#include <string>

namespace VXWEB {

class CommandExecutorTask : public CommandExecutor {
public:
    struct Schedule {
        std::optional<uint64_t> frequency;
        std::optional<uint32_t> recurrence;
        // The month, weekday and day masks and one further mask, joined into the rule.
        std::optional<uint64_t> masks[4];
        // Milliseconds since 1970.
        std::optional<uint64_t> startTime;
    };

    void createTask(uint64_t objectId, const std::string& taskName, const Schedule& schedule);
    // The change of the object's task of that name; with taskId, the task of that id alone (a
    // task of the name that is another one now is not changed).
    void modifyTask(uint64_t objectId, const std::string& taskName, const Schedule& schedule,
                    uint64_t taskId = 0);
    // Resets the error counter of the task with that id (RESET_ERROR_COUNTERS on the task's
    // object). The core takes the reset only from a task that counts errors; a task that counts
    // none has nothing to reset and the core is not asked. Kind 1 for a task the core does not
    // know.
    void resetErrorCounter(uint64_t taskId);
    // The task's rule, recurrence, start and next run time from the schedule; its status count
    // reset and its change counter raised.
    static void setTaskAttributes(PI::CTask& task, const Schedule& schedule);
    // A change of a task's schedule: what the schedule gives replaces its part of the rule, the
    // recurrence or the start time, and every part it does not give stays as the core keeps the
    // task when it makes the change (its status count reset and its change counter raised).
    static MPX::TaskChange namedChange(const Schedule& schedule);
};

} // namespace VXWEB
