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

// The rule bits that the schedule words fill: the frequency (the kind of recurrence), the
// months, the weekdays, the start day (week and day of the month) and the error behaviour.
constexpr std::uint64_t KIND_FIELD = 0xF;
constexpr std::uint64_t MONTH_FIELD = std::uint64_t{0xFFF} << 12;
constexpr std::uint64_t WEEKDAY_FIELD = std::uint64_t{0x7F} << 4;
constexpr std::uint64_t STARTDAY_FIELD = (std::uint64_t{0xF} << 24) | (std::uint64_t{0xFF} << 32);
constexpr std::uint64_t ERROR_FIELD = std::uint64_t{3} << 40;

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
    // A change keeps every part of the stored schedule that no word names; a new task starts
    // from the defaults.
    const bool change = m_Task.GetID() != 0;
    std::string name;
    const int named = words.ParseOperation(name);
    if (!once(named, "Operation specified too often.\n"))
        return 0;
    if (named == 1 && change && !Denotes(name, m_Task.GetOperationID())) {
        // The task runs the operation it was made with; a name of another one would only
        // rename it.
        m_Output += "Operation '" + name + "' is not the operation of this task ('" +
                    LowerCase(CatalogueText(m_Task.GetOperationID())) + "').\n";
        m_ExitCode = EXIT_INVALID_VALUE;
        return 0;
    }
    if (named == 1)
        m_Task.SetName(name);
    if (!change && m_Task.GetName().empty()) {
        m_Output += "No operation specified for the task.\n";
        m_ExitCode = EXIT_USAGE;
        return 0;
    }
    std::uint32_t frequency = DefaultFrequency(m_Task.GetName());
    std::uint32_t recurrence = 1;
    std::uint64_t month = 0, weekday = 0, startday = 0, error = 0, starttime = 0;
    int counts[6] = {};
    if (!once(counts[0] = words.ParseFrequency(frequency), "Frequency specified too often.\n") ||
        !once(counts[1] = words.ParseRecurrence(recurrence), "Recurrence specified too often.\n") ||
        !once(counts[2] = words.ParseMonth(month), "Month specified too often.\n") ||
        !once(counts[3] = words.ParseWeekday(weekday), "Weekday specified too often.\n") ||
        !once(counts[4] = words.ParseStartday(startday), "Startday specified too often.\n") ||
        !once(counts[5] = words.ParseError(error), "Error flags specified too often.\n"))
        return 0;
    const int timed = words.ParseStarttime(starttime);
    if (!once(timed, "Starttime specified too often.\n"))
        return 0;
    // Every schedule word was taken above: one left is misspelt or unknown, and storing the task
    // without it would put the schedule back to its defaults.
    if (!m_Args.empty()) {
        m_Output += "Too many parameters specified for this command.\n";
        m_ExitCode = EXIT_USAGE;
        return 0;
    }
    if (change) {
        // The fields the words name, which the core merges into the task as it keeps it when it
        // makes the change: a field another client changed since this command read the task
        // stays as that client left it. Without a start time a change keeps the task's times:
        // it runs at its next due time, not at once.
        MPX::TaskChange& fields = m_TaskChange;
        fields = MPX::TaskChange();
        if (counts[0] == 1)
            fields.Rule(KIND_FIELD, frequency);
        if (counts[2] == 1)
            fields.Rule(MONTH_FIELD, month);
        if (counts[3] == 1)
            fields.Rule(WEEKDAY_FIELD, weekday);
        if (counts[4] == 1) {
            // A start day by weekday ("the second Tuesday") names its weekday among the marks.
            fields.Rule(STARTDAY_FIELD | ((startday & WEEKDAY_FIELD) != 0 ? WEEKDAY_FIELD : 0),
                        startday);
        }
        if (counts[5] == 1)
            fields.Rule(ERROR_FIELD, error);
        if (counts[1] == 1)
            fields.every = recurrence;
        if (timed == 1)
            fields.start = starttime;
        // An operation word names the task's own operation: it changes nothing.
        if (!fields.Names()) {
            m_Output += "No field of the task to change specified.\n";
            m_ExitCode = EXIT_USAGE;
            return 0;
        }
        return 1;
    }
    m_Task.SetEveryCount(recurrence);
    m_Task.SetRule(frequency | error | startday | weekday | month);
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
    m_Output += "Operation '" + name + "' cannot be scheduled as a task on this object.\n";
    m_ExitCode = EXIT_UNSUPPORTED;
    return 0;
}

} // namespace HUBVERBS
