// Look-ups, replies and request checks of the route handlers.
#include "HTTPHandlers.h"

#include "JsonFields.h"
#include "REST.h"
#include "RestText.h"
#include "SecretMask.h"
#include "VxWebModule.h"

#include "ErrorCodeNameMap.h"
#include "PiIds.h"
#include "Storage.h"

#include "TlxTrace.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>
#include <cpprest/json.h>

#include <regex>

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

template <class... Args>
std::string format(const char* text, const Args&... args) {
    boost::format made(text);
    (made % ... % args);
    return made.str();
}

std::shared_ptr<const DatabaseORM::storage_t> storage() {
    std::shared_ptr<const DatabaseORM::storage_t> held = REST::getInstance()->storage();
    if (!held)
        throw DBEXCEPTION::DatabaseException("no object database");
    return held;
}

// The first record of the model that matches; the trace text and the exception text when none.
template <class Model, class Condition>
Model firstOf(const Condition& condition, const std::string& traceText,
              const std::string& exceptionText) {
    std::vector<Model> found = storage()->template getAll<Model>(condition);
    if (found.empty()) {
        TLX_TRACE(TRC_REST, "%s", traceText.c_str());
        throw DBEXCEPTION::DatabaseException(exceptionText);
    }
    return std::move(found.front());
}

template <class Model>
Model firstOfAll(const std::string& traceText, const std::string& exceptionText) {
    std::vector<Model> found = storage()->template getAll<Model>();
    if (found.empty()) {
        TLX_TRACE(TRC_REST, "%s", traceText.c_str());
        throw DBEXCEPTION::DatabaseException(exceptionText);
    }
    return std::move(found.front());
}

bool productHolds(int adapterNumber, int hostId, const char* words) {
    const std::vector<std::string> products = storage()->selectColumn(
        &Adapter::product, is_equal(&Adapter::globalAdapterNumber, adapterNumber) &&
                               is_equal(&Adapter::hostId, hostId));
    return products.at(0).find(words) != std::string::npos;
}

HandlerResult reply(const std::string& name, const char* status,
                    std::initializer_list<std::pair<const char*, std::string>> members, int code) {
    rapidjson::Document body;
    setJsonField(body, "name", name);
    setJsonField(body, "status", status);
    for (const auto& [key, text] : members)
        setJsonField(body, key, text);
    return {static_cast<web::http::status_code>(code), std::move(body)};
}

void bodyError(rapidjson::Document& errorBody, const std::string& name, const char* details) {
    setJsonField(errorBody, "name", name);
    setJsonField(errorBody, "status", "ERROR");
    setJsonField(errorBody, "ErrorDetails", details);
}

} // namespace

Adapter getAdapter(int adapterNumber, int hostId) {
    return firstOf<Adapter>(
        is_equal(&Adapter::globalAdapterNumber, adapterNumber) &&
            is_equal(&Adapter::hostId, hostId),
        format("getAdapter: invalid adapter ID: %d, host: %d", adapterNumber, hostId),
        format("Adapter: adapterID: %d, host: %d", adapterNumber, hostId));
}

Adapter getAdapter(uint64_t internalId) {
    return firstOf<Adapter>(is_equal(&Adapter::internalId, internalId),
                            format("getAdapter: invalid adapter internal ID: %d", internalId),
                            format("Adapter: adapter internal ID : %d", internalId));
}

Array getArray(int adapterNumber, int arrayNumber, int hostId) {
    return firstOf<Array>(
        is_equal(&Array::globalAdapterNumber, adapterNumber) &&
            is_equal(&Array::arrayNumber, arrayNumber) && is_equal(&Array::hostId, hostId),
        format("getArray: invalid Array ID: adapterID: %d, ID: %d, host: %d", adapterNumber,
               arrayNumber, hostId),
        format("Array: adapterID: %d, ID: %d, host: %d", adapterNumber, arrayNumber, hostId));
}

BBU getBBU(int adapterNumber, int hostId) {
    return firstOf<BBU>(
        is_equal(&BBU::globalAdapterNumber, adapterNumber) && is_equal(&BBU::hostId, hostId),
        format("getBBU: invalid BBU ID: adapterID: %d, host: %d", adapterNumber, hostId),
        format("BBU: adapterID: %d, host: %d", adapterNumber, hostId));
}

Enclosure getEnclosure(int adapterNumber, int enclosureNumber, int hostId) {
    return firstOf<Enclosure>(
        is_equal(&Enclosure::globalAdapterNumber, adapterNumber) &&
            is_equal(&Enclosure::enclosureNumber, enclosureNumber) &&
            is_equal(&Enclosure::hostId, hostId),
        format("getEnclosure: invalid enclosure ID: adapterID: %d, enclosureID: %d, host: %d",
               adapterNumber, enclosureNumber, hostId),
        format("enclosure: adapterID: %d, enclosureID: %d, host: %d", adapterNumber,
               enclosureNumber, hostId));
}

