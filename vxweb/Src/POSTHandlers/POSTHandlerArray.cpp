// Healing an array, and the array's settings.
#include "WriteRoutes.h"

#include "VxWebModule.h"
#include "WriteKit.h"

#include "PiIds.h"
#include "TlxTrace.h"

#include <optional>
#include <vector>

namespace VXWEB {

namespace {

using web::http::http_request;

const char ARRAY_POST_ERROR[] = "Error in POST handler for Array: %s";

} // namespace

RouterFunction& arrayPostRoutes() {
    static RouterFunction routes = [] {
        RouterFunction made(makePostRouteKey("/adapters/{aid}/arrays/{id}/healArray"),
                            POST_handle_execute_array_operation_param);
        made.route(makePostRouteKey(
                       "/redfish/v1/adapters/{aid}/lds/{id}/Actions/Oem/TRVKVolume.HealArray"),
                   POST_handle_execute_array_operation_param);
        return made;
    }();
    return routes;
}

RouterFunction& arrayPutRoutes() {
    static RouterFunction routes = [] {
        RouterFunction made(makePutRouteKey("/adapters/{aid}/arrays/{id}/{field}"),
                            PUT_handle_array_field);
        made.route(makePutRouteKey("/hosts/{hid}/adapters/{aid}/arrays/{id}/{field}"),
                   PUT_handle_array_field);
        return made;
    }();
    return routes;
}

HandlerResult POST_handle_execute_array_operation_param(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_execute_array_operation_param");
    const int32_t code = PI::OP_HEAL_ARRAY;
    return answerWriteFailures(ARRAY_POST_ERROR, code, [&]() -> HandlerResult {
        const CWritePath path(request);
        const bool redfish = path.form() == PathForm::REDFISH;
        // The Redfish action names the array through one of its logical drives.
        const int adapter = path.number(1);
        const int number = path.number(3);
        if (path.last() != "healArray" && path.last() != "TRVKVolume.HealArray")
            return makeNotImplementedResponse(path.last());
        const std::string name = operationName(code);
        enum : std::size_t { PD_IDS, PHYSICAL_DISKS };
        static constexpr BodyParameter PARAMETERS[] = {
            {"pdIDs", ParameterType::NUMBER_LIST}, {"PhysicalDisks", ParameterType::NUMBER_LIST}};
        std::vector<uint64_t> drives;
        if (auto refused = readBody(request, name, false, PARAMETERS,
                                    [&](const BodyMember& member) -> std::optional<HandlerResult> {
                                        if (member.parameter == PD_IDS && !drives.empty())
                                            return refuseParameter(name, DUPLICATED_PARAMETER,
                                                                   "pdIDs");
                                        for (int drive : member.list)
                                            drives.push_back(static_cast<uint32_t>(drive));
                                        return std::nullopt;
                                    }))
            return std::move(*refused);
        const int array = redfish ? getLD(adapter, number, -1).arrayNumber : number;
        const uint64_t objectId = static_cast<uint64_t>(getArray(adapter, array, -1).internalId);
        PI::CProperty list(PI::PROP_MULTI_LONG_PARAM, true);
        list.SetValue(drives);
        TLX_TRACE(TRC_REST, "POST_handle_execute_array_operation_param parameters:");
        return makeDoneResponse(name, operationResult(runOperation(objectId, code, {list})));
    });
}

HandlerResult PUT_handle_array_field(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER PUT_handle_array_field");
    return setFieldFromBody(
        request, "Error in PUT handler for Array: %s",
        [](const CWritePath& path) {
            return getArray(path.number(1), path.number(3), path.hostId()).internalId;
        },
        ValueKinds::TEXT);
}

} // namespace VXWEB
