// Listeners that the service port keeps on further addresses for a module (the REST module's
// HttpAddresses and HttpsAddresses, for the server's management controller). A connection taken
// on one is the port's own from its acceptance on: it passes the same bounds (connections per
// peer off this machine, silent connections per peer group with room kept for everybody else,
// the waiting connections of all), the same deadlines for its first bytes, its hand-shake and
// every request head, the same TLS context (TLS 1.2 or later) and the same reader of requests
// with its bounds of a head and a body. It speaks only what its listener speaks (TLS or plain
// HTTP, never the binary protocol), and every request on it goes to the REST module's server in
// this process (ServeRestInProcess) as it came, with the caller's peer group: no session, page or
// relay of the port is reached through it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace DP {

// Which listener took a connection.
enum class LISTENER_KIND { PORT, MODULE_HTTP, MODULE_HTTPS };

class CModuleListener {
public:
    // Listens on host (a name, an IPv4 address or an IPv6 one, with or without brackets) and
    // port, and hands every connection to the running dispatcher. Raises std::runtime_error,
    // naming why, when the address cannot be had.
    CModuleListener(const std::string& host, uint16_t port, bool https);
    CModuleListener(const CModuleListener&) = delete;
    CModuleListener& operator=(const CModuleListener&) = delete;
    // Closes the listening socket once its thread has ended; connections taken stay until they
    // end, and their requests find the module's server gone once it has ended.
    ~CModuleListener();

private:
    void Run();

    LISTENER_KIND m_Kind;
    int m_hSocket = -1;
    // Rung by the end: the thread leaves its wait.
    int m_hBell = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};

} // namespace DP
