// The network event object over poll on the socket itself. The events armed decide what a wait
// polls for; what a wait found is disarmed when it is enumerated, and a re-enabling call arms it
// again, so that a condition that holds on is reported once until the socket is used again.
#include "Linux/TlxSocket_Linux.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

namespace TLX::Internals::Linux {

namespace {

short PollEvents(unsigned armed) {
    short events = 0;
    if (armed & (FD_READ | FD_ACCEPT))
        events |= POLLIN;
    if (armed & (FD_WRITE | FD_CONNECT))
        events |= POLLOUT;
    if (armed & FD_CLOSE)
        events |= POLLRDHUP;
    return events;
}

// Whether a connect that poll reported has really ended, and how: false while it is still in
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

bool CNetworkEvent::SetNonBlocking(int socket) {
    int flags = fcntl(socket, F_GETFL);
    return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

int CNetworkEvent::Descriptor(short* events) const {
    *events = PollEvents(m_uArmed);
    return m_Socket;
}

void CNetworkEvent::Select(int socket, unsigned events) {
    m_Socket = socket;
    m_uSelected = events;
    m_uArmed = events;
}

void CNetworkEvent::Release() {
    m_Socket = -1;
    m_uSelected = 0;
    m_uArmed = 0;
}

void CNetworkEvent::Reenable(unsigned event) {
    if (m_Socket >= 0)
        m_uArmed |= event & m_uSelected;
}

bool CNetworkEvent::Enumerate(NETWORK_EVENTS& events) {
    events = {0, 0};
    if (m_Socket < 0)
        return true;
    pollfd entry{m_Socket, PollEvents(m_uArmed), 0};
    int n;
    do
        n = poll(&entry, 1, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    if (n == 0)
        return true;
    const short r = entry.revents;
    if (m_uArmed & FD_CONNECT) {
        int error = 0;
        if (!(r & (POLLOUT | POLLERR | POLLHUP)) || !ConnectEnded(m_Socket, error))
            return true;
        events.uEvents = FD_CONNECT;
        events.iConnectError = error;
        if (error != 0) {
            // A failed connect reports nothing else, and the socket has nothing more to report.
            m_uArmed = 0;
            return true;
        }
        // A connected socket has room to send.
        events.uEvents |= m_uArmed & FD_WRITE;
        m_uArmed &= ~(FD_CONNECT | FD_WRITE);
    }
    // A broken or hung-up connection makes every armed call fail at once: each is reported, with
    // the close, so that no waiter waits again for what cannot come.
    const bool broken = (r & (POLLERR | POLLHUP)) != 0;
    if (r & POLLIN || broken)
        events.uEvents |= m_uArmed & (FD_READ | FD_ACCEPT);
    if (r & POLLOUT || broken)
        events.uEvents |= m_uArmed & FD_WRITE;
    if ((r & POLLRDHUP) && (m_uArmed & FD_CLOSE))
        events.uEvents |= FD_CLOSE;
    if (broken)
        events.uEvents |= m_uSelected & FD_CLOSE;
    m_uArmed &= ~events.uEvents;
    return true;
}

} // namespace TLX::Internals::Linux
