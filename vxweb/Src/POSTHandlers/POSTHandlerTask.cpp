// Creating, rescheduling and removing scheduled tasks.
#include "POSTHandlers/POSTHandlerTask.h"

#include "VxWebModule.h"

#include "PiIds.h"
#include "TlxTrace.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace VXWEB {

namespace {

using web::http::http_request;

// The members of a task body in the order they are compared; the schedule members come last, so
// that a schedule change takes only them.
enum : std::size_t {
    OBJECT_TYPE,
    HOST_ID,
    ADAPTER_ID,
    LD_ID,
    PD_ID,
    OPERATION,
    FREQUENCY,
    RECURRENCE,
    MONTH,
    WEEKDAY,
    CARDINAL_DAY,
    ORDINAL,
    ORDINAL_DAY,
    ERROR,
    START_TIME,
    MEMBER_COUNT
};

constexpr BodyParameter TASK_PARAMETERS[] = {
    {"objectType", ParameterType::TEXT},   {"hostID", ParameterType::ANY},
    {"adapterID", ParameterType::ANY},     {"ldID", ParameterType::ANY},
    {"pdID", ParameterType::ANY},          {"operation", ParameterType::TEXT},
    {"frequency", ParameterType::ANY},     {"recurrence", ParameterType::ANY},
    {"month", ParameterType::NUMBER_LIST}, {"weekday", ParameterType::NUMBER_LIST},
    {"cardinalDay", ParameterType::ANY},   {"ordinal", ParameterType::ANY},
    {"ordinalDay", ParameterType::ANY},    {"error", ParameterType::TEXT},
    {"startTime", ParameterType::TEXT},
};
static_assert(std::size(TASK_PARAMETERS) == MEMBER_COUNT);

constexpr uint64_t SKIP_FLAG = uint64_t{1} << 40;
constexpr uint64_t NO_STOP_FLAG = uint64_t{1} << 41;

// A task body as read: which members were taken, and their values.
struct TaskBody {
    std::array<bool, MEMBER_COUNT> taken{};
    std::string objectType;
    std::array<uint32_t, MEMBER_COUNT> numbers{};
    std::string operation;
    TaskSchedule schedule;
};

std::string listText(const std::vector<int>& list) {
    std::string text = "[";
    for (std::size_t i = 0; i < list.size(); ++i)
        text += (i > 0 ? "," : "") + std::to_string(list[i]);
    return text + "]";
}

// Takes one member of a task body; a reply when it is refused.
std::optional<HandlerResult> takeTaskMember(const std::string& name, const BodyMember& member,
                                            TaskBody& body) {
    const std::size_t index = member.parameter;
    const char* canonical = TASK_PARAMETERS[index].name.data();
    if (body.taken[index])
        return refuseParameter(name, DUPLICATED_PARAMETER, canonical);
    uint32_t number = 0;
    switch (index) {
    case HOST_ID:
    case ADAPTER_ID:
    case LD_ID:
    case PD_ID:
    case FREQUENCY:
    case RECURRENCE:
    case CARDINAL_DAY:
    case ORDINAL:
    case ORDINAL_DAY:
        number = getJsonUInt(*member.value);
        body.numbers[index] = number;
        break;
    default:
        break;
    }
    const std::string shown = std::to_string(number);
    switch (index) {
    case OBJECT_TYPE:
        if (!boost::algorithm::iequals(member.text, "adapter") &&
            !boost::algorithm::iequals(member.text, "ld") &&
            !boost::algorithm::iequals(member.text, "pd"))
            return refuseRange(name, canonical, member.text, "Only adapter|ld|pd allowed");
        body.objectType = member.text;
        break;
    case OPERATION:
        body.operation = member.text;
        break;
    case FREQUENCY:
        if (number < 1 || number > 6)
            return refuseRange(name, canonical, shown, "Only 1-6 are allowed");
        body.schedule.frequency = number;
        break;
    case RECURRENCE:
        if (number < 1 || number > 100)
            return refuseRange(name, canonical, shown, "Only 1-100 are allowed");
        body.schedule.recurrence = number;
        break;
    case MONTH:
    case WEEKDAY: {
        const int last = index == MONTH ? 12 : 7;
        uint64_t field = 0;
        for (int each : member.list) {
            if (each < 1 || each > last)
                return refuseRange(name, canonical, listText(member.list),
                                   index == MONTH ? "Only 1-12[,1-12]* are allowed"
                                                  : "Only 1-7[,1-7]* are allowed");
            field |= uint64_t{1} << (each - 1);
        }
        if (index == MONTH)
            body.schedule.month = field << 12;
        else
            body.schedule.weekday = field << 4;
        break;
    }
    case CARDINAL_DAY:
        if (number < 1 || number > 31)
            return refuseRange(name, canonical, shown, "Only 1-31 for day number are allowed");
        break;
    case ORDINAL:
        if (number < 1 || number > 5)
            return refuseRange(name, canonical, shown, "Only 1-5 for week number are allowed");
        break;
    case ORDINAL_DAY:
        if (number < 1 || number > 7)
            return refuseRange(name, canonical, shown, "Only 1-7 for day number are allowed");
        break;
    case ERROR:
        if (boost::algorithm::iequals(member.text, "nostop"))
            body.schedule.error = NO_STOP_FLAG;
        else if (boost::algorithm::iequals(member.text, "skip"))
            body.schedule.error = SKIP_FLAG;
        else if (boost::algorithm::iequals(member.text, "nostop,skip") ||
                 boost::algorithm::iequals(member.text, "skip,nostop"))
            body.schedule.error = NO_STOP_FLAG | SKIP_FLAG;
        else
            return refuseRange(name, canonical, member.text, "Only nostop[,skip]|skip are allowed");
        break;
    case START_TIME:
        body.schedule.startTime = taskStartTime(member.text);
        if (!body.schedule.startTime)
            return malformedParameter(name, member.sentName, *member.value);
        break;
    default:
        break;
    }
    body.taken[index] = true;
    return std::nullopt;
}

// Reads the members from first on; the reply of the first refusal.
std::optional<HandlerResult> readTaskBody(const http_request& request, const std::string& name,
                                          std::size_t first, TaskBody& body) {
    const std::span<const BodyParameter> parameters(TASK_PARAMETERS + first, MEMBER_COUNT - first);
    return readBody(request, name, false, parameters,
                    [&](const BodyMember& member) -> std::optional<HandlerResult> {
                        BodyMember shifted = member;
                        shifted.parameter += first;
                        try {
                            return takeTaskMember(name, shifted, body);
                        } catch (const InvalidJSONValueException&) {
                            return malformedParameter(name, member.sentName, *member.value);
                        }
                    });
}

// The day rule: the day of the month, or the week of the month with its weekday, never both.
std::optional<HandlerResult> takeDayRule(const std::string& name, TaskBody& body) {
    const bool cardinal = body.taken[CARDINAL_DAY];
    const bool ordinal = body.taken[ORDINAL];
    const bool ordinalDay = body.taken[ORDINAL_DAY];
    if (cardinal && (ordinal || ordinalDay))
        return makeStatusResponse(name, "ERROR",
                                  "Malformed request: cannot mix cardinal and ordinal parameters",
                                  web::http::status_codes::BadRequest);
    if (ordinal != ordinalDay)
        return makeStatusResponse(name, "ERROR",
                                  "Malformed request: both ordinal parameters must be set",
                                  web::http::status_codes::BadRequest);
    if (cardinal)
        body.schedule.day = uint64_t{body.numbers[CARDINAL_DAY]} << 32;
    else if (ordinal)
        body.schedule.day = (uint64_t{body.numbers[ORDINAL]} << 24) |
                            (uint64_t{16} << (body.numbers[ORDINAL_DAY] - 1));
    return std::nullopt;
}

template <class Value>
std::string hexOrNone(const std::optional<Value>& value) {
    if (!value)
        return "--";
    char text[32];
    std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(*value));
    return text;
}

