// The request frame: the handler pool, the method dispatchers and their walks, the reply writers.
#include "RequestFrame.h"

#include "GETHandlers/GETHandlers.h"
#include "JsonFields.h"
#include "KeptAnswers.h"
#include "POSTHandlers/POSTHandlerAdapter.h"
#include "POSTHandlers/POSTHandlerAuthentication.h"
#include "POSTHandlers/POSTHandlerDevices.h"
#include "POSTHandlers/POSTHandlerHost.h"
#include "POSTHandlers/POSTHandlerLD.h"
#include "POSTHandlers/POSTHandlerManager.h"
#include "POSTHandlers/POSTHandlerPD.h"
#include "POSTHandlers/POSTHandlerRedfish.h"
#include "POSTHandlers/POSTHandlerTask.h"
#include "REST.h"
#include "RestErrors.h"
#include "RestText.h"
#include "VxWebModule.h"
#include "WriteRoutes.h"

#include "DpDispatcher.h"
#include "DpFramework.h"
#include "DpIntake.h"
#include "DpRestForward.h"
#include "GETHandlers/ReadFrame.h"
#include "Storage.h"

#include "TlxExceptions.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>
#include <cpprest/uri.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <strings.h>
#include <unordered_map>

namespace VXWEB {

using web::http::http_request;
using web::http::http_response;
using web::http::status_codes;

namespace {

const char METHOD_LIST[] = "ACL, CANCELUPLOAD, CHECKIN, CHECKOUT, COPY, DELETE, GET, HEAD, LOCK, "
                           "MKCALENDAR, MKCOL, MOVE, OPTIONS, POST, PROPFIND, PROPPATCH, PUT, "
                           "REPORT, SEARCH, UNCHECKOUT, UNLOCK, UPDATE, VERSION-CONTROL";
const char HEADER_LIST[] = "Overwrite, Destination, Content-Type, Depth, User-Agent, Translate, "
                           "Range, Content-Range, Timeout, X-File-Size, X-Requested-With, "
                           "If-Modified-Since, X-File-Name, Cache-Control, Location, Lock-Token, "
                           "If";
const char STRICT_TRANSPORT[] = "max-age=63072000; includeSubDomains; preload";
const char API_PREFIX[] = "/api/v1";
const char REDFISH_PREFIX[] = "/redfish/v1";
constexpr int ADMINISTRATOR = 1;

using TableBuilder = RouterFunction& (*)();

// The route tables of each method in walk order. The resources' tables join here as their
// handlers are built; a path of a method without tables is answered 404.
const std::vector<TableBuilder>& getTables() {
    static const std::vector<TableBuilder> tables{
        systemGetRoutes,    adapterGetRoutes, pdGetRoutes,        ldGetRoutes,      bbuGetRoutes,
        enclosureGetRoutes, fanGetRoutes,     processorGetRoutes, psuGetRoutes,     sensorGetRoutes,
        alarmGetRoutes,     eventGetRoutes,   taskGetRoutes,      managerGetRoutes, logGetRoutes,
        hostGetRoutes,      pluginGetRoutes,  partitionGetRoutes, arrayGetRoutes,   sdtGetRoutes};
    return tables;
}
const std::vector<TableBuilder>& postTables() {
    static const std::vector<TableBuilder> tables{
        redfishPostRoutes,    ldPostRoutes,        managerPostRoutes, adapterPostRoutes,
        pdPostRoutes,         hostPostRoutes,      taskPostRoutes,    bbuPostRoutes,
        enclosurePostRoutes,  processorPostRoutes, logPostRoutes,     arrayPostRoutes,
        unknownWordPostRoutes};
    return tables;
}
const std::vector<TableBuilder>& putTables() {
    static const std::vector<TableBuilder> tables{
        pdPutRoutes,     ldPutRoutes,      hostPutRoutes,       taskPutRoutes,
        systemPutRoutes, managerPutRoutes, pluginPutRoutes,     logPutRoutes,
        arrayPutRoutes,  adapterPutRoutes, unknownWordPutRoutes};
    return tables;
}
const std::vector<TableBuilder>& patchTables() {
    static const std::vector<TableBuilder> tables{pdPatchRoutes, ldPatchRoutes,
                                                  unknownWordPatchRoutes};
    return tables;
}
const std::vector<TableBuilder>& deleteTables() {
    static const std::vector<TableBuilder> tables{
        pdDeleteRoutes,   ldDeleteRoutes,        hostDeleteRoutes,
        taskDeleteRoutes, enclosureDeleteRoutes, processorDeleteRoutes,
        logDeleteRoutes,  adapterDeleteRoutes,   unknownWordDeleteRoutes};
    return tables;
}

// Set by the read helpers while a GET's handler runs: its answer came from the database alone.
thread_local bool answerFromDatabase = false;

CKeptAnswers& keptAnswers() {
    static CKeptAnswers answers;
    return answers;
}

// The cross-origin headers of an answer to a request from the origin given (null: it named none),
// each handed to add as a name and a value.
template <class Add>
void corsHeaders(const std::string* origin, Add add) {
    const std::vector<std::string>& origins = REST::getInstance()->settings().m_corsOrigins;
    if (origins.empty())
        return;
    if (origins.size() == 1 && origins.front() == "*") {
        // A wildcard never goes with credentials: browsers would send cookies and the
        // Authorization header of any site's page.
        add("Access-Control-Allow-Origin", "*");
    } else {
        if (!origin || std::find(origins.begin(), origins.end(), *origin) == origins.end())
            return;
        add("Access-Control-Allow-Origin", *origin);
        add("Access-Control-Allow-Credentials", "true");
        add("Vary", "Origin");
    }
    add("Access-Control-Allow-Methods", METHOD_LIST);
    add("Access-Control-Allow-Headers", HEADER_LIST);
}

// The cross-origin headers of an answer to this request.
void addCorsHeaders(const http_request& request, http_response& response) {
    utility::string_t origin;
    const bool named = request.headers().match("Origin", origin);
    corsHeaders(named ? &origin : nullptr, [&](const char* name, const std::string& value) {
        response.headers().add(name, value);
    });
}

// "keep-alive" exactly keeps the connection with its limits; any other value closes it.
void addConnectionHeaders(const http_request& request, http_response& response) {
    utility::string_t connection;
    if (!request.headers().match("Connection", connection))
        return;
    if (connection == "keep-alive") {
        response.headers().add("Connection", "Keep-Alive");
        response.headers().add("Keep-Alive", "timeout=10,max=100");
    } else {
        response.headers().add("Connection", "Close");
    }
}

// The 500 result of a failure inside the frame or a handler.
HandlerResult handlerError(const std::string& method, const std::string& details) {
    rapidjson::Document body;
    setJsonField(body, "name", "");
    setJsonField(body, "status", "ERROR");
    setJsonField(body, "ErrorDetails", method + " handler error: " + details);
    return {status_codes::InternalError, std::move(body)};
}

// Runs the checks and the walk of one method; every exception becomes the 500 result.
template <class Body>
HandlerResult guarded(const char* method, Body body) {
    TLX::Threading::CThrowState ts;
    try {
        return body();
    } catch (const std::exception& e) {
        return handlerError(method, (boost::format("'%s'") % e.what()).str());
    } catch (unsigned) {
        // A base-library error: its log is cleared, so the thread's next request starts clean.
        TLX_CONTINUE(ts).Clear();
        return handlerError(method, "...");
    } catch (...) {
        return handlerError(method, "...");
    }
}

// The prefix test on characters: "/api/v1" is cut off (with the query and fragment), "/redfish/v1"
// keeps the URI as received; false for any other path.
bool acceptPrefix(http_request& request) {
    const std::string path = request.request_uri().path();
    if (path.rfind(API_PREFIX, 0) == 0) {
        request.set_request_uri(web::uri(path.substr(sizeof(API_PREFIX) - 1)));
        return true;
    }
    return path.rfind(REDFISH_PREFIX, 0) == 0;
}

// A thread that serves request after request is named once: the name is made again only when
// the thread was named otherwise meanwhile.
void nameThread(const char* format) {
    thread_local const char* namedAs = nullptr;
    thread_local std::string named;
    TLX::Threading::CCurrentThread current;
    const TLX::Strings::CStringRef& name = current.GetThreadName();
    if (namedAs == format && name.Length() == named.size() &&
        std::equal(named.begin(), named.end(), name.C_Str()))
        return;
    current.SetThreadName(format) << current.GetThreadID();
    const TLX::Strings::CStringRef& now = current.GetThreadName();
    named.assign(now.C_Str(), now.Length());
    namedAs = format;
}

// The work of a request is its token's holder's (the core's pause for new clients counts per
// caller) until the scope, which the request's walk holds, ends.
using CallerScope = std::optional<DP::CCallerScope>;

// What every GET passes before its walk: the prefix (404), the token (401), the thread's name, the
// token's holder as the caller. A refusal is its result.
std::optional<HandlerResult> refuseGet(http_request& request, CallerScope& caller) {
    if (!acceptPrefix(request))
        return makeErrorResponse(status_codes::NotFound);
    int role = 0;
    std::string holder;
    if (!authorizeRequest(request, role, false, &holder))
        return makeErrorResponse(status_codes::Unauthorized);
    caller.emplace(std::move(holder));
    nameThread("REST_GET_Thread (x%x)");
    return std::nullopt;
}

// The first table whose route matches serves the request; when none matches by words, the first
// whose route matches segment by segment; after that, the not-found answer. The handler of that
// route is left in found; the tables are shared by every request and only read.
RouteMatch findRoute(const std::vector<TableBuilder>& tables, const http_request& request,
                     const RouteHandler*& found) {
    const std::vector<utility::string_t> segments = RouterFunction::requestSegments(request);
    for (TableBuilder table : tables) {
        if ((found = table().findByWords(segments, request.method())))
            return RouteMatch::BY_WORDS;
    }
    for (TableBuilder table : tables) {
        if ((found = table().findByPosition(segments)))
            return RouteMatch::BY_POSITION;
    }
    return RouteMatch::NONE;
}

HandlerResult walkTables(const std::vector<TableBuilder>& tables, const http_request& request) {
    const RouteHandler* handler = nullptr;
    if (tables.empty() || findRoute(tables, request, handler) == RouteMatch::NONE)
        return makeErrorResponse(status_codes::NotFound);
    return (*handler)(request);
}

// The administrator's methods: token and role before the path.
HandlerResult dispatchChange(http_request& request, const char* method, const char* threadName,
                             HandlerResult (*walk)(http_request&)) {
    return guarded(method, [&]() -> HandlerResult {
        int role = 0;
        std::string holder;
        if (!authorizeRequest(request, role, true, &holder))
            return makeErrorResponse(status_codes::Unauthorized);
        if (role != ADMINISTRATOR)
            return makeErrorResponse(status_codes::Forbidden);
        nameThread(threadName);
        const DP::CCallerScope caller(std::move(holder));
        return walk(request);
    });
}

HandlerResult walkChange(http_request& request, const std::vector<TableBuilder>& tables) {
    if (!acceptPrefix(request))
        return makeErrorResponse(status_codes::NotAcceptable);
    return walkTables(tables, request);
}

// A JSON body nested deeper than any route reads is refused before a handler sees it: the walks
// over a document (the masked trace of a body, its copies, the answers) follow its nesting. The
// body is read here and handed on to the handler as it came.
bool tooDeepBody(http_request& request) {
    utility::string_t type;
    if (request.headers().content_length() == 0 ||
        !request.headers().match(web::http::header_names::content_type, type))
        return false;
    const std::string media = type.substr(0, type.find(';'));
    if (!boost::algorithm::iequals(boost::algorithm::trim_copy(media), "application/json"))
        return false;
    std::string text = request.extract_utf8string(true).get();
    rapidjson::Document ignored;
    const bool deep = readJsonText(text, ignored) == JsonText::TOO_DEEP;
    request.set_body(std::move(text), type);
    return deep;
}

// A POST of the login routes, which waits for PAM (and for its failure delay), not for the core.
bool isLogin(const http_request& request) {
    if (request.method() != web::http::methods::POST)
        return false;
    const std::string path = request.request_uri().path();
    if (path.rfind(API_PREFIX, 0) != 0)
        return false;
    http_request probe(web::http::methods::POST);
    probe.set_request_uri(web::uri(path.substr(sizeof(API_PREFIX) - 1)));
    return authPaths().findByWords(RouterFunction::requestSegments(probe),
                                   web::http::methods::POST) != nullptr;
}

// The body is read and judged first; its refusal, or the dispatcher's result, is the answer.
HandlerResult dispatchWithBody(http_request& request,
                               const std::function<HandlerResult(http_request&)>& dispatch) {
    return guarded(request.method().c_str(), [&]() -> HandlerResult {
        if (tooDeepBody(request))
            return makeErrorResponse(status_codes::BadRequest);
        return dispatch(request);
    });
}

// The answer of both reply writers; post adds the POST content type and the "xBasic" challenge of
// "/auth". The body's text is also left in body.
http_response replyHead(const http_request& request, web::http::status_code status, bool post) {
    http_response response(status);
    addCorsHeaders(request, response);
    response.headers().add("Strict-Transport-Security", STRICT_TRANSPORT);
    if (post)
        response.headers().add("Content-Type", "application/json; charset=utf-8");
    addConnectionHeaders(request, response);
    if (response.status_code() == status_codes::Unauthorized) {
        const std::vector<utility::string_t> segments = RouterFunction::requestSegments(request);
        const bool basic = post && !segments.empty() && segments.back() == "auth";
        response.headers().add("WWW-Authenticate",
                               std::string(basic ? "xBasic realm=" : "Bearer realm=") + realm);
    }
    return response;
}

http_response replyOf(const http_request& request, HandlerResult result, bool post,
                      std::string& body) {
    http_response response = replyHead(request, std::get<0>(result), post);
    // A 204 answer has no body, whatever the handler gave.
    if (response.status_code() != status_codes::NoContent) {
        body = toSortedJson(std::get<1>(result));
        if (post)
            response.set_body(body, "application/json; charset=utf-8");
        else
            response.set_body(body, "application/json");
    }
    return response;
}

// The answer kept for the target at the state the database is in now, if any; the database and
// that state are left in dao and version (no database: dao stays null).
std::optional<CKeptAnswers::Answer> keptAnswer(const std::string& target,
                                               std::shared_ptr<DatabaseWrapper::DatabaseDAO>& dao,
                                               DatabaseWrapper::DatabaseDAO::DataVersion& version) {
    const auto storage = REST::getInstance()->storage();
    if (!storage)
        return std::nullopt;
    dao = storage->dao;
    version = dao->dataVersion();
    std::optional<CKeptAnswers::Answer> kept = keptAnswers().find(target, dao.get(), version);
    if (kept)
        TLX_TRACE(TRC_REST, "GET %s answered from the kept bytes", target.c_str());
    return kept;
}

// A GET's status and body text (empty for 204), kept or made now.
struct GetAnswer {
    web::http::status_code status = 0;
    std::shared_ptr<const std::string> body;
};

// dispatchGetRequest with the kept answers: the checks run for every request, then an answer kept
// for the database's state is sent as it is, or the handler's answer is made and, when it came
// from the database alone, kept.
GetAnswer answerGet(http_request& request) {
    std::string target;
    std::shared_ptr<DatabaseWrapper::DatabaseDAO> dao;
    DatabaseWrapper::DatabaseDAO::DataVersion version;
    std::optional<CKeptAnswers::Answer> kept;
    answerFromDatabase = false;
    HandlerResult result = guarded("GET", [&]() -> HandlerResult {
        CallerScope caller;
        if (std::optional<HandlerResult> refused = refuseGet(request, caller))
            return std::move(*refused);
        target = request.request_uri().to_string();
        if ((kept = keptAnswer(target, dao, version)))
            return {kept->status, rapidjson::Document()};
        return walkGetRoutes(request);
    });
    if (kept)
        return {kept->status, std::move(kept->body)};
    const bool fromDatabase = answerFromDatabase;
    answerFromDatabase = false;
    GetAnswer answer{std::get<0>(result), nullptr};
    answer.body = std::make_shared<const std::string>(answer.status == status_codes::NoContent
                                                          ? std::string()
                                                          : toSortedJson(std::get<1>(result)));
    // An answer of the rows read, not a failure while making it.
    const bool ofTheRows = answer.status == status_codes::OK ||
                           answer.status == status_codes::NoContent ||
                           answer.status == status_codes::NotFound;
    if (fromDatabase && ofTheRows && dao && version.data >= 0)
        keptAnswers().keep(target, dao, version, {answer.status, answer.body});
    return answer;
}

// The reason the library writes for a status whose answer names none.
std::string defaultReason(web::http::status_code status) {
    static const std::unordered_map<web::http::status_code, std::string> reasons{
#define _PHRASES
#define DAT(name, code, text) {code, text},
#include <cpprest/details/http_constants.dat>
#undef _PHRASES
#undef DAT
    };
    const auto reason = reasons.find(status);
    return reason == reasons.end() ? std::string() : reason->second;
}

// Whether the target is one whose kept answer serveKeptRead may look up as it stands: under
// "/api/v1/", its path of letters, digits, "-._~" and slashes with no empty segment, its query of
// those, '=' and '&'. The library reads such a target as this path and query, and answerGet then
// looks up the path after the prefix; any other target takes the library's reading.
bool plainTarget(const std::string& target, std::string& path) {
    static const std::size_t PREFIX = sizeof(API_PREFIX) - 1;
    if (target.compare(0, PREFIX + 1, std::string(API_PREFIX) + "/") != 0)
        return false;
    const std::size_t query = target.find('?');
    const std::size_t end = query == std::string::npos ? target.size() : query;
    for (std::size_t i = PREFIX + 1; i < target.size(); ++i) {
        const auto c = static_cast<unsigned char>(target[i]);
        const bool plain = std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
        if (i < end ? !plain && !(c == '/' && target[i - 1] != '/')
                    : !plain && c != '=' && c != '&' && i != end)
            return false;
    }
    path.assign(target, PREFIX, end - PREFIX);
    return true;
}

bool namesEqual(const std::string& a, const char* b) {
    return boost::algorithm::iequals(a, b);
}

// The value of the one field of the name given; false when the exchange has two of them.
bool onlyField(const DP::REST_EXCHANGE& exchange, const char* name, std::string& value,
               bool& named) {
    named = false;
    for (const TLX::Http::HEADER_FIELD& field : exchange.Headers) {
        if (!namesEqual(field.m_Name, name))
            continue;
        if (named)
            return false;
        named = true;
        value = boost::algorithm::trim_right_copy(field.m_Value);
    }
    return true;
}

// The header fields of a kept read's answer, the same as replyHead's, in the order of the
// library's fields (which it sorts by name).
std::vector<TLX::Http::HEADER_FIELD> makeKeptReadFields(const std::string* origin,
                                                        web::http::status_code status) {
    std::vector<TLX::Http::HEADER_FIELD> fields;
    fields.reserve(7);
    corsHeaders(origin, [&](const char* name, const std::string& value) {
        fields.push_back({name, value});
    });
    fields.push_back({"Strict-Transport-Security", STRICT_TRANSPORT});
    if (status != status_codes::NoContent)
        fields.push_back({"Content-Type", "application/json"});
    std::sort(fields.begin(), fields.end(),
              [](const TLX::Http::HEADER_FIELD& a, const TLX::Http::HEADER_FIELD& b) {
                  return strcasecmp(a.m_Name.c_str(), b.m_Name.c_str()) < 0;
              });
    return fields;
}

// Those fields made once for the thread and shared by its answers while what they come from stays
// the same (the cross-origin settings, the client's origin, whether a body follows): a kept read
// would otherwise build a dozen strings, each a turn at the allocator's arenas that the serving
// threads share.
std::shared_ptr<const std::vector<TLX::Http::HEADER_FIELD>>
keptReadFields(const std::string* origin, web::http::status_code status) {
    struct MADE {
        std::vector<std::string> origins;
        bool named = false;
        std::string origin;
        bool withBody = false;
        std::shared_ptr<const std::vector<TLX::Http::HEADER_FIELD>> fields;
    };
    thread_local MADE made;
    const std::vector<std::string>& origins = REST::getInstance()->settings().m_corsOrigins;
    const bool withBody = status != status_codes::NoContent;
    if (!made.fields || made.origins != origins || made.named != (origin != nullptr) ||
        (origin && made.origin != *origin) || made.withBody != withBody) {
        made.fields = std::make_shared<const std::vector<TLX::Http::HEADER_FIELD>>(
            makeKeptReadFields(origin, status));
        made.origins = origins;
        made.named = origin != nullptr;
        made.origin = origin ? *origin : std::string();
        made.withBody = withBody;
    }
    return made.fields;
}

// A read of the service port whose answer is kept, answered without the library's request and
// answer that serveInProcess builds: the same checks of the token and the same look-up as
// answerGet's, the same header fields as replyHead's (in the order of the library's fields, which
// it sorts by name). A request refused, one without a kept answer, and any target or field it
// does not read as plainly as the library does, are left to the full path (false).
bool serveKeptRead(const DP::REST_EXCHANGE& exchange, DP::REST_ANSWER& answer) {
    std::string target;
    if (!plainTarget(exchange.Target, target))
        return false;
    std::string authorization, origin, connectionValue;
    bool authorized = false, named = false, connection = false;
    if (!onlyField(exchange, "Authorization", authorization, authorized) || !authorized ||
        !onlyField(exchange, "Origin", origin, named) ||
        !onlyField(exchange, "Connection", connectionValue, connection) || connection)
        return false;
    int role = 0;
    if (!authorizeBearer(authorization, role))
        return false;
    std::shared_ptr<DatabaseWrapper::DatabaseDAO> dao;
    DatabaseWrapper::DatabaseDAO::DataVersion version;
    std::optional<CKeptAnswers::Answer> kept = keptAnswer(target, dao, version);
    if (!kept)
        return false;
    nameThread("REST_GET_Thread (x%x)");
    answer.Status = kept->status;
    answer.Reason = defaultReason(kept->status);
    answer.Headers.clear();
    answer.KeptHeaders = keptReadFields(named ? &origin : nullptr, kept->status);
    answer.Body.clear();
    answer.KeptBody = std::move(kept->body);
    return true;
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

RouteMatch matchRoute(const std::string& method, const std::string& path) {
    const std::map<std::string, const std::vector<TableBuilder>& (*)()> tablesOf{
        {"GET", getTables},     {"POST", postTables},     {"PUT", putTables},
        {"PATCH", patchTables}, {"DELETE", deleteTables},
    };
    const auto tables = tablesOf.find(method);
    if (tables == tablesOf.end())
        return RouteMatch::NONE;
    try {
        http_request probe(method);
        probe.set_request_uri(web::uri(path));
        const RouteHandler* handler = nullptr;
        return findRoute(tables->second(), probe, handler);
    } catch (const std::exception&) {
    }
    return RouteMatch::NONE;
}

void answeredFromDatabase() {
    answerFromDatabase = true;
}

HandlerResult walkGetRoutes(const http_request& request) {
    return walkTables(getTables(), request);
}

HandlerResult dispatchGetRequest(http_request& request) {
    return guarded("GET", [&]() -> HandlerResult {
        CallerScope caller;
        if (std::optional<HandlerResult> refused = refuseGet(request, caller))
            return std::move(*refused);
        return walkGetRoutes(request);
    });
}

HandlerResult walkPostRoutes(const http_request& request) {
    if (const RouteHandler* login =
            authPaths().findByWords(RouterFunction::requestSegments(request), request.method()))
        return (*login)(request);
    int role = 0;
    std::string holder;
    if (!authorizeRequest(request, role, true, &holder))
        return makeErrorResponse(status_codes::Unauthorized);
    if (role != ADMINISTRATOR)
        return makeErrorResponse(status_codes::Forbidden);
    const DP::CCallerScope caller(std::move(holder));
    return walkTables(postTables(), request);
}

HandlerResult dispatchPostRequest(http_request& request) {
    return guarded("POST", [&]() -> HandlerResult {
        if (!acceptPrefix(request))
            return makeErrorResponse(status_codes::NotFound);
        nameThread("REST_POST_Thread (x%x)");
        return walkPostRoutes(request);
    });
}

HandlerResult walkPutRoutes(http_request& request) {
    return walkChange(request, putTables());
}

HandlerResult walkPatchRoutes(http_request& request) {
    return walkChange(request, patchTables());
}

HandlerResult walkDeleteRoutes(http_request& request) {
    return walkChange(request, deleteTables());
}

HandlerResult dispatchPutRequest(http_request& request) {
    return dispatchChange(request, "PUT", "REST_PUT_Thread (x%x)", walkPutRoutes);
}

HandlerResult dispatchPatchRequest(http_request& request) {
    return dispatchChange(request, "PATCH", "REST_PATCH_Thread (x%x)", walkPatchRoutes);
}

HandlerResult dispatchDeleteRequest(http_request& request) {
    return dispatchChange(request, "DELETE", "REST_DEL_Thread (x%x)", walkDeleteRoutes);
}

namespace {

// The request of the service port as the listener would have read it: its target, its header
// fields and its body; the caller is the loopback. Raises for a target the library cannot read.
http_request portRequest(const DP::REST_EXCHANGE& exchange) {
    http_request request(exchange.Method);
    request.set_request_uri(web::uri(exchange.Target));
    bool typed = false;
    for (const TLX::Http::HEADER_FIELD& field : exchange.Headers) {
        request.headers().add(field.m_Name, boost::algorithm::trim_right_copy(field.m_Value));
        typed = typed || boost::algorithm::iequals(field.m_Name, "Content-Type");
    }
    if (!exchange.Body.empty() || exchange.Method != web::http::methods::GET) {
        request.set_body(std::vector<unsigned char>(exchange.Body.begin(), exchange.Body.end()));
        if (!typed)
            request.headers().remove(web::http::header_names::content_type);
    }
    request._get_impl()->_set_remote_address("127.0.0.1");
    return request;
}

void takeAnswer(const http_response& response, std::string body, DP::REST_ANSWER& answer) {
    answer.Status = response.status_code();
    answer.Reason = response.reason_phrase().empty() ? defaultReason(response.status_code())
                                                     : response.reason_phrase();
    answer.Headers.clear();
    for (const auto& [name, value] : response.headers())
        answer.Headers.push_back({name, value});
    answer.Body = std::move(body);
    answer.KeptBody.reset();
    answer.KeptHeaders.reset();
}

// A change of the service port, on the change pool as the listener's would run, while the port's
// thread waits for its answer; 503 when the pool and its queue are full.
void serveChange(http_request& request, const std::function<HandlerResult(http_request&)>& dispatch,
                 bool post, DP::REST_ANSWER& answer) {
    using Made = std::pair<http_response, std::string>;
    auto done = std::make_shared<std::promise<Made>>();
    std::future<Made> made = done->get_future();
    CHandlerPool* pool = REST::getInstance()->changePool();
    const bool queued = pool && pool->tryPost([request, dispatch, post, done]() mutable {
        std::string body;
        http_response response = replyOf(request, dispatchWithBody(request, dispatch), post, body);
        done->set_value({std::move(response), std::move(body)});
    });
    std::string body;
    if (!queued) {
        http_response refused =
            replyOf(request, makeErrorResponse(status_codes::ServiceUnavailable), post, body);
        takeAnswer(refused, std::move(body), answer);
        return;
    }
    DP::CIntake::BeforeLongWait();
    Made answered = made.get();
    takeAnswer(answered.first, std::move(answered.second), answer);
}

void serveOnPortThread(http_request& request, const std::string& method, DP::REST_ANSWER& answer) {
    std::string body;
    if (method == web::http::methods::OPTIONS) {
        http_response response(status_codes::OK);
        response.headers().add("Allow", METHOD_LIST);
        addCorsHeaders(request, response);
        addConnectionHeaders(request, response);
        takeAnswer(response, std::string(), answer);
        return;
    }
    const auto dispatcher = methodDispatchers.find(method);
    if (dispatcher == methodDispatchers.end()) {
        http_response response(status_codes::MethodNotAllowed);
        response.headers().add("Allow", "DELETE, GET, OPTIONS, PATCH, POST, PUT");
        takeAnswer(response, std::string(), answer);
        return;
    }
    const bool post = method == web::http::methods::POST;
    if (method == web::http::methods::GET) {
        const GetAnswer got = answerGet(request);
        http_response response = replyHead(request, got.status, false);
        // The body goes as the kept bytes, not copied into the response.
        if (got.status != status_codes::NoContent)
            response.headers().set_content_type("application/json");
        takeAnswer(response, std::string(), answer);
        answer.KeptBody = got.body;
    } else if (isLogin(request)) {
        // A login waits for PAM only, on the port's thread, which waits for no other request; its
        // caller's seats bound how many of them wait (CLoginSeats).
        DP::CIntake::BeforeLongWait();
        http_response response =
            replyOf(request, dispatchWithBody(request, dispatcher->second), true, body);
        takeAnswer(response, std::move(body), answer);
    } else {
        serveChange(request, dispatcher->second, post, answer);
    }
}

} // namespace

bool serveInProcess(const DP::REST_EXCHANGE& exchange, DP::REST_ANSWER& answer) noexcept {
    const CPortCaller caller(exchange.PeerGroup);
    TLX::Threading::CThrowState ts;
    try {
        // Whatever an earlier request of this thread left; a change is let in on the change
        // pool's thread, and its connection is told by its reads and its login.
        servedAnAdministrator();
        if (exchange.Method == web::http::methods::GET && exchange.Body.empty() &&
            serveKeptRead(exchange, answer)) {
            answer.Administrator = servedAnAdministrator();
            return true;
        }
        http_request request;
        try {
            request = portRequest(exchange);
        } catch (const std::exception& e) {
            TLX_TRACE(TRC_REST, "REST target refused: %s", e.what());
            http_request refused(exchange.Method);
            std::string body;
            const http_response response =
                replyOf(refused, makeErrorResponse(status_codes::BadRequest), false, body);
            takeAnswer(response, std::move(body), answer);
            return true;
        }
        serveOnPortThread(request, exchange.Method, answer);
        answer.Administrator = servedAnAdministrator();
        return true;
    } catch (const std::exception& e) {
        TLX_TRACE(TRC_REST, "REST request of the service port failed: %s", e.what());
    } catch (unsigned) {
        TLX_CONTINUE(ts).Clear();
        TLX_TRACE(TRC_REST, "REST request of the service port failed");
    } catch (...) {
        TLX_TRACE(TRC_REST, "REST request of the service port failed");
    }
    // The port answers 502 for a request that has no answer.
    answer = DP::REST_ANSWER{};
    return true;
}

const std::map<std::string, std::function<HandlerResult(http_request&)>> methodDispatchers{
    {"GET", dispatchGetRequest},     {"POST", dispatchPostRequest},     {"PUT", dispatchPutRequest},
    {"PATCH", dispatchPatchRequest}, {"DELETE", dispatchDeleteRequest},
};

} // namespace VXWEB