Host getHost(int hostId) {
    return firstOf<Host>(is_equal(&Host::hostId, hostId),
                         format("getHost: invalid host ID: %d", hostId),
                         format("Host: hostID: %d", hostId));
}

Host getHost(std::string hostName) {
    return firstOf<Host>(is_equal(&Host::hostname, hostName),
                         format("getHost: invalid host : %s", hostName),
                         format("Host: hostName: %s", hostName));
}

LD getLD(int adapterNumber, int ldNumber, int hostId) {
    return firstOf<LD>(
        is_equal(&LD::globalAdapterNumber, adapterNumber) &&
            is_equal(&LD::logicalDriveNumber, ldNumber) && is_equal(&LD::hostId, hostId),
        format("getLD: invalid LD ID: adapterID: %d, ldID: %d, host: %d", adapterNumber, ldNumber,
               hostId),
        format("LD: adapterID: %d, ldID: %d, host: %d", adapterNumber, ldNumber, hostId));
}

LD getLD(std::string uniqueId) {
    return firstOf<LD>(is_equal(&LD::uniqueId, uniqueId),
                       format("getLD: invalid LD ID: UniqueID: %s", uniqueId),
                       format("LD: UniqueID: %s", uniqueId));
}

LD getLD(uint64_t internalId) {
    return firstOf<LD>(is_equal(&LD::internalId, internalId),
                       format("getLD: invalid LD ID: internalID: %d", internalId),
                       format("LD: internalID: %d", internalId));
}

Log getLog(std::string logType) {
    return firstOf<Log>(is_equal(&Log::logType, logType),
                        format("getLog: invalid log type: %s", logType),
                        format("Log: logType: %s", logType));
}

Manager getManager() {
    return firstOfAll<Manager>("getManager: failed to get Manager", "Manager");
}

PD getPD(int adapterNumber, int deviceNumber, int hostId) {
    return firstOf<PD>(
        is_equal(&PD::globalAdapterNumber, adapterNumber) && is_equal(&PD::device, deviceNumber) &&
            is_equal(&PD::hostId, hostId),
        format("getPD: invalid PD ID: adapterID: %d, pdID: %d, host: %d", adapterNumber,
               deviceNumber, hostId),
        format("PD: adapterID: %d, pdID: %d, host: %d", adapterNumber, deviceNumber, hostId));
}

PD getPD(uint64_t internalId) {
    return firstOf<PD>(is_equal(&PD::internalId, internalId),
                       format("getPD: invalid PD ID: internalID: %d", internalId),
                       format("PD: internalID: %d", internalId));
}

std::vector<PD_LD> getPdLdAssociations(std::string pdUniqueId) {
    std::vector<PD_LD> found = storage()->getAll<PD_LD>(is_equal(&PD_LD::pdUniqueId, pdUniqueId));
    if (found.empty()) {
        const std::string text = format("getPdLdAssociation: invalid PD UniqueID: %s", pdUniqueId);
        TLX_TRACE(TRC_REST, "%s", text.c_str());
        throw DBEXCEPTION::DatabaseException(text);
    }
    return found;
}

Plugin getPlugin(int pluginId) {
    return firstOf<Plugin>(is_equal(&Plugin::id, pluginId),
                           format("allPlugins: invalid plugin ID: %d", pluginId),
                           format("Plugin: plugin ID: %d", pluginId));
}

Processor getProcessor(int adapterNumber, int enclosureId, int hostId) {
    return firstOf<Processor>(
        is_equal(&Processor::globalAdapterNumber, adapterNumber) &&
            is_equal(&Processor::enclosureId, enclosureId) && is_equal(&Processor::hostId, hostId),
        format("getProcessor: invalid enclosure ID: adapterID: %d, enclosureID: %d, host: %d",
               adapterNumber, enclosureId, hostId),
        format("enclosure: adapterID: %d, enclosureID: %d, host: %d", adapterNumber, enclosureId,
               hostId));
}

System getSystem() {
    return firstOfAll<System>("getSystem: failed to get System", "System");
}

Task getTask(int taskId) {
    return firstOf<Task>(is_equal(&Task::id, taskId),
                         format("getTask: invalid task ID: %d", taskId),
                         format("task: %d", taskId));
}

