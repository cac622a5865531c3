// The service host's work: lock the install tree, listen, load the dispatcher, hand over
// connections, poll, stop.
//
// One thread does everything: it waits in poll() on the listening sockets, the connections it has
// accepted but not handed over yet and the signal descriptor, at most until the next dispatcher
// poll is due. Handing over a connection only queues it in the dispatcher, so the accept loop never
// waits for a connection to be served. When the process runs out of descriptors, or the
// dispatcher's queue is full, the loop stops accepting for a moment: the connections wait in the
// listen queue instead of making the loop spin.
//
// The listen queue is served first in, first out, and the dispatcher's hand-over of a connection
// that has sent nothing costs far more than an accept (the peer's group is asked of the kernel,
// the group's oldest silent connection gives way). Clients that keep thousands of silent
// connections and open one again for each that is closed would keep the queue full, and a client
// that speaks would wait behind all of them. So the loop takes everything that waits in the queue
// at once, hands over first the connections that have sent something, and hands over those that
// have not, oldest first, for a short slice of each turn only: a connection that speaks (the
// command line, a TLS hand-shake) waits for one slice at most.
#include "ServiceHost.h"

#include "DpKernelIfc.h"

#include <boost/dll/shared_library.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace VxService {

namespace {

using Clock = std::chrono::steady_clock;

// How often the dispatcher is polled while it runs, and while it stops.
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(1000);
constexpr auto STOP_POLL_INTERVAL = std::chrono::milliseconds(200);
// The longest a stop may take once the dispatcher's hold after the start is over. The dispatcher
// gives up waiting for its sessions after as long, but unloading waits for every thread: one held
// in a plugin's long operation would hold the service for the rest of the operation. A build of
// the host for the tests shortens it, so that they need not wait it out.
#ifndef VX_STOP_GRACE_MS
#define VX_STOP_GRACE_MS 11000
#endif
constexpr auto STOP_GRACE = std::chrono::milliseconds(VX_STOP_GRACE_MS);
// How long accepting pauses when descriptors run out or the dispatcher's queue is full.
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(100);
// Accepts of one listening socket in one turn, so that a flood leaves the signals and the
// dispatcher's polls their turn.
constexpr unsigned ACCEPTS_PER_TURN = 1024;
// The longest a turn hands over connections that have sent nothing, before it looks at the listen
// queue and at the connections that have spoken again; and how many it hands over between two
// looks at those that have spoken.
constexpr auto SILENT_SLICE = std::chrono::milliseconds(10);
constexpr unsigned SILENT_BETWEEN_LOOKS = 8;
// Connections accepted and not handed over yet: as many as the listen queue would hold, and an
// eighth of the process's descriptors at most, which the dispatcher leaves beside its budget of
// connections. Beyond them the oldest that has sent nothing is reset, where the queue would refuse
// the newest, whoever it is.
size_t MaxArrivals() {
    rlimit descriptors{};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0)
        return SOMAXCONN;
    return std::clamp<size_t>(
        static_cast<size_t>(std::min<rlim_t>(descriptors.rlim_cur, 1 << 30)) / 8, 1, SOMAXCONN);
}
// The lock file at the install root that one service holds while it runs from the tree.
constexpr const char* LOCK_FILE = "vxservice.lock";

// What one accept or hand-over came to: Starved when descriptors ran out (accepting pauses), Pause
// when the dispatcher is full (accepting and handing over pause).
enum class ACCEPTED { Connection, None, Starved, Pause };

void Report(const char* what) {
    std::fprintf(stderr, "vxservice: %s: %s\n", what, std::strerror(errno));
}

void ReportListen(const char* address, uint16_t port) {
    std::fprintf(stderr, "vxservice: cannot listen on %s port %u: %s\n", address, unsigned{port},
                 std::strerror(errno));
}

