// REST forwarding through libcurl: the REST listener is always 127.0.0.1 on the configured port,
// so nothing from the request can point the connection at another host; hop-by-hop headers are
// dropped both ways and the answer is sent on with a Content-Length of its own, so chunked, closing
// and 1xx-preceded answers all reach the client as one plain answer.
#include "DpRestForward.h"

#include "DpIntake.h"

#include "DpModule.h"

#include "TlxExceptions.h"
#include "TlxHttp.h"
#include "TlxSslSocket.h"

#include "TlxxCurl.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DP {

using TLX::Http::EqualNoCase;
using TLX::Http::HEADER_FIELD;
using TLX::Http::Trim;
using TLX::Sockets::CSocket;
using TLX::Threading::CThrowState;

namespace {

constexpr long CONNECT_TIMEOUT_MS = 10000;
// No byte of an answer that has begun for this long ends the wait.
constexpr std::chrono::seconds IDLE_WAIT(10);
// The wait for an answer's first byte. The REST module answers a change once the core has, and
// the core a plugin's operation once the plugin has run it or, held by a slow vendor call, has
// said that it is busy, which it says within its bound of a minute: the wait leaves room for that
// answer, and a listener silent for longer is taken as one that does not answer.
constexpr std::chrono::seconds FIRST_BYTE_WAIT(120);
constexpr size_t MAX_ANSWER_HEAD = 65536;
constexpr size_t MAX_ANSWER_BODY = 64 * 1024 * 1024;

// Headers that say who the client is: only this server may say that.
bool Forwarding(const std::string& name) {
    static const char* const names[] = {"Forwarded",         "X-Forwarded-For",  "X-Forwarded-Host",
                                        "X-Forwarded-Proto", "X-Forwarded-Port", "X-Real-IP"};
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* n) { return EqualNoCase(name, n); });
}

bool HopByHop(const std::string& name) {
    static const char* const names[] = {"Connection",
                                        "Keep-Alive",
                                        "Transfer-Encoding",
                                        "TE",
                                        "Trailer",
                                        "Upgrade",
                                        "Proxy-Connection",
                                        "Proxy-Authorization",
                                        "Content-Length",
                                        "Host",
                                        "Expect"};
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* n) { return EqualNoCase(name, n); });
}

bool Printable(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) != 0x7F;
    });
}

// The answer as libcurl hands it over, with the size of its head so far and when its last bytes
// came (or the request went, before any came).
struct ANSWER : REST_ANSWER {
    size_t HeadSize = 0;
    std::chrono::steady_clock::time_point LastBytes = std::chrono::steady_clock::now();
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<ANSWER*>(user);
    size_t n = size * count;
    answer->HeadSize += n;
    answer->LastBytes = std::chrono::steady_clock::now();
    if (answer->HeadSize > MAX_ANSWER_HEAD)
        return 0;
    std::string line = Trim(std::string_view(data, n));
    std::string version;
    HEADER_FIELD field;
    if (TLX::Http::ParseStatusLine(line, version, answer->Status, answer->Reason)) {
        // A new status line: whatever came before belonged to an interim (1xx) answer.
        answer->Headers.clear();
    } else if (TLX::Http::SplitField(line, field) == TLX::Http::FieldForm::FIELD) {
        answer->Headers.push_back(std::move(field));
    }
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<ANSWER*>(user);
    size_t n = size * count;
    if (answer->Body.size() + n > MAX_ANSWER_BODY)
        return 0;
    answer->Body.append(data, n);
    answer->LastBytes = std::chrono::steady_clock::now();
    return n;
}

// libcurl asks about once a second while the listener is silent: a silence longer than the
// answer's wait ends the transfer.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* answer = static_cast<const ANSWER*>(user);
    const std::chrono::seconds wait = answer->HeadSize == 0 ? FIRST_BYTE_WAIT : IDLE_WAIT;
    return std::chrono::steady_clock::now() - answer->LastBytes > wait ? 1 : 0;
}

struct CURL_FREE {
    void operator()(curl_slist* list) const { TLXX::Curl::Api().slist_free_all(list); }
};

