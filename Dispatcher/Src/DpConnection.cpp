// Connections of the service port: the intake that tells TLS, plain HTTP and binary clients apart
// by the first bytes of a connection, the TLS hand-shake of the HTTPS clients, and the binary
// connections that attach to a module's session through the tagged protocol's handshake.
//
// The dispatcher lock is held only while a connection is numbered: the wait for the first bytes
// and the TLS hand-shake run without it, so a client that connects and sends nothing, or that
// takes its time over the hand-shake, delays no other connection. A hand-shake works on a snapshot
// of the server's TLS context, which a reload for the next connection cannot pull away.
#include "DpDispatcher.h"
#include "DpEcb.h"
#include "DpModule.h"
#include "DpScb.h"
#include "DpTlsSetup.h"

#include "TlxExceptions.h"
#include "TlxSocket.h"
#include "TlxSocketProtocol.h"
#include "TlxSslSocket.h"
#include "TlxThread.h"

#include <cstdint>

namespace DP {

using TLX::Exceptions::CErrorLog;
using TLX::Sockets::CSocket;
using TLX::Sockets::CSslSocket;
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
            TLX_RAISE(ts, 0x2001005E, "No TLS context for connection (%d)", cID);
        return context;
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return nullptr;
    }
}

} // namespace

void CWebScb::NewConnection(SOCKET_HANDLE socket) {
    CThrowState ts;
    TLX_TRACE(TRC_POLL, "ENTER CWebScb::NewConnection() for socket=0x%x", socket);
    // Outlives the connection that was secured with it.
    CServerTls::Context context;
    CSslSocket connection;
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
            TLX_TRACE(TRC_POLL, "Before MakeSecure()");
            context = HandShakeContext(dp, cID);
            // Every wait of the hand-shake is bounded by the examine time-out, so a client that
            // stops half-way is dropped as one that never started.
            connection.MakeSecure(*context);
            connection.SetTimeout(SERVE_TIMEOUT_MS);
            TLX_TRACE(TRC_POLL, "Ok, start connection (%d) with socket=0x%x for HTTPS (GUI)", cID,
                      socket);
            TLX_TRACE(TRC_POLL, "Before DealHttpConnection()");
            DealHttpConnection(connection, cID);
            TLX_TRACE(TRC_POLL, "After DealHttpConnection()");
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
            scb = OpenSession(*ecb, session);
        }
        CCurrentThread current;
        current.SetThreadName("%s sID=%d tID=0x%x cID=%d")
            << scb->m_pEcb->ModuleName << scb->m_uID << current.GetThreadID() << cID;
        TLX_TRACE(TRC_THREADS, "DealBinConnection() - Thread started (%s)",
                  current.GetThreadName());
        scb->m_pModuleScb->Init(scb->m_Param);
        // The module's waits on the connection end when the service stops, as those of HTTP
        // connections do: a module that ignores its stop must not hold the stop for the read
        // time-out.
        TLX::Threading::CInterruptGuard interrupt;
        interrupt.SetWaitInterrupt(dp->m_WaitIntr);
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
