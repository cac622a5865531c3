// TCP transport of the base library: CSocket (one stream socket), CSocketAddr (a resolved list of
// addresses with one port) and CSocketListener (a listening socket), over BSD sockets.
//
// Sockets are non-blocking. Each socket owns a network event object (Linux/TlxSocket_Linux.h) that
// is signalled by network events, and every operation that has to wait waits for it through the
// calling thread's interruptible wait, bounded by the socket's own time-out; so a thread interrupt
// or wait interrupt ends a socket wait as it ends any other. A socket is also a wait control block:
// it can join a CWaiter next to events (operator CWaitHandle, mask 1), and it learns what happened
// on the network only when such a wait reports its event (SignaledAfterWait updates the flags).
//
// Every operation that can fail raises under the throw-state protocol (TlxExceptions.h); a failed
// socket call carries errno as its native error {2, errno}. A socket or listener is used by one
// thread at a time and locks nothing. The process needs no start-up call before its first socket.
#pragma once

#include "TlxExceptions.h"
#include "TlxStrings.h"
#include "TlxSync.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct sockaddr;
struct sockaddr_storage;

namespace TLX::Internals::Linux {
class CNetworkEvent;
}

namespace TLX::Sockets {

// The trace flag of the sockets' detail lines (every call, its result and every wait, plain and
// TLS): apart from the status lines, so that the default file trace leaves them out.
inline constexpr unsigned TRACE_SOCKET_DETAIL = 0x40;

// Results of the socket operations and of the tagged protocol (TlxSocketProtocol.h).
enum : unsigned {
    URET_Ok = 1,
    URET_Timeout = 130,
    URET_WouldBlock = 131,
    URET_MoreData = 132,
    URET_CloseRequest = 133,
    URET_PeerClosed = 134,
};

// The socket handle of a socket without one.
constexpr uint64_t INVALID_SOCKET = ~uint64_t(0);

// A list of addresses with one port: every IPv6 address first (in the resolver's order), then
// every IPv4 address. Up to 4 addresses of each family live inside the object.
class CSocketAddr {
public:
    CSocketAddr() = default;
    // The family's address and port of the record (a sockaddr_in or sockaddr_in6 behind it).
    explicit CSocketAddr(sockaddr& address);
    explicit CSocketAddr(sockaddr_storage& address);
    CSocketAddr(const CSocketAddr& other) { *this = other; }
    ~CSocketAddr() { Free(); }

    // Raises TLX_ERR_OUT_OF_MEMORY when the heap arrays cannot be allocated.
    CSocketAddr& operator=(const CSocketAddr& other);
    // The one-address list of the address at index (IPv6 first), with the port; empty beyond the
    // end.
    CSocketAddr operator[](size_t index) const { return CSocketAddr(this, index); }

    // Replaces the list with the resolver's addresses of host and port. An empty host means the
    // local machine's loopback addresses. A host that does not resolve raises TLX_ERR_RESOLVE_HOST
    // with the added text "CSocketAddr::Resolve(host, port)".
    unsigned Resolve(const std::string& host, unsigned port);
    unsigned Resolve(const Strings::CSubStringRef& host, unsigned port);

    // The first address (an IPv6 one if there is any) as a record with family and port, or as text
    // without the port; an empty list raises TLX_ERR_NO_ADDRESS_INFO.
    unsigned GetAddress(sockaddr_storage& address) const;
    unsigned GetAddress(std::string& text) const;
    unsigned GetAddress(Strings::CStringVar& text) const;

    size_t Count() const { return m_uIPv4Count + m_uIPv6Count; }

    // Equal when both hold the same numbers of addresses of each family and the same IPv4
    // addresses (or, without IPv4 addresses, the same IPv6 ones). Two empty lists are unequal; the
    // port is not compared.
    bool operator==(const CSocketAddr& other) const;

protected:
    struct IPV6_ADDRESS {
        unsigned char bytes[16];
    };

    CSocketAddr(const CSocketAddr* list, size_t index);
    // Empty for a family other than IPv4 and IPv6 (the port is then not set).
    unsigned Init(sockaddr_storage& address);

private:
    static constexpr uint64_t INLINE_COUNT = 4;

    void Free();
    // Storage for count addresses of each family; raises TLX_ERR_OUT_OF_MEMORY.
    void Reserve(uint64_t ipv4Count, uint64_t ipv6Count);

