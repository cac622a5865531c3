// The physical drive's PUT, PATCH and DELETE resources: the further steps of what its POST
// resources start.
#include "POSTHandlers/POSTHandlerPD.h"

#include "VxWebModule.h"
#include "WriteKit.h"

#include "PiIds.h"
#include "TlxTrace.h"

#include <optional>
#include <string>

namespace VXWEB {

namespace {

using web::http::http_request;

constexpr WordOperation PUT_OPERATIONS[] = {
    {"TRVKDrive.Rebuild", PI::OP_PAUSE_REBUILD},
    {"TRVKDrive.Copyback", PI::OP_PAUSE_COPY_BACK},
    {"rebuild", PI::OP_PAUSE_REBUILD},
    {"copybackTo", PI::OP_PAUSE_COPY_BACK},
};

constexpr WordOperation PATCH_OPERATIONS[] = {
    {"TRVKDrive.Rebuild", PI::OP_CONTINUE_REBUILD},
    {"TRVKDrive.Copyback", PI::OP_CONTINUE_COPY_BACK},
    {"rebuild", PI::OP_CONTINUE_REBUILD},
    {"copybackTo", PI::OP_CONTINUE_COPY_BACK},
};

constexpr WordOperation DELETE_OPERATIONS[] = {
    {"IndicatorLED", PI::OP_STOP_LOCATE_DEVICE},
    {"TRVKDrive.CancelRebuild", PI::OP_CANCEL_REBUILD},
    {"TRVKDrive.CancelCopyback", PI::OP_CANCEL_COPY_BACK},
    {"TRVKDrive.Copyback", PI::OP_CANCEL_COPY_BACK},
    {"TRVKDrive.Rebuild", PI::OP_CANCEL_REBUILD},
    {"location", PI::OP_STOP_LOCATE_DEVICE},
    {"rebuild", PI::OP_CANCEL_REBUILD},
    {"copybackTo", PI::OP_CANCEL_COPY_BACK},
    {"erase", PI::OP_CANCEL_ERASE},
    {"arrayHotspare", PI::OP_DELETE_ARRAY_HOTSPARE},
    {"globalHotspare", PI::OP_DELETE_GLOBAL_HOTSPARE},
    {"dedicatedHotspare", PI::OP_DELETE_DEDICATED_HOTSPARE},
    {"secureErase", PI::OP_INSTANT_SECURE_ERASE},
    {"clearCCM", PI::OP_CLEAR_PHYSICAL_DRIVE_CCM},
};

// The vendor whose controllers keep every hot spare as an array hot spare.
constexpr int ARRAY_SPARE_VENDOR = 36869;

// Routes of a method: the words under the local path (and the host path where hosted), and the
// Redfish actions.
struct DriveWord {
    const char* word;
    bool hostPath;
};

RouterFunction buildRoutes(utility::string_t (*key)(const char*),
                           HandlerResult (*first)(const http_request&),
                           std::initializer_list<std::pair<DriveWord, RouteHandler>> words,
                           std::initializer_list<std::pair<const char*, RouteHandler>> actions) {
    const std::string local = "/adapters/{aid}/pds/{id}/";
    const std::string hosted = "/hosts/{hid}/adapters/{aid}/pds/{id}/";
    const std::string redfish = "/redfish/v1/adapters/{aid}/pds/{id}/Actions/Oem/";
    auto word = words.begin();
    RouterFunction made(key((local + word->first.word).c_str()), first);
    for (; word != words.end(); ++word) {
        if (word != words.begin())
            made.route(key((local + word->first.word).c_str()), word->second);
        if (word->first.hostPath)
            made.route(key((hosted + word->first.word).c_str()), word->second);
    }
    for (const auto& [action, handler] : actions)
        made.route(key((redfish + action).c_str()), handler);
    return made;
}

HandlerResult runDriveStep(const http_request& request, std::span<const WordOperation> operations,
                           const char* traceFormat) {
    int32_t code = UNDEFINED_OPERATION;
    return answerWriteFailures(traceFormat, code, [&]() -> HandlerResult {
        const CWritePath path(request);
        const DriveAddress drive = driveAddress(path);
        const std::optional<int32_t> chosen = operationOf(operations, path.last());
        if (!chosen)
            return makeNotImplementedResponse(path.last());
        code = *chosen;
        runOperation(
            static_cast<uint64_t>(getPD(drive.adapter, drive.drive, drive.host).internalId), code);
        return makeDoneResponse(operationName(code), "");
    });
}

} // namespace

RouterFunction& pdPutRoutes() {
    static RouterFunction routes = buildRoutes(
        makePutRouteKey, PUT_handle_execute_physical_device_operation,
        {{{"rebuild", true}, PUT_handle_execute_physical_device_operation},
         {{"copybackTo", true}, PUT_handle_execute_physical_device_operation},
         {{"missing", true}, PUT_handle_execute_physical_device_operation_param}},
        {{"TRVKDrive.Rebuild", PUT_handle_execute_physical_device_operation},
         {"TRVKDrive.Copyback", PUT_handle_execute_physical_device_operation},
         {"TRVKDrive.Replace", PUT_handle_execute_physical_device_operation_param},
         {"TRVKDrive.ReplaceMissingDrive", PUT_handle_execute_physical_device_operation_param}});
    return routes;
}

RouterFunction& pdPatchRoutes() {
    static RouterFunction routes =
        buildRoutes(makePatchRouteKey, PATCH_handle_execute_physical_device_operation,
                    {{{"rebuild", true}, PATCH_handle_execute_physical_device_operation},
                     {{"copybackTo", true}, PATCH_handle_execute_physical_device_operation}},
                    {{"TRVKDrive.Rebuild", PATCH_handle_execute_physical_device_operation},
                     {"TRVKDrive.Copyback", PATCH_handle_execute_physical_device_operation}});
    return routes;
}

RouterFunction& pdDeleteRoutes() {
    static RouterFunction routes = [] {
        const RouteHandler handler = DEL_handle_execute_physical_device_operation;
        RouterFunction made =
            buildRoutes(makeDeleteRouteKey, DEL_handle_execute_physical_device_operation,
                        {{{"location", true}, handler},
                         {{"rebuild", true}, handler},
                         {{"copybackTo", true}, handler},
                         {{"erase", true}, handler},
                         {{"arrayHotspare", true}, handler},
                         {{"globalHotspare", true}, handler},
                         {{"dedicatedHotspare", true}, handler},
                         {{"secureErase", true}, handler},
                         {{"clearCCM", false}, handler}},
                        {{"TRVKDrive.CancelRebuild", handler},
                         {"TRVKDrive.Rebuild", handler},
                         {"TRVKDrive.CancelCopyback", handler},
                         {"TRVKDrive.Copyback", handler},
                         {"TRVKDrive.DeleteHotSpare", handler},
                         {"TRVKDrive.HotSpareControl", handler},
                         {"TRVKDrive.ClearConfigurationMetaData", handler}});
        made.route(makeDeleteRouteKey("/redfish/v1/adapters/{aid}/pds/{id}/IndicatorLED"), handler);
        return made;
    }();
    return routes;
}

HandlerResult PUT_handle_execute_physical_device_operation(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER PUT_handle_execute_physical_device_operation");
    return runDriveStep(request, PUT_OPERATIONS, "Error in PUT handler for PD: %s");
}

HandlerResult PATCH_handle_execute_physical_device_operation(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER PATCH_handle_execute_physical_device_operation");
    return runDriveStep(request, PATCH_OPERATIONS, "Error in PATCH handler for PD: %s");
}

HandlerResult PUT_handle_execute_physical_device_operation_param(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER PUT_handle_execute_physical_device_operation_param");
    int32_t code = UNDEFINED_OPERATION;
    return answerWriteFailures("Error in PUT handler for PD: %s", code, [&]() -> HandlerResult {
        const CWritePath path(request);
        const DriveAddress drive = driveAddress(path);
        const uint64_t objectId =
            static_cast<uint64_t>(getPD(drive.adapter, drive.drive, drive.host).internalId);
        const std::string& word = path.last();
        if (word != "missing" && word != "TRVKDrive.ReplaceMissingDrive" &&
            word != "TRVKDrive.Replace")
            return makeNotImplementedResponse(word);
        code = PI::OP_REPLACE_MISSING;
        const std::string name = operationName(code);
        static constexpr BodyParameter PARAMETERS[] = {{"ldID", ParameterType::NUMBER},
                                                       {"VolumeNumber", ParameterType::NUMBER}};
        const char* duplicate = path.form() == PathForm::REDFISH ? "VolumeNumber" : "ldID";
        int number = -1;
        if (auto refused = readBody(request, name, false, PARAMETERS,
                                    [&](const BodyMember& member) -> std::optional<HandlerResult> {
                                        if (number >= 0)
                                            return refuseParameter(name, DUPLICATED_PARAMETER,
                                                                   duplicate);
                                        number = member.number;
                                        return std::nullopt;
                                    }))
            return std::move(*refused);
        if (number < 0)
            return refuseParameter(name, MANDATORY_VALUE, "ldID");
        runOperation(objectId, code,
                     {numberProperty(PI::PROP_LONG_PARAM, static_cast<uint64_t>(number))});
        return makeDoneResponse(name, "");
    });
}

HandlerResult DEL_handle_execute_physical_device_operation(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER DEL_handle_execute_physical_device_operation");
    int32_t code = UNDEFINED_OPERATION;
    return answerWriteFailures("Error in DEL handler for PD %s", code, [&]() -> HandlerResult {
        const CWritePath path(request);
        const DriveAddress drive = driveAddress(path);
        const std::string& word = path.last();
        if (word == "TRVKDrive.DeleteHotSpare" || word == "TRVKDrive.HotSpareControl") {
            const std::string status = getPD(drive.adapter, drive.drive, drive.host).status;
            const RaidDataModels::Adapter adapter = getAdapter(drive.adapter, drive.host);
            if (getControllerVendor(static_cast<uint64_t>(adapter.internalId)) ==
                ARRAY_SPARE_VENDOR)
                code = PI::OP_DELETE_ARRAY_HOTSPARE;
            else if (status == "GLOBAL_HOTSPARE")
                code = PI::OP_DELETE_GLOBAL_HOTSPARE;
            else if (status == "DEDICATED_HOTSPARE")
                code = PI::OP_DELETE_DEDICATED_HOTSPARE;
        } else if (word == "TRVKDrive.ClearConfigurationMetaData") {
            const std::string product = getAdapter(drive.adapter, drive.host).product;
            code = product == "Duvuz(R) Virtual RAID on CPU" || product == "VROC"
                       ? PI::OP_CLEAR_METADATA
                       : PI::OP_CLEAR_PHYSICAL_DRIVE_CCM;
        } else if (const std::optional<int32_t> chosen = operationOf(DELETE_OPERATIONS, word)) {
            code = *chosen;
        } else {
            return makeNotImplementedResponse(word);
        }
        runOperation(
            static_cast<uint64_t>(getPD(drive.adapter, drive.drive, drive.host).internalId), code);
        return makeDoneResponse(operationName(code), "");
    });
}

} // namespace VXWEB
