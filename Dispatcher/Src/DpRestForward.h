// Passing REST requests that reach the service port on to the REST module's own listener on this
// machine, and its answer back to the client.
#pragma once

#include "DpHttpReq.h"

#include <cstdint>
#include <string>

namespace DP {

// The REST connection of one client connection: its REST requests use it in turn, and a connection
// that the REST listener closed meanwhile is opened again once.
class CRestConnection {
public:
    CRestConnection() = default;
    CRestConnection(const CRestConnection&) = delete;
    CRestConnection& operator=(const CRestConnection&) = delete;
    ~CRestConnection();

    // Forwards the request (method, path with the query as sent, end-to-end headers with Host
    // naming the local REST port and X-Forwarded-For the client's address, body) to
    // http://127.0.0.1:port and writes the answer's status, headers and body to the client. The
    // path is the request's decoded and resolved one; forwarding headers of the client are not
    // passed on. Answers 502 when the REST listener cannot be reached or answers wrongly, 504 when
    // it does not answer in time, each with the REST interface's error body; returns 1 either way.
    // OPTIONS goes on as any other method.
    unsigned Forward(CHttpReq& request, uint16_t port, const std::string& path);

private:
    // libcurl's easy handle, made at the first request.
    void* m_pCurl = nullptr;
};

} // namespace DP