// A listening socket on the address, or -1 (errno tells why).
int Listen(const sockaddr* address, socklen_t length, bool v6Only) {
    // Non-blocking, so that a turn accepts until the queue is empty.
    int s = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return -1;
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (address->sa_family == AF_INET6) {
        int only = v6Only ? 1 : 0;
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    if (bind(s, address, length) != 0 || listen(s, SOMAXCONN) != 0) {
        int saved = errno;
        close(s);
        errno = saved;
        return -1;
    }
    return s;
}

// The loopback addresses when only this machine may connect, otherwise every address (IPv6 and
// IPv4 through one socket, or IPv4 alone on a machine without IPv6).
std::vector<int> ListenOn(uint16_t port, bool localOnly) {
    std::vector<int> sockets;
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    if (localOnly) {
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v6.sin6_addr = in6addr_loopback;
        int s = Listen(reinterpret_cast<sockaddr*>(&v4), sizeof v4, false);
        if (s < 0) {
            ReportListen("127.0.0.1", port);
            return sockets;
        }
        sockets.push_back(s);
        s = Listen(reinterpret_cast<sockaddr*>(&v6), sizeof v6, true);
        if (s >= 0)
            sockets.push_back(s);
        else if (errno != EADDRNOTAVAIL && errno != EAFNOSUPPORT)
            ReportListen("::1", port);
        return sockets;
    }
    v6.sin6_addr = in6addr_any;
    int s = Listen(reinterpret_cast<sockaddr*>(&v6), sizeof v6, false);
    if (s < 0 && (errno == EAFNOSUPPORT || errno == EADDRNOTAVAIL)) {
        v4.sin_addr.s_addr = htonl(INADDR_ANY);
        s = Listen(reinterpret_cast<sockaddr*>(&v4), sizeof v4, false);
    }
    if (s >= 0)
        sockets.push_back(s);
    else
        ReportListen("every address,", port);
    return sockets;
}

// Ends the process when the stop it watches has not ended within its grace: a stop requested is
// kept, whatever a module or plugin is still doing. What the service has acknowledged is on disk
// by then (each file is replaced whole, the database keeps its journal), so the end is no worse
// than the power going.
class CStopWatch {
public:
    explicit CStopWatch(std::chrono::steady_clock::duration grace)
        : m_Thread([this, grace] {
              std::unique_lock<std::mutex> lock(m_Lock);
              if (m_Done.wait_for(lock, grace, [this] { return m_bStopped; }))
                  return;
              std::fprintf(stderr,
                           "vxservice: the modules did not stop within %lld s; the service ends "
                           "without them\n",
                           static_cast<long long>(
                               std::chrono::duration_cast<std::chrono::seconds>(grace).count()));
              std::fflush(stderr);
              std::_Exit(0);
          }) {}
    CStopWatch(const CStopWatch&) = delete;
    CStopWatch& operator=(const CStopWatch&) = delete;
    ~CStopWatch() {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_bStopped = true;
        }
        m_Done.notify_one();
        m_Thread.join();
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Done;
    bool m_bStopped = false;
    std::thread m_Thread;
};

void CloseAll(std::vector<int>& sockets) {
    for (int s : sockets)
        close(s);
    sockets.clear();
}

// Connections accepted that have not been handed over yet, in the order they came, watched for
// their first bytes (or their end) in an epoll set of their own.
class CArrivals {
public:
    CArrivals() : m_hEpoll(epoll_create1(EPOLL_CLOEXEC)), m_uMax(MaxArrivals()) {
        if (m_hEpoll < 0)
            Report("epoll_create1 (connections are handed over as they are accepted)");
    }
    CArrivals(const CArrivals&) = delete;
    CArrivals& operator=(const CArrivals&) = delete;
    ~CArrivals() {
        for (const auto& [order, connection] : m_Order)
            close(connection);
        if (m_hEpoll >= 0)
            close(m_hEpoll);
    }

    // -1 when connections cannot be watched.
    int Descriptor() const { return m_hEpoll; }
    bool Empty() const { return m_Order.empty(); }

    // Takes the connection; false when it cannot be watched, or the arrivals are at their bound and
    // the oldest of them has spoken (it is the caller's still, to be handed over at once). At the
    // bound, the oldest connection is reset to make room, unless it has sent something: the
    // arrivals never hold more than their bound.
    bool Add(int connection) {
        if (m_hEpoll < 0)
            return false;
        // One that has spoken since the last look stays, to be handed over within the turn.
        char byte = 0;
        const int oldest = m_Order.empty() ? -1 : m_Order.begin()->second;
        if (m_Order.size() >= m_uMax) {
            if (recv(oldest, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
                return false;
            Forget(oldest);
            // Reset rather than closed, so that a flood leaves no time-wait entries.
            const linger reset{1, 0};
            setsockopt(oldest, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            close(oldest);
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = connection;
        if (epoll_ctl(m_hEpoll, EPOLL_CTL_ADD, connection, &event) != 0)
            return false;
        m_Order.emplace(++m_uLast, connection);
        m_Places.emplace(connection, m_uLast);
        return true;
    }

    // A connection that has sent something (or ended), no longer watched; -1 when none has.
    int NextSpoken() {
        while (!m_Order.empty()) {
            epoll_event event{};
            if (epoll_wait(m_hEpoll, &event, 1, 0) != 1)
                return -1;
            if (m_Places.count(event.data.fd) != 0) {
                Forget(event.data.fd);
                return event.data.fd;
            }
        }
        return -1;
    }

    // The oldest connection, no longer watched; -1 when there is none.
    int NextOldest() {
        if (m_Order.empty())
            return -1;
        const int oldest = m_Order.begin()->second;
        Forget(oldest);
        return oldest;
    }

private:
    void Forget(int connection) {
        epoll_ctl(m_hEpoll, EPOLL_CTL_DEL, connection, nullptr);
        auto place = m_Places.find(connection);
        m_Order.erase(place->second);
        m_Places.erase(place);
    }

    int m_hEpoll = -1;
    size_t m_uMax;
    uint64_t m_uLast = 0;
    // The connections by the order they came, and each connection's place in it.
    std::map<uint64_t, int> m_Order;
    std::unordered_map<int, uint64_t> m_Places;
};

// Hands a connection over; a socket the dispatcher refuses is the host's to close.
ACCEPTED HandOver(int connection, DP::CKernelIfc& dispatcher) {
    unsigned taken = dispatcher.NewConnection(connection);
    if (!taken)
        close(connection);
    return taken == DP::NEW_CONNECTION_FULL ? ACCEPTED::Pause : ACCEPTED::Connection;
}

// Accepts what waits on a listening socket, up to ACCEPTS_PER_TURN, into the arrivals (or hands
// it over at once when it cannot wait there). Running out of descriptors is said once, until
// accepting works again.
ACCEPTED AcceptOn(int listener, CArrivals& arrivals, DP::CKernelIfc& dispatcher, bool& starved) {
    for (unsigned i = 0; i < ACCEPTS_PER_TURN; ++i) {
        int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                if (!starved)
                    Report("accept (pausing until descriptors are free)");
                starved = true;
                return ACCEPTED::Starved;
            }
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                Report("accept");
            return ACCEPTED::None;
        }
        if (starved) {
            std::fprintf(stderr, "vxservice: accepting connections again\n");
            starved = false;
        }
        if (!arrivals.Add(connection) && HandOver(connection, dispatcher) == ACCEPTED::Pause)
            return ACCEPTED::Pause;
    }
    return ACCEPTED::Connection;
}

// Hands over the arrivals that have spoken; Pause when the dispatcher is full.
ACCEPTED HandOverSpoken(CArrivals& arrivals, DP::CKernelIfc& dispatcher) {
    for (int connection; (connection = arrivals.NextSpoken()) >= 0;)
        if (HandOver(connection, dispatcher) == ACCEPTED::Pause)
            return ACCEPTED::Pause;
    return ACCEPTED::Connection;
}

// Hands over the oldest arrivals for one slice, those that speak meanwhile first; Pause when the
// dispatcher is full.
ACCEPTED HandOverSilent(CArrivals& arrivals, DP::CKernelIfc& dispatcher) {
    const auto end = Clock::now() + SILENT_SLICE;
    for (unsigned handed = 0; !arrivals.Empty() && Clock::now() < end; ++handed) {
        if (handed % SILENT_BETWEEN_LOOKS == 0 &&
            HandOverSpoken(arrivals, dispatcher) == ACCEPTED::Pause)
            return ACCEPTED::Pause;
        const int connection = arrivals.NextOldest();
        if (connection < 0)
            break;
        if (HandOver(connection, dispatcher) == ACCEPTED::Pause)
            return ACCEPTED::Pause;
    }
    return ACCEPTED::Connection;
}

// Runs the dispatcher until a stop signal; false when no signal but a poll ended it.
bool Serve(DP::CKernelIfc& dispatcher, std::vector<int>& listeners, int signals) {
    CArrivals arrivals;
    // The signal descriptor, the arrivals (or nothing to watch), the listening sockets.
    std::vector<pollfd> watched;
    watched.push_back({signals, POLLIN, 0});
    watched.push_back({arrivals.Descriptor(), POLLIN, 0});
    for (int s : listeners)
        watched.push_back({s, POLLIN, 0});
    auto nextPoll = Clock::now() + POLL_INTERVAL;
    bool starved = false;
    // While the dispatcher is full only the signal descriptor is watched; while descriptors have
    // run out the arrivals are still handed over, but nothing is accepted.
    auto fullUntil = Clock::time_point::min();
    auto starvedUntil = Clock::time_point::min();
    for (;;) {
        const auto now = Clock::now();
        const bool full = now < fullUntil;
        const bool accepting = !full && now >= starvedUntil;
        auto until = full        ? std::min(nextPoll, fullUntil)
                     : accepting ? nextPoll
                                 : std::min(nextPoll, starvedUntil);
        // Arrivals left for the next slice: only a look at what else waits.
        if (!full && !arrivals.Empty())
            until = now;
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        int ready = poll(watched.data(),
                         full        ? 1
                         : accepting ? watched.size()
                                     : 2,
                         static_cast<int>(std::max<long long>(wait.count(), 0)));
        if (ready < 0 && errno != EINTR) {
            Report("poll");
            return false;
        }
        if (ready > 0 && (watched[0].revents & POLLIN)) {
            signalfd_siginfo info;
            if (read(signals, &info, sizeof info) == sizeof info)
                std::fprintf(stderr, "vxservice: %s received, stopping\n",
                             strsignal(static_cast<int>(info.ssi_signo)));
            return true;
        }
        if (!full) {
            // Those that have spoken, then the queue, then those of the queue that spoke
            // already, then a slice of the silent ones.
            ACCEPTED result = HandOverSpoken(arrivals, dispatcher);
            for (size_t i = 2; accepting && i < watched.size() && result != ACCEPTED::Pause &&
                               result != ACCEPTED::Starved;
                 ++i)
                if (ready > 0 && (watched[i].revents & POLLIN))
                    result = AcceptOn(watched[i].fd, arrivals, dispatcher, starved);
            if (result == ACCEPTED::Starved)
                starvedUntil = Clock::now() + ACCEPT_PAUSE;
            if (result != ACCEPTED::Pause)
                result = HandOverSpoken(arrivals, dispatcher);
            if (result != ACCEPTED::Pause)
                result = HandOverSilent(arrivals, dispatcher);
            if (result == ACCEPTED::Pause)
                fullUntil = Clock::now() + ACCEPT_PAUSE;
        }
        if (Clock::now() >= nextPoll) {
            nextPoll = Clock::now() + POLL_INTERVAL;
            unsigned result = dispatcher.PollExtension();
            if (result == DP::POLL_SHRINK)
                malloc_trim(0);
            else if (result == DP::POLL_STOP)
                return false;
        }
    }
}

// Stops the dispatcher: the stop request (which returns once the hold after the start is over),
// then polls until it may go, then its end, all within STOP_GRACE.
void Stop(DP::CKernelIfc* dispatcher) {
    dispatcher->StartUnloadExtension();
    CStopWatch watch(STOP_GRACE);
    while (dispatcher->PollExtension() != DP::POLL_STOP)
        std::this_thread::sleep_for(STOP_POLL_INTERVAL);
    delete dispatcher;
}

// Takes the install tree for this process: an exclusive lock on its lock file, held until the
// process ends. -1 when another process holds it (the message says which) or it cannot be made.
int LockInstallTree(const std::string& installRoot) {
    const std::string file = installRoot + "/" + LOCK_FILE;
    int lock = open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) {
        std::fprintf(stderr, "vxservice: cannot open %s: %s\n", file.c_str(), std::strerror(errno));
        return -1;
    }
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        int saved = errno;
        char holder[32] = {};
        ssize_t n = pread(lock, holder, sizeof holder - 1, 0);
        holder[n > 0 ? n : 0] = '\0';
        holder[std::strcspn(holder, "\n")] = '\0';
        if (saved == EWOULDBLOCK)
            std::fprintf(stderr,
                         "vxservice: a service already runs from %s (process %s holds %s); this "
                         "one ends and leaves it alone\n",
                         installRoot.c_str(), holder[0] ? holder : "?", file.c_str());
        else
            std::fprintf(stderr, "vxservice: cannot lock %s: %s\n", file.c_str(),
                         std::strerror(saved));
        close(lock);
        return -1;
    }
    // Who holds the tree, for the message of the next one that tries.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(lock, 0) != 0 || pwrite(lock, pid.data(), pid.size(), 0) < 0)
        Report("write the lock file");
    return lock;
}

// The port the dispatcher names, or false with the reason said.
bool CheckPort(const DP::EXTENSION_INFO& info) {
    // The host interface hands the port over as 32 bits; one beyond the TCP ports is refused
    // rather than cut to the port it happens to name in 16 bits.
    if (info.Port == 0 || info.Port > 65535) {
        std::fprintf(stderr, "vxservice: %u is no TCP port\n", info.Port);
        return false;
    }
    return true;
}

} // namespace

