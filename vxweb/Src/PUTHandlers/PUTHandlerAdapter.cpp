// The adapter's DELETE and PUT resources: clearing its configuration, deleting all its logical
// drives, silencing its alarm, cancelling its patrol read, removing its disk security, clearing a
// foreign configuration, discarding preserved cache; setting one of its properties and changing
// its disk-security key.
#include "WriteRoutes.h"

#include "TevraRedfish.h"
#include "VxWebModule.h"
#include "WriteKit.h"

#include "PiIds.h"
#include "PiPluginHelper.h"
#include "TlxTrace.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <array>
#include <optional>

namespace VXWEB {

namespace {

using web::http::http_request;

const char ADAPTER_DELETE_ERROR[] = "Error in DEL handler for Adapter %s";
const char ADAPTER_PUT_ERROR[] = "Error in PUT handler for Adapter: %s";

constexpr WordOperation DELETE_OPERATIONS[] = {
    {"TRVKStorage.ClearConfiguration", PI::OP_CLEAR_CONFIGURATION},
    {"TRVKStorage.PatrolRead", PI::OP_CANCEL_PATROLREAD},
    {"TRVKStorage.DeleteAllVolumes", PI::OP_DELETE_ALL_LOGICAL_DRIVES},
    {"configuration", PI::OP_CLEAR_CONFIGURATION},
    {"alarm", PI::OP_ALARM_OFF},
    {"patrolRead", PI::OP_CANCEL_PATROLREAD},
    {"lds", PI::OP_DELETE_ALL_LOGICAL_DRIVES},
    {"diskSecurity", PI::OP_DELETE_DISK_SECURITY},
};

// The catalogue ids that tell the drive-security texts apart.
constexpr int32_t SECURITY_KEY = 35036;
constexpr int32_t SECURITY_KEY_ID = 35037;
constexpr int32_t SECURITY_KEY_OLD = 35038;
constexpr int32_t PASSWORD = 30341;

// The preserved cache of every target, as the Redfish action discards it.
constexpr uint64_t ALL_TARGETS = 255;

int64_t adapterOf(const CWritePath& path) {
    return getAdapter(path.number(1), path.hostId()).internalId;
}

HandlerResult refuse(const std::string& name, const std::string& details) {
    return makeStatusResponse(name, "ERROR", details, web::http::status_codes::BadRequest);
}

} // namespace

RouterFunction& adapterDeleteRoutes() {
    static RouterFunction routes = [] {
        RouterFunction made(makeDeleteRouteKey("/adapters/{aid}/configuration"),
                            DEL_handle_execute_adapter_operation);
        for (const char* word : {"configuration", "lds", "alarm", "patrolRead", "diskSecurity"}) {
            if (std::string(word) != "configuration")
                made.route(makeDeleteRouteKey((std::string("/adapters/{aid}/") + word).c_str()),
                           DEL_handle_execute_adapter_operation);
            made.route(
                makeDeleteRouteKey((std::string("/hosts/{hid}/adapters/{aid}/") + word).c_str()),
                DEL_handle_execute_adapter_operation);
        }
        const std::string redfish = "/redfish/v1/adapters/{aid}/Actions/Oem/";
        for (const char* action : {"TRVKStorage.ClearConfiguration", "TRVKStorage.DeleteAllVolumes",
                                   "TRVKStorage.PatrolRead"})
            made.route(makeDeleteRouteKey((redfish + action).c_str()),
                       DEL_handle_execute_adapter_operation);
        made.route(makeDeleteRouteKey("/adapters/{aid}/foreignConfiguration"),
                   DEL_handle_foreign_configuration);
        made.route(makeDeleteRouteKey("/hosts/{hid}/adapters/{aid}/foreignConfiguration"),
                   DEL_handle_foreign_configuration);
        made.route(makeDeleteRouteKey((redfish + "TRVKStorage.ForeignConfiguration").c_str()),
                   DEL_handle_foreign_configuration);
        made.route(makeDeleteRouteKey("/adapters/{aid}/preservedCache"), DEL_handle_preservedCache);
        made.route(makeDeleteRouteKey("/hosts/{hid}/adapters/{aid}/preservedCache"),
                   DEL_handle_preservedCache);
        made.route(makeDeleteRouteKey((redfish + "TRVKStorage.ClearPreservedCache").c_str()),
                   DEL_handle_preservedCache);
        return made;
    }();
    return routes;
}

RouterFunction& adapterPutRoutes() {
    static RouterFunction routes = [] {
        RouterFunction made(makePutRouteKey("/adapters/{id}/diskSecurity"),
                            PUT_handle_diskSecurity);
        made.route(makePutRouteKey("/hosts/{hid}/adapters/{id}/diskSecurity"),
                   PUT_handle_diskSecurity);
        for (const char* path : {"/adapters/{id}/{field}", "/hosts/{hid}/adapters/{id}/{field}",
                                 "/redfish/v1/adapters/{id}/{field}"})
            made.route(makePutRouteKey(path), PUT_handle_adapter_field);
        return made;
    }();
    return routes;
}

HandlerResult DEL_handle_execute_adapter_operation(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER DEL_handle_execute_adapter_operation");
    int32_t code = UNDEFINED_OPERATION;
    return answerWriteFailures(ADAPTER_DELETE_ERROR, code, [&]() -> HandlerResult {
        const CWritePath path(request);
        const int host = path.hostId();
        const int adapter = path.number(1);
        const std::optional<int32_t> chosen = operationOf(DELETE_OPERATIONS, path.last());
        if (!chosen)
            return makeNotImplementedResponse(path.last());
        code = *chosen;
        runOperation(static_cast<uint64_t>(getAdapter(adapter, host).internalId), code);
        return makeDoneResponse(operationName(code), "");
    });
}

HandlerResult DEL_handle_foreign_configuration(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER DEL_handle_foreign_configuration");
    const int32_t code = PI::OP_CLEAR_FOREIGN_CONFIGURATION;
    return answerWriteFailures(ADAPTER_DELETE_ERROR, code, [&]() -> HandlerResult {
        const CWritePath path(request);
        const RaidDataModels::Adapter adapter = getAdapter(path.number(1), path.hostId());
        const std::string name = operationName(code);
        static constexpr BodyParameter PARAMETERS[] = {{"guID", ParameterType::NUMBER}};
        int guid = -1;
        if (auto refused = readBody(request, name, false, PARAMETERS,
                                    [&](const BodyMember& member) -> std::optional<HandlerResult> {
                                        if (guid >= 0)
                                            return refuseParameter(name, DUPLICATED_PARAMETER,
                                                                   "guID");
                                        guid = member.number;
                                        return std::nullopt;
                                    }))
            return std::move(*refused);
        if (guid < 0)
            return refuse(name, "Incorrect foreign configuration GUID (mandatory parameter) '" +
                                    std::to_string(guid) + "'!");
        TLX_TRACE(TRC_REST, "DEL_handle_foreign_configuration parameters:");
        const std::vector<std::string>& known = adapter.foreignGuid;
        if (std::find(known.begin(), known.end(), std::to_string(guid)) == known.end())
            return refuse(name, "Malformed request : invalid foreign GUID: '" +
                                    std::to_string(guid) + "'");
        runOperation(static_cast<uint64_t>(adapter.internalId), code,
                     {numberProperty(PI::PROP_LONG_PARAM, static_cast<uint64_t>(guid))});
        return makeDoneResponse(name, "");
    });
}

HandlerResult DEL_handle_preservedCache(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER DEL_handle_preservedCache");
    const int32_t code = PI::OP_DISCARD_PRESERVED_CACHE;
    return answerWriteFailures(ADAPTER_DELETE_ERROR, code, [&]() -> HandlerResult {
        const CWritePath path(request);
        const uint64_t objectId = static_cast<uint64_t>(adapterOf(path));
        const std::string name = operationName(code);
        uint64_t target = ALL_TARGETS;
        if (path.form() != PathForm::REDFISH) {
            static constexpr BodyParameter PARAMETERS[] = {{"targetID", ParameterType::ANY}};
            std::optional<uint64_t> given;
            rapidjson::Document body, error;
            if (!validateHTTPRequestBody(request, name, body, error, false))
                return {web::http::status_codes::BadRequest, std::move(error)};
            for (auto member = body.MemberBegin(); member != body.MemberEnd(); ++member) {
                if (member->value.IsNull())
                    continue;
                const std::string sent(member->name.GetString(), member->name.GetStringLength());
                if (!boost::iequals(sent, PARAMETERS[0].name))
                    return refuse(name, "Invalid: parameter '" + sent + "'");
                if (given)
                    return refuseParameter(name, DUPLICATED_PARAMETER, "targetID");
                try {
                    given = getJsonUInt64(member->value);
                } catch (const InvalidJSONValueException&) {
                    return malformedParameter(name, sent, member->value);
                }
            }
            if (!given)
                return refuseParameter(name, "Malformed request: missing mandatory paramter '%s'",
                                       "targetID");
            target = *given;
        }
        runOperation(objectId, code, {numberProperty(PI::PROP_LONG_PARAM, target)});
        return makeDoneResponse(name, "");
    });
}

HandlerResult PUT_handle_adapter_field(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER PUT_handle_adapter_field");
    std::string field;
    const auto named = [&field] { return "SET_PROPERTY (" + field + ")"; };
    return answerWriteFailures(ADAPTER_PUT_ERROR, named, [&]() -> HandlerResult {
        const CWritePath path(request);
        field = path.last();
        const uint64_t objectId = static_cast<uint64_t>(adapterOf(path));
        std::optional<std::string> value;
        if (auto refused =
                readPropertyValue(request, named(), value, ValueKinds::TEXT_NUMBER_BOOLEAN))
            return std::move(*refused);
        if (path.form() == PathForm::REDFISH)
            translateRedfishAdapterProperty(field, value);
        setObjectProperty(objectId, field, *value);
        return makeDoneResponse(named(), "");
    });
}

HandlerResult PUT_handle_diskSecurity(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER PUT_handle_diskSecurity");
    const int32_t code = PI::OP_MODIFY_DISK_SECURITY;
    return answerWriteFailures(ADAPTER_PUT_ERROR, code, [&]() -> HandlerResult {
        const CWritePath path(request);
        const uint64_t objectId = static_cast<uint64_t>(adapterOf(path));
        const std::string name = operationName(code);
        enum : std::size_t { SECKEY, OLD_SECKEY, SEC_ID, PASSWORD_TEXT };
        static constexpr BodyParameter PARAMETERS[] = {{"seckey", ParameterType::ANY},
                                                       {"oldseckey", ParameterType::ANY},
                                                       {"secID", ParameterType::ANY},
                                                       {"password", ParameterType::ANY}};
        std::array<std::optional<std::string>, 4> texts;
        rapidjson::Document body, error;
        if (!validateHTTPRequestBody(request, name, body, error, false))
            return {web::http::status_codes::BadRequest, std::move(error)};
        for (auto member = body.MemberBegin(); member != body.MemberEnd(); ++member) {
            if (member->value.IsNull())
                continue;
            const std::string sent(member->name.GetString(), member->name.GetStringLength());
            const auto found = std::find_if(
                std::begin(PARAMETERS), std::end(PARAMETERS),
                [&](const BodyParameter& known) { return boost::iequals(known.name, sent); });
            if (found == std::end(PARAMETERS))
                return refuse(name, "Invalid: parameter '" + sent + "'");
            const std::size_t index = static_cast<std::size_t>(found - std::begin(PARAMETERS));
            std::string text;
            try {
                text = getJsonString(member->value);
            } catch (const InvalidJSONValueException&) {
                return malformedParameter(name, sent, member->value);
            }
            if (texts[index])
                return refuseParameter(name, "Malformed request: duplicated parameter '%s'",
                                       found->name);
            if (index == SEC_ID) {
                if (text.empty())
                    return refuse(name, "Malformed parameter: 'secID' with value: ");
            } else if (!PI::CPluginHelper::ValidatePasswordStrength(text)) {
                return refuseParameter(
                    name, "Malformed request: invalid parameter '%s' (too weak password)",
                    found->name);
            }
            texts[index] = text;
        }
        for (std::size_t required : {SECKEY, OLD_SECKEY})
            if (!texts[required])
                return refuseParameter(name, "Malformed request: missing mandatory parameter '%s'",
                                       PARAMETERS[required].name);
        std::vector<PI::CProperty> input;
        const std::pair<std::size_t, int32_t> order[] = {{SECKEY, SECURITY_KEY},
                                                         {OLD_SECKEY, SECURITY_KEY_OLD},
                                                         {SEC_ID, SECURITY_KEY_ID},
                                                         {PASSWORD_TEXT, PASSWORD}};
        for (const auto& [index, catalogueId] : order) {
            if (!texts[index])
                continue;
            PI::CProperty property = textProperty(PI::PROP_STRING_PARAM, *texts[index]);
            property.SetNlsID(catalogueId);
            input.push_back(property);
            // The key and password texts never reach a trace; the key's id is no secret.
            if (index == SEC_ID)
                TLX_TRACE(TRC_REST, "PUT_handle_diskSecurity(): set property (%d, %d) to %s",
                          PI::PROP_STRING_PARAM, catalogueId, texts[index]->c_str());
            else
                TLX_TRACE(TRC_REST, "PUT_handle_diskSecurity(): set property (%d, %d)",
                          PI::PROP_STRING_PARAM, catalogueId);
        }
        runOperation(objectId, code, input);
        return makeDoneResponse(name, "");
    });
}

} // namespace VXWEB
