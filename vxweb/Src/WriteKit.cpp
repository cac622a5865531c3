// The shared steps of the write handlers.
#include "WriteKit.h"

#include "ReadFrame.h"

#include "CommandExecutor.h"
#include "CommandExecutorHost.h"
#include "CommandExecutorTask.h"
#include "VxWebModule.h"

#include "OperationNameMap.h"
#include "TlxTrace.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <mutex>

namespace VXWEB {

namespace {

std::string replaceMark(const char* text, std::string_view value) {
    std::string made(text);
    const std::size_t mark = made.find("%s");
    if (mark != std::string::npos)
        made.replace(mark, 2, value);
    return made;
}

std::string jsonText(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return buffer.GetString();
}

std::mutex commandsSync;
CoreCommands& commandsSlot() {
    static CoreCommands commands;
    return commands;
}

CoreCommands coreCommands() {
    std::lock_guard<std::mutex> lock(commandsSync);
    return commandsSlot();
}

} // namespace

std::string operationName(int32_t code) {
    return std::string(OperationNameMap[code]);
}

std::optional<int32_t> operationOf(std::span<const WordOperation> table, std::string_view word) {
    for (const WordOperation& entry : table) {
        if (entry.word == word)
            return entry.operation;
    }
    return std::nullopt;
}

CWritePath::CWritePath(const web::http::http_request& request)
    : m_segments(CReadPath(request).segments()) {
    const auto holds = [this](const char* word) {
        return std::find(m_segments.begin(), m_segments.end(), word) != m_segments.end();
    };
    if (holds("hosts"))
        m_form = PathForm::HOST;
    else if (holds("redfish"))
        m_form = PathForm::REDFISH;
}

const std::string& CWritePath::last() const {
    if (m_segments.empty())
        throw std::out_of_range("empty path");
    return m_segments.back();
}

int CWritePath::hostId() const {
    return m_form == PathForm::HOST ? pathNumber(m_segments.at(1)) : -1;
}

int CWritePath::number(std::size_t localPosition) const {
    return pathNumber(m_segments.at(localPosition + (m_form == PathForm::LOCAL ? 0 : 2)));
}

std::optional<HandlerResult> readBody(const web::http::http_request& request,
                                      const std::string& replyName, bool emptyAllowed,
                                      std::span<const BodyParameter> parameters,
                                      const MemberTaker& take) {
    rapidjson::Document body, error;
    if (!validateHTTPRequestBody(request, replyName, body, error, emptyAllowed))
        return HandlerResult{web::http::status_codes::BadRequest, std::move(error)};
    if (body.IsNull())
        return std::nullopt;
    for (auto member = body.MemberBegin(); member != body.MemberEnd(); ++member) {
        if (member->value.IsNull())
            continue;
        const std::string name(member->name.GetString(), member->name.GetStringLength());
        const auto parameter =
            std::find_if(parameters.begin(), parameters.end(), [&](const BodyParameter& known) {
                return boost::algorithm::iequals(known.name, name);
            });
        if (parameter == parameters.end())
            continue;
        BodyMember taken;
        taken.parameter = static_cast<std::size_t>(parameter - parameters.begin());
        taken.sentName = name;
        taken.value = &member->value;
        try {
            switch (parameter->type) {
            case ParameterType::NUMBER:
                taken.number = getJsonInt(member->value);
                break;
            case ParameterType::TEXT:
                taken.text = getJsonString(member->value);
                break;
            case ParameterType::NUMBER_LIST:
                taken.list = getJsonIntArray(member->value);
                break;
            case ParameterType::ANY:
                break;
            }
        } catch (const InvalidJSONValueException&) {
            return malformedParameter(replyName, name, member->value);
        }
        if (std::optional<HandlerResult> refused = take(taken))
            return refused;
    }
    return std::nullopt;
}

namespace {

// A JSON number written with a fraction or an exponent is read as a double: it is taken as the
// whole number it is when a 64-bit integer holds it.
constexpr double WHOLE_LIMIT = 9.2e18;

} // namespace

std::optional<HandlerResult> readPropertyValue(const web::http::http_request& request,
                                               const std::string& replyName,
                                               std::optional<std::string>& value,
                                               ValueKinds kinds) {
    const bool numbers = kinds != ValueKinds::TEXT;
    const bool booleans = kinds == ValueKinds::TEXT_NUMBER_BOOLEAN;
    static constexpr BodyParameter PARAMETERS[] = {{"value", ParameterType::ANY}};
    if (auto refused =
            readBody(request, "SET_PROPERTY", false, PARAMETERS,
                     [&](const BodyMember& member) -> std::optional<HandlerResult> {
                         if (value)
                             return refuseParameter(replyName, DUPLICATED_PARAMETER, "value");
                         const rapidjson::Value& sent = *member.value;
                         // A value of a kind the setting does not take is named as what is
                         // wrong with the request: it was given, so it is not missing.
                         if (sent.IsString()) {
                             value = std::string(sent.GetString(), sent.GetStringLength());
                         } else if (sent.IsBool() && booleans) {
                             value = sent.GetBool() ? "true" : "false";
                         } else if (!numbers || !sent.IsNumber()) {
                             return malformedParameter(replyName, member.sentName, sent);
                         } else if (sent.IsInt64()) {
                             value = std::to_string(sent.GetInt64());
                         } else if (sent.IsUint64()) {
                             value = std::to_string(sent.GetUint64());
                         } else if (sent.IsDouble()) {
                             // 7.5 is no setting's value: refused, never taken as 7.
                             const double number = sent.GetDouble();
                             if (!(std::fabs(number) < WHOLE_LIMIT) || std::trunc(number) != number)
                                 return malformedParameter(replyName, member.sentName, sent);
                             value = std::to_string(static_cast<int64_t>(number));
                         }
                         return std::nullopt;
                     }))
        return refused;
    if (!value)
        return refuseParameter(replyName, "Malformed request: missing mandatory paramter '%s'",
                               "value");
    return std::nullopt;
}

HandlerResult malformedParameter(const std::string& replyName, const std::string& sentName,
                                 const rapidjson::Value& value) {
    return makeStatusResponse(replyName, "ERROR",
                              "Malformed parameter: '" + sentName +
                                  "' with value: " + jsonText(value),
                              web::http::status_codes::BadRequest);
}

HandlerResult refuseRange(const std::string& replyName, std::string_view member,
                          const std::string& value, const std::string& range) {
    return makeStatusResponse(replyName, "ERROR",
                              "Malformed parameter: '" + std::string(member) +
                                  "' with value: " + value + " (" + range + ")",
                              web::http::status_codes::BadRequest);
}

HandlerResult refuseParameter(const std::string& replyName, const char* text,
                              std::string_view parameter) {
    return makeStatusResponse(replyName, "ERROR", replaceMark(text, parameter),
                              web::http::status_codes::BadRequest);
}

PI::CProperty numberProperty(int32_t id, uint64_t value) {
    PI::CProperty property(id, true);
    property.SetValue(value);
    return property;
}

PI::CProperty textProperty(int32_t id, const std::string& value) {
    PI::CProperty property(id, true);
    property.SetValue(value);
    return property;
}

PI::CProperty choiceProperty(int32_t id, int value, const std::vector<int>& choices) {
    PI::CProperty property(id, true);
    property.SetValue(value, choices);
    return property;
}

void setCoreCommands(CoreCommands commands) {
    std::lock_guard<std::mutex> lock(commandsSync);
    commandsSlot() = std::move(commands);
}

PI::COperation runOperation(uint64_t objectId, int32_t code,
                            const std::vector<PI::CProperty>& input) {
    const CoreCommands commands = coreCommands();
    if (commands.execute)
        return commands.execute(objectId, code, input);
    CommandExecutor executor;
    return executor.executeOperation(objectId, code, input);
}

void setObjectProperty(uint64_t objectId, const std::string& name, const std::string& value) {
    const CoreCommands commands = coreCommands();
    if (commands.setProperty)
        return commands.setProperty(objectId, name, value);
    CommandExecutor executor;
    executor.setProperty(objectId, name, value);
}

void runHostOperation(int32_t code, const HostConnection& host) {
    const CoreCommands commands = coreCommands();
    if (commands.hostOperation)
        return commands.hostOperation(code, host);
    CommandExecutorHost::HostSettings settings;
    if (host.port)
        settings.port = static_cast<int>(*host.port);
    settings.userName = host.username;
    settings.password = host.password;
    settings.comment = host.comment;
    settings.hostCertificate = host.hostCertificate;
    settings.clientCertificate = host.clientCertificate;
    settings.clientKeyFile = host.clientKeyFile;
    CommandExecutorHost executor;
    executor.executeHostOperation(code, host.hostname, settings, host.id);
}

void runTaskOperation(bool modify, uint64_t objectId, const std::string& operation,
                      const TaskSchedule& schedule, uint64_t taskId) {
    const CoreCommands commands = coreCommands();
    if (commands.taskOperation)
        return commands.taskOperation(modify, objectId, operation, schedule, taskId);
    CommandExecutorTask::Schedule rule;
    rule.frequency = schedule.frequency;
    rule.recurrence = schedule.recurrence;
    rule.masks[0] = schedule.month;
    rule.masks[1] = schedule.weekday;
    rule.masks[2] = schedule.day;
    rule.masks[3] = schedule.error;
    rule.startTime = schedule.startTime;
    CommandExecutorTask executor;
    if (modify)
        executor.modifyTask(objectId, operation, rule, taskId);
    else
        executor.createTask(objectId, operation, rule);
}

void resetTaskErrors(uint64_t taskId) {
    const CoreCommands commands = coreCommands();
    if (commands.execute) {
        commands.execute(taskId, PI::OP_RESET_ERROR_COUNTERS, {});
        return;
    }
    CommandExecutorTask executor;
    executor.resetErrorCounter(taskId);
}

std::string operationResult(const PI::COperation& operation) {
    const std::vector<PI::CProperty>& properties = operation.GetProperties();
    if (properties.empty())
        return {};
    const PI::CProperty& last = properties.back();
    switch (last.GetType()) {
    case PI::TYPE_STRING: {
        std::string text;
        last.GetValue(text);
        return text;
    }
    case PI::TYPE_LONG: {
        uint64_t number = 0;
        last.GetValue(number);
        return std::to_string(number);
    }
    case PI::TYPE_RANGE: {
        int number = INT_MIN, minimum = 0, maximum = 0, step = 0;
        last.GetValue(number, minimum, maximum, step);
        return std::to_string(number);
    }
    default:
        TLX_TRACE(TRC_REST,
                  "POST_handle_execute_physical_device_operation_param: Unsupported "
                  "PropertyType_t=%d",
                  last.GetType());
        return {};
    }
}

HandlerResult answerWriteFailures(const char* traceFormat, const int32_t& replyCode,
                                  const std::function<HandlerResult()>& steps) {
    return answerWriteFailures(
        traceFormat, [&replyCode] { return operationName(replyCode); }, steps);
}

HandlerResult answerWriteFailures(const char* traceFormat,
                                  const std::function<std::string()>& replyName,
                                  const std::function<HandlerResult()>& steps) {
    try {
        return steps();
    } catch (const std::invalid_argument& error) {
        TLX_TRACE(TRC_REST, traceFormat, error.what());
        return makeNonIntegralUriResponse(replyName(), error);
    } catch (const std::out_of_range& error) {
        TLX_TRACE(TRC_REST, traceFormat, error.what());
        return makeMalformedUriResponse(replyName());
    } catch (const DBEXCEPTION::DatabaseException& error) {
        TLX_TRACE(TRC_REST, traceFormat, error.what());
        return makeUnexistingObjectResponse(replyName(), error);
    } catch (const CommandExecutor::Error& error) {
        TLX_TRACE(TRC_REST, traceFormat, error.what());
        return makeExecutorErrorResponse(replyName(), error);
    }
}

} // namespace VXWEB

