// The frame every request passes. The service port hands each request (of its own port under
// "/api/v1", and every one of the listeners it keeps for the module) to serveInProcess, which
// runs the method's dispatcher and writes its one handler result as a listener's reply writer
// would.
//
// Dispatchers, by method:
// - GET: the prefix ("/api/v1" is cut off with the query, "/redfish/v1" stays as received; any
//   other gives 404), the bearer token (401), then the GET tables; any role reads.
// - POST: the prefix (404), then the logins "/auth" and "/authJwt" without a token, then the
//   token (401) and the administrator role (403), then the POST tables.
// - PUT, PATCH, DELETE: the token (401) and the administrator role (403) before the path is looked
//   at, then the prefix (406), then the method's tables.
// A path that no table serves is answered 404. A served request names its pool thread after the
// method ("REST_GET_Thread (x%x)" with the thread's id). An exception of the checks, the walk or a
// handler is answered 500 with "<METHOD> handler error: '<what>'" ("...", for a non-exception).
//
// Resource tables join the walks in a fixed order per method as their handlers are built; a table
// earlier in the walk wins over a later one that could serve the same path.
#pragma once

#include "RouterFunction.h"

#include <cpprest/http_msg.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DP {
struct REST_EXCHANGE;
struct REST_ANSWER;
} // namespace DP

namespace VXWEB {

// A fixed number of threads with a bounded queue. Jobs that do not fit are refused, never queued
// without bound, so a flood of requests cannot exhaust memory or threads.
class CHandlerPool {
public:
    CHandlerPool(unsigned threads, unsigned queue);
    CHandlerPool(const CHandlerPool&) = delete;
    CHandlerPool& operator=(const CHandlerPool&) = delete;
    // Stops the pool.
    ~CHandlerPool();

    // Queues the job; false when every thread is busy and the queue is full, or after stop.
    bool tryPost(std::function<void()> job);
    // Runs the queued jobs to their end and ends the threads.
    void stop();

private:
    void work();

    const size_t m_threadCount;
    const size_t m_queueLimit;
    std::mutex m_sync;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    // Threads running a job; the others take queued jobs at once, so they add to the bound.
    size_t m_busy = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// How a route of the method's tables serves a path as the walk would see it: by its words, only
// segment by segment, or not at all (also for a path the router cannot read). The logins of POST
// are not among the tables.
enum class RouteMatch { NONE, BY_POSITION, BY_WORDS };
RouteMatch matchRoute(const std::string& method, const std::string& path);

// The dispatchers; every exception ends in a 500 result. The request's URI may be replaced.
HandlerResult dispatchGetRequest(web::http::http_request& request);
HandlerResult dispatchPostRequest(web::http::http_request& request);
HandlerResult dispatchPutRequest(web::http::http_request& request);
HandlerResult dispatchPatchRequest(web::http::http_request& request);
HandlerResult dispatchDeleteRequest(web::http::http_request& request);

// The walks over the method's tables; they let exceptions through.
HandlerResult walkGetRoutes(const web::http::http_request& request);
HandlerResult walkPostRoutes(const web::http::http_request& request);
HandlerResult walkPutRoutes(web::http::http_request& request);
HandlerResult walkPatchRoutes(web::http::http_request& request);
HandlerResult walkDeleteRoutes(web::http::http_request& request);

// A request of the service port, answered with the bytes a listener of the module would have
// written: the same frame, dispatchers and reply writers, the header fields a listener would have
// read, and the peer group the port names as the caller (CPortCaller). A read runs on the port's
// thread, a login too (its group's seats bound how many wait for PAM), a change on the changes'
// pool while the port's thread waits for it. Always true: a request that fails has no status, and
// the port answers it 502.
bool serveInProcess(const DP::REST_EXCHANGE& exchange, DP::REST_ANSWER& answer) noexcept;

// The dispatchers by method name, for a request made inside the module (the Redfish operation
// endpoint): it passes the same checks as one from the network and is served on the calling
// thread, so that a request waiting for its inner request never waits for a pool thread.
extern const std::map<std::string, std::function<HandlerResult(web::http::http_request&)>>
    methodDispatchers;

} // namespace VXWEB