template <class Value>
std::string decimalOrNone(const std::optional<Value>& value) {
    return value ? std::to_string(*value) : std::string("--");
}

void traceSchedule(uint64_t objectId, const std::string& operation, const TaskSchedule& schedule) {
    TLX_TRACE(TRC_REST,
              "POST_handle_create_task parameters: objectID: 0x%llx, operation:%s, freq: 0x%s, "
              "recurr:%s, month: 0x%s, weekday: 0x%s, day: 0x%s, startTime:%s",
              static_cast<unsigned long long>(objectId), operation.c_str(),
              hexOrNone(schedule.frequency).c_str(), decimalOrNone(schedule.recurrence).c_str(),
              hexOrNone(schedule.month).c_str(), hexOrNone(schedule.weekday).c_str(),
              hexOrNone(schedule.day).c_str(), decimalOrNone(schedule.startTime).c_str());
}

// The task of the path; task ids are 16-bit, so an id beyond them names no task.
RaidDataModels::Task pathTask(const http_request& request) {
    const int taskId = pathNumber(CWritePath(request).segments().at(1));
    if (taskId < INT16_MIN || taskId > INT16_MAX)
        throw DBEXCEPTION::DatabaseException("task: " + std::to_string(taskId));
    return getTask(taskId);
}

} // namespace

std::optional<uint64_t> taskStartTime(const std::string& text) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos)
        return std::nullopt;
    boost::posix_time::ptime when;
    try {
        when = boost::posix_time::time_from_string(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (when.is_special())
        return std::nullopt;
    const boost::gregorian::date date = when.date();
    const boost::posix_time::time_duration time = when.time_of_day();
    std::tm local{};
    local.tm_year = date.year() - 1900;
    local.tm_mon = date.month() - 1;
    local.tm_mday = date.day();
    local.tm_hour = static_cast<int>(time.hours());
    local.tm_min = static_cast<int>(time.minutes());
    local.tm_sec = static_cast<int>(time.seconds());
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1) || seconds < 0)
        return std::nullopt;
    return static_cast<uint64_t>(seconds) * 1000;
}