// The server of this process that answers for the REST listener on Port, and how many requests
// are in it now. Every request of the service port for the listener asks, from every thread at
// once, so that the server and the count are atomics read without a lock; only the end of the
// server takes the lock, to wait until the requests in it have left.
struct LOCAL_REST {
    std::mutex Sync;
    std::condition_variable Idle;
    std::atomic<LocalRestServer> Server{nullptr};
    std::atomic<uint16_t> Port{0};
    std::atomic<unsigned> Calls{0};
    // The ends that wait for the requests in the server: while there are any, the last request to
    // leave wakes them.
    std::atomic<unsigned> Ending{0};
};

// libcurl's handles that are between requests, each with its connection to the REST listener
// kept: the port's threads take one for a request and give it back after, so that the client
// connections need only as many REST connections as requests are forwarded at once. The bound is
// that of the intake's threads, which forward the requests: below it, a load of changes that all
// wait for the core would free handles and open their connections anew at every turn. More
// handles are made when more requests are in flight, and freed after them.
constexpr size_t MAX_IDLE_HANDLES = 64;

struct IDLE_HANDLES {
    std::mutex Sync;
    std::vector<CURL*> Handles;
};

IDLE_HANDLES& IdleHandles() {
    static IDLE_HANDLES idle;
    return idle;
}

// A handle for one request: one that is idle, or a new one. It goes back once the request had
// its answer, and is freed, with its connection, when the transfer failed.
class CForwardHandle {
public:
    CForwardHandle() {
        IDLE_HANDLES& idle = IdleHandles();
        {
            std::lock_guard<std::mutex> lock(idle.Sync);
            if (!idle.Handles.empty()) {
                m_pCurl = idle.Handles.back();
                idle.Handles.pop_back();
                return;
            }
        }
        m_pCurl = TLXX::Curl::Api().easy_init();
    }
    CForwardHandle(const CForwardHandle&) = delete;
    CForwardHandle& operator=(const CForwardHandle&) = delete;
    ~CForwardHandle() {
        if (!m_pCurl)
            return;
        if (m_bAnswered) {
            IDLE_HANDLES& idle = IdleHandles();
            std::lock_guard<std::mutex> lock(idle.Sync);
            if (idle.Handles.size() < MAX_IDLE_HANDLES) {
                idle.Handles.push_back(m_pCurl);
                return;
            }
        }
        TLXX::Curl::Api().easy_cleanup(m_pCurl);
    }

    CURL* Get() const { return m_pCurl; }
    // The transfer succeeded: the handle and its connection serve the next request.
    void Answered() { m_bAnswered = true; }

private:
    CURL* m_pCurl = nullptr;
    bool m_bAnswered = false;
};

LOCAL_REST& LocalRest() {
    static LOCAL_REST local;
    return local;
}

// Whether the server of this process for the port took the request (for any port when null: a
// request of a module's listener); its answer is then in answer.
bool ServedInProcess(const uint16_t* port, const REST_EXCHANGE& exchange, REST_ANSWER& answer) {
    LOCAL_REST& local = LocalRest();
    if (!local.Server.load())
        return false;
    // Counted before the server is read again: an end that took the server away after this
    // count waits for the request, and one that took it before is seen here.
    local.Calls.fetch_add(1);
    const LocalRestServer server = local.Server.load();
    const bool served = server && (!port || local.Port.load() == *port) && server(exchange, answer);
    if (local.Calls.fetch_sub(1) == 1 && local.Ending.load() != 0) {
        std::lock_guard<std::mutex> lock(local.Sync);
        local.Idle.notify_all();
    }
    return served;
}

} // namespace

void ServeRestInProcess(uint16_t port, LocalRestServer server) {
    LOCAL_REST& local = LocalRest();
    std::lock_guard<std::mutex> lock(local.Sync);
    // The port first: a request that finds the server finds its port.
    local.Port.store(port);
    local.Server.store(server);
}

void EndRestInProcess(LocalRestServer server) {
    LOCAL_REST& local = LocalRest();
    std::unique_lock<std::mutex> lock(local.Sync);
    LocalRestServer expected = server;
    local.Server.compare_exchange_strong(expected, nullptr);
    ++local.Ending;
    local.Idle.wait(lock, [&] { return local.Calls.load() == 0; });
    --local.Ending;
}

void EndRestForward() {
    std::vector<CURL*> handles;
    {
        IDLE_HANDLES& idle = IdleHandles();
        std::lock_guard<std::mutex> lock(idle.Sync);
        handles.swap(idle.Handles);
    }
    for (CURL* handle : handles)
        TLXX::Curl::Api().easy_cleanup(handle);
}

