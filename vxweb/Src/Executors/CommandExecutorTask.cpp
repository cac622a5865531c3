// The task executor.
#include "CommandExecutorTask.h"

#include "HTTPHandlers.h"
#include "VxWebModule.h"

#include "TlxTrace.h"

#include <boost/format.hpp>

#include <chrono>

namespace VXWEB {

namespace {

// The frequency of a task without one: the patrol read and the recalibration keep their own.
uint64_t defaultFrequency(int32_t operationId) {
    switch (operationId) {
    case PI::OP_START_PATROLREAD:
        return 5;
    case PI::OP_RECALIBRATION:
        return 6;
    default:
        return 4;
    }
}

// The rule bits that each mask of a schedule fills, in the order of Schedule::masks: months,
// weekdays, the day rule (week and day of the month) and the error behaviour.
constexpr uint64_t MASK_FIELDS[4] = {uint64_t{0xFFF} << 12, uint64_t{0x7F} << 4,
                                     (uint64_t{0xF} << 24) | (uint64_t{0xFF} << 32),
                                     uint64_t{3} << 40};
constexpr uint64_t KIND_FIELD = 0xF;

// The core's refusal of a task as the request's fault, with its reason.
void throwRefusedTask(PI::_ERROR_CODE result, const char* what, const std::string& taskName,
                      uint64_t objectId) {
    if (result == PI::ERR_INVALID_OPERATION) {
        throw CommandExecutorError(
            CommandExecutorError::KIND_INVALID_VALUE, result,
            (boost::format("%s task operation refused for object ID: 0x%x: the operation %s "
                           "cannot be started at intervals") %
             what % objectId % taskName)
                .str());
    }
    throw CommandExecutorError(
        CommandExecutorError::KIND_OPERATION_FAILED, result,
        (boost::format("%s task operation failed for object ID: 0x%x, error: %d") % what %
         objectId % result)
            .str());
}

} // namespace

MPX::TaskChange CommandExecutorTask::namedChange(const Schedule& schedule) {
    MPX::TaskChange change;
    if (schedule.frequency)
        change.Rule(KIND_FIELD, *schedule.frequency);
    for (std::size_t k = 0; k < 4; ++k) {
        if (!schedule.masks[k])
            continue;
        uint64_t cleared = MASK_FIELDS[k];
        // A day rule by weekday ("the second Tuesday") names its weekday among the weekday marks.
        if (k == 2 && (*schedule.masks[k] & MASK_FIELDS[1]) != 0)
            cleared |= MASK_FIELDS[1];
        change.Rule(cleared, *schedule.masks[k]);
    }
    TLX_TRACE(TRC_REST, "CommandExecutorTask::namedChange(): rule 0x%x of 0x%x", change.rule,
              change.ruleMask);
    change.every = schedule.recurrence;
    change.start = schedule.startTime;
    return change;
}

void CommandExecutorTask::setTaskAttributes(PI::CTask& task, const Schedule& schedule) {
    const uint64_t frequency =
        schedule.frequency ? *schedule.frequency : defaultFrequency(task.GetOperationID());
    TLX_TRACE(TRC_REST, "CommandExecutorTask::setTaskAttributes(): frequency is 0x%x", frequency);
    uint64_t rule = frequency;
    for (const std::optional<uint64_t>& mask : schedule.masks)
        rule |= mask.value_or(0);
    TLX_TRACE(TRC_REST, "CommandExecutorTask::setTaskAttributes(): rule is 0x%x", rule);
    const uint32_t recurrence = schedule.recurrence.value_or(1);
    TLX_TRACE(TRC_REST, "CommandExecutorTask::setTaskAttributes(): recurrence is %d", recurrence);
    const uint64_t now =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count()) *
        1000;
    const uint64_t start = schedule.startTime.value_or(now);
    TLX_TRACE(TRC_REST, "CommandExecutorTask::setTaskAttributes(): startTime is %d", start);
    task.SetRule(rule);
    task.SetEveryCount(recurrence);
    task.SetStartTime(start);
    task.SetNextTime(start);
    task.SetErrorCount(0);
    task.SetChangeCount(task.GetChangeCount() + 1);
}

