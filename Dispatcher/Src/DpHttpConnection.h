// What an HTTP connection keeps between its requests, while it waits in the intake for the next
// request head without a thread: the line reader with what has arrived of that head, the request
// object, the connection to the REST listener and what the next answer has to tell the client.
#pragma once

#include "DpHttpReq.h"
#include "DpRestForward.h"

#include "TlxSocket.h"

#include <chrono>
#include <string>

namespace DP {

class CScb;

class CHttpConnection {
public:
    // address and group: the peer's as the connection arrived (CHttpSocket).
    CHttpConnection(TLX::Sockets::CSocket& socket, unsigned cID, CHttpContext* context,
                    std::string address = {}, std::string group = {})
        : m_Reader(socket, cID, std::move(address), std::move(group)),
          m_Request(&m_Reader, context), m_uID(cID) {
        AwaitHead();
    }
    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;
    // A parked request's session is left with the connection.
    ~CHttpConnection();

    // The next request head has to arrive within the socket's time-out from now.
    void AwaitHead() {
        m_Deadline = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(m_Reader.Socket().GetTimeout());
    }

    CHttpSocket m_Reader;
    CHttpReq m_Request;
    CRestConnection m_Rest;
    unsigned m_uID;
    // The line reader's retries for the next head.
    unsigned m_uRetries = 200;
    // The PrivateURL of a session that logged out and whose cookie the client still holds.
    std::string m_CookieToDelete;
    // When the awaited head has to be here.
    std::chrono::steady_clock::time_point m_Deadline;
    // The session of the request its module parked (CDLL_HttpReqBase::Park), entered until the
    // module is called again with the request; and when its wait ends.
    CScb* m_pParkedScb = nullptr;
    std::chrono::steady_clock::time_point m_ParkDeadline;
};

} // namespace DP
