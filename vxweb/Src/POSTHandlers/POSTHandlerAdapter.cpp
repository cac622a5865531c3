// The POST resources of adapters.
#include "POSTHandlers/POSTHandlerAdapter.h"

#include "CommandExecutor.h"
#include "HTTPHandlers.h"
#include "JsonFields.h"
#include "POSTHandlers/PostPath.h"
#include "ReadFrame.h"
#include "RestText.h"
#include "SecretMask.h"
#include "VxWebModule.h"

#include "DatabaseException.h"
#include "OperationNameMap.h"
#include "PiPluginHelper.h"

#include "TlxTrace.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <optional>

namespace VXWEB {

namespace {

using boost::algorithm::iequals;

// The catalogue ids that tell SET_DISK_SECURITY which of its inputs a text is.
constexpr int32_t NLS_SECURITY_KEY = 35036;
constexpr int32_t NLS_KEY_ID = 35023;
constexpr int32_t NLS_PASSWORD = PI::PROP_PASSWORD;

std::string operationName(int32_t id) {
    return std::string(::OperationNameMap[id]);
}

HandlerResult badRequest(const std::string& name, const std::string& details) {
    return makeStatusResponse(name, "ERROR", details, web::http::status_codes::BadRequest);
}

// A reply the member walk ends with.
struct Refusal {
    HandlerResult reply;
};

[[noreturn]] void refuse(const std::string& name, const std::string& details) {
    throw Refusal{badRequest(name, details)};
}

// The value of a member as the reply may show it: a secret never.
std::string shownValue(const std::string& member, const rapidjson::Value& value) {
    return isSecretName(member) ? std::string("\"********\"") : toSortedJson(value);
}

template <class Handler>
HandlerResult guarded(const std::string& name, const char* trace, Handler handler) {
    try {
        return handler();
    } catch (Refusal& refusal) {
        return std::move(refusal.reply);
    } catch (const std::invalid_argument& error) {
        TLX_TRACE(TRC_REST, "%s%s", trace, error.what());
        return makeNonIntegralUriResponse(name, error);
    } catch (const std::out_of_range& error) {
        TLX_TRACE(TRC_REST, "%s%s", trace, error.what());
        return makeMalformedUriResponse(name);
    } catch (const DBEXCEPTION::DatabaseException& error) {
        TLX_TRACE(TRC_REST, "%s%s", trace, error.what());
        return makeUnexistingObjectResponse(name, error);
    } catch (const CommandExecutor::Error& error) {
        TLX_TRACE(TRC_REST, "%s%s", trace, error.what());
        return makeExecutorErrorResponse(name, error);
    }
}

const char ADAPTER_ERROR[] = "Error in POST handler for Adapter: ";

uint64_t adapterId(const PostPath& path) {
    return static_cast<uint64_t>(getAdapter(path.adapter, path.hostId).internalId);
}

} // namespace

RouterFunction& adapterPostRoutes() {
    static RouterFunction routes = [] {
        RouterFunction router(makePostRouteKey("/adapters/{id}/configuration"),
                              POST_handle_execute_adapter_operation);
        router
            .route(makePostRouteKey("/hosts/{hid}/adapters/{id}/configuration"),
                   POST_handle_execute_adapter_operation)
            .route(makePostRouteKey("/adapters/{id}/patrolRead"),
                   POST_handle_execute_adapter_operation)
            .route(makePostRouteKey("/hosts/{hid}/adapters/{id}/patrolRead"),
                   POST_handle_execute_adapter_operation)
            .route(makePostRouteKey("/adapters/{id}/foreignConfiguration"),
                   POST_handle_foreign_configuration)
            .route(makePostRouteKey("/hosts/{hid}/adapters/{id}/foreignConfiguration"),
                   POST_handle_foreign_configuration)
            .route(makePostRouteKey("/adapters/{id}/diskSecurity"), POST_handle_diskSecurity)
            .route(makePostRouteKey("/hosts/{hid}/adapters/{id}/diskSecurity"),
                   POST_handle_diskSecurity)
            .route(makePostRouteKey("/adapters/{id}/getRaidLevelInformation"),
                   POST_handle_adapter_data_collections)
            .route(makePostRouteKey("/redfish/v1/adapters/{id}/Actions/Oem/TRVKStorage.Reload"),
                   POST_handle_execute_adapter_operation)
            .route(makePostRouteKey("/redfish/v1/adapters/{id}/Actions/Oem/TRVKStorage.PatrolRead"),
                   POST_handle_execute_adapter_operation)
            .route(makePostRouteKey(
                       "/redfish/v1/adapters/{id}/Actions/Oem/TRVKStorage.ForeignConfiguration"),
                   POST_handle_foreign_configuration);
        return router;
    }();
    return routes;
}

HandlerResult POST_handle_execute_adapter_operation(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_execute_adapter_operation");
    std::string name = operationName(PI::OP_UNDEFINED);
    return guarded(name, ADAPTER_ERROR, [&]() -> HandlerResult {
        const PostPath path = parsePostPath(request, false);
        const std::string word = CReadPath(request).last();
        int32_t operation = 0;
        if (word == "configuration" || word == "TRVKStorage.Reload")
            operation = PI::OP_SCAN_CONFIGURATION;
        else if (word == "patrolRead" || word == "TRVKStorage.PatrolRead")
            operation = PI::OP_START_PATROLREAD;
        else
            return makeNotImplementedResponse(word);
        name = operationName(operation);
        const uint64_t adapter = adapterId(path);
        CommandExecutor executor;
        executor.executeOperation(adapter, operation);
        return makeDoneResponse(name, "");
    });
}

HandlerResult POST_handle_adapter_data_collections(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_adapter_data_collections");
    std::string name = operationName(PI::OP_UNDEFINED);
    return guarded(name, "Error in POST handler for Adapter ", [&]() -> HandlerResult {
        const PostPath path = parsePostPath(request, false);
        const uint64_t adapter = adapterId(path);
        CommandExecutor executor;
        name = operationName(PI::OP_GET_RAID_LEVEL_INFORMATION);
        rapidjson::Document body, error;
        if (!validateHTTPRequestBody(request, name, body, error, false))
            return {web::http::status_codes::BadRequest, std::move(error)};
        std::vector<int> drives;
        std::optional<uint32_t> array;
        for (const auto& member : body.GetObject()) {
            if (member.value.IsNull())
                continue;
            const std::string given = member.name.GetString();
            try {
                if (iequals(given, paramPdIds)) {
                    if (!drives.empty())
                        refuse(name,
                               "Malformed request: duplicated parameter '" + paramPdIds + "'");
                    drives = getJsonIntArray(member.value);
                } else if (iequals(given, paramArrayId)) {
                    if (array)
                        refuse(name,
                               "Malformed request: duplicated parameter '" + paramArrayId + "'");
                    array = getJsonUInt(member.value);
                } else {
                    refuse(name, "Invalid: parameter '" + given + "'");
                }
            } catch (const InvalidJSONValueException&) {
                refuse(name, "Malformed parameter: '" + given +
                                 "' with value: " + toSortedJson(member.value));
            }
        }
        std::vector<uint64_t> ids(drives.begin(), drives.end());
        return makeDoneResponse(name,
                                executor.buildCreateLogicalDriveCapabilities(adapter, array, ids));
    });
}

HandlerResult POST_handle_diskSecurity(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_diskSecurity");
    const std::string name = operationName(PI::OP_SET_DISK_SECURITY);
    return guarded(name, ADAPTER_ERROR, [&]() -> HandlerResult {
        const PostPath path = parsePostPath(request, false);
        const uint64_t adapter = adapterId(path);
        rapidjson::Document body, error;
        if (!validateHTTPRequestBody(request, name, body, error, false))
            return {web::http::status_codes::BadRequest, std::move(error)};
        std::optional<std::string> key, keyId, password;
        const auto duplicated = [&](const std::string& member) {
            refuse(name, "Malformed request: duplicated parameter '" + member + "'");
        };
        const auto tooWeak = [&](const std::string& member) {
            refuse(name,
                   "Malformed request: invalid parameter '" + member + "' (too weak password)");
        };
        for (const auto& member : body.GetObject()) {
            if (member.value.IsNull())
                continue;
            const std::string given = member.name.GetString();
            try {
                if (iequals(given, paramSeckey)) {
                    if (key)
                        duplicated(paramSeckey);
                    key = getJsonString(member.value);
                    if (!PI::CPluginHelper::ValidatePasswordStrength(*key))
                        tooWeak(paramSeckey);
                } else if (iequals(given, paramSecId)) {
                    if (keyId)
                        duplicated(paramSecId);
                    keyId = getJsonString(member.value);
                    if (keyId->empty())
                        refuse(name, "Malformed parameter: '" + paramSecId + "' with value: ");
                } else if (iequals(given, paramPassword)) {
                    if (password)
                        duplicated(paramPassword);
                    password = getJsonString(member.value);
                    if (!PI::CPluginHelper::ValidatePasswordStrength(*password))
                        tooWeak(paramPassword);
                } else {
                    refuse(name, "Invalid: parameter '" + given + "'");
                }
            } catch (const InvalidJSONValueException&) {
                refuse(name, "Malformed parameter: '" + given +
                                 "' with value: " + shownValue(given, member.value));
            }
        }
        if (!key)
            refuse(name, "Malformed request: missing mandatory parameter '" + paramSeckey + "'");
        const auto input = [](int32_t nlsId, const std::string& value) {
            PI::CProperty property(PI::PROP_STRING_PARAM, true);
            property.SetNlsID(nlsId);
            property.SetValue(value);
            return property;
        };
        std::vector<PI::CProperty> inputs{input(NLS_SECURITY_KEY, *key)};
        TLX_TRACE(TRC_REST, "POST_handle_diskSecurity(): set property (%d, %d)",
                  PI::PROP_STRING_PARAM, NLS_SECURITY_KEY);
        if (keyId) {
            inputs.push_back(input(NLS_KEY_ID, *keyId));
            TLX_TRACE(TRC_REST, "POST_handle_diskSecurity(): set property (%d, %d) to %s",
                      PI::PROP_STRING_PARAM, NLS_KEY_ID, keyId->c_str());
        }
        if (password) {
            inputs.push_back(input(NLS_PASSWORD, *password));
            TLX_TRACE(TRC_REST, "POST_handle_diskSecurity(): set property (%d, %d)",
                      PI::PROP_STRING_PARAM, NLS_PASSWORD);
        }
        CommandExecutor executor;
        executor.executeOperation(adapter, PI::OP_SET_DISK_SECURITY, inputs);
        return makeDoneResponse(name, "");
    });
}

HandlerResult POST_handle_foreign_configuration(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_foreign_configuration");
    const std::string name = operationName(PI::OP_IMPORT_FOREIGN_CONFIGURATION);
    return guarded(name, ADAPTER_ERROR, [&]() -> HandlerResult {
        const PostPath path = parsePostPath(request, false);
        const RaidDataModels::Adapter row = getAdapter(path.adapter, path.hostId);
        rapidjson::Document body, error;
        if (!validateHTTPRequestBody(request, name, body, error, false))
            return {web::http::status_codes::BadRequest, std::move(error)};
        int guid = -1;
        for (const auto& member : body.GetObject()) {
            const std::string given = member.name.GetString();
            if (member.value.IsNull() || !iequals(given, paramGuid))
                continue;
            if (guid >= 0)
                refuse(name, "Malformed request: duplicated parameter '" + paramGuid + "'");
            try {
                guid = getJsonInt(member.value);
            } catch (const InvalidJSONValueException&) {
                refuse(name, "Malformed parameter: '" + given +
                                 "' with value: " + toSortedJson(member.value));
            }
        }
        if (guid < 0) {
            refuse(name, "Incorrect foreign configuration GUID (mandatory parameter) '" +
                             std::to_string(guid) + "'!");
        }
        TLX_TRACE(TRC_REST, "POST_handle_foreign_configuration parameters:");
        const std::string text = std::to_string(guid);
        if (std::find(row.foreignGuid.begin(), row.foreignGuid.end(), text) ==
            row.foreignGuid.end())
            refuse(name, "Malformed request: invalid foreign GUID '" + text + "'");
        PI::CProperty input(PI::PROP_LONG_PARAM, true);
        input.SetValue(static_cast<uint64_t>(guid));
        CommandExecutor executor;
        executor.executeOperation(static_cast<uint64_t>(row.internalId),
                                  PI::OP_IMPORT_FOREIGN_CONFIGURATION, {input});
        return makeDoneResponse(name, "");
    });
}

} // namespace VXWEB