namespace VXWEB {

DriveAddress driveAddress(const CWritePath& path) {
    return {path.hostId(), path.number(1), path.number(3)};
}

HandlerResult runLdOperation(const web::http::http_request& request,
                             std::span<const WordOperation> operations, const char* traceFormat) {
    const CWritePath path(request);
    const std::optional<int32_t> chosen = operationOf(operations, path.last());
    if (!chosen)
        return makeNotImplementedResponse(path.last());
    const int32_t code = *chosen;
    return answerWriteFailures(traceFormat, code, [&]() -> HandlerResult {
        const DriveAddress drive = driveAddress(path);
        runOperation(
            static_cast<uint64_t>(getLD(drive.adapter, drive.drive, drive.host).internalId), code);
        return makeDoneResponse(operationName(code), "");
    });
}

} // namespace VXWEB

namespace VXWEB {

HandlerResult runObjectOperation(const web::http::http_request& request, int32_t code,
                                 const char* traceFormat,
                                 const std::function<int64_t(const CWritePath&)>& objectOf) {
    return answerWriteFailures(traceFormat, code, [&]() -> HandlerResult {
        runOperation(static_cast<uint64_t>(objectOf(CWritePath(request))), code);
        return makeDoneResponse(operationName(code), "");
    });
}

HandlerResult
setFieldFromBody(const web::http::http_request& request, const char* traceFormat,
                 const std::function<int64_t(const CWritePath&)>& objectOf, ValueKinds kinds,
                 const std::function<void(const std::string& field, std::string& value)>& adjust) {
    std::string field;
    const auto named = [&field] { return "SET_PROPERTY (" + field + ")"; };
    return answerWriteFailures(traceFormat, named, [&]() -> HandlerResult {
        const CWritePath path(request);
        field = path.last();
        const uint64_t objectId = static_cast<uint64_t>(objectOf(path));
        std::optional<std::string> value;
        if (auto refused = readPropertyValue(request, named(), value, kinds))
            return std::move(*refused);
        if (adjust)
            adjust(field, *value);
        setObjectProperty(objectId, field, *value);
        return makeDoneResponse(named(), "");
    });
}

} // namespace VXWEB