unsigned CRestConnection::ForwardOverLoopback(CHttpReq& request, uint16_t port,
                                              const REST_EXCHANGE& exchange,
                                              const std::vector<std::string>& passed,
                                              REST_ANSWER& taken) {
    const TLXX::Curl::Functions& curl = TLXX::Curl::Api();
    std::unique_ptr<curl_slist, CURL_FREE> headers;
    auto add = [&](const std::string& header) {
        curl_slist* next = curl.slist_append(headers.get(), header.c_str());
        if (next) {
            (void)headers.release();
            headers.reset(next);
        }
    };
    add("Host: localhost:" + std::to_string(port));
    // libcurl adds neither of these unless told: the body goes as it came.
    add("Expect:");
    add("Transfer-Encoding:");
    for (const std::string& line : passed)
        add(line);
    add("X-Forwarded-For: " + request.m_pSocket->PeerAddress());

    ANSWER answer;
    CForwardHandle handle;
    CURL* c = handle.Get();
    if (!c)
        return 502;
    // Options of the previous request go; its connection stays for this one.
    curl.easy_reset(c);
    const std::string& method = exchange.Method;
    const std::string& target = exchange.Target;
    const std::string& body = exchange.Body;
    std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
    curl.easy_setopt(c, CURLOPT_URL, url.c_str());
    curl.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl.easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl.easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "HEAD")
        curl.easy_setopt(c, CURLOPT_NOBODY, 1L);
    if (!body.empty() || request.m_bPostData) {
        curl.easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS);
    curl.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl.easy_setopt(c, CURLOPT_XFERINFODATA, &answer);
    curl.easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl.easy_setopt(c, CURLOPT_HEADERDATA, &answer);
    curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl.easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    // The wait starts with the request.
    answer.LastBytes = std::chrono::steady_clock::now();
    CURLcode result = curl.easy_perform(c);
    if (result == CURLE_OPERATION_TIMEDOUT || result == CURLE_ABORTED_BY_CALLBACK) {
        TLX_TRACE(TRC_ERRORS, "REST server did not answer %s", target.c_str());
        return 504;
    }
    if (result != CURLE_OK || answer.Status < 200 || answer.Status > 999) {
        TLX_TRACE(TRC_ERRORS, "No answer from the REST server for %s: %s", target.c_str(),
                  curl.easy_strerror(result));
        return 502;
    }
    handle.Answered();
    taken = std::move(static_cast<REST_ANSWER&>(answer));
    return 0;
}

std::string CanonicalPath(const std::string& path) {
    static const char UNRESERVED[] = "-._~";
    static const char SAFE[] = "!$&'()*+,;=:@/";
    std::string canonical;
    char hex[4];
    for (size_t i = 0; i < path.size(); ++i) {
        auto byte = static_cast<unsigned char>(path[i]);
        int high = -1;
        int low = -1;
        if (byte == '%' && i + 2 < path.size() && (high = TLX::Http::HexValue(path[i + 1])) >= 0 &&
            (low = TLX::Http::HexValue(path[i + 2])) >= 0) {
            byte = static_cast<unsigned char>(high * 16 + low);
            i += 2;
            if (std::isalnum(byte) || std::strchr(UNRESERVED, byte)) {
                canonical += static_cast<char>(byte);
                continue;
            }
        } else if (std::isalnum(byte) ||
                   (byte != 0 && (std::strchr(UNRESERVED, byte) || std::strchr(SAFE, byte)))) {
            canonical += static_cast<char>(byte);
            continue;
        }
        std::snprintf(hex, sizeof(hex), "%%%02X", byte);
        canonical += hex;
    }
    return canonical;
}

// The most a TLS record carries.
constexpr std::size_t ONE_RECORD = 16384;
// The room of a serving thread's block for an answer's head and a body of one record.
constexpr std::size_t HEAD_ROOM = ONE_RECORD + 4096;

