// What the write handlers (POST operations, PUT, PATCH, DELETE) share: the path of the object a
// request names, the walk over a request body's members, the run of one core operation and the
// answers to the failures every write handler catches.
//
// Paths. A write path comes in three forms, told apart by the words it holds anywhere: "hosts"
// (a remote host: its id is segment 1 and the plain path starts two segments on), "redfish" (the
// management controller's "/redfish/v1/..." path, also two segments on, local machine) and the
// plain local path. Segments are counted without empty ones. A number is read by pathNumber
// (ReadFrame.h); std::out_of_range also for a position beyond the path's end.
//
// Bodies. Members are taken in their order; a null member is skipped; a member goes to the first
// parameter whose name matches case-insensitively, and a name that matches none is ignored. A
// value of the wrong JSON type is answered 400 "Malformed parameter: '<name>' with value: <json>".
//
// Failures. answerWriteFailures runs a handler's steps and answers what they throw: a path number
// without digits 404 (non-integral), out of range 404 (malformed uri), a missing row 400
// (unexisting object), an executor's error by its kind; each traced with the handler's line first.
// The reply names the operation chosen at that moment ("UNDEFINED" before one is).
#pragma once

#include "CommandExecutor.h"
#include "HTTPHandlers.h"
#include "JsonFields.h"
#include "ReadFrame.h"
#include "RouterFunction.h"

#include "DatabaseException.h"
#include "PiObjects.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace VXWEB {

// The code that names replies before an operation is chosen.
inline constexpr int32_t UNDEFINED_OPERATION = 1;

// The name of an operation code in replies; empty for a code without a name.
std::string operationName(int32_t code);

// A resource word and the operation it runs.
struct WordOperation {
    std::string_view word;
    int32_t operation;
};

// The operation of the first entry with that word (exact comparison), or nothing.
std::optional<int32_t> operationOf(std::span<const WordOperation> table, std::string_view word);

enum class PathForm { LOCAL, HOST, REDFISH };

class CWritePath {
public:
    explicit CWritePath(const web::http::http_request& request);

    PathForm form() const { return m_form; }
    const std::vector<std::string>& segments() const { return m_segments; }
    // The last segment; std::out_of_range for an empty path.
    const std::string& last() const;
    // The host id of a host path, -1 otherwise.
    int hostId() const;
    // The number at that position of the local form ("adapters" is 0).
    int number(std::size_t localPosition) const;

private:
    std::vector<std::string> m_segments;
    PathForm m_form = PathForm::LOCAL;
};

// What a body parameter takes.
enum class ParameterType { NUMBER, TEXT, NUMBER_LIST, ANY };

struct BodyParameter {
    std::string_view name;
    ParameterType type;
};

// One member given to a parameter: its index in the parameter list, the name as sent, and the
// value read by the parameter's type (number, text or list; for ANY only the raw value).
struct BodyMember {
    std::size_t parameter = 0;
    std::string sentName;
    int number = -1;
    std::string text;
    std::vector<int> list;
    const rapidjson::Value* value = nullptr;
};

// Takes one member; returns a reply to stop the walk with it, or nothing to go on.
using MemberTaker = std::function<std::optional<HandlerResult>(const BodyMember&)>;

// Checks the request's body (validateHTTPRequestBody with the reply name) and walks its members;
// the reply of the first refusal, or nothing when the whole body was taken.
std::optional<HandlerResult> readBody(const web::http::http_request& request,
                                      const std::string& replyName, bool emptyAllowed,
                                      std::span<const BodyParameter> parameters,
                                      const MemberTaker& take);

// The 400 reply of a parameter given twice, missing, or of a bad value: {"name", "status":
// "ERROR", "ErrorDetails"} with the text's "%s" replaced by the parameter.
HandlerResult refuseParameter(const std::string& replyName, const char* text,
                              std::string_view parameter);

inline constexpr char DUPLICATED_PARAMETER[] = "Malformed request: duplicated paramter '%s'";
// A change whose body names no field it takes.
inline constexpr char NOTHING_TO_CHANGE[] = "Malformed request: no field to change given";
inline constexpr char MANDATORY_VALUE[] =
    "Incorrect operation parameter value (mandatory parameter) '%s'!";
inline constexpr char MANDATORY_OPERATION[] = "Incorrect operation (mandatory parameter) '%s'!";

// The 400 reply of a member whose value lies outside what it takes: "Malformed parameter:
// '<member>' with value: <value> (<range>)".
HandlerResult refuseRange(const std::string& replyName, std::string_view member,
                          const std::string& value, const std::string& range);

// The 400 reply of a member whose value does not fit its parameter.
HandlerResult malformedParameter(const std::string& replyName, const std::string& sentName,
                                 const rapidjson::Value& value);

// What a property body's "value" may be: a string always; a whole number, written in decimal as it
// was sent (the setting then takes it or refuses it by its own range and kind: never cut to
// another number), where the object's settings take numbers; a Boolean ("true", "false") where
// they take Booleans. A value of any other kind, and a number with a fraction, is refused as
// malformed.
enum class ValueKinds { TEXT, TEXT_NUMBER, TEXT_NUMBER_BOOLEAN };