int RunService(const std::string& installRoot, int signals) {
    // Everything below changes the tree's files: a second service of the same tree would remove
    // the database and the lock files of the one that runs.
    if (LockInstallTree(installRoot) < 0)
        return 1;
    std::string library = installRoot + "/bin/vxloader.so";
    boost::dll::shared_library loader;
    DP::EXTENSION_INFO wanted{};
    try {
        loader.load(library);
        loader.get<unsigned(DP::EXTENSION_INFO&)>("GetListenSettingsCB")(wanted);
    } catch (const boost::system::system_error& e) {
        std::fprintf(stderr, "vxservice: cannot load %s: %s\n", library.c_str(), e.what());
        return 1;
    }
    // The port is taken before any module starts: a service that cannot have it ends here.
    if (!CheckPort(wanted))
        return 1;
    std::vector<int> listeners =
        ListenOn(static_cast<uint16_t>(wanted.Port), wanted.LocalConnections);
    if (listeners.empty())
        return 1;
    DP::CKernelIfc* dispatcher = nullptr;
    try {
        dispatcher = loader.get<DP::CKernelIfc*()>("GetExtensionCB")();
    } catch (const boost::system::system_error& e) {
        std::fprintf(stderr, "vxservice: cannot load %s: %s\n", library.c_str(), e.what());
        CloseAll(listeners);
        return 1;
    }
    if (!dispatcher) {
        std::fprintf(stderr, "vxservice: the dispatcher could not be made\n");
        CloseAll(listeners);
        return 1;
    }
    DP::EXTENSION_INFO info{};
    if (!dispatcher->InitExtensionDLL(info)) {
        // The dispatcher said why, naming what is wrong, on the console and in the system log.
        std::fprintf(stderr, "vxservice: the dispatcher could not be initialised; the service "
                             "ends\n");
        CloseAll(listeners);
        Stop(dispatcher);
        return 1;
    }
    // The settings file changed in between: the dispatcher's own reading holds.
    if (info.Port != wanted.Port || !info.LocalConnections != !wanted.LocalConnections) {
        CloseAll(listeners);
        if (CheckPort(info))
            listeners = ListenOn(static_cast<uint16_t>(info.Port), info.LocalConnections);
        if (listeners.empty()) {
            Stop(dispatcher);
            return 1;
        }
    }
    std::fprintf(stderr, "vxservice: listening on port %u%s\n", info.Port,
                 info.LocalConnections ? " (this machine only)" : "");
    bool signalled = Serve(*dispatcher, listeners, signals);
    // No new connection once the stop begins.
    CloseAll(listeners);
    Stop(dispatcher);
    return signalled ? 0 : 1;
}

} // namespace VxService