std::string userObjectName(uint64_t internalId) {
    try {
        const uint64_t id = internalId;
        const auto rows = storage();
        if (const auto found = rows->getAll<Adapter>(is_equal(&Adapter::internalId, id));
            !found.empty())
            return format("adapter %d", found.front().globalAdapterNumber);
        if (const auto found = rows->getAll<LD>(is_equal(&LD::internalId, id)); !found.empty())
            return format("logical drive %d of adapter %d", found.front().logicalDriveNumber,
                          found.front().globalAdapterNumber);
        if (const auto found = rows->getAll<PD>(is_equal(&PD::internalId, id)); !found.empty())
            return format("physical drive %d of adapter %d", found.front().device,
                          found.front().globalAdapterNumber);
        if (const auto found = rows->getAll<Task>(is_equal(&Task::internalId, id)); !found.empty())
            return format("task %d", found.front().id);
    } catch (const std::exception& error) {
        TLX_TRACE(TRC_REST, "userObjectName(): %s", error.what());
    }
    return "an object the lists do not hold";
}

int getControllerVendor(uint64_t internalId) {
    TLX_TRACE(TRC_REST, "ENTER getControllerVendor");
    try {
        const std::vector<Adapter> found = storage()->getAll<Adapter>(
            is_equal(&Adapter::internalId, internalId) && is_equal(&Adapter::hostId, -1));
        if (found.empty())
            return 0;
        const std::string& text = found.front().vendorId;
        size_t start = text.find_first_not_of(" \t\n\v\f\r");
        if (start == std::string::npos)
            start = text.size();
        const std::string digits = text.substr(start);
        if (digits.empty() ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
            digits.size() > 8)
            throw boost::bad_lexical_cast();
        return static_cast<int>(std::stoul(digits, nullptr, 16));
    } catch (const boost::bad_lexical_cast& e) {
        TLX_TRACE(TRC_REST, "getControllerVendor: boost::bad_lexical_cast : %s", e.what());
    } catch (const std::exception& e) {
        TLX_TRACE(TRC_REST, "getControllerVendor: std::exception : %s", e.what());
    } catch (...) {
        TLX_TRACE(TRC_REST, "getControllerVendor: unknown exception");
    }
    return 0;
}

bool isEmbeddedMegaRaidAdapter(int adapterNumber, int hostId) {
    return productHolds(adapterNumber, hostId, "Embedded MegaRAID");
}

bool isQlanCp40Adapter(int adapterNumber, int hostId) {
    return productHolds(adapterNumber, hostId, "QLAN CP40");
}

rapidjson::Document CommandExecutorError::toJson(rapidjson::Document& object) const {
    setJsonField(object, "ErrorDetails", std::string(what()));
    setJsonField(object, "ErrorCode", static_cast<int>(m_kind));
    // An error the core did not give (code 0) names no core error: "SUCCESS" would say the
    // opposite of the reply.
    setJsonField(object, "MPXErrorDetails",
                 m_coreCode == 0 ? std::string() : std::string(::ErrorCodeNameMap[m_coreCode]));
    setJsonField(object, "MPXErrorCode", static_cast<int>(m_coreCode));
    rapidjson::Document copy;
    copy.CopyFrom(object, copy.GetAllocator());
    return copy;
}

HandlerResult makeDoneResponse(std::string name, std::string result) {
    return reply(name, "DONE", {{"result", result}}, 200);
}

HandlerResult makeNotImplementedResponse(std::string name) {
    return reply(name, "ERROR", {{"ErrorDetails", "Operation not implemented"}}, 501);
}

HandlerResult makeStatusResponse(std::string name, std::string status, std::string details,
                                 int code) {
    return reply(name, status.c_str(), {{"ErrorDetails", details}}, code);
}

HandlerResult makeNonIntegralUriResponse(std::string name, const std::exception& error) {
    return reply(name, "ERROR",
                 {{"ErrorDetails",
                   format("Malformed request: non integral uri element: '%s'", error.what())}},
                 404);
}

HandlerResult makeMalformedUriResponse(std::string name) {
    return reply(name, "ERROR", {{"ErrorDetails", "Malformed request: malformed uri"}}, 404);
}

HandlerResult makeUnexistingObjectResponse(std::string name, const std::exception& error) {
    return reply(
        name, "ERROR",
        {{"ErrorDetails", format("Malformed request: unexisting object: '%s'", error.what())}},
        400);
}

HandlerResult makeExecutorErrorResponse(std::string name, const CommandExecutorError& error) {
    rapidjson::Document body;
    setJsonField(body, "name", name);
    setJsonField(body, "status", "ERROR");
    error.toJson(body);
    // An object or value the request names that is not there, and an operation, task or
    // settable property the object does not have, are the request's fault.
    const bool requestFault = error.kind() == CommandExecutorError::KIND_NOT_FOUND ||
                              error.kind() == CommandExecutorError::KIND_INVALID_VALUE ||
                              error.kind() == CommandExecutorError::KIND_NOT_SUPPORTED ||
                              error.kind() == CommandExecutorError::KIND_PROPERTY_REJECTED;
    // Another client took the core's write access while the request ran: the object is busy,
    // nothing failed, and the client may try again.
    if (error.coreCode() == PI::ERR_WRITE_ACCESS_DENIED)
        return {web::http::status_codes::Conflict, std::move(body)};
    return {requestFault ? web::http::status_codes::BadRequest
                         : web::http::status_codes::InternalError,
            std::move(body)};
}

