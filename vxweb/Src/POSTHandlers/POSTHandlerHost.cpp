// Adding, changing and removing remote hosts.
#include "POSTHandlers/POSTHandlerHost.h"

#include "VxWebModule.h"

#include "PiIds.h"
#include "TlxTrace.h"

#include <boost/algorithm/string/predicate.hpp>

namespace VXWEB {

namespace {

using web::http::http_request;

enum : std::size_t {
    HOSTNAME,
    PORT,
    USERNAME,
    PASSWORD,
    COMMENT,
    HOST_CERTIFICATE,
    CLIENT_CERTIFICATE,
    CLIENT_KEY_FILE
};

constexpr BodyParameter HOST_PARAMETERS[] = {
    {"hostname", ParameterType::ANY},           {"port", ParameterType::ANY},
    {"username", ParameterType::TEXT},          {"password", ParameterType::TEXT},
    {"comment", ParameterType::TEXT},           {"hostCertificate", ParameterType::TEXT},
    {"clientCertificate", ParameterType::TEXT}, {"clientKeyFile", ParameterType::TEXT},
};

std::optional<std::string>* textMember(HostConnection& host, std::size_t parameter) {
    switch (parameter) {
    case USERNAME:
        return &host.username;
    case PASSWORD:
        return &host.password;
    case COMMENT:
        return &host.comment;
    case HOST_CERTIFICATE:
        return &host.hostCertificate;
    case CLIENT_CERTIFICATE:
        return &host.clientCertificate;
    default:
        return &host.clientKeyFile;
    }
}

} // namespace

std::optional<HandlerResult> readHostBody(const http_request& request, const std::string& replyName,
                                          HostConnection& host) {
    bool named = false;
    if (auto refused = readBody(
            request, replyName, false, HOST_PARAMETERS,
            [&](const BodyMember& member) -> std::optional<HandlerResult> {
                const std::string_view name = HOST_PARAMETERS[member.parameter].name;
                try {
                    switch (member.parameter) {
                    case HOSTNAME: {
                        if (named)
                            return refuseParameter(replyName, DUPLICATED_PARAMETER, name);
                        host.hostname = validateHostAddress(getJsonString(*member.value));
                        if (host.hostname.empty())
                            return refuseParameter(replyName,
                                                   "Mandatory parameter '%s' is invalid!", name);
                        named = true;
                        return std::nullopt;
                    }
                    case PORT: {
                        if (host.port)
                            return refuseParameter(replyName, DUPLICATED_PARAMETER, name);
                        // The one range of a host's port, which the core keeps: a port outside
                        // it is refused, never replaced by another.
                        const uint32_t port = getJsonUInt(*member.value);
                        if (port < static_cast<uint32_t>(MPX::HOST_PORT_MINIMUM) ||
                            port > static_cast<uint32_t>(MPX::HOST_PORT_MAXIMUM))
                            return refuseRange(replyName, name, std::to_string(port),
                                               "Only " + std::to_string(MPX::HOST_PORT_MINIMUM) +
                                                   "-" + std::to_string(MPX::HOST_PORT_MAXIMUM) +
                                                   " are allowed");
                        host.port = port;
                        return std::nullopt;
                    }
                    default: {
                        std::optional<std::string>* text = textMember(host, member.parameter);
                        if (*text)
                            return refuseParameter(replyName, DUPLICATED_PARAMETER, name);
                        *text = member.text;
                        return std::nullopt;
                    }
                    }
                } catch (const InvalidJSONValueException&) {
                    return malformedParameter(replyName, member.sentName, *member.value);
                }
            }))
        return refused;
    if (!named)
        return refuseParameter(replyName, "Missing mandatory parameter '%s'!", "hostname");
    return std::nullopt;
}

RouterFunction& hostPostRoutes() {
    static RouterFunction routes(makePostRouteKey("/hosts"), POST_handle_add_host);
    return routes;
}

RouterFunction& hostPutRoutes() {
    static RouterFunction routes(makePutRouteKey("/hosts/{hid}"), PUT_handle_host);
    return routes;
}

RouterFunction& hostDeleteRoutes() {
    static RouterFunction routes(makeDeleteRouteKey("/hosts/{hid}"), DEL_handle_host);
    return routes;
}

HandlerResult POST_handle_add_host(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_create_host");
    const int32_t code = PI::OP_ADD_SERVER;
    const std::string name = operationName(code);
    HostConnection host;
    if (auto refused = readHostBody(request, name, host))
        return std::move(*refused);
    TLX_TRACE(TRC_REST, "POST_handle_add_host parameters:");
    try {
        runHostOperation(code, host);
    } catch (const CommandExecutor::Error& error) {
        return makeExecutorErrorResponse(name, error);
    }
    return makeDoneResponse(name, "");
}

HandlerResult PUT_handle_host(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER PUT_handle_host");
    const int32_t code = PI::OP_MODIFY_SERVER;
    return answerWriteFailures("Error in PUT handler for Host: %s", code, [&]() -> HandlerResult {
        const int hostId = pathNumber(CWritePath(request).segments().at(1));
        RaidDataModels::Host stored;
        try {
            stored = getHost(hostId);
        } catch (const DBEXCEPTION::DatabaseException&) {
            TLX_TRACE(TRC_REST, "invalid host ID: %d", hostId);
            return refuseParameter(
                "MODIFY_HOST", "Malformed request: incorrect mandatory paramter '%s'", "hostID");
        }
        const std::string name = operationName(code);
        HostConnection host;
        if (auto refused = readHostBody(request, name, host))
            return std::move(*refused);
        // The executor finds the host to change by its name: a body naming another host would
        // change that one with the path's host never looked at.
        if (!boost::algorithm::iequals(host.hostname, stored.hostname))
            return refuseParameter(name, "Malformed request: incorrect mandatory paramter '%s'",
                                   "hostname");
        host.hostname = stored.hostname;
        host.id = static_cast<uint64_t>(stored.internalId);
        // The hostname only names the host: a body without another field changes nothing.
        if (!host.port && !host.username && !host.password && !host.comment &&
            !host.hostCertificate && !host.clientCertificate && !host.clientKeyFile)
            return makeStatusResponse(name, "ERROR", NOTHING_TO_CHANGE,
                                      web::http::status_codes::BadRequest);
        TLX_TRACE(TRC_REST, "PUT_handle_host parameters:");
        runHostOperation(code, host);
        return makeDoneResponse(name, "");
    });
}

HandlerResult DEL_handle_host(const http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER DEL_handle_host");
    const int32_t code = PI::OP_DELETE_SERVER;
    return answerWriteFailures("Error in DEL handler for Host %s", code, [&]() -> HandlerResult {
        const int hostId = pathNumber(CWritePath(request).segments().at(1));
        // The host of the path's id alone, whatever host holds its name now.
        const RaidDataModels::Host stored = getHost(hostId);
        HostConnection host;
        host.hostname = stored.hostname;
        host.id = static_cast<uint64_t>(stored.internalId);
        runHostOperation(code, host);
        return makeDoneResponse(operationName(code), "");
    });
}

} // namespace VXWEB
