// A module's listener of the service port: a listening socket and the thread that takes its
// connections and hands each to the dispatcher, as the service host does with the port's own.
#include "DpModuleListener.h"

#include "DpDispatcher.h"
#include "DpKernelIfc.h"

#include "TlxThreadCB.h"
#include "TlxTrace.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace DP {

namespace {

// Accepts of one turn, so that the end is looked at between floods.
constexpr unsigned ACCEPTS_PER_TURN = 1024;
// How long accepting pauses when descriptors run out or the dispatcher holds as many waiting
// connections as it will: the connections wait in the listen queue meanwhile.
constexpr int ACCEPT_PAUSE_MS = 100;

std::string Reason(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// A listening socket on the first address the host names, or raises.
int Listen(std::string host, uint16_t port) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        failed != 0 || !found)
        throw std::runtime_error(host + ": " + gai_strerror(failed));
    int error = 0;
    int s = -1;
    for (const addrinfo* address = found; address && s < 0; address = address->ai_next) {
        s = socket(address->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0) {
            error = errno;
            continue;
        }
        const int on = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (address->ai_family == AF_INET6)
            setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        if (bind(s, address->ai_addr, address->ai_addrlen) != 0 || listen(s, SOMAXCONN) != 0) {
            error = errno;
            close(s);
            s = -1;
        }
    }
    freeaddrinfo(found);
    if (s < 0)
        throw std::runtime_error(Reason("listen", error));
    return s;
}

} // namespace

CModuleListener::CModuleListener(const std::string& host, uint16_t port, bool https)
    : m_Kind(https ? LISTENER_KIND::MODULE_HTTPS : LISTENER_KIND::MODULE_HTTP) {
    m_hSocket = Listen(host, port);
    m_hBell = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_hBell < 0) {
        const int error = errno;
        close(m_hSocket);
        throw std::runtime_error(Reason("eventfd", error));
    }
    m_Thread = std::thread([this] { Run(); });
}

CModuleListener::~CModuleListener() {
    m_bStop = true;
    const uint64_t ring = 1;
    (void)!write(m_hBell, &ring, sizeof ring);
    if (m_Thread.joinable())
        m_Thread.join();
    close(m_hSocket);
    close(m_hBell);
}

void CModuleListener::Run() {
    // The dispatcher's errors and traces need the thread's control block.
    TLX::Threading::CCallBackGuard guard;
    bool pause = false;
    while (!m_bStop) {
        // While paused only the end is waited for.
        pollfd watched[2] = {{m_hBell, POLLIN, 0}, {m_hSocket, POLLIN, 0}};
        const int ready = poll(watched, pause ? 1 : 2, pause ? ACCEPT_PAUSE_MS : -1);
        pause = false;
        if (m_bStop || ready < 0 || (watched[0].revents & POLLIN))
            continue;
        if (ready == 0)
            continue;
        for (unsigned i = 0; i < ACCEPTS_PER_TURN && !m_bStop; ++i) {
            const int connection = accept4(m_hSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                pause = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
                break;
            }
            CDispatcher* dp = pDP;
            const unsigned taken = dp ? dp->NewConnection(connection, m_Kind) : 0;
            if (taken == 0)
                close(connection);
            if (taken == NEW_CONNECTION_FULL) {
                pause = true;
                break;
            }
        }
    }
}

} // namespace DP
