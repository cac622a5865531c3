// Tasks: the exec verb's CREATE_TASK and MODIFY_TASK prepare the session's task m_Task from the
// schedule words; the queue stores it with the core instead of running the entry.
#include "HubVerbs.h"

#include "CmdWords.h"

#include <algorithm>

namespace HUBVERBS {

namespace {

// Whether a task's name denotes the operation: one of the spellings of its catalogue text, or
// that text in lower case.
bool Denotes(const std::string& name, std::int32_t operationId) {
    return Spells(name, operationId) || name == LowerCase(CatalogueText(operationId));
}

// The frequency of a task for an operation when no "frequency=" word says otherwise: monthly
// patrol reads, yearly recalibrations, weekly everything else.
std::uint32_t DefaultFrequency(const std::string& name) {
    if (Denotes(name, PI::OP_START_PATROLREAD))
        return 5;
    if (Denotes(name, PI::OP_START_MDC) || Denotes(name, PI::OP_START_CHECK))
        return 4;
    if (Denotes(name, PI::OP_RECALIBRATION))
        return 6;
    return 4;
}

} // namespace

unsigned CScb::CreateTask(std::uint64_t objectId) {
    m_Task = PI::CTask();
    m_Task.SetID(objectId);
    // Operation 0 asks for a task of any operation.
    m_Task.SetOperationID(0);
    if (m_Mpx->GetTaskInformation(m_Task) == PI::ERR_SUCCESS) {
        m_Output += "Could not create, a task already exists.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    m_Task = PI::CTask();
    m_Task.SetObjectID(objectId);
    m_Task.SetEditable(true);
    return HandleTask();
}

unsigned CScb::ModifyTask(std::uint64_t objectId) {
    m_Task = PI::CTask();
    m_Task.SetID(objectId);
    m_Task.SetOperationID(0);
    if (m_Mpx->GetTaskInformation(m_Task) != PI::ERR_SUCCESS) {
        m_Output += "No existing task found.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    if (!m_Task.IsEditable()) {
        m_Output += "Task is not editable.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    return HandleTask();
}

unsigned CScb::HandleTask() {
    CWords words = Words();
    // A word given more than once replaces what the command printed so far.
    const auto once = [&](int count, const char* tooOften) {
        if (count > 1) {
            m_Output = tooOften;
            m_ExitCode = EXIT_USAGE;
        }
        return count >= 0 && count <= 1;
    };
    std::string name;
    const int named = words.ParseOperation(name);
    if (!once(named, "Operation specified too often.\n"))
        return 0;
    if (named == 1)
        m_Task.SetName(name);
    std::uint32_t frequency = DefaultFrequency(m_Task.GetName());
    std::uint32_t recurrence = 1;
    std::uint64_t month = 0, weekday = 0, startday = 0, error = 0, starttime = 0;
    if (!once(words.ParseFrequency(frequency), "Frequency specified too often.\n") ||
        !once(words.ParseRecurrence(recurrence), "Recurrence specified too often.\n") ||
        !once(words.ParseMonth(month), "Month specified too often.\n") ||
        !once(words.ParseWeekday(weekday), "Weekday specified too often.\n") ||
        !once(words.ParseStartday(startday), "Startday specified too often.\n") ||
        !once(words.ParseError(error), "Error flags specified too often.\n"))
        return 0;
    m_Task.SetEveryCount(recurrence);
    m_Task.SetRule(frequency | error | startday | weekday | month);
    if (!once(words.ParseStarttime(starttime), "Starttime specified too often.\n"))
        return 0;
    // Every schedule word was taken above: one left is misspelt or unknown, and storing the task
    // without it would put the schedule back to its defaults.
    if (!m_Args.empty()) {
        m_Output += "Too many parameters specified for this command.\n";
        m_ExitCode = EXIT_USAGE;
        return 0;
    }
    m_Task.SetStartTime(starttime);
    m_Task.SetNextTime(starttime);
    m_Task.SetErrorCount(0);
    m_Task.SetChangeCount(m_Task.GetChangeCount() + 1);
    return 1;
}

unsigned CScb::ChooseTaskOperation(PI::CObject& object) {
    static constexpr PI::_ERROR_CODE BUSY_BUT_SCHEDULABLE[] = {
        PI::ERR_SUCCESS,      PI::ERR_NO_SUPPORTED_HARDWARE, PI::ERR_LOGICALDRIVE_BUSY,
        PI::ERR_ADAPTER_BUSY, PI::ERR_NO_LOGICALDRIVE_FOUND, PI::ERR_RECALIBRATION_STARTED,
        PI::ERR_BBU_BUSY};
    const std::string& name = m_Task.GetName();
    for (PI::COperation& operation : object.GetOperations()) {
        if (!operation.GetIntervalStartable() || (operation.GetSupportedClients() & 0x11) == 0)
            continue;
        const PI::_ERROR_CODE checked = CheckOperation(object.GetID(), operation);
        if (std::find(std::begin(BUSY_BUT_SCHEDULABLE), std::end(BUSY_BUT_SCHEDULABLE), checked) ==
            std::end(BUSY_BUT_SCHEDULABLE))
            continue;
        if (Denotes(name, operation.GetID())) {
            m_Task.SetOperationID(operation.GetID());
            return 1;
        }
    }
    return 0;
}

} // namespace HUBVERBS
