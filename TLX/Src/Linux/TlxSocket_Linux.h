// The network event object of a socket: what the socket classes wait on to learn what happened on
// the network. It is no descriptor of its own: a wait polls the socket itself for the events that
// are armed, so that a connection costs the process one descriptor, however many connections wait
// at once (a port that holds thousands of slow clients would otherwise hold twice as many
// descriptors, half of them epoll instances of one socket each).
//
// An event is reported once and then only again after a call that re-enables it, as the system's
// network events of the platform this layer stands in for do: FD_READ after any receive (also one
// that found nothing), FD_ACCEPT after an accept, FD_WRITE after a send that would block,
// FD_CONNECT never. A socket that sits readable or writable for a long time therefore does not
// wake its waiters again and again, and a send that waits for room is not woken by the bytes of
// the peer's next request. A connection that is reset or hung up reports FD_CLOSE at every wait,
// with whatever else is armed: every waiter then goes on to the call that fails.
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

    // The descriptor that a wait polls, with the poll events it waits for (those of the events
    // armed); -1 while no socket is selected.
    int Descriptor(short* events) const;
    // Makes the socket non-blocking. false with errno.
    static bool SetNonBlocking(int socket);
    // Watches socket for the given FD_ events, every one armed (the previous socket must have
    // been released): an event whose condition already holds is reported by the next wait.
    void Select(int socket, unsigned events);
    // Stops watching the socket; called before the socket is closed.
    void Release();
    // The events that hold now among those armed, which are then disarmed. false with errno.
    bool Enumerate(NETWORK_EVENTS& events);
    // A call that re-enables event was made on the socket.
    void Reenable(unsigned event);

private:
    int m_Socket = -1;
    unsigned m_uArmed = 0;
    unsigned m_uSelected = 0;
};

} // namespace TLX::Internals::Linux
