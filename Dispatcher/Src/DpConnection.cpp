// Connections of the service port: the intake that tells TLS, plain HTTP and binary clients apart
// by the first bytes of a connection, the TLS hand-shake of the HTTPS clients, and the binary
// connections that attach to a module's session through the tagged protocol's handshake.
//
// A connection waits for its peer in the intake, without a thread: for its first bytes, for each
// next flight of its TLS hand-shake, for the whole opening of a binary client and its first
// request, for each request head and the body it declares, and for the end of what a client still
// sends after the answer that ended its connection. A thread takes it only when its peer has sent
// what it waits for (a pool thread, or for the next request of a kept HTTP connection the intake
// thread that saw it), so clients that connect and send nothing, or trickle their hand-shake, head
// or body, or attach to a module and stay silent, hold no thread and delay no other connection;
// while it waits, a connection may give way to a newer one when the port's budget of connections
// is spent (CDispatcher::MakeRoom). A binary client is attached
// within the bound of the first bytes and has to send its first request within m_uBinaryRequestMs;
// each caller (the account at the other end of a loopback connection, the address of any other
// peer) holds at most MaxBinarySessions binary connections of one module at a time. The session of
// a module that answers one request at a time waits in the intake between requests, for at most
// the module's RequestWaitMs; a module that keeps its thread for the whole conversation has at
// most MAX_HELD_BINARY_SESSIONS sessions of all callers, so that clients silent after a request
// cannot take every thread of the pool, and the last HELD_BINARY_RESERVE of them are for the
// administrators (root and RaidAdminGroup), as are the last ATTACH_RESERVE of a module's own
// bound of sessions. A TLS client that closed its side before its hand-shake is dropped
// without one. A hand-shake works on a snapshot of the server's TLS context, which a reload for the
// next connection cannot pull away.
#include "DpDispatcher.h"
#include "DpEcb.h"
#include "DpHttpConnection.h"
#include "DpModule.h"
#include "DpPortConnection.h"
#include "DpScb.h"
#include "DpTlsSetup.h"

#include "TlxExceptions.h"
#include "TlxHttp.h"
#include "TlxSocket.h"
#include "TlxSocketProtocol.h"
#include "TlxSslSocket.h"
#include "TlxThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "Linux/DpAccounts_Linux.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace DP {

using TLX::Delegates_and_Calls::CCall;
using TLX::Delegates_and_Calls::TDelegate1;
using TLX::Exceptions::CErrorLog;
using TLX::Sockets::CSocket;
using TLX::Sockets::CSslSocket;
using TLX::Sockets::CTlxSocketServer;
using TLX::Threading::CCurrentThread;
using TLX::Threading::CSyncGuard;
using TLX::Threading::CThrowState;