// Frees the block of a head that outgrew a thread's room once it has been written, so that a
// thread keeps one block of a bounded size.
class FreeLargeHead {
public:
    explicit FreeLargeHead(std::string& head) : m_Head(head) {}
    FreeLargeHead(const FreeLargeHead&) = delete;
    FreeLargeHead& operator=(const FreeLargeHead&) = delete;
    ~FreeLargeHead() {
        if (m_Head.capacity() > HEAD_ROOM)
            std::string().swap(m_Head);
    }

private:
    std::string& m_Head;
};

namespace {

// The head of a request in lines, its target as sent, and its method and body in the exchange;
// false for a start line without a printable method and a target on this server.
bool TakeRequest(CHttpReq& request, std::vector<std::string>& lines, std::string& target,
                 REST_EXCHANGE& exchange) {
    lines = TLX::Http::HeadLines(request.m_pSocket->RawHead());
    std::string method, version;
    if (lines.empty() || TLX::Http::SplitStartLine(lines[0], method, target, version) < 3)
        method.clear();
    if (method.empty() || target.empty() || target[0] != '/' || !Printable(method) ||
        !Printable(target))
        return false;
    exchange.Method = method;
    exchange.Body.assign(request.m_bPostData ? request.m_uContentLength : 0, '\0');
    if (!exchange.Body.empty())
        request.ReadData(exchange.Body.data(), exchange.Body.size());
    return true;
}

} // namespace