    unsigned m_uPort = 0;
    uint64_t m_uIPv4Count = 0;
    uint32_t m_IPv4Inline[INLINE_COUNT] = {};
    uint32_t* m_pIPv4 = m_IPv4Inline;
    uint64_t m_uIPv6Count = 0;
    IPV6_ADDRESS m_IPv6Inline[INLINE_COUNT] = {};
    IPV6_ADDRESS* m_pIPv6 = m_IPv6Inline;
};

// One TCP stream socket. Flags: the network events seen (FD_READ 0x01, FD_WRITE 0x02, FD_CONNECT
// 0x10 = connected, FD_CLOSE 0x20), 0x40000000 secure (set by the TLS layer after its handshake),
// 0x80000000 attached (the connection was accepted elsewhere; the TLS layer then takes the server
// role).
class CSocket : public Internals::Windows::CWaitCB {
public:
    enum READ_MODE { RM_NORMAL = 0, RM_PEEK = 1 };
    enum SHUTDOWN_MODE { SM_RECEIVE = 0, SM_SEND = 1, SM_BOTH = 2 };

    static constexpr unsigned FLAG_SECURE = 0x40000000;
    static constexpr unsigned FLAG_ATTACHED = 0x80000000;

    CSocket();
    ~CSocket() override;

    // Waits ms milliseconds for the socket's event: 1 (the flags then hold what happened) or 130.
    unsigned Wait(unsigned ms) override;
    // Waits with the socket's own time-out; a time-out raises TLX_ERR_SOCKET_TIMEOUT.
    unsigned Wait();
    // Closes the handle (no shutdown); the event object stays until the next connect or attach.
    virtual unsigned Close();
    virtual void Abort();
    unsigned Shutdown(SHUTDOWN_MODE how) { return Shutdown(static_cast<unsigned>(how)); }
    // Tries each address in turn (IPv6 first) and returns 1 at the first connection; the failure
    // of the last address is raised, and the socket then has no handle. The time-out bounds all
    // attempts together. An empty list raises TLX_ERR_NO_ADDRESS_INFO.
    virtual unsigned Connect(CSocketAddr& list);
    virtual unsigned Connect(const Strings::CSubStringRef& host, unsigned port);
    virtual unsigned Connect(const std::string& host, unsigned port);
    // Connects to the local machine: "localhost", then "::1", then "127.0.0.1"; the failure of the
    // last is raised.
    virtual unsigned ConnectLocal(unsigned port);
    // Starts a connect to the list's first address; its outcome arrives as the connect event.
    virtual unsigned StartConnect(CSocketAddr& list);
    // Takes over a connected socket handle (accepted elsewhere); flags 0x80000010.
    virtual unsigned Attach(uint64_t socket);
    // With count: one receive attempt, 1 (bytes arrived), 131 (nothing there) or 134 (the peer
    // closed; the next Read raises TLX_ERR_SOCKET_CLOSED_BY_PEER). Without count: exactly size
    // bytes, waiting within the time-out; the peer's close raises TLX_ERR_SOCKET_CLOSED_BY_PEER.
    // RM_PEEK leaves the bytes in the socket.
    virtual unsigned Read(void* buffer, uint64_t size, uint64_t* count, READ_MODE mode = RM_NORMAL);
    // Without count: sends everything, waiting within the time-out. With count: sends what the
    // socket takes now and tells how much that was.
    virtual unsigned Write(const void* data, uint64_t size, uint64_t* count = nullptr);
    // The TLS layer processes waiting records; a plain socket has none.
    virtual unsigned CheckNegotiation();
    virtual CSocketAddr GetPeerAddr();
    virtual CSocketAddr GetLocalAddr();

    // Returns the previous time-out; the new one applies from the next wait of an operation.
    unsigned SetTimeout(unsigned ms) {
        unsigned previous = m_uTimeout;
        m_uTimeout = ms;
        return previous;
    }
    unsigned GetTimeout() const { return m_uTimeout; }
    uint64_t GetSocket() const { return m_hSocket; }
    unsigned CanRead() const;
    // A wait of the caller's own on the descriptor found it readable: the next counted read takes
    // what is there at once, where it would otherwise first ask the socket's event.
    void SeenReadable();
    unsigned CanWrite() const;
    unsigned IsConnected() const;
    unsigned IsClosed() const { return IsConnected() ? 0 : 1; }
    unsigned IsSecure() const { return m_uFlags & FLAG_SECURE; }
    unsigned TCP_NoSendDelay(bool on);

