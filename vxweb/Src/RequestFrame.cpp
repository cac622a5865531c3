// The request frame and the handler pool.
#include "RequestFrame.h"

#include "POSTHandlers/POSTHandlerAuthentication.h"
#include "REST.h"
#include "RestErrors.h"
#include "RestText.h"
#include "VxWebModule.h"

#include "TlxThreadCB.h"
#include "TlxTrace.h"

#include <cpprest/uri.h>

#include <algorithm>
#include <exception>

namespace VXWEB {

using web::http::http_request;
using web::http::http_response;
using web::http::methods;
using web::http::status_codes;

namespace {

const char METHOD_LIST[] = "ACL, CANCELUPLOAD, CHECKIN, CHECKOUT, COPY, DELETE, GET, HEAD, LOCK, "
                           "MKCALENDAR, MKCOL, MOVE, OPTIONS, POST, PROPFIND, PROPPATCH, PUT, "
                           "REPORT, SEARCH, UNCHECKOUT, UNLOCK, UPDATE, VERSION-CONTROL";
const char HEADER_LIST[] = "Overwrite, Destination, Content-Type, Depth, User-Agent, Translate, "
                           "Range, Content-Range, Timeout, X-File-Size, X-Requested-With, "
                           "If-Modified-Since, X-File-Name, Cache-Control, Location, Lock-Token, "
                           "If";
const char API_PREFIX[] = "/api/v1";
const char REDFISH_PREFIX[] = "/redfish/v1";

// The cross-origin headers of an answer to this request.
void addCorsHeaders(const http_request& request, http_response& response) {
    const std::vector<std::string>& origins = REST::getInstance()->settings().m_corsOrigins;
    if (origins.empty())
        return;
    auto& headers = response.headers();
    if (origins.size() == 1 && origins.front() == "*") {
        // A wildcard never goes with credentials: browsers would send cookies and the
        // Authorization header of any site's page.
        headers.add("Access-Control-Allow-Origin", "*");
    } else {
        utility::string_t origin;
        if (!request.headers().match("Origin", origin) ||
            std::find(origins.begin(), origins.end(), origin) == origins.end())
            return;
        headers.add("Access-Control-Allow-Origin", origin);
        headers.add("Access-Control-Allow-Credentials", "true");
        headers.add("Vary", "Origin");
    }
    headers.add("Access-Control-Allow-Methods", METHOD_LIST);
    headers.add("Access-Control-Allow-Headers", HEADER_LIST);
}

// The 500 result of a failure inside the frame or a handler.
HandlerResult handlerError(const std::string& method, const std::string& what) {
    rapidjson::Document body;
    auto& allocator = body.GetAllocator();
    body.SetObject();
    body.AddMember("name", rapidjson::Value(), allocator);
    body.AddMember("status", "ERROR", allocator);
    const std::string details = method + " handler error: " + what;
    body.AddMember("ErrorDetails", rapidjson::Value(details.c_str(), allocator), allocator);
    return {status_codes::InternalError, std::move(body)};
}

// The route tables of a method, in walk order. The resources' tables join here as they are
// built; until then every path of the method is unknown.
std::vector<const RouterFunction*> routeTables(const utility::string_t&) {
    return {};
}

HandlerResult walkRoutes(const http_request& request) {
    const std::vector<const RouterFunction*> tables = routeTables(request.method());
    for (const RouterFunction* table : tables) {
        RouterFunction router = *table;
        if (router.dispatch(request))
            return callRouteHandler(router);
    }
    return makeErrorResponse(status_codes::NotFound);
}

void replyAtOnce(const http_request& request, int status) {
    sendReply(request, makeErrorResponse(status));
}

} // namespace

CHandlerPool::CHandlerPool(unsigned threads, unsigned queue)
    : m_threadCount(std::max(threads, 1u)), m_queueLimit(queue) {
    for (size_t i = 0; i < m_threadCount; ++i)
        m_threads.emplace_back([this] { work(); });
}

CHandlerPool::~CHandlerPool() {
    stop();
}

bool CHandlerPool::tryPost(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(m_sync);
    if (m_stopping || m_jobs.size() >= m_queueLimit + m_threadCount - m_busy)
        return false;
    m_jobs.push_back(std::move(job));
    m_wake.notify_one();
    return true;
}

void CHandlerPool::stop() {
    {
        std::lock_guard<std::mutex> lock(m_sync);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
    m_threads.clear();
}

void CHandlerPool::work() {
    // The base library's errors and traces need the thread's control block.
    TLX::Threading::CCallBackGuard guard;
    std::unique_lock<std::mutex> lock(m_sync);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        ++m_busy;
        lock.unlock();
        job();
        lock.lock();
        --m_busy;
    }
}

HandlerResult dispatchRequest(http_request& request) {
    const std::string method = request.method();
    try {
        const std::string path = request.request_uri().path();
        if (path.rfind(API_PREFIX, 0) == 0)
            request.set_request_uri(web::uri(path.substr(sizeof(API_PREFIX) - 1)));
        else if (path.rfind(REDFISH_PREFIX, 0) != 0)
            return makeErrorResponse(status_codes::NotFound);

        if (method == methods::POST) {
            RouterFunction logins = authPaths();
            if (logins.dispatch(request))
                return callRouteHandler(logins);
        }
        int role = 0;
        if (!authorizeRequest(request, role))
            return makeErrorResponse(status_codes::Unauthorized);
        if (method != methods::GET && role != 1)
            return makeErrorResponse(status_codes::Forbidden);
        return walkRoutes(request);
    } catch (const std::exception& e) {
        return handlerError(method, "'" + std::string(e.what()) + "'");
    } catch (...) {
        return handlerError(method, "...");
    }
}

void sendReply(const http_request& request, HandlerResult result) {
    http_response response(std::get<0>(result));
    const rapidjson::Document& body = std::get<1>(result);
    if (!body.IsNull())
        response.set_body(toSortedJson(body), "application/json");
    if (response.status_code() == status_codes::Unauthorized)
        response.headers().add("WWW-Authenticate", "Bearer realm=" + realm);
    addCorsHeaders(request, response);
    request.reply(response);
}

void handleRequest(http_request request) {
    const auto& headers = request.headers();
    // Sizes are judged from the header alone: a body that is too large, or whose length is not
    // said before it comes (chunked), is never read into memory.
    utility::string_t transfer;
    const bool chunked =
        headers.match("Transfer-Encoding", transfer) && !transfer.empty() && transfer != "identity";
    if (chunked || headers.content_length() > MAX_BODY_BYTES) {
        replyAtOnce(request, status_codes::RequestEntityTooLarge);
        return;
    }
    CHandlerPool* pool = REST::getInstance()->pool();
    const bool queued = pool && pool->tryPost([request]() mutable {
        HandlerResult result = dispatchRequest(request);
        try {
            sendReply(request, std::move(result));
        } catch (const std::exception& e) {
            TLX_TRACE(TRC_REST, "REST reply failed: %s", e.what());
        }
    });
    if (!queued)
        replyAtOnce(request, status_codes::ServiceUnavailable);
}

void handleOptionsRequest(http_request request) {
    http_response response(status_codes::OK);
    response.headers().add("Allow", METHOD_LIST);
    addCorsHeaders(request, response);
    utility::string_t connection;
    if (request.headers().match("Connection", connection)) {
        if (connection == "keep-alive") {
            response.headers().add("Connection", "Keep-Alive");
            response.headers().add("Keep-Alive", "timeout=10,max=100");
        } else {
            response.headers().add("Connection", "Close");
        }
    }
    request.reply(response);
}

const std::map<std::string, std::function<void(http_request)>> methodHandlers{
    {"GET", handleRequest},   {"POST", handleRequest},   {"PUT", handleRequest},
    {"PATCH", handleRequest}, {"DELETE", handleRequest},
};

} // namespace VXWEB
