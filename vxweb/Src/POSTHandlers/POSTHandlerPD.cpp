// The physical drive's POST operations and their route table.
#include "POSTHandlers/POSTHandlerPD.h"

#include "TevraRedfish.h"
#include "VxWebModule.h"
#include "WriteKit.h"

#include "PiIds.h"
#include "TlxTrace.h"

#include <array>
#include <optional>
#include <string_view>

namespace VXWEB {

namespace {

using web::http::http_request;

const char PD_ERROR[] = "Error in POST handler for PD: %s";
const char DISK_COMMAND[] = "TEVRA_DISK_COMMAND";
const char DISK_STATE[] = "CHANGE_DISK_STATE";
const char LOCATE_COMMAND[] = "LOCATE_DEVICE";

// The drive's path: adapter at position 1, drive at position 3 of the local form.
constexpr std::size_t ADAPTER_POSITION = 1;
constexpr std::size_t DRIVE_POSITION = 3;

// The vendor whose controllers make every hot spare of the Redfish action an array hot spare.
constexpr int ARRAY_SPARE_VENDOR = 36869;

using Handler = HandlerResult (*)(const http_request&);

struct PdRoute {
    const char* word;
    bool hostPath;
    Handler handler;
};

constexpr PdRoute PD_ROUTES[] = {
    {"location", true, POST_handle_execute_physical_device_operation},
    {"rebuild", true, POST_handle_execute_physical_device_operation},
    {"erase", true, POST_handle_execute_physical_device_operation},
    {"missing", true, POST_handle_execute_physical_device_operation},
    {"clearMetadata", true, POST_handle_execute_physical_device_operation},
    {"forceOffline", false, POST_handle_execute_physical_device_operation},
    {"globalHotspare", true, POST_handle_execute_physical_device_operation},
    {"status", true, POST_handle_disk_status},
    {"foreignConfiguration", true, POST_handle_execute_physical_device_operation_param},
    {"dedicatedHotspare", true, POST_handle_execute_physical_device_operation_param},
    {"logSense", true, POST_handle_execute_physical_device_operation_param},
    {"copybackTo", true, POST_handle_execute_physical_device_operation_param},
    {"arrayHotspare", true, POST_handle_create_array_hotspare},
};

struct RedfishRoute {
    const char* action;
    Handler handler;
};

constexpr RedfishRoute REDFISH_ACTIONS[] = {
    {"TRVKDrive.StartRebuild", POST_handle_execute_physical_device_operation},
    {"TRVKDrive.Rebuild", POST_handle_execute_physical_device_operation},
    {"TRVKDrive.CreateGlobalHotSpare", POST_handle_execute_physical_device_operation},
    {"TRVKDrive.MakeOnline", POST_handle_disk_status},
    {"TRVKDrive.MakeOffline", POST_handle_disk_status},
    {"TRVKDrive.SetState", POST_handle_disk_status},
    {"TRVKDrive.StartCopyback", POST_handle_execute_physical_device_operation_param},
    {"TRVKDrive.Copyback", POST_handle_execute_physical_device_operation_param},
    {"TRVKDrive.CreateDedicatedHotSpare", POST_handle_execute_physical_device_operation_param},
    {"TRVKDrive.HotSpareControl", POST_handle_execute_physical_device_operation_param},
};

// The operations that need no more than the path's last segment.
constexpr WordOperation PLAIN_OPERATIONS[] = {
    {"forceOffline", PI::OP_FORCE_OFFLINE},
    {"rebuild", PI::OP_START_REBUILD},
    {"erase", PI::OP_START_ERASE},
    {"globalHotspare", PI::OP_CREATE_GLOBAL_HOTSPARE},
    {"missing", PI::OP_MARK_MISSING},
    {"clearMetadata", PI::OP_CLEAR_METADATA},
    {"TRVKDrive.StartRebuild", PI::OP_START_REBUILD},
    {"TRVKDrive.CreateGlobalHotSpare", PI::OP_CREATE_GLOBAL_HOTSPARE},
};

constexpr WordOperation STATE_OPERATIONS[] = {
    {"online", PI::OP_MAKE_ONLINE},         {"offline", PI::OP_MAKE_OFFLINE},
    {"ready", PI::OP_MAKE_READY},           {"missing", PI::OP_MARK_MISSING},
    {"forceoffline", PI::OP_FORCE_OFFLINE},
};

constexpr WordOperation PARAM_OPERATIONS[] = {
    {"TRVKDrive.StartCopyback", PI::OP_START_COPY_BACK},
    {"TRVKDrive.Copyback", PI::OP_START_COPY_BACK},
    {"copybackTo", PI::OP_START_COPY_BACK},
    {"TRVKDrive.CreateDedicatedHotSpare", PI::OP_CREATE_DEDICATED_HOTSPARE},
    {"dedicatedHotspare", PI::OP_CREATE_DEDICATED_HOTSPARE},
    {"logSense", PI::OP_SEND_LOG_SENSE_CMD},
    {"foreignConfiguration", PI::OP_UNLOCK_FOREIGN_DISK},
};

const std::vector<int>& spareTypeChoices() {
    static const std::vector<int> choices{PI::VAL_AUTOREPLACE, PI::VAL_DEDICATED};
    return choices;
}

struct DrivePath {
    int host;
    int adapter;
    int drive;
};

DrivePath drivePath(const CWritePath& path) {
    return {path.hostId(), path.number(ADAPTER_POSITION), path.number(DRIVE_POSITION)};
}

HandlerResult done(int32_t code, const std::string& result = {}) {
    return makeDoneResponse(operationName(code), result);
}

} // namespace

RouterFunction& pdPostRoutes() {
    static RouterFunction routes = [] {
        const std::string local = "/adapters/{aid}/pds/{id}/";
        const std::string hosted = "/hosts/{hid}/adapters/{aid}/pds/{id}/";
        const std::string redfish = "/redfish/v1/adapters/{aid}/pds/{id}/";
        RouterFunction made(makePostRouteKey((redfish + "IndicatorLED").c_str()),
                            POST_handle_execute_physical_device_operation);
        for (const PdRoute& route : PD_ROUTES) {
            made.route(makePostRouteKey((local + route.word).c_str()), route.handler);
            if (route.hostPath)
                made.route(makePostRouteKey((hosted + route.word).c_str()), route.handler);
        }
        for (const RedfishRoute& route : REDFISH_ACTIONS)
            made.route(makePostRouteKey((redfish + "Actions/Oem/" + route.action).c_str()),
                       route.handler);
        return made;
    }();
    return routes;
}

HandlerResult POST_handle_execute_physical_device_operation(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_execute_physical_device_operation");
    int32_t code = UNDEFINED_OPERATION;
    return answerWriteFailures(PD_ERROR, code, [&]() -> HandlerResult {
        const CWritePath path(request);
        const DrivePath drive = drivePath(path);
        const std::string& word = path.last();
        if (word == "location" || word == "IndicatorLED") {
            // A body's Command says which: "Stop" is never taken for another start, and a word
            // that names neither runs nothing. A request without a body starts.
            static constexpr BodyParameter PARAMETERS[] = {{"Command", ParameterType::TEXT}};
            std::string command;
            if (word == "location" && request.headers().content_length() > 0)
                if (auto refused =
                        readBody(request, LOCATE_COMMAND, true, PARAMETERS,
                                 [&](const BodyMember& member) -> std::optional<HandlerResult> {
                                     if (!command.empty())
                                         return refuseParameter(LOCATE_COMMAND,
                                                                DUPLICATED_PARAMETER, "Command");
                                     command = member.text;
                                     return std::nullopt;
                                 }))
                    return std::move(*refused);
            if (command == "Stop") {
                code = PI::OP_STOP_LOCATE_DEVICE;
            } else if (command.empty() || command == "Start") {
                code = getAdapter(drive.adapter, drive.host).product == "VROC"
                           ? PI::OP_LOCATE_VROC_DEVICE
                           : PI::OP_LOCATE_DEVICE;
            } else {
                return makeNotImplementedResponse(command);
            }
        } else if (const std::optional<int32_t> plain = operationOf(PLAIN_OPERATIONS, word)) {
            code = *plain;
        } else if (word == "TRVKDrive.Rebuild") {
            static constexpr BodyParameter PARAMETERS[] = {{"Command", ParameterType::TEXT}};
            std::string command;
            if (auto refused = readBody(
                    request, DISK_COMMAND, true, PARAMETERS,
                    [&](const BodyMember& member) -> std::optional<HandlerResult> {
                        if (!command.empty())
                            return refuseParameter(DISK_COMMAND, DUPLICATED_PARAMETER, "Command");
                        command = member.text;
                        return std::nullopt;
                    }))
                return std::move(*refused);
            if (command != "Start")
                return makeNotImplementedResponse(command);
            code = PI::OP_START_REBUILD;
        } else {
            return makeNotImplementedResponse(word);
        }
        runOperation(getPD(drive.adapter, drive.drive, drive.host).internalId, code);
        return done(code);
    });
}

HandlerResult POST_handle_disk_status(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_disk_status");
    int32_t code = UNDEFINED_OPERATION;
    return answerWriteFailures(PD_ERROR, code, [&]() -> HandlerResult {
        const CWritePath path(request);
        const DrivePath drive = drivePath(path);
        const bool redfish = path.form() == PathForm::REDFISH;
        const char* replyName = redfish ? DISK_COMMAND : DISK_STATE;
        const std::array<BodyParameter, 1> parameters{
            BodyParameter{redfish ? "Command" : "value", ParameterType::TEXT}};
        std::string state;
        if (auto refused = readBody(request, replyName, true, parameters,
                                    [&](const BodyMember& member) -> std::optional<HandlerResult> {
                                        if (!state.empty())
                                            return refuseParameter(replyName, DUPLICATED_PARAMETER,
                                                                   parameters[0].name);
                                        state = member.text;
                                        return std::nullopt;
                                    }))
            return std::move(*refused);
        if (redfish) {
            // MakeOnline and MakeOffline say their state in the path and ignore any Command.
            const std::string key = path.last() == "TRVKDrive.SetState" ? state : path.last();
            translateRedfishDriveState(key, state);
        }
        if (state.empty())
            return refuseParameter(DISK_STATE, MANDATORY_OPERATION, "status");
        const std::optional<int32_t> chosen = operationOf(STATE_OPERATIONS, state);
        if (!chosen)
            return makeNotImplementedResponse(state);
        code = *chosen;
        runOperation(getPD(drive.adapter, drive.drive, drive.host).internalId, code);
        return done(code);
    });
}

HandlerResult POST_handle_execute_physical_device_operation_param(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_execute_physical_device_operation_param");
    int32_t code = UNDEFINED_OPERATION;
    return answerWriteFailures(PD_ERROR, code, [&]() -> HandlerResult {
        const CWritePath path(request);
        DrivePath drive = drivePath(path);
        const std::string& word = path.last();
        const bool spareControl = word == "TRVKDrive.HotSpareControl";
        if (spareControl) {
            const RaidDataModels::Adapter adapter = getAdapter(drive.adapter, drive.host);
            if (getControllerVendor(static_cast<uint64_t>(adapter.internalId)) ==
                ARRAY_SPARE_VENDOR)
                return POST_handle_create_array_hotspare(request);
        } else if (const std::optional<int32_t> chosen = operationOf(PARAM_OPERATIONS, word)) {
            code = *chosen;
        } else {
            return makeNotImplementedResponse(word);
        }

        enum : std::size_t {
            PD_ID,
            LD_ID,
            ARRAY_ID,
            CMD,
            SECKEY,
            SOURCE_SLOT,
            VOLUME_NUMBER,
            VOLUME_LIST,
            COMMAND
        };
        static constexpr BodyParameter PARAMETERS[] = {
            {"pdID", ParameterType::NUMBER},
            {"ldID", ParameterType::NUMBER},
            {"arrayid", ParameterType::NUMBER},
            {"cmd", ParameterType::NUMBER},
            {"seckey", ParameterType::TEXT},
            {"SourceDiskSlotNumber", ParameterType::NUMBER},
            {"VolumeNumber", ParameterType::NUMBER},
            {"Volumelist", ParameterType::NUMBER_LIST},
            {"Command", ParameterType::TEXT},
        };
        const std::string replyName = operationName(code);
        int number = -1;
        std::string key, command;
        std::string_view accepted = "unknown";
        const auto takeNumber = [&](std::string_view name,
                                    int value) -> std::optional<HandlerResult> {
            if (number >= 0)
                return refuseParameter(replyName, DUPLICATED_PARAMETER, name);
            number = value;
            accepted = name;
            return std::nullopt;
        };
        if (auto refused = readBody(
                request, replyName, false, PARAMETERS,
                [&](const BodyMember& member) -> std::optional<HandlerResult> {
                    const std::string_view name = PARAMETERS[member.parameter].name;
                    switch (member.parameter) {
                    case SECKEY:
                        if (!key.empty())
                            return refuseParameter(replyName, DUPLICATED_PARAMETER, name);
                        key = member.text;
                        accepted = name;
                        return std::nullopt;
                    case SOURCE_SLOT: {
                        // The drive to copy from is the one in the body; the path's drive is the
                        // target the operation is given.
                        auto refusedNumber = takeNumber(name, drive.drive);
                        if (!refusedNumber)
                            drive.drive = member.number;
                        return refusedNumber;
                    }
                    case VOLUME_LIST:
                        if (member.list.size() != 1)
                            return refuseParameter(
                                replyName,
                                "Malformed request: parameters list '%s' needs exactly one value",
                                name);
                        return takeNumber(name, member.list.front());
                    case COMMAND:
                        if (!command.empty())
                            return refuseParameter(replyName, DUPLICATED_PARAMETER, name);
                        command = member.text;
                        return std::nullopt;
                    default:
                        return takeNumber(name, member.number);
                    }
                }))
            return std::move(*refused);

        if (spareControl && !command.empty()) {
            if (command == "CreateGlobal")
                code = PI::OP_CREATE_GLOBAL_HOTSPARE;
            else if (command == "CreateDedicated")
                code = PI::OP_CREATE_DEDICATED_HOTSPARE;
            else
                return makeNotImplementedResponse(command);
        }

        const uint64_t objectId =
            static_cast<uint64_t>(getPD(drive.adapter, drive.drive, drive.host).internalId);
        std::vector<PI::CProperty> input;
        switch (code) {
        case PI::OP_START_COPY_BACK:
        case PI::OP_CREATE_DEDICATED_HOTSPARE:
        case PI::OP_SEND_LOG_SENSE_CMD:
            if (number < 0)
                return refuseParameter(operationName(code), MANDATORY_VALUE, accepted);
            // The log page goes to the operation as its one input, as the command line gives it.
            input.push_back(numberProperty(PI::PROP_LONG_PARAM, static_cast<uint64_t>(number)));
            break;
        case PI::OP_UNLOCK_FOREIGN_DISK:
            if (key.empty())
                return refuseParameter(operationName(code), MANDATORY_VALUE, accepted);
            input.push_back(textProperty(PI::PROP_STRING_PARAM, key));
            break;
        default:
            break;
        }
        return done(code, operationResult(runOperation(objectId, code, input)));
    });
}

HandlerResult POST_handle_create_array_hotspare(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_create_array_hotspare");
    const int32_t code = PI::OP_CREATE_ARRAY_HOTSPARE;
    return answerWriteFailures(PD_ERROR, code, [&]() -> HandlerResult {
        const CWritePath path(request);
        const DrivePath drive = drivePath(path);
        const std::string replyName = operationName(code);
        enum : std::size_t { ARRAY_ID, VOLUME_LIST, SPARE_TYPE, COMMAND };
        static constexpr BodyParameter PARAMETERS[] = {
            {"arrayid", ParameterType::NUMBER},
            {"Volumelist", ParameterType::NUMBER_LIST},
            {"spare_type", ParameterType::TEXT},
            {"Command", ParameterType::TEXT},
        };
        const char* duplicatedSpare = "Malformed request: duplicated parameter '%s'";
        int array = -1;
        std::string spareType;
        if (auto refused = readBody(
                request, replyName, false, PARAMETERS,
                [&](const BodyMember& member) -> std::optional<HandlerResult> {
                    const std::string_view name = PARAMETERS[member.parameter].name;
                    switch (member.parameter) {
                    case ARRAY_ID:
                    case VOLUME_LIST: {
                        if (member.parameter == VOLUME_LIST && member.list.size() != 1)
                            return refuseParameter(
                                replyName,
                                "Malformed request: parameters list '%s' needs exactly one value",
                                name);
                        if (array >= 0)
                            return refuseParameter(replyName, DUPLICATED_PARAMETER, name);
                        array = member.parameter == ARRAY_ID ? member.number : member.list.front();
                        return std::nullopt;
                    }
                    case SPARE_TYPE:
                        if (!spareType.empty())
                            return refuseParameter(replyName, duplicatedSpare, name);
                        spareType = member.text;
                        return std::nullopt;
                    default:
                        if (!spareType.empty())
                            return refuseParameter(replyName, duplicatedSpare, name);
                        if (member.text.find("Dedicated") != std::string::npos)
                            spareType = "dedicated";
                        else if (member.text.find("AutoReplace") != std::string::npos)
                            spareType = "autoreplace";
                        return std::nullopt;
                    }
                }))
            return std::move(*refused);
        if (array < 0)
            return refuseParameter(replyName, MANDATORY_VALUE, "arrayid");

        const uint64_t objectId =
            static_cast<uint64_t>(getPD(drive.adapter, drive.drive, drive.host).internalId);
        std::string lowered = spareType;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        int choice = 0;
        if (lowered == "autoreplace")
            choice = PI::VAL_AUTOREPLACE;
        else if (lowered == "dedicated")
            choice = PI::VAL_DEDICATED;
        else
            return refuseParameter(replyName, "Malformed request: spare type '%s' is unknown",
                                   spareType);
        const std::vector<PI::CProperty> input{
            numberProperty(PI::PROP_LONG_PARAM, static_cast<uint64_t>(array)),
            choiceProperty(PI::PROP_CHOICE_PARAM, choice, spareTypeChoices())};
        return done(code, operationResult(runOperation(objectId, code, input)));
    });
}

} // namespace VXWEB