unsigned CRestConnection::Forward(CHttpReq& request, uint16_t port, const std::string& path) {
    CThrowState ts;
    try {
        // The request line and the end-to-end headers as the client sent them.
        std::vector<std::string> lines;
        std::string target;
        REST_EXCHANGE exchange;
        if (!TakeRequest(request, lines, target, exchange))
            return request.BadRequest();
        const std::string method = exchange.Method;
        const size_t query = target.find('?');
        exchange.Target = path + (query == std::string::npos ? "" : target.substr(query));

        // The listener's port names the host; the client's end-to-end lines go as they came.
        const auto endToEnd = [](const std::string& line, HEADER_FIELD& field) {
            return TLX::Http::SplitField(line, field) == TLX::Http::FieldForm::FIELD &&
                   !HopByHop(field.m_Name) && !Forwarding(field.m_Name);
        };
        exchange.Headers.reserve(lines.size() + 1);
        exchange.Headers.push_back({"Host", "localhost:" + std::to_string(port)});
        for (size_t i = 1; i < lines.size(); ++i) {
            HEADER_FIELD field;
            if (endToEnd(lines[i], field))
                exchange.Headers.push_back(std::move(field));
        }
        exchange.Headers.push_back({"X-Forwarded-For", request.m_pSocket->PeerAddress()});
        exchange.PeerGroup = request.m_pSocket->PeerGroup();

        REST_ANSWER answer;
        const bool local = ServedInProcess(&port, exchange, answer);
        if (!local) {
            // The lines as they came, for the listener only: a request served here needs none.
            std::vector<std::string> passed;
            for (size_t i = 1; i < lines.size(); ++i) {
                HEADER_FIELD field;
                if (endToEnd(lines[i], field))
                    passed.push_back(lines[i]);
            }
            // The listener's answer to a change waits for the core, often for longer than a read
            // takes to be served: the client's connection gives back its record buffers for that
            // while (it has sent all of its request), as it does when it idles between requests.
            CIntake::BeforeLongWait();
            if (auto* secured =
                    dynamic_cast<TLX::Sockets::CSslSocket*>(&request.m_pSocket->Socket()))
                secured->ReleaseBuffers();
            const unsigned failed = ForwardOverLoopback(request, port, exchange, passed, answer);
            if (failed != 0)
                return request.SendError(failed);
        } else if (answer.Status < 200 || answer.Status > 999) {
            TLX_TRACE(TRC_ERRORS, "No answer from the REST server for %s: status %u",
                      exchange.Target.c_str(), answer.Status);
            return request.SendError(502);
        }

        TLX_TRACE(TRC_POLL,
                  local ? "DealRequest() answered %s in the service: %d"
                        : "DealRequest() forwarded %s: %d",
                  exchange.Target.c_str(), answer.Status);
        if (answer.Administrator)
            request.ServedAnAdministrator();
        WriteAnswer(request, method, answer, false);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CRestConnection::ServeModule(CHttpReq& request) {
    CThrowState ts;
    try {
        std::vector<std::string> lines;
        std::string target;
        REST_EXCHANGE exchange;
        if (!TakeRequest(request, lines, target, exchange))
            return request.BadRequest();
        const std::string method = exchange.Method;
        // The module reads the target as its own listeners took it: as the client sent it.
        exchange.Target = target;
        // Every field as it came but the length of the body, which the port has read; the
        // connection's fields tell the module how to answer them.
        exchange.Headers.reserve(lines.size());
        for (size_t i = 1; i < lines.size(); ++i) {
            HEADER_FIELD field;
            if (TLX::Http::SplitField(lines[i], field) == TLX::Http::FieldForm::FIELD &&
                !EqualNoCase(field.m_Name, "Content-Length"))
                exchange.Headers.push_back(std::move(field));
        }
        exchange.PeerGroup = request.m_pSocket->PeerGroup();
        REST_ANSWER answer;
        if (!ServedInProcess(nullptr, exchange, answer)) {
            // The module has ended: its listener is closing, and so does the connection.
            request.m_bKeepAlive = 0;
            return request.SendError(503);
        }
        if (answer.Status < 200 || answer.Status > 999) {
            TLX_TRACE(TRC_ERRORS, "No answer from the REST server for %s: status %u",
                      exchange.Target.c_str(), answer.Status);
            return request.SendError(502);
        }
        TLX_TRACE(TRC_POLL, "DealRequest() answered %s of a module's listener: %d",
                  exchange.Target.c_str(), answer.Status);
        if (answer.Administrator)
            request.ServedAnAdministrator();
        WriteAnswer(request, method, answer, true);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

void CRestConnection::WriteAnswer(CHttpReq& request, const std::string& method, REST_ANSWER& answer,
                                  bool moduleFields) {
    std::vector<HEADER_FIELD> fields;
    fields.reserve(answer.Headers.size() + 2);
    bool connection = false;
    for (HEADER_FIELD& field : answer.Headers) {
        // On a module's listener the module's own connection fields stand, as its listeners
        // wrote them, and a "Close" there ends the connection.
        if (moduleFields &&
            (EqualNoCase(field.m_Name, "Connection") || EqualNoCase(field.m_Name, "Keep-Alive"))) {
            if (EqualNoCase(field.m_Name, "Connection")) {
                connection = true;
                if (EqualNoCase(Trim(field.m_Value), "Close"))
                    request.m_bKeepAlive = 0;
            }
            fields.push_back(std::move(field));
        } else if (!HopByHop(field.m_Name)) {
            fields.push_back(std::move(field));
        }
    }
    if (!moduleFields || (!connection && !request.m_bKeepAlive))
        fields.push_back({"Connection", request.m_bKeepAlive ? "Keep-Alive" : "Close"});
    const std::string& body = answer.KeptBody ? *answer.KeptBody : answer.Body;
    fields.push_back({"Content-Length", std::to_string(body.size())});
    // The answer goes at once: a body written behind its head, or the last piece of a long
    // one, would otherwise wait for the client's delayed acknowledgement of what went before
    // (Nagle), some 40 ms on every answer. A body of one record or less goes in the head's
    // write; a longer one is written from where it is kept, since copying it behind the head
    // would cost more than the second write.
    const bool withBody = method != "HEAD";
    const bool apart = withBody && body.size() > ONE_RECORD;
    static const std::vector<HEADER_FIELD> noneKept;
    // The head and a body of one record are written in the thread's own block, kept from one
    // answer to the next: a block of their size for every answer would be a turn at the
    // allocator's arenas, which the serving threads share. It grows to what the thread's
    // answers need, which for most threads is far less than the room of the largest (a
    // thread that only forwards changes writes heads of a few hundred bytes). A head larger
    // than that room is written all the same, and its block freed after it.
    thread_local std::string head;
    TLX::Http::WriteHead(head,
                         std::string(request.m_HttpVersion.C_Str()) + " " +
                             std::to_string(answer.Status) + " " + answer.Reason,
                         answer.KeptHeaders ? *answer.KeptHeaders : noneKept, fields,
                         withBody && !apart ? std::string_view(body) : std::string_view());
    const FreeLargeHead freeLarge(head);
    CSocket& client = request.m_pSocket->Socket();
    client.TCP_NoSendDelay(true);
    client.Write(head.data(), head.size());
    if (apart)
        client.Write(body.data(), body.size());
}

} // namespace DP
