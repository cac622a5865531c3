// The frame every request passes: the listener's handler checks the body's size and hands the
// request to the handler pool; a pool thread checks the prefix, serves the logins, checks the
// bearer token and the role, walks the method's route tables and sends one answer.
//
// Until the resources' handlers exist, the method tables hold only the logins: every other path
// is answered 404 with the error body, after the same prefix, token and role checks.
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

// The listener's handler of GET, POST, PUT, PATCH and DELETE.
void handleRequest(web::http::http_request request);
// The listener's handler of OPTIONS: the allowed methods and the cross-origin headers.
void handleOptionsRequest(web::http::http_request request);

// The checks and the walk for one request; every exception ends in a 500 result.
HandlerResult dispatchRequest(web::http::http_request& request);

// Sends the result: its status, its JSON value as the body (none when null) and the common
// headers.
void sendReply(const web::http::http_request& request, HandlerResult result);

// The listener handlers by method name, for requests made inside the module.
extern const std::map<std::string, std::function<void(web::http::http_request)>> methodHandlers;

} // namespace VXWEB
