// Stream sockets and listeners over non-blocking BSD sockets.
//
// An operation tries its socket call first and waits only when the call would block; all waits of
// one Read, Write or Connect together are bounded by the socket's time-out, counted from the
// operation's first wait, so an operation that never has to wait never runs out of time. Sends use
// MSG_NOSIGNAL: a peer that went away is an error of the call, not a signal to the process.
#include "TlxSocket.h"

#include "Linux/TlxSocket_Linux.h"
#include "TlxModule.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket detail line keeps the thread's error: a failed call is raised with it after the line.
#define TLX_SOCKET_TRACE(...)                                                                      \
    do {                                                                                           \
        const int savedError = errno;                                                              \
        TLX_TRACE(::TLX::Sockets::TRACE_SOCKET_DETAIL, __VA_ARGS__);                               \
        errno = savedError;                                                                        \
    } while (0)

namespace TLX::Sockets {

using Internals::Linux::FD_ACCEPT;
using Internals::Linux::FD_CLOSE;
using Internals::Linux::FD_CONNECT;
using Internals::Linux::FD_READ;
using Internals::Linux::FD_WRITE;
using Internals::Linux::NETWORK_EVENTS;
using Threading::CThrowState;

namespace {

constexpr unsigned LISTEN_BACKLOG = 200;

[[noreturn]] void RaiseOsError(CThrowState& ts, unsigned code) {
    Exceptions::NATIVE_ERROR native = Functions::GetOsError();
    TLX_RAISE_NATIVE(ts, code, native, "");
}

// Remembers errno as the pending error and raises it.
[[noreturn]] void RaisePending(CThrowState& ts, Exceptions::NATIVE_ERROR& pending) {
    pending = {2, static_cast<unsigned>(errno)};
    TLX_RAISE_NATIVE(ts, TLX_ERR_SOCKET_FUNCTION, pending, "");
}

socklen_t RecordLength(const sockaddr_storage& address) {
    return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

void SetOption(int socket, int level, int name, int value) {
    setsockopt(socket, level, name, &value, sizeof value);
}

// The socket's receive low-water mark while it lives: a wait for its readability ends only once
// that many bytes have arrived (or the stream ended), and the mark is one again afterwards.
class CLowWaterMark {
public:
    CLowWaterMark(int socket, size_t bytes) : m_iSocket(socket) {
        SetOption(m_iSocket, SOL_SOCKET, SO_RCVLOWAT,
                  static_cast<int>(std::min<size_t>(bytes, INT_MAX)));
    }
    CLowWaterMark(const CLowWaterMark&) = delete;
    CLowWaterMark& operator=(const CLowWaterMark&) = delete;
    ~CLowWaterMark() { SetOption(m_iSocket, SOL_SOCKET, SO_RCVLOWAT, 1); }

private:
    int m_iSocket;
};

// The calling thread's wait for one socket-like block: 1 after its SignaledAfterWait, or 130.
unsigned WaitForBlock(CThrowState& ts, Internals::Windows::CWaitCB* block, unsigned ms) {
    Threading::CWaiter waiter;
    waiter << Threading::CWaitHandle(block, 1);
    unsigned result = waiter.Wait(ms, false);
    if (result != 1 && result != URET_Timeout)
        TLX_RAISE(ts, TLX_ERR_UNEXPECTED_RESULT, "URET = x%08X", result);
    return result;
}

} // namespace

// ---- CSocket --------------------------------------------------------------------------------

using Internals::Linux::CNetworkEvent;
static_assert(alignof(CNetworkEvent) <= 8);

CSocket::CSocket() : m_Event(*new (m_EventRoom) CNetworkEvent) {
    static_assert(sizeof(CNetworkEvent) <= NETWORK_EVENT_SIZE);
}

CSocket::~CSocket() {
    CloseHandle();
    m_Event.~CNetworkEvent();
}

unsigned CSocket::CanRead() const {
    return m_uFlags & FD_READ;
}

void CSocket::SeenReadable() {
    if (m_hSocket != INVALID_SOCKET)
        m_uFlags |= FD_READ;
}

unsigned CSocket::CanWrite() const {
    return m_uFlags & FD_WRITE;
}

unsigned CSocket::IsConnected() const {
    return m_uFlags & FD_CONNECT;
}

int CSocket::GetWaitDescriptor(short* events) const {
    return m_Event.Descriptor(events);
}

void CSocket::CheckUsable(CThrowState& ts) const {
    if (m_hSocket == INVALID_SOCKET)
        TLX_RAISE(ts, TLX_ERR_SOCKET_NOT_CONNECTED, "");
    if (m_PendingError.uNumber)
        TLX_RAISE_NATIVE(ts, TLX_ERR_SOCKET_FUNCTION, m_PendingError, "");
}

void CSocket::CloseHandle() {
    if (m_hSocket == INVALID_SOCKET)
        return;
    m_Event.Release();
    close(Descriptor());
    m_hSocket = INVALID_SOCKET;
    m_iNoSendDelay = -1;
    m_uFlags &= ~FD_CONNECT;
}

unsigned CSocket::Wait(unsigned ms) {
    CThrowState ts;
    try {
        return WaitForBlock(ts, this, ms);
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocket::Wait() {
    CThrowState ts;
    try {
        if (Wait(m_uTimeout) == URET_Timeout)
            TLX_RAISE(ts, TLX_ERR_SOCKET_TIMEOUT, "");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocket::SignaledAfterWait(unsigned) {
    CThrowState ts;
    try {
        NETWORK_EVENTS events;
        if (!m_Event.Enumerate(events))
            RaisePending(ts, m_PendingError);
        m_uFlags |= events.uEvents;
        if (events.uEvents & FD_CONNECT)
            m_PendingError.uNumber = static_cast<unsigned>(events.iConnectError);
        else if (events.uEvents & FD_CLOSE)
            // The next reader runs into the end of the stream.
            m_uFlags |= FD_READ;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocket::DoWait() {
    CThrowState ts;
    try {
        unsigned ms = WAIT_FOREVER;
        if (m_uTimeout != WAIT_FOREVER) {
            uint64_t now = Functions::GetTickTime(1000);
            if (m_uOpStart == 0)
                m_uOpStart = now;
            uint64_t end = m_uOpStart + m_uTimeout;
            if (end < now)
                TLX_RAISE(ts, TLX_ERR_SOCKET_TIMEOUT, "");
            ms = static_cast<unsigned>(end - now);
        }
        if (Wait(ms) == URET_Timeout)
            TLX_RAISE(ts, TLX_ERR_SOCKET_TIMEOUT, "");
        if (m_PendingError.uNumber)
            TLX_RAISE_NATIVE(ts, TLX_ERR_SOCKET_FUNCTION, m_PendingError, "");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocket::CheckBlocking(int result) {
    if (result != -1)
        return 1;
    int error = errno;
    TLX_SOCKET_TRACE("::GetLastError = %d", error);
    // A non-blocking connect that has begun reports EINPROGRESS where a send or receive reports
    // EAGAIN: both go on as network events.
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS)
        return URET_WouldBlock;
    return error == 0 ? 1 : 0;
}

unsigned CSocket::Close() {
    CloseHandle();
    return 1;
}

void CSocket::Abort() {
    CloseHandle();
}

unsigned CSocket::Shutdown(unsigned how) {
    if (m_hSocket != INVALID_SOCKET) {
        m_uShutdownMask |= how;
        shutdown(Descriptor(), static_cast<int>(how));
    }
    return 1;
}

unsigned CSocket::StartConnect(CSocketAddr& list) {
    CThrowState ts;
    try {
        if (m_hSocket != INVALID_SOCKET)
            TLX_RAISE(ts, TLX_ERR_SOCKET_ALREADY_CONNECTED, "");
        m_PendingError.uNumber = 0;
        m_uShutdownMask = 0;
        m_bEndOfStream = false;
        sockaddr_storage address{};
        list.GetAddress(address);
        int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0)
            RaiseOsError(ts, TLX_ERR_SOCKET_FUNCTION);
        m_hSocket = static_cast<uint64_t>(fd);
        m_uFlags = 0;
        if (!Internals::Linux::CNetworkEvent::SetNonBlocking(fd))
            RaisePending(ts, m_PendingError);
        SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
        if (address.ss_family == AF_INET6)
            SetOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1);
        int result = connect(fd, reinterpret_cast<sockaddr*>(&address), RecordLength(address));
        if (CheckBlocking(result) == 0)
            RaiseOsError(ts, TLX_ERR_SOCKET_FUNCTION);
        // Selected only now: a socket that has not begun to connect would report itself closed.
        m_Event.Select(fd, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocket::Connect(CSocketAddr& list) {
    CThrowState ts;
    m_uOpStart = 0;
    size_t count = list.Count();
    for (size_t i = 0;; ++i) {
        try {
            // An empty list cannot connect; reporting success would leave the caller believing it
            // talks to a peer.
            if (count == 0)
                TLX_RAISE(ts, TLX_ERR_NO_ADDRESS_INFO, "");
            CSocketAddr address = list[i];
            StartConnect(address);
            while (!IsConnected())
                DoWait();
            return 1;
        } catch (unsigned) {
            if (i + 1 >= count) {
                auto log = TLX_CONTINUE(ts);
                if (count)
                    CloseHandle();
                return log.tryThrow(0);
            }
            Internals::CThrowGuard guard;
            TLX_CONTINUE_GUARDED(ts, guard);
            CloseHandle();
        }
    }
}

unsigned CSocket::Connect(const Strings::CSubStringRef& host, unsigned port) {
    CThrowState ts;
    try {
        CSocketAddr list;
        list.Resolve(host, port);
        return Connect(list);
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocket::Connect(const std::string& host, unsigned port) {
    CThrowState ts;
    try {
        CSocketAddr list;
        list.Resolve(host, port);
        return Connect(list);
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocket::ConnectLocal(unsigned port) {
    static const char* const names[] = {"localhost", "::1", "127.0.0.1"};
    constexpr size_t count = sizeof names / sizeof names[0];
    CThrowState ts;
    for (size_t i = 0;; ++i) {
        try {
            return Connect(std::string(names[i]), port);
        } catch (unsigned) {
            if (i + 1 == count) {
                auto log = TLX_CONTINUE(ts);
                Close();
                return log.tryThrow(0);
            }
            Internals::CThrowGuard guard;
            TLX_CONTINUE_GUARDED(ts, guard);
            Close();
        }
    }
}

unsigned CSocket::Attach(uint64_t socket) {
    CThrowState ts;
    try {
        if (m_hSocket != INVALID_SOCKET)
            TLX_RAISE(ts, TLX_ERR_SOCKET_ALREADY_CONNECTED, "");
        m_PendingError.uNumber = 0;
        m_uShutdownMask = 0;
        m_bEndOfStream = false;
        // No descriptor is that large; taking it would later close a descriptor cut from it.
        if (socket > INT_MAX) {
            errno = EBADF;
            RaisePending(ts, m_PendingError);
        }
        // The handle becomes the socket's only once the attach cannot fail: a caller whose attach
        // raised still owns it and closes it, once.
        if (!Internals::Linux::CNetworkEvent::SetNonBlocking(static_cast<int>(socket)))
            RaisePending(ts, m_PendingError);
        m_hSocket = socket;
        m_Event.Select(Descriptor(), FD_READ | FD_WRITE | FD_CLOSE);
        m_uFlags = FLAG_ATTACHED | FD_CONNECT;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocket::Read(void* buffer, uint64_t size, uint64_t* count, READ_MODE mode) {
    CThrowState ts;
    try {
        CheckUsable(ts);
        if (m_bEndOfStream)
            TLX_RAISE(ts, TLX_ERR_SOCKET_CLOSED_BY_PEER, "");
        uint64_t local = 0;
        uint64_t& got = count ? *count : local;
        got = 0;
        m_uOpStart = 0;
        auto* target = static_cast<char*>(buffer);
        int flags = mode == RM_PEEK ? MSG_PEEK : 0;
        unsigned wouldBlock = 0;
        while (size) {
            TLX_SOCKET_TRACE("Before recv() to read %d bytes, ReadMode %d", size,
                             static_cast<int>(mode));
            size_t ask = size > INT_MAX ? INT_MAX : static_cast<size_t>(size);
            ssize_t n = recv(Descriptor(), target, ask, flags);
            unsigned result = CheckBlocking(static_cast<int>(n));
            TLX_SOCKET_TRACE("After recv() we have read %d bytes, CheckBlocking() return %d", n,
                             result);
            if (result == 0)
                RaiseOsError(ts, TLX_ERR_SOCKET_FUNCTION);
            if (result == URET_WouldBlock)
                TLX_SOCKET_TRACE("URET_WouldBlock iteration = %d", ++wouldBlock);
            if (result == 1 && mode == RM_PEEK)
                m_uFlags |= FD_READ;
            else
                m_uFlags &= ~FD_READ;
            // A receive re-enables the event, also one that found nothing: the next wait hears of
            // what arrives. A peek that found bytes leaves them, and what is there already does
            // not wake the next wait.
            if (mode == RM_NORMAL || result == URET_WouldBlock)
                m_Event.Reenable(FD_READ);
            if (n == 0) {
                m_bEndOfStream = true;
                if (!count)
                    TLX_RAISE(ts, TLX_ERR_SOCKET_CLOSED_BY_PEER, "");
                m_uFlags &= ~FD_CONNECT;
                m_uFlags |= FD_READ;
                return URET_PeerClosed;
            }
            if (n > 0) {
                if (mode == RM_PEEK && !count) {
                    // A peek leaves the bytes in the socket: peek again from the start once all
                    // size bytes are there, which the socket's low-water mark lets the wait tell.
                    if (static_cast<uint64_t>(n) == size) {
                        got = size;
                        TLX_SOCKET_TRACE("OK, we have read all (%d) bytes", got);
                        break;
                    }
                    CLowWaterMark mark(Descriptor(), ask);
                    m_Event.Reenable(FD_READ);
                    DoWait();
                    continue;
                } else {
                    target += n;
                    got += static_cast<uint64_t>(n);
                    if (static_cast<uint64_t>(n) == size) {
                        TLX_SOCKET_TRACE("OK, we have read all (%d) bytes", got);
                        break;
                    }
                    size -= static_cast<uint64_t>(n);
                }
            }
            if (count)
                return result;
            DoWait();
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocket::Write(const void* data, uint64_t size, uint64_t* count) {
    CThrowState ts;
    try {
        CheckUsable(ts);
        if (m_uShutdownMask & SM_SEND)
            TLX_RAISE_NATIVE(ts, TLX_ERR_SOCKET_FUNCTION, m_PendingError, "");
        uint64_t local = 0;
        uint64_t& sent = count ? *count : local;
        sent = 0;
        m_uOpStart = 0;
        const auto* source = static_cast<const char*>(data);
        while (size) {
            size_t offer = size > INT_MAX ? INT_MAX : static_cast<size_t>(size);
            ssize_t n = send(Descriptor(), source, offer, MSG_NOSIGNAL);
            unsigned result = CheckBlocking(static_cast<int>(n));
            if (result == 0)
                RaiseOsError(ts, TLX_ERR_SOCKET_FUNCTION);
            m_uFlags &= ~FD_WRITE;
            if (result == URET_WouldBlock) {
                // The send buffer is full: wait for room, or tell a caller who asked how much went.
                m_Event.Reenable(FD_WRITE);
                if (count)
                    break;
                DoWait();
                continue;
            }
            source += n;
            sent += static_cast<uint64_t>(n);
            size -= static_cast<uint64_t>(n);
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocket::CheckNegotiation() {
    return 1;
}

unsigned CSocket::TCP_NoSendDelay(bool on) {
    CThrowState ts;
    try {
        CheckUsable(ts);
        int value = on ? 1 : 0;
        if (value == m_iNoSendDelay)
            return 1;
        if (setsockopt(Descriptor(), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0)
            RaiseOsError(ts, TLX_ERR_SOCKET_FUNCTION);
        m_iNoSendDelay = value;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

CSocketAddr CSocket::GetPeerAddr() {
    CThrowState ts;
    try {
        CheckUsable(ts);
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getpeername(Descriptor(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            RaiseOsError(ts, TLX_ERR_SOCKET_FUNCTION);
        return CSocketAddr(address);
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return CSocketAddr();
    }
}

CSocketAddr CSocket::GetLocalAddr() {
    CThrowState ts;
    try {
        CheckUsable(ts);
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(Descriptor(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            RaiseOsError(ts, TLX_ERR_SOCKET_FUNCTION);
        return CSocketAddr(address);
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return CSocketAddr();
    }
}

// ---- CSocketListener ------------------------------------------------------------------------

CSocketListener::CSocketListener() : m_Event(*new (m_EventRoom) CNetworkEvent) {
    static_assert(sizeof(CNetworkEvent) <= NETWORK_EVENT_SIZE);
}

CSocketListener::~CSocketListener() {
    StopListen();
    m_Event.~CNetworkEvent();
}

unsigned CSocketListener::CanAccept() const {
    return m_uFlags & FD_ACCEPT;
}

int CSocketListener::GetWaitDescriptor(short* events) const {
    return m_Event.Descriptor(events);
}

unsigned CSocketListener::Wait(unsigned ms) {
    CThrowState ts;
    try {
        if (m_hSocket == INVALID_SOCKET)
            TLX_RAISE(ts, TLX_ERR_SOCKET_NOT_LISTENING, "");
        return WaitForBlock(ts, this, ms);
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocketListener::SignaledAfterWait(unsigned) {
    CThrowState ts;
    try {
        NETWORK_EVENTS events;
        if (!m_Event.Enumerate(events))
            RaisePending(ts, m_PendingError);
        m_uFlags |= events.uEvents;
        if (m_uFlags & FD_CLOSE)
            m_uFlags &= ~FD_CONNECT;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocketListener::StartListen(const CSocketAddr& list) {
    CThrowState ts;
    try {
        if (m_hSocket != INVALID_SOCKET)
            TLX_RAISE(ts, TLX_ERR_SOCKET_ALREADY_CONNECTED, "");
        m_uFlags = 0;
        m_PendingError.uNumber = 0;
        sockaddr_storage address{};
        list.GetAddress(address);
        int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0)
            RaiseOsError(ts, TLX_ERR_SOCKET_FUNCTION);
        m_hSocket = static_cast<uint64_t>(fd);
        try {
            SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
            SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
            if (address.ss_family == AF_INET6)
                SetOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1);
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), RecordLength(address)) != 0)
                RaiseOsError(ts, TLX_ERR_SOCKET_FUNCTION);
            if (listen(fd, LISTEN_BACKLOG) != 0)
                RaiseOsError(ts, TLX_ERR_SOCKET_FUNCTION);
            if (!Internals::Linux::CNetworkEvent::SetNonBlocking(fd))
                RaisePending(ts, m_PendingError);
            m_Event.Select(fd, FD_ACCEPT | FD_CLOSE);
        } catch (unsigned) {
            // A listener that could not listen keeps no handle, so that it can try again.
            StopListen();
            throw;
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocketListener::StartListen(unsigned port, unsigned ipv6) {
    CThrowState ts;
    try {
        sockaddr_storage address{};
        if (ipv6) {
            auto* record = reinterpret_cast<sockaddr_in6*>(&address);
            record->sin6_family = AF_INET6;
            record->sin6_port = htons(static_cast<uint16_t>(port));
            record->sin6_addr = in6addr_any;
        } else {
            auto* record = reinterpret_cast<sockaddr_in*>(&address);
            record->sin_family = AF_INET;
            record->sin_port = htons(static_cast<uint16_t>(port));
            record->sin_addr.s_addr = htonl(INADDR_ANY);
        }
        return StartListen(CSocketAddr(address));
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocketListener::Accept(uint64_t& socket) {
    CThrowState ts;
    try {
        if (m_hSocket == INVALID_SOCKET)
            TLX_RAISE(ts, TLX_ERR_SOCKET_NOT_LISTENING, "");
        if (m_PendingError.uNumber)
            TLX_RAISE_NATIVE(ts, TLX_ERR_SOCKET_FUNCTION, m_PendingError, "");
        int fd = accept4(static_cast<int>(m_hSocket), nullptr, nullptr, SOCK_CLOEXEC);
        socket = fd < 0 ? INVALID_SOCKET : static_cast<uint64_t>(fd);
        if (fd < 0)
            RaiseOsError(ts, TLX_ERR_SOCKET_FUNCTION);
        m_Event.Reenable(FD_ACCEPT);
        m_uFlags &= ~FD_ACCEPT;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocketListener::Accept(CSocket& socket) {
    CThrowState ts;
    uint64_t handle = INVALID_SOCKET;
    try {
        Accept(handle);
        return socket.Attach(handle);
    } catch (unsigned) {
        // A connection the socket did not take would stay open with nobody to serve it.
        if (handle != INVALID_SOCKET && socket.GetSocket() != handle)
            close(static_cast<int>(handle));
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocketListener::StopListen() {
    if (m_hSocket != INVALID_SOCKET) {
        m_Event.Release();
        close(static_cast<int>(m_hSocket));
        m_hSocket = INVALID_SOCKET;
    }
    return 1;
}

} // namespace TLX::Sockets