    // The socket as a wait handle with mask 1: a list wait that it ends updates its flags.
    operator Threading::CWaitHandle() { return Threading::CWaitHandle(this, 1); }

    int GetWaitDescriptor(short* events) const override;

protected:
    // Copies nothing: a socket is not copyable, and a copy starts as a new socket.
    CSocket(const CSocket&) : CSocket() {}
    CSocket& operator=(const CSocket&) { return *this; }

    unsigned SignaledAfterWait(unsigned mask) override;
    // Shuts the connection down in direction how (0 receive, 1 send, 2 both); 1 also without a
    // handle.
    virtual unsigned Shutdown(unsigned how);
    // Waits for the socket's event within what is left of the current operation's time-out;
    // raises TLX_ERR_SOCKET_TIMEOUT when it is used up and TLX_ERR_SOCKET_FUNCTION with a pending
    // asynchronous error.
    unsigned DoWait();
    // The result of a socket call: 1 (done), 131 (would block) or 0 (failed; errno tells why).
    unsigned CheckBlocking(int result);

    int Descriptor() const { return static_cast<int>(m_hSocket); }
    // Raises TLX_ERR_SOCKET_NOT_CONNECTED without a handle and TLX_ERR_SOCKET_FUNCTION with a
    // pending error.
    void CheckUsable(Threading::CThrowState& ts) const;
    // Closes the handle, if any, and clears the connected bit.
    void CloseHandle();

    unsigned m_uFlags = 0;
    // Every direction shut down since the last connect or attach.
    unsigned m_uShutdownMask = 0;
    // A receive met the end of the stream.
    bool m_bEndOfStream = false;
    // What TCP_NoSendDelay last set on the handle: 0 or 1, -1 while unknown. An answer sets it
    // for every response; the system hears of it only when it changes. A new handle comes only
    // after CloseHandle, which forgets it.
    int m_iNoSendDelay = -1;
    uint64_t m_hSocket = INVALID_SOCKET;
    // Milliseconds of the library clock at which the current operation first waited; 0 = not yet.
    uint64_t m_uOpStart = 0;
    unsigned m_uTimeout = WAIT_FOREVER;
    // The last asynchronous socket error (a failed connect), 0 = none.
    Exceptions::NATIVE_ERROR m_PendingError{2, 0};
    // The network event object lives in this room (its size is checked where it is built), so a
    // socket costs no allocation of its own.
    static constexpr unsigned NETWORK_EVENT_SIZE = 16;
    alignas(8) unsigned char m_EventRoom[NETWORK_EVENT_SIZE];
    Internals::Linux::CNetworkEvent& m_Event;
};

// A listening TCP socket. Flags: the network events seen; 0x08 (FD_ACCEPT) = a connection can be
// accepted. A listener is not copyable.
class CSocketListener : public Internals::Windows::CWaitCB {
public:
    CSocketListener();
    CSocketListener(const CSocketListener&) = delete;
    CSocketListener& operator=(const CSocketListener&) = delete;
    ~CSocketListener() override;

    // Raises TLX_ERR_SOCKET_NOT_LISTENING without a listening handle; otherwise as CSocket::Wait.
    unsigned Wait(unsigned ms) override;
    // Listens on the list's first address (backlog 200).
    unsigned StartListen(const CSocketAddr& list);
    // Listens on the wildcard address of IPv6 (ipv6 not 0) or IPv4.
    unsigned StartListen(unsigned port, unsigned ipv6);
    // Hands the next connection to the socket's Attach and returns its result.
    unsigned Accept(CSocket& socket);
    unsigned Accept(uint64_t& socket);
    unsigned CanAccept() const;
    unsigned StopListen();
    void Abort() { StopListen(); }

    operator Threading::CWaitHandle() { return Threading::CWaitHandle(this, 1); }

    int GetWaitDescriptor(short* events) const override;

protected:
    unsigned SignaledAfterWait(unsigned mask) override;

private:
    uint64_t m_hSocket = INVALID_SOCKET;
    unsigned m_uFlags = 0;
    Exceptions::NATIVE_ERROR m_PendingError{2, 0};
    // As in CSocket.
    static constexpr unsigned NETWORK_EVENT_SIZE = 16;
    alignas(8) unsigned char m_EventRoom[NETWORK_EVENT_SIZE];
    Internals::Linux::CNetworkEvent& m_Event;
};

} // namespace TLX::Sockets