// Reads the property body of a PUT "{field}" resource: an object with at least one member, whose
// "value" (any letter case) gives the text. The refusal (body check named "SET_PROPERTY", a
// second value, no value) is named replyName.
std::optional<HandlerResult> readPropertyValue(const web::http::http_request& request,
                                               const std::string& replyName,
                                               std::optional<std::string>& value, ValueKinds kinds);

// An input property of an operation, settable, holding that value.
PI::CProperty numberProperty(int32_t id, uint64_t value);
PI::CProperty textProperty(int32_t id, const std::string& value);
PI::CProperty choiceProperty(int32_t id, int value, const std::vector<int>& choices);

// Runs one operation on a core object through a command executor of this call alone and returns
// the executed operation; CommandExecutor::Error when the core refuses or fails.
PI::COperation runOperation(uint64_t objectId, int32_t code,
                            const std::vector<PI::CProperty>& input = {});
// Sets one property of a core object by its name, the value given as text; the same errors.
void setObjectProperty(uint64_t objectId, const std::string& name, const std::string& value);

// The connection data of a remote host; a member not given stays absent and the core keeps what
// it holds for it.
struct HostConnection {
    std::string hostname;
    // The core's id of the host a change or removal names (the row of the path's host id); 0 for
    // a new host.
    uint64_t id = 0;
    std::optional<uint32_t> port;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> comment;
    std::optional<std::string> hostCertificate;
    std::optional<std::string> clientCertificate;
    std::optional<std::string> clientKeyFile;
};

// Adds, changes or removes a remote host of the core's server list (ADD_SERVER, MODIFY_SERVER,
// DELETE_SERVER); the same errors.
void runHostOperation(int32_t code, const HostConnection& host);

// The schedule of a task, each calendar field already in its place of the rule word; an absent
// member takes the core's default (frequency by the operation, recurrence 1, start now).
struct TaskSchedule {
    std::optional<uint32_t> frequency;
    std::optional<uint32_t> recurrence;
    std::optional<uint64_t> month;
    std::optional<uint64_t> weekday;
    std::optional<uint64_t> day;
    std::optional<uint64_t> error;
    std::optional<uint64_t> startTime; // milliseconds since 1970
};

// Creates the task of that operation on a core object, or changes the schedule of that task
// (modify), the task the path's id names (taskId, its core id) and no other; the same errors.
void runTaskOperation(bool modify, uint64_t objectId, const std::string& operation,
                      const TaskSchedule& schedule, uint64_t taskId = 0);

// Resets the error counter of the task with that core object id; a task without errors has
// nothing to reset and is left as it is. The same errors.
void resetTaskErrors(uint64_t taskId);

// The command executors' calls that the write handlers make. Each goes to an executor of the
// call's own unless a test stands in for the core here.
struct CoreCommands {
    std::function<PI::COperation(uint64_t, int32_t, const std::vector<PI::CProperty>&)> execute;
    std::function<void(uint64_t, const std::string&, const std::string&)> setProperty;
    std::function<void(int32_t, const HostConnection&)> hostOperation;
    std::function<void(bool, uint64_t, const std::string&, const TaskSchedule&, uint64_t)>
        taskOperation;
};
void setCoreCommands(CoreCommands commands);

// The result text of an executed operation: its last property's text, unsigned number or ranged
// number in decimal; empty without properties or for another kind of property (traced).
std::string operationResult(const PI::COperation& operation);

// Runs the steps and answers the failures described above; the trace line is the format with the
// error's text, and the reply is named after the code replyCode holds when the failure happens.
HandlerResult answerWriteFailures(const char* traceFormat, const int32_t& replyCode,
                                  const std::function<HandlerResult()>& steps);
// The same with the reply name made when a failure is answered.
HandlerResult answerWriteFailures(const char* traceFormat,
                                  const std::function<std::string()>& replyName,
                                  const std::function<HandlerResult()>& steps);

} // namespace VXWEB

namespace VXWEB {

// The handler of a fixed operation on one object: finds the object's core id (objectOf, which
// reads the path and the row) and runs the operation without input; failures answered as above.
HandlerResult runObjectOperation(const web::http::http_request& request, int32_t code,
                                 const char* traceFormat,
                                 const std::function<int64_t(const CWritePath&)>& objectOf);

// The handler of a property set from a PUT "{field}" body: the field is the path's last segment,
// the object's core id comes from objectOf, the value from readPropertyValue (and then, when given,
// adjust with the field's name); every reply is named "SET_PROPERTY (<field>)".
HandlerResult setFieldFromBody(
    const web::http::http_request& request, const char* traceFormat,
    const std::function<int64_t(const CWritePath&)>& objectOf, ValueKinds kinds,
    const std::function<void(const std::string& field, std::string& value)>& adjust = {});

// The logical drive's path: adapter at position 1, drive at position 3 of the local form.
struct DriveAddress {
    int host;
    int adapter;
    int drive;
};
DriveAddress driveAddress(const CWritePath& path);

// The operation handlers of one method on one logical drive: the last segment chooses the
// operation from the table (501 for another word, before a number is read), which runs on the
// drive's object without input.
HandlerResult runLdOperation(const web::http::http_request& request,
                             std::span<const WordOperation> operations, const char* traceFormat);

} // namespace VXWEB
