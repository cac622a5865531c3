// The host interface of the dispatcher library: the plain exports GetExtensionCB and
// GetListenSettingsCB and the abstract class through which the service host drives the dispatcher
// that GetExtensionCB returns.
//
// The host calls GetListenSettingsCB, then GetExtensionCB once, then InitExtensionDLL once, hands
// over every accepted socket with NewConnection, polls periodically, and, to stop, calls
// StartUnloadExtension and keeps polling until the poll answers POLL_STOP; then it deletes the
// object. The header needs nothing but the language, so that the host can use it without the base
// library.
#pragma once

#include <cstdint>

namespace DP {

// What InitExtensionDLL tells the host.
struct EXTENSION_INFO {
    // The TCP port to listen on (setting Port).
    uint32_t Port;
    // Setting LocalConnections: not 0 asks the host to accept connections from this machine only.
    uint32_t LocalConnections;
};

// Results of PollExtension.
enum POLL_RESULT : unsigned {
    POLL_RUN = 1,    // keep running and poll again
    POLL_STOP = 2,   // after a stop request: the dispatcher may be deleted now
    POLL_IDLE = 3,   // nothing loaded, nothing running, idle for the dispatcher's unload delay
    POLL_SHRINK = 4, // the host may shrink the process's working set now
};

// NewConnection's answer when the socket was taken and the dispatcher's queue is full now.
inline constexpr unsigned NEW_CONNECTION_FULL = 2;

// An accepted socket as the operating system names it; all bits set is no socket.
using SOCKET_HANDLE = int;
inline constexpr SOCKET_HANDLE INVALID_SOCKET_HANDLE = -1;

class CKernelIfc {
public:
    CKernelIfc() = default;
    CKernelIfc(const CKernelIfc&) = default;
    CKernelIfc& operator=(const CKernelIfc&) = default;
    virtual ~CKernelIfc() = default;

    // 1 = initialised and info filled, 0 = failed.
    virtual unsigned InitExtensionDLL(EXTENSION_INFO& info) = 0;
    // Starts the stop sequence; always 1.
    virtual unsigned StartUnloadExtension() = 0;
    // One of POLL_RESULT.
    virtual unsigned PollExtension() = 0;
    // 1 = the socket now belongs to the dispatcher, which closes it; 0 = the host keeps it;
    // NEW_CONNECTION_FULL = the dispatcher took the socket, but holds as many waiting connections
    // as it will: the host accepts no more for a moment and leaves them to the listen queue.
    virtual unsigned NewConnection(SOCKET_HANDLE socket) = 0;
};

} // namespace DP

// Creates the dispatcher; the host calls it once and deletes the result after POLL_STOP.
extern "C" DP::CKernelIfc* GetExtensionCB();

// Fills info with the port and the LocalConnections setting that InitExtensionDLL will give,
// read from the settings file by the same rules, without creating or loading anything; always 1.
// The host calls it first and listens before any module starts, so that a service that cannot
// have the port ends before it touches the files and devices another one uses.
extern "C" unsigned GetListenSettingsCB(DP::EXTENSION_INFO& info);
