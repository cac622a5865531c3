// Connections of the service port: the intake that tells the protocols apart by the first bytes of
// a connection, and the binary connections that attach to a module's session through the tagged
// protocol's handshake.
//
// The dispatcher lock is held only while a connection is numbered: the wait for the first bytes
// runs without it, so a client that connects and sends nothing delays no other connection.
#include "DpDispatcher.h"
#include "DpEcb.h"
#include "DpModule.h"
#include "DpScb.h"

#include "TlxExceptions.h"
#include "TlxSocket.h"
#include "TlxSocketProtocol.h"
#include "TlxThread.h"

#include <cstdint>

namespace DP {

using TLX::Exceptions::CErrorLog;
using TLX::Sockets::CSocket;
using TLX::Sockets::CTlxSocketServer;
using TLX::Threading::CCurrentThread;
using TLX::Threading::CSyncGuard;
using TLX::Threading::CThrowState;

namespace {

// The wait for the first bytes: attempts of one peek and one short wait each (about 10 s).
constexpr unsigned PEEK_ATTEMPTS = 200;
constexpr unsigned PEEK_WAIT_MS = 50;
constexpr unsigned EXAMINE_TIMEOUT_MS = 10000;
constexpr unsigned SERVE_TIMEOUT_MS = 40000;

// Bit of a module's Protocol setting: the module accepts binary connections.
constexpr unsigned PROTOCOL_BINARY = 0x2;
// DealBinConnection's answer for a module id that is unknown or refuses binary connections.
constexpr unsigned BIN_REFUSED = 133;

bool IsTlsStart(unsigned char byte) {
    return byte == 0x80 || (byte >= 0x14 && byte <= 0x17);
}

// Peeks into bytes until want bytes are there, the peer closed or the attempts are used up;
// attempts counts down across calls, so every wait of a connection shares one bound. The number
// of bytes seen.
uint64_t PeekBytes(CSocket& socket, unsigned char* bytes, uint64_t want, unsigned& attempts) {
    uint64_t seen = 0;
    while (attempts > 0) {
        --attempts;
        uint64_t count = 0;
        unsigned result = socket.Read(bytes, want, &count, CSocket::RM_PEEK);
        if (result == TLX::Sockets::URET_Ok)
            seen = count;
        if (seen >= want || result == TLX::Sockets::URET_PeerClosed)
            break;
        socket.Wait(PEEK_WAIT_MS);
    }
    return seen;
}

} // namespace

void CWebScb::NewConnection(SOCKET_HANDLE socket) {
    CThrowState ts;
    TLX_TRACE(TRC_POLL, "ENTER CWebScb::NewConnection() for socket=0x%x", socket);
    CSocket connection;
    try {
        if (socket == INVALID_SOCKET_HANDLE)
            TLX_RAISE(ts, 0x2001001F, "Socket=0x%x", socket);
        CDispatcher* dp = pDP;
        uint32_t cID;
        {
            CSyncGuard guard;
            dp->m_DispSync.Wait(guard, 0xFFFFFFFF);
            cID = ++dp->m_uLastConnectionID;
        }
        // From here the socket object closes the handle, whatever happens.
        connection.Attach(socket);
        connection.SetTimeout(EXAMINE_TIMEOUT_MS);
        TLX_TRACE(TRC_POLL, "New connection (%d) for socket=0x%x will be analyzed", cID, socket);

        unsigned char head[4] = {};
        unsigned attempts = PEEK_ATTEMPTS;
        if (PeekBytes(connection, head, 1, attempts) == 0)
            TLX_RAISE(ts, 0x2001001F, "Nothing received on connection (%d)", cID);
        TLX_TRACE(TRC_POLL, "First byte was peeked on connection (%d) it is 0x%x", cID, head[0]);

        if (IsTlsStart(head[0])) {
            // The secure socket of the base library is not there yet: a TLS client is closed
            // without an answer, as after a failed handshake.
            TLX_TRACE(TRC_POLL,
                      "Connection (%d) with socket=0x%x asks for TLS, which is not served", cID,
                      socket);
        } else {
            // A binary client's module id may arrive in pieces; the bytes that do not arrive in
            // time count as 0.
            uint64_t want = head[0] == 0 ? 4 : 1;
            PeekBytes(connection, head, want, attempts);
            unsigned id = (unsigned(head[0]) << 24) | (unsigned(head[1]) << 16) |
                          (unsigned(head[2]) << 8) | unsigned(head[3]);
            connection.SetTimeout(SERVE_TIMEOUT_MS);
            if (head[0] != 0) {
                TLX_TRACE(TRC_POLL,
                          "Ok, start connection (%d) with socket=0x%x for HTTP module 0x%x", cID,
                          socket, id);
                TLX_TRACE(TRC_POLL, "Before DealHttpConnection()");
                DealHttpConnection(connection, cID);
                TLX_TRACE(TRC_POLL, "After DealHttpConnection()");
            } else {
                TLX_TRACE(TRC_POLL,
                          "Ok, start connection (%d) with socket=0x%x for binary module 0x%x", cID,
                          socket, id);
                TLX_TRACE(TRC_POLL, "Before DealBinConnection()");
                DealBinConnection(connection, cID, id);
                TLX_TRACE(TRC_POLL, "After DealBinConnection()");
            }
        }
    } catch (unsigned) {
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(log.GetError() == 0x2001001F ? TRC_POLL : TRC_ERRORS,
                  "Drama!\n\n%S\nConnection will be closed!\n", log);
    }
    TLX_TRACE(TRC_POLL, "LEAVE CWebScb::NewConnection()");
}

unsigned CWebScb::DealBinConnection(CSocket& socket, unsigned cID, unsigned moduleId) {
    CThrowState ts;
    CSyncGuard session;
    try {
        TLX_TRACE(TRC_ENTRY, "ENTER DealBinConnection()");
        CDispatcher* dp = pDP;
        if (dp->m_uStopReq != 0)
            TLX_RAISE(ts, DP_ERR_STOPPING, "The service will already be stopped!");
        CScb* scb = nullptr;
        {
            CSyncGuard guard;
            TLX_TRACE(TRC_LOCKS,
                      "DealBinConnection() - before CFastMutex m_Ecb.m_ScbSync.Wait(Guard)");
            CEcb::m_ScbSync.Wait(guard, 0xFFFFFFFF);
            TLX_TRACE(TRC_LOCKS,
                      "DealBinConnection() - after CFastMutex m_Ecb.m_ScbSync.Wait(Guard)");
            CEcb* ecb = dp->m_WebEcb.m_pNext;
            while (ecb && ecb->ModuleID != moduleId)
                ecb = ecb->m_pNext;
            if (!ecb || (ecb->Protocol & PROTOCOL_BINARY) == 0) {
                TLX_TRACE(TRC_ERRORS, "Binary connection (%d) to module 0x%x refused", cID,
                          moduleId);
                return BIN_REFUSED;
            }
            ecb->LoadDLL();
            scb = new CScb(*ecb, ++dp->m_uLastSessionID);
            scb->Enter(&session);
            // Session objects are made under the session lock, as for every other session.
            scb->m_pModuleScb = ecb->m_pEcbBase->CreateSession(scb);
        }
        CCurrentThread current;
        current.SetThreadName("%s sID=%d tID=0x%x cID=%d")
            << scb->m_pEcb->ModuleName << scb->m_uID << current.GetThreadID() << cID;
        TLX_TRACE(TRC_THREADS, "DealBinConnection() - Thread started (%s)",
                  current.GetThreadName());
        scb->m_pModuleScb->Init(scb->m_Param);
        CTlxSocketServer server;
        TLX_TRACE(TRC_POLL, "Attach Con=0x%x to CTlxSocketServer", socket.GetSocket());
        server.Attach(socket, moduleId);
        TLX_TRACE(TRC_POLL, "Before DealConnection()");
        scb->m_pModuleScb->DealConnection(server);
        TLX_TRACE(TRC_POLL, "After DealConnection()");
        session.Restore();
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

} // namespace DP
