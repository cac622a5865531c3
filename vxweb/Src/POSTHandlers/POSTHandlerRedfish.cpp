// The Redfish operation endpoint.
#include "POSTHandlers/POSTHandlerRedfish.h"

#include "HTTPHandlers.h"
#include "JsonFields.h"
#include "RequestFrame.h"
#include "RestText.h"
#include "TevraRedfish.h"
#include "VxWebModule.h"

#include "TlxTrace.h"

namespace VXWEB {

namespace {

const char OPERATION[] = "redfishOp";
const char API_PATH[] = "/api/v1/";
const char REDFISH_PATH[] = "/redfish/v1/";

// Set while this thread serves an envelope's inner request.
thread_local bool servingInnerRequest = false;

struct InnerRequestScope {
    InnerRequestScope() { servingInnerRequest = true; }
    InnerRequestScope(const InnerRequestScope&) = delete;
    InnerRequestScope& operator=(const InnerRequestScope&) = delete;
    ~InnerRequestScope() { servingInnerRequest = false; }
};

HandlerResult refuse(const std::string& details) {
    return makeStatusResponse(OPERATION, "ERROR", details, web::http::status_codes::BadRequest);
}

} // namespace

RouterFunction& redfishPostRoutes() {
    static RouterFunction routes(makePostRouteKey("/redfishOp"), POST_handle_redfish);
    return routes;
}

HandlerResult POST_handle_redfish(const web::http::http_request& request) {
    // An inner request is the controller's operation itself, never another envelope: nesting
    // would let one body run requests within requests as deep as it is nested.
    if (servingInnerRequest)
        return refuse("Malformed request: Redfish operation inside a Redfish operation");
    rapidjson::Document body, error;
    if (!validateHTTPRequestBody(request, OPERATION, body, error, false))
        return {web::http::status_codes::BadRequest, std::move(error)};

    const auto uriMember = body.FindMember(paramUri.c_str());
    if (uriMember == body.MemberEnd() || !uriMember->value.IsString())
        return refuse("Malformed request: invalid parameter '" + paramUri + "'");
    std::string uri = uriMember->value.GetString();
    const auto crudMember = body.FindMember(paramCrud.c_str());
    const std::string crud = crudMember != body.MemberEnd() && crudMember->value.IsString()
                                 ? crudMember->value.GetString()
                                 : std::string();
    const auto dataMember = body.FindMember(paramData.c_str());
    const std::string data =
        dataMember != body.MemberEnd() ? toSortedJson(dataMember->value) : std::string("null");

    const std::string method = getRedfishCrudMethod(uri, data, crud);
    TLX_TRACE(TRC_REST, "Redfish operation %s chose %s (CRUD %s)", uri.c_str(), method.c_str(),
              crud.c_str());
    const auto dispatcher = methodDispatchers.find(method);
    if (dispatcher == methodDispatchers.end())
        return refuse("Malformed request: unknown Redfish operation '" + uri + "'");

    if (uri.rfind(API_PATH, 0) == 0) {
        // The controller names its Redfish resources under "/api/v1/" too, and they are served
        // by the "/redfish/v1/" routes; a resource that only a plain route serves (a logical
        // drive's "bgi", a task) keeps its prefix, or it would reach no route or the wrong one.
        const std::string redfish = REDFISH_PATH + uri.substr(sizeof(API_PATH) - 1);
        if (matchRoute(method, redfish) >= matchRoute(method, uri.substr(sizeof(API_PATH) - 2)))
            uri = redfish;
    }
    web::http::http_request inner(method);
    try {
        inner.set_request_uri(web::uri(uri));
    } catch (const web::uri_exception&) {
        return refuse("Malformed request: invalid parameter '" + paramUri + "'");
    }
    utility::string_t authorization;
    if (request.headers().match(web::http::header_names::authorization, authorization))
        inner.headers().add(web::http::header_names::authorization, authorization);
    inner.set_body(data, "application/json");

    HandlerResult answer;
    {
        InnerRequestScope scope;
        answer = dispatcher->second(inner);
    }
    rapidjson::Document reply;
    auto& allocator = reply.GetAllocator();
    reply.SetObject();
    reply.AddMember("response_status_code", static_cast<int>(std::get<0>(answer)), allocator);
    reply.AddMember("response_body", rapidjson::Value(std::get<1>(answer), allocator), allocator);
    return {web::http::status_codes::OK, std::move(reply)};
}

} // namespace VXWEB
