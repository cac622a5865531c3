// A stream socket that can carry TLS: CSslSocket behaves exactly like the plain CSocket until
// MakeSecure runs the handshake (as server on an attached socket, as client on a connected one);
// from then on reads, writes and shutdowns go through OpenSSL. So a user can look at the first
// bytes of a connection in the clear and then decide to secure it.
//
// The socket stays non-blocking: OpenSSL's "want read" and "want write" become waits on the
// socket's event, bounded by the socket's time-out, and CheckSslCall judges every unsuccessful
// TLS call. The client role checks its peer (CSslContext::NewConnection) against the host name the
// socket connected to, or the address when it connected to an address list.
#pragma once

#include "TlxSocket.h"
#include "TlxSsl.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace TLX::Sockets {

class CSslSocket : public CSocket {
public:
    enum SHUTDOWN_MODE {
        SM_RECEIVE = 0,
        SM_SEND = 1,
        SM_BOTH = 2,
        SM_SSL_NOTIFY = 3,
        SM_SSL_QUIET = 4
    };
    enum SSL_FUNCTIONS {
        SF_ACCEPT = 0,
        SF_CONNECT = 1,
        SF_READ = 2,
        SF_SHUTDOWN = 3,
        SF_WRITE = 4
    };

    CSslSocket() = default;
    CSslSocket(const CSslSocket&) = delete;
    CSslSocket& operator=(const CSslSocket&) = delete;
    // Aborts the plain socket and frees the TLS connection, without a TLS shutdown.
    ~CSslSocket() override;

    // The handshake; afterwards the socket is secure. TLX_ERR_SOCKET_ALREADY_SECURE when it already
    // is, TLX_ERR_SSL_HANDLE_ALLOC when no connection could be made from the context.
    unsigned MakeSecure(CSslContext& context);
    // The same, offering the held session for resumption; TLX_ERR_SSL_SESSION_REUSE when it is
    // refused.
    unsigned MakeSecure(CSslContext& context, CSslSession& session);
    // One step of the server's hand-shake on an attached socket, for a caller that waits for the
    // peer itself: 1 when the hand-shake is finished, 0 when it needs the peer's next bytes (call
    // again once they are readable). Failures are raised as MakeSecure raises them.
    unsigned HandshakeStep(CSslContext& context);
    // A connection secured by HandshakeStep keeps its record buffers between records; its caller
    // gives them back with this once the connection idles. False when the socket has no TLS
    // connection or one that still holds bytes of a record: it keeps its buffers then. Never at
    // the same time as another call of the socket.
    bool ReleaseBuffers();
    // For the tests: how many times the sockets of the process have given back their buffers.
    static size_t BuffersReleased();

    // The connect operations remember the name connected to, which the client role checks.
    unsigned Connect(CSocketAddr& list) override;
    unsigned Connect(const Strings::CSubStringRef& host, unsigned port) override;
    unsigned Connect(const std::string& host, unsigned port) override;
    unsigned StartConnect(CSocketAddr& list) override;
    unsigned Attach(uint64_t socket) override;

    unsigned Read(void* buffer, uint64_t size, uint64_t* count,
                  READ_MODE mode = RM_NORMAL) override;
    unsigned Write(const void* data, uint64_t size, uint64_t* count = nullptr) override;
    // Processes TLS records that arrived without application data.
    unsigned CheckNegotiation() override;
    // Closes the plain socket and frees the TLS connection; no TLS shutdown.
    unsigned Close() override;
    // Keeps the connection's session in session first, marked so that it stays resumable.
    unsigned Close(CSslSession& session);
    void Abort() override;
    unsigned Shutdown(SHUTDOWN_MODE how) { return Shutdown(static_cast<unsigned>(how)); }
    void SetShutdownMode(SHUTDOWN_MODE mode) { m_uShutdownMode = mode; }

    // The name the client role checks; empty on an attached socket.
    const std::string& GetPeerName() const { return m_PeerName; }

protected:
    unsigned Shutdown(unsigned how) override;
    // Judges an unsuccessful TLS call: 1 = call again, 0 = stop; raises the call's failure.
    unsigned CheckSslCall(int result, SSL_FUNCTIONS function);

private:
    unsigned Handshake();
    void FreeConnection();
    // Waits until flag is set by a network event: each wait bounded by the socket's time-out, or,
    // during a hand-shake, the whole hand-shake (a peer sending its hello a byte at a time would
    // otherwise hold the hand-shake for ever).
    void WaitForFlag(unsigned flag);
    // The flags of a finished hand-shake.
    void Secured();
    unsigned CheckSyscall(Threading::CThrowState& ts, SSL_FUNCTIONS function, int osError);

    unsigned m_uShutdownMode = SM_BOTH;
    bool m_bHandshaking = false;
    ssl_st* m_pSsl = nullptr;
    std::string m_PeerName;
};

} // namespace TLX::Sockets
