// One connection of the service port, from its acceptance to its close. It waits in the intake
// whenever it waits for its peer (its first bytes, the rest of its TLS hand-shake or of a binary
// client's opening, a binary client's first request, the next request of a module that answers one
// request at a time, its next request head) and is served by one pool thread at a time otherwise;
// the dispatcher keeps every one in its table until it ends, so that none outlives the dispatcher.
#pragma once

#include "DpHttpConnection.h"
#include "DpKernelIfc.h"
#include "DpModuleListener.h"
#include "DpTlsSetup.h"

#include "TlxSocketProtocol.h"
#include "TlxSslSocket.h"

#include <chrono>
#include <memory>
#include <string>

namespace DP {

class CScb;

class CPortConnection {
public:
    // BINARY: attached to a module, waiting for the client's first or next request; LINGER: the
    // answer that ends the connection has gone, and what the client still sends is discarded
    // until the close.
    enum STAGE { FIRST_BYTES, HANDSHAKE, HTTP, BINARY, LINGER };

    // Takes the socket; the first bytes have to arrive within the examine time-out.
    CPortConnection(SOCKET_HANDLE socket, unsigned cID, std::string peer);
    CPortConnection(const CPortConnection&) = delete;
    CPortConnection& operator=(const CPortConnection&) = delete;
    ~CPortConnection();

    // The TLS context of the hand-shake outlives the connection secured with it.
    CServerTls::Context m_Context;
    TLX::Sockets::CSslSocket m_Socket;
    // Made once the connection speaks HTTP; it refers to the socket.
    std::unique_ptr<CHttpConnection> m_pHttp;
    // Made once a binary client is admitted; attached to the socket by the hand-shake.
    std::unique_ptr<TLX::Sockets::CTlxSocketServer> m_pBinary;
    // The module a binary client asked for.
    unsigned m_uModuleId = 0;
    // The caller whose binary sessions count this one; empty while it is not counted.
    std::string m_Caller;
    // The account (or the address off this machine) that the binary client's module works for,
    // named to it on the thread of each DealConnection (CCallerScope).
    std::string m_Account;
    // The session of a binary client from its first request on. The connection counts as one of
    // its threads until it ends, so that the session stays while the connection waits for the
    // next request.
    CScb* m_pSession = nullptr;
    // The module's wait for the next request (its RequestWaitMs); 0 while the module keeps the
    // thread for the whole conversation.
    unsigned m_uRequestWaitMs = 0;
    // Counted among the binary sessions that keep their thread (CDispatcher::HoldBinaryThread).
    bool m_bHoldsThread = false;
    // Under the dispatcher's connection lock: a binary client's session waits for its first or
    // next request (in the intake, or on the thread its module keeps), and this session has been
    // picked to give way to a newer one of its caller.
    bool m_bIdle = false;
    bool m_bDropped = false;
    // Under the dispatcher's connection lock: the peer has sent nothing yet (counted among the
    // silent connections of m_Group, CDispatcher::AdmitSilent).
    bool m_bSilent = false;
    std::string m_Group;
    // The group in which it shares the budget of connections (DP::ShareGroup: its /48 for an IPv6
    // peer off this machine, else m_Group).
    std::string m_Share;
    // Under the dispatcher's connection lock: the connection holds a place of the budget in its
    // group (not an administrator's); while it waits for its peer in the intake, it may give way
    // to a newer one (CDispatcher::MakeRoom).
    bool m_bCounted = false;
    // Counted among the attached sessions of its module (CDispatcher::AdmitAttach).
    bool m_bAttachCounted = false;
    unsigned m_uID;
    STAGE m_Stage = FIRST_BYTES;
    // When the peer's awaited bytes have to be here; in LINGER, when the lingering ends at the
    // latest.
    std::chrono::steady_clock::time_point m_Deadline;
    std::chrono::steady_clock::time_point m_LingerEnd;
    // The peer has closed its side of the connection.
    bool m_bPeerClosed = false;
    // The peer's address when it is not on this machine, counted against the bound per peer;
    // empty for loopback peers.
    std::string m_Peer;
    // The peer's address as text, whatever it is, taken as the connection arrives: the requests
    // of a client that has reset the connection since are still served, and name their client.
    std::string m_Address;
    // The listener that took the connection: the port's own, or one it keeps for a module.
    LISTENER_KIND m_Listener = LISTENER_KIND::PORT;
    // The peer is an administrator: a local one, as its socket's account told at the accept, or
    // one that logged in on the connection. Each time the connection goes to the pool (its first
    // bytes, each flight of its hand-shake, a request) it is queued ahead of the other callers'
    // connections, so that a crowd's hand-shakes never keep root waiting, and it holds a place of
    // the administrators' reserve of the budget, which no other connection takes.
    bool m_bAhead = false;
    // Under the dispatcher's connection lock: where the request its module parked stands (its
    // module has parked it and it is on its way to the intake, it waits in the intake, or its
    // module woke it before it got there), and its key.
    enum class PARK { NONE, PARKING, WAITING, WOKEN };
    PARK m_Park = PARK::NONE;
    uint64_t m_uParkKey = 0;
};

} // namespace DP
