// The network event object over epoll. The socket is registered edge-triggered, with only the
// conditions that may be reported now: epoll then records an event when the kernel wakes the
// socket's waiters (data arrived, room freed after a full send buffer, the connection's state
// changed), and a modification of the registration makes epoll look at the socket once more, which
// is how a re-enabling call gets a still-holding condition reported again. The modification is made
// when the event object is next waited on or asked, not at the call itself.
#include "Linux/TlxSocket_Linux.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TLX::Internals::Linux {

namespace {

uint32_t EpollMask(unsigned armed) {
    uint32_t mask = EPOLLET;
    if (armed & (FD_READ | FD_ACCEPT))
        mask |= EPOLLIN;
    if (armed & (FD_WRITE | FD_CONNECT))
        mask |= EPOLLOUT;
    if (armed & FD_CLOSE)
        mask |= EPOLLRDHUP;
    return mask;
}

// Whether a connect that epoll reported has really ended, and how: false while it is still in
// progress (a socket that never connected also reports itself writable).
bool ConnectEnded(int socket, int& error) {
    socklen_t length = sizeof error;
    error = 0;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
        return true;
    }
    if (error != 0)
        return true;
    sockaddr_storage peer;
    length = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
        return true;
    return errno != ENOTCONN;
}

} // namespace

CNetworkEvent::~CNetworkEvent() {
    if (m_Epoll >= 0)
        close(m_Epoll);
}

bool CNetworkEvent::Create() {
    if (m_Epoll < 0)
        m_Epoll = epoll_create1(EPOLL_CLOEXEC);
    return m_Epoll >= 0;
}

bool CNetworkEvent::SetNonBlocking(int socket) {
    int flags = fcntl(socket, F_GETFL);
    return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

int CNetworkEvent::Descriptor() const {
    if (m_bStale)
        Update();
    return m_Epoll;
}

bool CNetworkEvent::Select(int socket, unsigned events) {
    epoll_event registration{};
    registration.events = EpollMask(events);
    registration.data.fd = socket;
    if (epoll_ctl(m_Epoll, EPOLL_CTL_ADD, socket, &registration) != 0)
        return false;
    m_Socket = socket;
    m_uSelected = static_cast<uint16_t>(events);
    m_uArmed = events;
    m_bStale = false;
    return true;
}

void CNetworkEvent::Release() {
    if (m_Socket >= 0)
        epoll_ctl(m_Epoll, EPOLL_CTL_DEL, m_Socket, nullptr);
    m_Socket = -1;
    m_uSelected = 0;
    m_uArmed = 0;
    m_bStale = false;
}

void CNetworkEvent::Update() const {
    m_bStale = false;
    epoll_event registration{};
    registration.events = EpollMask(m_uArmed);
    registration.data.fd = m_Socket;
    // The registration exists while the socket is selected, so the change cannot fail.
    epoll_ctl(m_Epoll, EPOLL_CTL_MOD, m_Socket, &registration);
}

void CNetworkEvent::Reenable(unsigned event) {
    if (m_Socket < 0 || !(m_uSelected & event))
        return;
    m_uArmed |= event;
    m_bStale = true;
}

bool CNetworkEvent::Enumerate(NETWORK_EVENTS& events) {
    events = {0, 0};
    if (m_Epoll < 0)
        return true;
    if (m_bStale)
        Update();
    epoll_event occurred{};
    int n;
    do
        n = epoll_wait(m_Epoll, &occurred, 1, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    if (n == 0 || m_Socket < 0)
        return true;
    uint32_t r = occurred.events;
    bool changed = false;
    if (m_uArmed & FD_CONNECT) {
        int error = 0;
        if (!(r & (EPOLLOUT | EPOLLERR | EPOLLHUP)) || !ConnectEnded(m_Socket, error))
            return true;
        events.uEvents = FD_CONNECT;
        events.iConnectError = error;
        if (error != 0) {
            // A failed connect reports nothing else, and the socket has nothing more to report.
            m_uArmed = 0;
            Update();
            return true;
        }
        // A connected socket has room to send.
        events.uEvents |= m_uArmed & FD_WRITE;
        m_uArmed &= ~(FD_CONNECT | FD_WRITE);
        changed = true;
    }
    if (r & EPOLLIN)
        events.uEvents |= m_uArmed & (FD_READ | FD_ACCEPT);
    if ((r & EPOLLOUT) && (m_uArmed & FD_WRITE)) {
        events.uEvents |= FD_WRITE;
        m_uArmed &= ~FD_WRITE;
        changed = true;
    }
    if ((r & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && (m_uArmed & FD_CLOSE)) {
        events.uEvents |= FD_CLOSE;
        m_uArmed &= ~FD_CLOSE;
        changed = true;
    }
    if (changed)
        Update();
    return true;
}

} // namespace TLX::Internals::Linux