namespace {

using Clock = std::chrono::steady_clock;

// The bound of the wait for the first bytes, and of the TLS hand-shake after them.
constexpr unsigned EXAMINE_TIMEOUT_MS = 10000;
constexpr unsigned SERVE_TIMEOUT_MS = 40000;

// Bit of a module's Protocol setting: the module accepts binary connections.
constexpr unsigned PROTOCOL_BINARY = 0x2;
// DealBinConnection's answer for a module id that is unknown or refuses binary connections.
constexpr unsigned BIN_REFUSED = 133;

// Whether the connection's peer is on the loopback; false when the peer cannot be named.
bool LoopbackPeer(CSocket& socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    return ::getpeername(static_cast<int>(socket.GetSocket()),
                         reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           Linux::IsLoopbackAddress(address);
}

bool IsTlsStart(unsigned char byte) {
    return byte == 0x80 || (byte >= 0x14 && byte <= 0x17);
}

// Room for the longest opening of a binary client: the module id, a tag and eight value bytes.
constexpr size_t OPENING_PEEK = 16;

// The bytes of a binary client's opening: the module id, then the version item, whose tag tells
// the length of its value.
uint64_t OpeningLength(const unsigned char* head, uint64_t seen) {
    return seen < 5 ? 5 : 6 + (head[4] & 7);
}

// The module id of a binary opening; bytes that did not arrive count as 0.
unsigned OpeningModuleId(const unsigned char* head) {
    return (unsigned(head[0]) << 24) | (unsigned(head[1]) << 16) | (unsigned(head[2]) << 8) |
           unsigned(head[3]);
}

// With the session lock held: the first module of that id, or null when there is none or it
// takes no binary connections.
CEcb* BinaryModule(CDispatcher* dp, unsigned moduleId) {
    CEcb* ecb = dp->m_WebEcb.m_pNext;
    while (ecb && ecb->ModuleID != moduleId)
        ecb = ecb->m_pNext;
    return ecb && (ecb->Protocol & PROTOCOL_BINARY) != 0 ? ecb : nullptr;
}

// With the session lock held: whether the first seen bytes (fewer than four) of a module id are
// those of a module that takes binary connections, from off this machine too unless loopback.
bool BinaryModuleBegins(CDispatcher* dp, const unsigned char* head, uint64_t seen, bool loopback) {
    const unsigned shift = 8 * static_cast<unsigned>(4 - seen);
    const unsigned begun = OpeningModuleId(head) >> shift;
    for (CEcb* ecb = dp->m_WebEcb.m_pNext; ecb; ecb = ecb->m_pNext)
        if ((ecb->Protocol & PROTOCOL_BINARY) != 0 && (loopback || ecb->RemoteAttach != 0) &&
            (ecb->ModuleID >> shift) == begun)
            return true;
    return false;
}

// Whose binary sessions a connection counts against: the peer's address off this machine, the
// account's uid on it. Callers the kernel cannot name share one count.
std::string CallerOf(const CPortConnection& connection) {
    if (!connection.m_Peer.empty())
        return connection.m_Peer;
    std::string reason;
    std::optional<uid_t> uid =
        Linux::LoopbackPeerUid(static_cast<int>(connection.m_Socket.GetSocket()), reason);
    return uid ? "uid " + std::to_string(*uid) : std::string("an unnamed local caller");
}

// Reloads the TLS context from the settings and returns the context for one hand-shake. A reload
// that fails (settings locked by a writer, a key or certificate that cannot be read) is traced
// only: the context that served the previous hand-shakes serves this one too.
CServerTls::Context HandShakeContext(CDispatcher* dp, unsigned cID) {
    CThrowState ts;
    try {
        {
            CThrowState reload;
            try {
                dp->ReloadSslContext();
            } catch (unsigned) {
                CErrorLog log;
                TLX_CONTINUE(reload) >> log;
                TLX_TRACE(TRC_ERRORS,
                          "Reload of the TLS context failed on connection (%d), the current one "
                          "stays:\n%S",
                          cID, log);
            }
        }
        CServerTls::Context context = dp->m_SslContext.Current();
        if (!context)
            TLX_RAISE(ts, TLX::TLX_ERR_SSL_HANDLE_ALLOC, "No TLS context for connection (%d)", cID);
        return context;
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return nullptr;
    }
}

// The intake's threads serve one request of a kept connection after another, each within the
// service's wait interrupt (DealHttpConnection). Installing it and putting the thread's state back
// at every request took the base library's process-wide lock four times a request, on every
// thread at once, and the threads queued there: an intake thread keeps the interrupt installed
// between requests instead, so that each request's guard finds it in place. Its waits end when the
// service stops, as those of a request do; the dispatcher ends the intake's threads before the
// interrupt goes.
void KeepWaitInterrupt(TLX::Threading::CWaitInterrupt& interrupt) {
    thread_local std::optional<TLX::Threading::CInterruptGuard> kept;
    thread_local const TLX::Threading::CWaitInterrupt* keptFor = nullptr;
    if (keptFor == &interrupt)
        return;
    kept.reset();
    kept.emplace();
    keptFor = &interrupt;
    kept->SetWaitInterrupt(interrupt);
}

// The socket's wait in the intake ends once count bytes have arrived (or the peer closed), not at
// each piece of them: a client that trickles its opening is not looked at again and again.
void AwaitBytes(CPortConnection& connection, uint64_t count) {
    const int bytes = static_cast<int>(std::min<uint64_t>(count, OPENING_PEEK));
    ::setsockopt(static_cast<int>(connection.m_Socket.GetSocket()), SOL_SOCKET, SO_RCVLOWAT, &bytes,
                 sizeof bytes);
}

// The answer of a connection that gives way to a newer one: an HTTP client whose request has
// begun is told that the service is busy, without a wait (a client that does not read loses the
// answer); a connection that has sent nothing, or waits in its hand-shake, is reset, so that a
// flood of them leaves no time-wait entries; one that idles between requests, or lingers after
// its last answer, is closed as HTTP closes an idle connection.
void GiveWay(CPortConnection& connection) {
    CThrowState ts;
    try {
        TLX_TRACE(TRC_POLL, "Connection (%d) of %s gives way to a newer one", connection.m_uID,
                  connection.m_Group);
        CSslSocket& socket = connection.m_Socket;
        if (connection.m_Stage == CPortConnection::HTTP && connection.m_pHttp &&
            connection.m_pHttp->m_Reader.RequestBegun()) {
            static const char BUSY[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: "
                                       "0\r\nRetry-After: 1\r\nConnection: close\r\n\r\n";
            socket.SetTimeout(0);
            uint64_t sent = 0;
            socket.Write(BUSY, sizeof(BUSY) - 1, &sent);
            return;
        }
        if (connection.m_Stage == CPortConnection::FIRST_BYTES ||
            connection.m_Stage == CPortConnection::HANDSHAKE) {
            const linger reset{1, 0};
            ::setsockopt(static_cast<int>(socket.GetSocket()), SOL_SOCKET, SO_LINGER, &reset,
                         sizeof reset);
        }
    } catch (unsigned) {
        // A client that cannot be told is closed all the same.
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
    }
}

// Takes in and drops what a lingering connection's client has sent: true while it lingers on,
// its next wait set (what is left of its time, and the pause that ends it).
bool Linger(CPortConnection& connection) {
    if (!connection.m_pHttp || !connection.m_pHttp->m_Reader.Linger())
        return false;
    const auto now = Clock::now();
    if (now >= connection.m_LingerEnd)
        return false;
    connection.m_Deadline =
        std::min(connection.m_LingerEnd, now + std::chrono::milliseconds(CHttpSocket::LINGER_MS));
    return true;
}

} // namespace

CPortConnection::CPortConnection(SOCKET_HANDLE socket, unsigned cID, std::string peer)
    : m_uID(cID), m_Peer(std::move(peer)) {
    m_Socket.Attach(static_cast<uint64_t>(socket));
    m_Socket.SetTimeout(EXAMINE_TIMEOUT_MS);
    m_Deadline = Clock::now() + std::chrono::milliseconds(EXAMINE_TIMEOUT_MS);
    CThrowState ts;
    try {
        m_Socket.GetPeerAddr().GetAddress(m_Address);
    } catch (unsigned) {
        // A peer gone before its connection was taken up sends nothing to be served.
        CErrorLog gone;
        TLX_CONTINUE(ts) >> gone;
    }
}

CPortConnection::~CPortConnection() = default;

CHttpConnection::~CHttpConnection() {
    if (m_pParkedScb)
        m_pParkedScb->Leave();
}

namespace {

// Hands the connection to a thread that serves it: the intake's own for the next request of a
// kept HTTP connection whose bytes the intake saw (here), else one of the pool, where a caller's
// group that holds fewer of its threads goes first. False when no thread took it.
bool Serve(CDispatcher* dp, CPortConnection* connection, bool here) {
    CThrowState ts;
    ++dp->m_uQueuedConnections;
    try {
        TDelegate1<CCall, CPortConnection*> serve(&dp->m_WebScb, &CWebScb::NewConnection,
                                                  connection);
        if (here) {
            // The intake saw the bytes of the next request: asking the socket's own event again
            // would cost two system calls on every request.
            connection->m_Socket.SeenReadable();
            KeepWaitInterrupt(dp->m_WaitIntr);
            dp->m_WebScb.RunHere(serve);
        } else {
            dp->m_WebScb.StartThread(serve, connection->m_bAhead, connection->m_Share);
        }
        return true;
    } catch (unsigned) {
        --dp->m_uQueuedConnections;
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "No thread for connection (%d)\n%S", connection->m_uID, log);
        return false;
    }
}

// The end of a parked request's wait, whatever ended it but the stop: its module is called again
// with it on a thread of the pool, to be answered now when its connection gave way (the answer
// then ends the connection) or its client sent more. At the stop the connection ends, as every
// other does, and its session is let go.
void ResumeParked(CDispatcher* dp, CPortConnection* connection, CIntake::WOKEN woken) {
    const bool byModule = dp->Unpark(*connection);
    if (woken == CIntake::WOKEN::Closed) {
        dp->EndConnection(connection);
        return;
    }
    CHttpReq& request = connection->m_pHttp->m_Request;
    if (!byModule && woken != CIntake::WOKEN::Deadline && woken != CIntake::WOKEN::PeerClosed)
        request.m_bParkEnds = 1;
    if (woken == CIntake::WOKEN::GivenWay)
        request.m_bKeepAlive = 0;
    connection->m_bPeerClosed = woken == CIntake::WOKEN::PeerClosed;
    TLX_TRACE(TRC_POLL, "The parked request of connection (%d) is served again (%d)",
              connection->m_uID, static_cast<unsigned>(woken));
    // Never here: a module that wakes its request may hold its own locks.
    if (!Serve(dp, connection, false))
        dp->EndConnection(connection);
}

} // namespace

bool CWebScb::AwaitPeer(CPortConnection* connection) {
    CDispatcher* dp = pDP;
    // A binary session that waits for a request may give way to a newer one of its caller.
    const bool binary = connection->m_Stage == CPortConnection::BINARY;
    if (binary)
        dp->SetIdle(*connection, true);
    // A kept HTTPS connection keeps its record buffers for a next request that comes soon, and
    // gives them back once it has waited the intake's idle period.
    CIntake::IdleAction idle;
    if (connection->m_Stage == CPortConnection::HTTP)
        idle = [connection] { connection->m_Socket.ReleaseBuffers(); };
    CIntake::Callback callback = [dp, connection, binary](CIntake::WOKEN woken) {
        if (connection->m_pHttp && connection->m_pHttp->m_pParkedScb) {
            ResumeParked(dp, connection, woken);
            return;
        }
        if (woken == CIntake::WOKEN::GivenWay) {
            GiveWay(*connection);
            dp->EndConnection(connection);
            return;
        }
        if (binary)
            dp->SetIdle(*connection, false);
        if (connection->m_Stage == CPortConnection::FIRST_BYTES && dp->Spoke(*connection)) {
            TLX_TRACE(TRC_POLL, "Connection (%d) gave way before it sent anything",
                      connection->m_uID);
            dp->EndConnection(connection);
            return;
        }
        if (connection->m_Stage == CPortConnection::LINGER) {
            if (woken == CIntake::WOKEN::Ready && Linger(*connection) && AwaitPeer(connection))
                return;
            dp->EndConnection(connection);
            return;
        }
        if (woken != CIntake::WOKEN::Ready && woken != CIntake::WOKEN::PeerClosed) {
            TLX_TRACE(TRC_POLL, "Connection (%d) ended while it waited for its peer (%d)",
                      connection->m_uID, static_cast<unsigned>(woken));
            dp->EndConnection(connection);
            return;
        }
        connection->m_bPeerClosed = woken == CIntake::WOKEN::PeerClosed;
        // The next request of a kept HTTP connection is served here, saving the wake-up of a
        // pool thread. Binary sessions and openings keep going to the pool: a module may hold
        // its connection's thread for the whole conversation.
        if (!Serve(dp, connection,
                   connection->m_Stage == CPortConnection::HTTP && woken == CIntake::WOKEN::Ready))
            dp->EndConnection(connection);
    };
    if (connection->m_pHttp && connection->m_pHttp->m_pParkedScb) {
        // A parked request waits for its module's wake as well as for its peer.
        bool woken = false;
        if (dp->AwaitWake(*connection, std::move(callback), std::move(idle), woken))
            return true;
        if (!woken)
            return false;
        ResumeParked(dp, connection, CIntake::WOKEN::Ready);
        return true;
    }
    return dp->m_Intake.Wait(static_cast<int>(connection->m_Socket.GetSocket()),
                             connection->m_Deadline, std::move(callback), std::move(idle));
}

void CWebScb::NewConnection(CPortConnection* connection) {
    CThrowState ts;
    CDispatcher* dp = pDP;
    --dp->m_uQueuedConnections;
    unsigned cID = connection->m_uID;
    CSslSocket& socket = connection->m_Socket;
    TLX_TRACE(TRC_POLL, "ENTER CWebScb::NewConnection() for connection (%d)", cID);
    bool wait = false;
    try {
        if (connection->m_Stage == CPortConnection::FIRST_BYTES) {
            unsigned char head[OPENING_PEEK] = {};
            uint64_t seen = 0;
            unsigned result = socket.Read(head, sizeof(head), &seen, CSocket::RM_PEEK);
            const LISTENER_KIND listener = connection->m_Listener;
            if (seen == 0) {
                if (result == TLX::Sockets::URET_PeerClosed || connection->m_bPeerClosed)
                    TLX_RAISE(ts, TLX::TLX_ERR_SOCKET_FUNCTION,
                              "Nothing received on connection (%d)", cID);
                wait = true;
            } else if (listener != LISTENER_KIND::PORT &&
                       (head[0] == 0 ||
                        IsTlsStart(head[0]) != (listener == LISTENER_KIND::MODULE_HTTPS))) {
                // A module's listener speaks its one protocol: TLS or plain HTTP.
                TLX_RAISE(ts, TLX::TLX_ERR_SOCKET_FUNCTION,
                          "Connection (%d) of a module's listener speaks another protocol", cID);
            } else if (IsTlsStart(head[0])) {
                TLX_TRACE(TRC_POLL, "First byte was peeked on connection (%d) it is 0x%x", cID,
                          head[0]);
                // A client that has closed its side can never finish a hand-shake: it is not
                // worth one.
                if (connection->m_bPeerClosed)
                    TLX_RAISE(ts, TLX::TLX_ERR_SOCKET_FUNCTION,
                              "Connection (%d) closed before its hand-shake", cID);
                connection->m_Context = HandShakeContext(dp, cID);
                connection->m_Stage = CPortConnection::HANDSHAKE;
                connection->m_Deadline =
                    Clock::now() + std::chrono::milliseconds(EXAMINE_TIMEOUT_MS);
            } else if (head[0] == 0 && seen < 4 && !connection->m_bPeerClosed) {
                // A binary client's module id may arrive in pieces, within the same bound, as long
                // as its bytes so far begin the id of a module that takes binary connections from
                // this peer.
                {
                    const bool loopback = LoopbackPeer(socket);
                    CSyncGuard guard;
                    CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
                    if (!BinaryModuleBegins(dp, head, seen, loopback))
                        TLX_RAISE(ts, TLX::TLX_ERR_SOCKET_FUNCTION,
                                  "Connection (%d) begins the id of no binary module", cID);
                }
                AwaitBytes(*connection, 4);
                wait = true;
            } else if (head[0] == 0) {
                wait = AttachBinary(*connection, head, seen);
            } else if (!TLX::Http::MayBeginRequest(
                           std::string_view(reinterpret_cast<const char*>(head), seen))) {
                // Bytes that begin no request, no TLS record and no binary opening are no
                // client's: nothing they could send next makes them one.
                TLX_RAISE(ts, TLX::TLX_ERR_SOCKET_FUNCTION,
                          "Connection (%d) begins with bytes of no protocol", cID);
            } else {
                TLX_TRACE(TRC_POLL, "Ok, start connection (%d) with socket=0x%x for HTTP", cID,
                          socket.GetSocket());
                socket.SetTimeout(SERVE_TIMEOUT_MS);
                connection->m_pHttp = std::make_unique<CHttpConnection>(
                    socket, cID, dp, connection->m_Address, connection->m_Group);
                connection->m_pHttp->m_Reader.m_pConnection = connection;
                connection->m_pHttp->m_Request.m_bForModule =
                    connection->m_Listener != LISTENER_KIND::PORT;
                connection->m_Stage = CPortConnection::HTTP;
            }
        }
        if (!wait && connection->m_Stage == CPortConnection::HANDSHAKE) {
            if (socket.HandshakeStep(*connection->m_Context)) {
                TLX_TRACE(TRC_POLL, "Ok, start connection (%d) with socket=0x%x for HTTPS (GUI)",
                          cID, socket.GetSocket());
                socket.SetTimeout(SERVE_TIMEOUT_MS);
                connection->m_pHttp = std::make_unique<CHttpConnection>(
                    socket, cID, dp, connection->m_Address, connection->m_Group);
                connection->m_pHttp->m_Reader.m_pConnection = connection;
                connection->m_pHttp->m_Request.m_bForModule =
                    connection->m_Listener != LISTENER_KIND::PORT;
                connection->m_Stage = CPortConnection::HTTP;
            } else {
                wait = true;
            }
        }
        if (!wait && connection->m_Stage == CPortConnection::HTTP) {
            const unsigned served = DealHttpConnection(*connection->m_pHttp);
            CHttpSocket& reader = connection->m_pHttp->m_Reader;
            if (reader.Administrator() && !connection->m_bAhead)
                dp->LoggedInAsAdministrator(*connection);
            if (served == URET_AwaitWake) {
                connection->m_Deadline = connection->m_pHttp->m_ParkDeadline;
                wait = true;
            } else if (served == URET_AwaitHead) {
                connection->m_Deadline = reader.BodyDue().value_or(connection->m_pHttp->m_Deadline);
                wait = true;
            } else if (reader.Lingers()) {
                connection->m_Stage = CPortConnection::LINGER;
                connection->m_LingerEnd =
                    Clock::now() + std::chrono::milliseconds(CHttpSocket::LINGER_TOTAL_MS);
                connection->m_Deadline =
                    Clock::now() + std::chrono::milliseconds(CHttpSocket::LINGER_MS);
                wait = true;
            }
        }
        if (!wait && connection->m_Stage == CPortConnection::BINARY) {
            TLX_TRACE(TRC_POLL, "Before DealBinConnection() of connection (%d)", cID);
            wait = DealBinConnection(*connection) == URET_AwaitRequest;
            TLX_TRACE(TRC_POLL, "After DealBinConnection()");
        }
    } catch (unsigned) {
        wait = false;
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(log.GetError() == TLX::TLX_ERR_SOCKET_FUNCTION ? TRC_POLL : TRC_ERRORS,
                  "Drama!\n\n%S\nConnection will be closed!\n", log);
    }
    if (!wait || !AwaitPeer(connection))
        dp->EndConnection(connection);
    TLX_TRACE(TRC_POLL, "LEAVE CWebScb::NewConnection()");
}

bool CWebScb::AttachBinary(CPortConnection& connection, const unsigned char* head, uint64_t seen) {
    CThrowState ts;
    try {
        CDispatcher* dp = pDP;
        if (dp->m_uStopReq != 0)
            TLX_RAISE(ts, DP_ERR_STOPPING, "The service will already be stopped!");
        const unsigned cID = connection.m_uID;
        // The version item follows the module id at once: any other byte there ends the opening
        // before it costs a lookup, a thread's read or a module's load.
        if (seen > 4 && (head[4] & 0xF8) != TLX::Sockets::CTlxSocket::STC_Version) {
            TLX_TRACE(TRC_ERRORS, "Binary connection (%d) refused: its opening has no version item",
                      cID);
            return false;
        }
        if (!connection.m_pBinary) {
            const unsigned id = OpeningModuleId(head);
            {
                CSyncGuard guard;
                CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
                CEcb* ecb = BinaryModule(dp, id);
                if (!ecb) {
                    TLX_TRACE(TRC_ERRORS, "Binary connection (%d) to module 0x%x refused", cID, id);
                    return false;
                }
                // Refused before the module is loaded or makes a session, so that a refused peer
                // costs the module nothing.
                if (ecb->RemoteAttach == 0 && !LoopbackPeer(connection.m_Socket)) {
                    TLX_TRACE(TRC_ERRORS,
                              "Binary connection (%d) to module %s::x%x refused: the peer is not "
                              "on the loopback",
                              cID, ecb->Name(), id);
                    return false;
                }
            }
            // Checked before the attach is answered, so that the client counts it as refused.
            if (CEcb::RaidAccountsOnly(id) && !dp->PrivilegedCaller(connection)) {
                TLX_TRACE(TRC_ERRORS,
                          "Binary connection (%d) to module 0x%x refused: the caller is neither "
                          "root nor a member of the RAID groups",
                          cID, id);
                return false;
            }
            // Counted per module: an account's sessions of one module (its agent's, say) leave
            // it room in the others (its command line's).
            connection.m_Account = CallerOf(connection);
            if (!dp->AdmitBinaryCaller(connection,
                                       connection.m_Account + " on module " + std::to_string(id)))
                return false;
            connection.m_uModuleId = id;
            connection.m_pBinary = std::make_unique<CTlxSocketServer>();
        }
        // The attach reads the whole opening at once, so it never waits for a client that
        // trickles it; until then the connection waits in the intake, within the first bytes'
        // bound, until the whole opening is there.
        if (seen < OpeningLength(head, seen) && !connection.m_bPeerClosed) {
            AwaitBytes(connection, OpeningLength(head, seen));
            return true;
        }
        AwaitBytes(connection, 1);
        {
            // A module's own bound of sessions refuses the attach before it is answered.
            unsigned bound = 0;
            {
                CSyncGuard guard;
                CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
                CEcb* ecb = BinaryModule(dp, connection.m_uModuleId);
                if (ecb && CEcb::SpeaksFirst(connection.m_uModuleId)) {
                    // Its session is made at the attach: the module is loaded now in any case.
                    ecb->LoadDLL();
                    bound = ecb->m_pEcbBase->MaxSessions();
                }
            }
            if (!dp->AdmitAttach(connection, bound))
                return false;
        }
        TLX_TRACE(TRC_POLL, "Attach Con=0x%x to CTlxSocketServer for binary module 0x%x",
                  connection.m_Socket.GetSocket(), connection.m_uModuleId);
        // The tagged protocol hands its messages to the socket in pieces of its buffer; without
        // this every piece after the first of an answer would wait for the client's delayed
        // acknowledgement (Nagle), some 40 ms on every answer longer than one piece. A stream
        // that is not TCP has no such delay, and refuses the option.
        const int noDelay = 1;
        ::setsockopt(static_cast<int>(connection.m_Socket.GetSocket()), IPPROTO_TCP, TCP_NODELAY,
                     &noDelay, sizeof noDelay);
        connection.m_pBinary->Attach(connection.m_Socket, connection.m_uModuleId);
        connection.m_Stage = CPortConnection::BINARY;
        if (CEcb::SpeaksFirst(connection.m_uModuleId))
            return false;
        connection.m_Deadline = Clock::now() + std::chrono::milliseconds(dp->m_uBinaryRequestMs);
        return true;
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return false;
    }
}

unsigned CWebScb::DealBinConnection(CPortConnection& connection) {
    CThrowState ts;
    CSyncGuard entered;
    try {
        TLX_TRACE(TRC_ENTRY, "ENTER DealBinConnection()");
        CDispatcher* dp = pDP;
        if (dp->m_uStopReq != 0)
            TLX_RAISE(ts, DP_ERR_STOPPING, "The service will already be stopped!");
        const unsigned cID = connection.m_uID;
        CScb* scb = connection.m_pSession;
        const bool first = scb == nullptr;
        if (first) {
            const unsigned moduleId = connection.m_uModuleId;
            CSyncGuard guard;
            TLX_TRACE(TRC_LOCKS,
                      "DealBinConnection() - before CFastMutex m_Ecb.m_ScbSync.Wait(Guard)");
            CEcb::m_ScbSync.Wait(guard, TLX::WAIT_FOREVER);
            TLX_TRACE(TRC_LOCKS,
                      "DealBinConnection() - after CFastMutex m_Ecb.m_ScbSync.Wait(Guard)");
            CEcb* ecb = BinaryModule(dp, moduleId);
            if (!ecb) {
                TLX_TRACE(TRC_ERRORS, "Binary connection (%d) to module 0x%x refused", cID,
                          moduleId);
                return BIN_REFUSED;
            }
            // Loaded first: the module tells how it serves its clients.
            ecb->LoadDLL();
            connection.m_uRequestWaitMs = ecb->m_pEcbBase->RequestWaitMs();
            if (connection.m_uRequestWaitMs == 0) {
                if (!dp->HoldBinaryThread(connection))
                    return BIN_REFUSED;
                // The module waits for the next request on its own thread: between an answer
                // and the next request the session may give way to a newer one of its caller,
                // as a session waiting in the intake may.
                connection.m_pBinary->SetIdleNotice(
                    [](void* held, bool idle) {
                        pDP.load()->SetIdle(*static_cast<CPortConnection*>(held), idle);
                    },
                    &connection);
            }
            scb = OpenSession(*ecb, entered);
            scb->Enter();
            connection.m_pSession = scb;
        } else {
            scb->Enter(&entered);
        }
        CCurrentThread current;
        current.SetThreadName("%s sID=%d tID=0x%x cID=%d")
            << scb->m_pEcb->ModuleName << scb->m_uID << current.GetThreadID() << cID;
        TLX_TRACE(TRC_THREADS, "DealBinConnection() - Thread started (%s)",
                  current.GetThreadName());
        if (first)
            scb->m_pModuleScb->Init(scb->m_Param);
        // The module's waits on the connection end when the service stops, as those of HTTP
        // connections do: a module that ignores its stop must not hold the stop for the read
        // time-out.
        TLX::Threading::CInterruptGuard interrupt;
        interrupt.SetWaitInterrupt(dp->m_WaitIntr);
        connection.m_Socket.SetTimeout(SERVE_TIMEOUT_MS);
        // What the module does for the client counts as its caller's (the core's pause for new
        // clients), never as another account's.
        const CCallerScope caller(connection.m_Account);
        TLX_TRACE(TRC_POLL, "Before DealConnection()");
        const unsigned result = scb->m_pModuleScb->DealConnection(*connection.m_pBinary);
        TLX_TRACE(TRC_POLL, "After DealConnection()");
        entered.Restore();
        if (result == URET_AwaitRequest && connection.m_uRequestWaitMs != 0) {
            connection.m_Deadline =
                Clock::now() + std::chrono::milliseconds(connection.m_uRequestWaitMs);
            return URET_AwaitRequest;
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

} // namespace DP
