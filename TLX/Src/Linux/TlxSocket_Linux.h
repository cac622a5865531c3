// The network event object of a socket: what the socket classes wait on to learn what happened on
// the network. It is an epoll instance that watches one socket edge-triggered, so it is signalled
// by network events (data arrived, room to send again, connect completed, peer closed), never by
// the socket's standing state; asking it for the events since the last question resets it. A
// socket that sits readable or writable for a long time therefore does not wake its waiters again
// and again.
//
// Some events are reported once and then only again after a call that re-enables them: FD_WRITE
// after a send that would block, FD_CONNECT never, FD_CLOSE never. FD_READ and FD_ACCEPT are
// reported on each arrival; a receive or an accept re-enables them, so that what is left in the
// socket is reported again to the next wait.
#pragma once

#include <cstdint>

namespace TLX::Internals::Linux {

// Network event bits, as the socket classes keep them in their flags.
enum : unsigned {
    FD_READ = 0x01,
    FD_WRITE = 0x02,
    FD_ACCEPT = 0x08,
    FD_CONNECT = 0x10,
    FD_CLOSE = 0x20,
};

struct NETWORK_EVENTS {
    unsigned uEvents;  // the FD_ bits that occurred
    int iConnectError; // with FD_CONNECT: the connect's errno, 0 = connected
};

class CNetworkEvent {
public:
    CNetworkEvent() = default;
    CNetworkEvent(const CNetworkEvent&) = delete;
    CNetworkEvent& operator=(const CNetworkEvent&) = delete;
    ~CNetworkEvent();

    // The descriptor that a wait polls for POLLIN: readable while events wait; -1 before Create.
    // A re-enabling call made since the last wait reaches epoll here, before the wait.
    int Descriptor() const;
    // Creates the event object when there is none. false with errno.
    bool Create();
    // Makes the socket non-blocking. false with errno.
    static bool SetNonBlocking(int socket);
    // Watches socket for the given FD_ events (the previous socket must have been released); an
    // event whose condition already holds is recorded at once. false with errno.
    bool Select(int socket, unsigned events);
    // Stops watching the socket; called before the socket is closed.
    void Release();
    // The events since the last call; the call resets the event object. false with errno.
    bool Enumerate(NETWORK_EVENTS& events);
    // A call that re-enables event was made on the socket. epoll hears of it at the next wait or
    // question: a connection that reads all there is and then waits elsewhere (the service port's
    // intake) saves a system call on every request.
    void Reenable(unsigned event);

private:
    // Hands the events that are armed now to epoll, which records them again if they hold.
    void Update() const;

    int m_Epoll = -1;
    int m_Socket = -1;
    unsigned m_uArmed = 0;
    // The FD_ bits fit in 16 bits, which keeps the object in the room the socket has for it.
    uint16_t m_uSelected = 0;
    // A re-enabling call that epoll has not heard of yet.
    mutable bool m_bStale = false;
};

} // namespace TLX::Internals::Linux
