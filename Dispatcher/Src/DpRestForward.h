// Passing REST requests that reach the service port on to the REST module's own listener on this
// machine, and its answer back to the client.
#pragma once

#include "DpHttpReq.h"

#include "TlxHttp.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DP {

// A REST request as it is passed on: the method, the target (the encoded path with the query as
// sent), the header fields (Host naming the local REST port, the client's end-to-end fields, and
// X-Forwarded-For naming the client), the body, and the client's peer group (DP::PeerGroup),
// which only the port tells.
struct REST_EXCHANGE {
    std::string Method;
    std::string Target;
    std::vector<TLX::Http::HEADER_FIELD> Headers;
    std::string Body;
    std::string PeerGroup;
};

// The REST listener's answer: status, reason, header fields as it wrote them, body.
struct REST_ANSWER {
    unsigned Status = 0;
    std::string Reason;
    std::vector<TLX::Http::HEADER_FIELD> Headers;
    std::string Body;
    // The body as a server of this process keeps it for further answers, instead of Body: it is
    // written from there, never copied.
    std::shared_ptr<const std::string> KeptBody;
    // Header fields that a server of this process keeps for further answers, written before
    // Headers and never copied; none of them is a hop-by-hop field.
    std::shared_ptr<const std::vector<TLX::Http::HEADER_FIELD>> KeptHeaders;
    // The request was served for an administrator who has logged in (its token is an
    // administrator's, or its login made one), as a server of this process tells.
    bool Administrator = false;
};

// A path as it came in the request line, in the one form of its escapes that the REST listener
// is given: escapes of letters, digits and "-._~" decoded (so that an escaped dot segment is one
// before the dot segments are resolved), other escapes kept with capital digits ("%2F" stays part
// of its segment), and bytes that are neither unreserved, sub-delimiters, ':', '@' nor '/'
// escaped.
std::string CanonicalPath(const std::string& path);

// Answers a request as the REST listener of this process would, on the caller's thread; false
// leaves the request to the listener itself. It must not end the listener's service.
using LocalRestServer = bool (*)(const REST_EXCHANGE& request, REST_ANSWER& answer) noexcept;

// The REST listener on the loopback port given belongs to this process: requests forwarded to
// that port are offered to the server first, which spares them the loopback connection, the
// listener's threads and their wake-ups. One server at a time; a later call replaces it.
void ServeRestInProcess(uint16_t port, LocalRestServer server);
// Requests go to the listener's port again; returns once no request is in the server given, so
// its code may be unloaded afterwards. Another server registered meanwhile stays.
void EndRestInProcess(LocalRestServer server);

// Frees the idle connections to the REST listener, before libcurl ends.
void EndRestForward();

// The REST requests of one client connection. Each takes a connection to the REST listener that
// no other request uses at the time, from those that the port's threads share, and gives it back
// after its answer; a connection that the REST listener closed meanwhile is opened again once.
class CRestConnection {
public:
    CRestConnection() = default;
    CRestConnection(const CRestConnection&) = delete;
    CRestConnection& operator=(const CRestConnection&) = delete;

    // Forwards the request (method, path with the query as sent, end-to-end headers with Host
    // naming the local REST port and X-Forwarded-For the client's address, body) to
    // http://127.0.0.1:port and writes the answer's status, headers and body to the client. The
    // path is the request's in its canonical form (CanonicalPath) and resolved; forwarding headers
    // of the client are not passed on. Answers 502 when the REST listener cannot be reached or
    // answers wrongly, 504 when it does not answer in time, each with the REST interface's error
    // body; returns 1 either way. OPTIONS goes on as any other method. A request that a server of
    // this process takes (ServeRestInProcess) is answered by it, as the listener would have
    // answered it.
    unsigned Forward(CHttpReq& request, uint16_t port, const std::string& path);

    // Serves a request of a module's listener (CModuleListener): the method, the target, every
    // header field and the body as the client sent them go to the REST module's server in this
    // process with the client's peer group, and its answer goes back with the connection fields
    // the module wrote (a "Close" there closes the connection). 503, closing the connection,
    // once the module's server has ended; 502 for a request it did not answer. Returns 1.
    unsigned ServeModule(CHttpReq& request);

private:
    // Writes the answer to the client: its end-to-end fields (and, with moduleFields, the
    // connection fields as the server wrote them), the port's own length and connection fields,
    // and the body unless the method was HEAD.
    void WriteAnswer(CHttpReq& request, const std::string& method, REST_ANSWER& answer,
                     bool moduleFields);
    // Passes the exchange to the listener itself (passed: the client's end-to-end header lines as
    // they came) and takes its answer; 0, or the status that tells the client it failed.
    unsigned ForwardOverLoopback(CHttpReq& request, uint16_t port, const REST_EXCHANGE& exchange,
                                 const std::vector<std::string>& passed, REST_ANSWER& answer);
};

} // namespace DP