RouterFunction& taskPostRoutes() {
    static RouterFunction routes(makePostRouteKey("/tasks"), POST_handle_create_task);
    return routes;
}

RouterFunction& taskPutRoutes() {
    static RouterFunction routes(makePutRouteKey("/tasks/{tid}"), PUT_handle_modify_task);
    return routes;
}

RouterFunction& taskDeleteRoutes() {
    static RouterFunction routes = [] {
        RouterFunction made(makeDeleteRouteKey("/tasks/{tid}"), DEL_handle_execute_task_operation);
        made.route(makeDeleteRouteKey("/tasks/{tid}/errorCounter"),
                   DEL_handle_execute_task_operation);
        return made;
    }();
    return routes;
}

HandlerResult POST_handle_create_task(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_create_task");
    const int32_t code = PI::OP_CREATE_TASK;
    const std::string name = operationName(code);
    TaskBody body;
    if (auto refused = readTaskBody(request, name, OBJECT_TYPE, body))
        return std::move(*refused);
    const char* missing = "Malformed request: missing mandatory paramter '%s'";
    if (!body.taken[OBJECT_TYPE])
        return refuseParameter(name, missing, "objectType");
    const int hostId = body.taken[HOST_ID] ? static_cast<int>(body.numbers[HOST_ID]) : -1;
    if (!body.taken[ADAPTER_ID])
        return refuseParameter(name, missing, "adapterID");
    const int adapter = static_cast<int>(body.numbers[ADAPTER_ID]);
    uint64_t objectId = 0;
    try {
        if (boost::algorithm::iequals(body.objectType, "adapter")) {
            objectId = static_cast<uint64_t>(getAdapter(adapter, hostId).internalId);
        } else if (boost::algorithm::iequals(body.objectType, "ld")) {
            if (!body.taken[LD_ID])
                return refuseParameter(name, missing, "ldID");
            objectId = static_cast<uint64_t>(
                getLD(adapter, static_cast<int>(body.numbers[LD_ID]), hostId).internalId);
        } else {
            if (!body.taken[PD_ID])
                return refuseParameter(name, missing, "pdID");
            objectId = static_cast<uint64_t>(
                getPD(adapter, static_cast<int>(body.numbers[PD_ID]), hostId).internalId);
        }
    } catch (const DBEXCEPTION::DatabaseException& error) {
        return makeUnexistingObjectResponse(name, error);
    }
    if (!body.taken[OPERATION])
        return refuseParameter(name, missing, "operation");
    if (auto refused = takeDayRule(name, body))
        return std::move(*refused);
    traceSchedule(objectId, body.operation, body.schedule);
    try {
        runTaskOperation(false, objectId, body.operation, body.schedule);
    } catch (const CommandExecutor::Error& error) {
        return makeExecutorErrorResponse(name, error);
    }
    return makeDoneResponse(name, "");
}

HandlerResult PUT_handle_modify_task(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER PUT_handle_modify_task");
    const int32_t code = PI::OP_MODIFY_TASK;
    return answerWriteFailures("Error in PUT handler for Task %s", code, [&]() -> HandlerResult {
        const RaidDataModels::Task task = pathTask(request);
        const std::string name = operationName(code);
        TaskBody body;
        if (auto refused = readTaskBody(request, name, FREQUENCY, body))
            return std::move(*refused);
        // A body of members no schedule field takes would change nothing: it says so rather than
        // answering done.
        if (std::none_of(body.taken.begin() + FREQUENCY, body.taken.end(),
                         [](bool taken) { return taken; }))
            return makeStatusResponse(name, "ERROR", NOTHING_TO_CHANGE,
                                      web::http::status_codes::BadRequest);
        if (auto refused = takeDayRule(name, body))
            return std::move(*refused);
        const uint64_t objectId = static_cast<uint64_t>(task.objectId);
        traceSchedule(objectId, task.name, body.schedule);
        runTaskOperation(true, objectId, task.name, body.schedule,
                         static_cast<uint64_t>(task.internalId));
        return makeDoneResponse(name, "");
    });
}

HandlerResult DEL_handle_execute_task_operation(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER DEL_handle_execute_task_operation");
    const std::size_t count = CWritePath(request).segments().size();
    if (count != 2 && count != 3)
        return makeMalformedUriResponse("");
    const int32_t code = count == 2 ? PI::OP_DELETE_TASK : PI::OP_RESET_ERROR_COUNTERS;
    return answerWriteFailures("Error in DEL handler for Task %s", code, [&]() -> HandlerResult {
        const uint64_t task = static_cast<uint64_t>(pathTask(request).internalId);
        if (code == PI::OP_RESET_ERROR_COUNTERS)
            resetTaskErrors(task);
        else
            runOperation(task, code);
        return makeDoneResponse(operationName(code), "");
    });
}

} // namespace VXWEB