void CommandExecutorTask::createTask(uint64_t objectId, const std::string& taskName,
                                     const Schedule& schedule) {
    TLX_TRACE(TRC_REST, "ENTER CommandExecutorTask::createTask()");
    forceWriteAccess();
    PI::CObject* object = findObject(objectId);
    if (object == nullptr)
        throw Error(Error::KIND_NOT_FOUND,
                    (boost::format("Object ID: 0x%x not found.") % objectId).str());
    if (findOperation(*object, PI::OP_CREATE_TASK) == nullptr) {
        throw Error(
            Error::KIND_NOT_SUPPORTED,
            (boost::format("Create Task operation not supported for object ID: 0x%x") % objectId)
                .str());
    }
    const PI::COperation* operation = getOperation(*object, taskName);
    if (operation == nullptr) {
        throw Error(
            Error::KIND_NOT_SUPPORTED,
            (boost::format("Task %s not supported for object ID: 0x%x") % taskName % objectId)
                .str());
    }
    PI::CTask existing;
    existing.SetID(objectId);
    existing.SetOperationID(operation->GetID());
    if (mpx().GetTaskInformation(existing) == PI::ERR_SUCCESS) {
        throw Error(
            Error::KIND_NOT_FOUND,
            (boost::format("Task %s already exists for object ID: 0x%x") % taskName % objectId)
                .str());
    }
    PI::CTask task;
    task.SetID(0);
    task.SetObjectID(objectId);
    task.SetOperationID(operation->GetID());
    task.SetName(taskName);
    task.SetEditable(true);
    setTaskAttributes(task, schedule);
    const PI::_ERROR_CODE result = mpx().SetTaskInformation(task);
    if (result != PI::ERR_SUCCESS)
        throwRefusedTask(result, "Create", taskName, objectId);
    refreshObjects();
    TLX_TRACE(TRC_REST, "LEAVE CommandExecutorTask::createTask()");
}

void CommandExecutorTask::modifyTask(uint64_t objectId, const std::string& taskName,
                                     const Schedule& schedule, uint64_t taskId) {
    TLX_TRACE(TRC_REST, "ENTER CommandExecutorTask::modifyTask()");
    forceWriteAccess();
    PI::CObject* object = findObject(objectId);
    if (object == nullptr)
        throw Error(Error::KIND_NOT_FOUND,
                    (boost::format("Object ID: 0x%x not found.") % objectId).str());
    if (findOperation(*object, PI::OP_MODIFY_TASK) == nullptr) {
        throw Error(
            Error::KIND_NOT_SUPPORTED,
            (boost::format("Modify Task operation not supported for object ID: 0x%x") % objectId)
                .str());
    }
    const PI::COperation* operation = getOperation(*object, taskName);
    if (operation == nullptr) {
        throw Error(
            Error::KIND_NOT_SUPPORTED,
            (boost::format("Task %s not supported for object ID: 0x%x") % taskName % objectId)
                .str());
    }
    PI::CTask task;
    task.SetID(objectId);
    task.SetObjectID(objectId);
    task.SetOperationID(operation->GetID());
    if (mpx().GetTaskInformation(task) != PI::ERR_SUCCESS ||
        (taskId != 0 && task.GetID() != taskId)) {
        throw Error(
            Error::KIND_NOT_FOUND,
            (boost::format("Task %s not found for object ID: 0x%x") % taskName % objectId).str());
    }
    if (!task.IsEditable()) {
        throw Error(
            Error::KIND_NOT_FOUND,
            (boost::format("Task %s for object ID: 0x%x not editable") % taskName % objectId)
                .str());
    }
    // The core merges the fields named into the task as it keeps it at that moment, under the
    // lock of its keep, never a copy read before another client's change.
    const PI::_ERROR_CODE result = mpx().ChangeTask(task.GetID(), namedChange(schedule), task);
    if (result != PI::ERR_SUCCESS)
        throwRefusedTask(result, "Modify", taskName, objectId);
    refreshObjects();
    TLX_TRACE(TRC_REST, "LEAVE CommandExecutorTask::modifyTask()");
}

void CommandExecutorTask::resetErrorCounter(uint64_t taskId) {
    TLX_TRACE(TRC_REST, "ENTER CommandExecutorTask::resetErrorCounter()");
    PI::CTask task;
    task.SetID(taskId);
    // The task of that id, whatever operation it runs.
    task.SetOperationID(0);
    if (mpx().GetTaskInformation(task) != PI::ERR_SUCCESS || task.GetID() != taskId) {
        throw Error(Error::KIND_NOT_FOUND,
                    (boost::format("The core holds no %s.") % userObjectName(taskId)).str());
    }
    if (task.GetErrorCount() != 0)
        executeOperation(taskId, PI::OP_RESET_ERROR_COUNTERS);
    TLX_TRACE(TRC_REST, "LEAVE CommandExecutorTask::resetErrorCounter()");
}

} // namespace VXWEB