HandlerResult makeSettablePropertiesResponse(std::string json) {
    rapidjson::Document body;
    // A resource whose settable properties were never stored holds the text marker.
    if (json.empty() || json == "NULL") {
        body.SetObject();
        body.AddMember("settableProperties", rapidjson::Value(), body.GetAllocator());
        return {web::http::status_codes::OK, std::move(body)};
    }
    rapidjson::Document parsed;
    parsed.Parse(json.c_str(), json.size());
    if (parsed.HasParseError() || !parsed.IsObject())
        throw web::json::json_exception("not an object");
    const auto member = parsed.FindMember("settableProperties");
    const rapidjson::Value none;
    body = makeJsonField("settableProperties", member == parsed.MemberEnd() ? none : member->value);
    return {web::http::status_codes::OK, std::move(body)};
}

bool validateHTTPRequestBody(const web::http::http_request& request, const std::string& name,
                             rapidjson::Document& body, rapidjson::Document& errorBody,
                             bool emptyAllowed) {
    utility::string_t type;
    request.headers().match(web::http::header_names::content_type, type);
    if (!boost::iequals(type, "application/json")) {
        bodyError(errorBody, name,
                  "Malformed HTTP request: invalid Content-type (Only 'application/json' allowed");
        return false;
    }
    rapidjson::Document read;
    bool readable = true;
    try {
        // The copy shares the request; reading needs a handle that is not const.
        web::http::http_request shared = request;
        const std::string text = shared.extract_utf8string(true).get();
        // An empty body reads as null, as no body at all.
        if (text.find_first_not_of(" \t\r\n") != std::string::npos)
            readable = readJsonText(text, read) == JsonText::READ;
    } catch (...) {
        readable = false;
    }
    if (!readable) {
        bodyError(errorBody, name, "Malformed HTTP request: invalid JSON in request's body");
        return false;
    }
    TLX_TRACE(TRC_REST, "POST body: %s",
              maskedBodyText(read, request.request_uri().path()).c_str());
    // A handler reads members of an object: any other body is the client's fault, not ours.
    if (!read.IsNull() && !read.IsObject()) {
        bodyError(errorBody, name, "Malformed HTTP request: JSON in request body is not an object");
        return false;
    }
    if (!emptyAllowed && (read.IsNull() || read.MemberCount() == 0)) {
        bodyError(errorBody, name, "Malformed HTTP request: empty JSON in request body");
        return false;
    }
    body.Swap(read);
    return true;
}

std::string validateHostAddress(std::string address) {
    if (address.size() >= 256)
        return std::string();
    static const char* const patterns[] = {
        R"(^[a-zA-Z0-9]+$)",
        R"(^(([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\-]*[a-zA-Z0-9])\.)*([A-Za-z0-9]|[A-Za-z0-9][A-Za-z0-9\-]*[A-Za-z0-9])$)",
        R"(^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\.){3}([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$)",
        R"((?:(?:(?:[0-9a-f]{1,4}:){6}|::(?:[0-9a-f]{1,4}:){5}|(?:[0-9a-f]{1,4})?::(?:[0-9a-f]{1,4}:){4}|(?:(?:[0-9a-f]{1,4}:){0,1}[0-9a-f]{1,4})?::(?:[0-9a-f]{1,4}:){3}|(?:(?:[0-9a-f]{1,4}:){0,2}[0-9a-f]{1,4})?::(?:[0-9a-f]{1,4}:){2}|(?:(?:[0-9a-f]{1,4}:){0,3}[0-9a-f]{1,4})?::(?:[0-9a-f]{1,4}:)|(?:(?:[0-9a-f]{1,4}:){0,4}[0-9a-f]{1,4})?::)(?:[0-9a-f]{1,4}:[0-9a-f]{1,4}|(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9]?[0-9])\.){3}(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9]?[0-9])))|(?:(?:[0-9a-f]{1,4}:){0,5}[0-9a-f]{1,4})?::[0-9a-f]{1,4}|(?:(?:[0-9a-f]{1,4}:){0,6}[0-9a-f]{1,4})?::))",
    };
    for (const char* pattern : patterns)
        if (std::regex_match(address, std::regex(pattern)))
            return address;
    return std::string();
}

} // namespace VXWEB
