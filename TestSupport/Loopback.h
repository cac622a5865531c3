// Loopback ports for tests that start their own peers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VxTest {

// A loopback port that nobody listens on at the moment of the call, for a peer started next and for
// a refused connection. It lies below the kernel's ephemeral range, so no client's connection takes
// it meanwhile, and the tests of the machine get the ports in turn, so no other test is handed it.
std::uint16_t FreePort();

// A TCP client connected to that loopback port (IPv4), or -1.
int ConnectToLoopback(std::uint16_t port);
// Whether all the bytes were sent on the socket (never raising SIGPIPE).
bool SendAll(int socket, const std::string& bytes);
// Whether size bytes arrived on the socket before end; they are dropped.
bool ReceiveBytes(int socket, std::size_t size, std::chrono::steady_clock::time_point end);

// What arrives on the socket until its peer closes it or end comes.
std::string ReceiveUntilClosed(int socket, std::chrono::steady_clock::time_point end);

// The data segments a connected TCP socket has sent so far, as the kernel counts them: how many
// pieces an answer left in. 0 when the kernel does not say.
std::uint32_t DataSegmentsSent(int socket);

// Connections to the loopback port made by a process of uid (in no group), so that their caller
// is that account, each handed to this process after handOver (which lets the service take it);
// empty when the child could not make them. Needs root.
std::vector<int> UnprivilegedConnections(unsigned port, unsigned count,
                                         const std::function<void()>& handOver, uid_t uid = 65534);

// A loopback port that refuses connections for the object's lifetime: its socket is bound but
// never listens, so no other test running beside this one can take the port and answer on it.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::uint16_t Port() const { return m_Port; }

private:
    int m_Socket = -1;
    std::uint16_t m_Port = 0;
};

// A TCP connection whose server end has a peer that is not on the loopback, without a byte leaving
// this machine: a child process makes both ends in a network namespace of its own (inside a user
// namespace of its own where it may not make one otherwise), on the documentation address
// OFF_LOOPBACK_PEER of that namespace's loopback device, and hands them over. The caller owns both
// descriptors; the namespace lives as long as they do. False, saying why, where the system allows
// no such namespace.
inline constexpr const char* OFF_LOOPBACK_PEER = "192.0.2.1";
bool OffLoopbackConnection(int& server, int& client, std::string& why);

// Moves the calling thread into a network namespace of its own, its loopback device up: the
// processes and threads it starts from then on live there too. A test that floods a service's
// port with connections meets no other test's peers there, and they meet none of its flood. Call
// it on the test's thread before anything listens. False, saying why, where the system does not
// allow it (it needs the right to administer the network).
bool OwnNetwork(std::string& why);

} // namespace VxTest
