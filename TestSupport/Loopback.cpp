#include "Loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/tcp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace VxTest {

int ConnectToLoopback(std::uint16_t port) {
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(client);
        return -1;
    }
    return client;
}

bool SendAll(int socket, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// Receives at most size bytes into buffer once some arrive before end; what recv gave, 0 when the
// peer closed, -1 when nothing came in time.
ssize_t ReceiveBefore(int socket, char* buffer, std::size_t size,
                      std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd entry{socket, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) != 1)
        return -1;
    return ::recv(socket, buffer, size, 0);
}

} // namespace

bool ReceiveBytes(int socket, std::size_t size, std::chrono::steady_clock::time_point end) {
    char buffer[512];
    while (size > 0) {
        const ssize_t got = ReceiveBefore(socket, buffer, std::min(sizeof(buffer), size), end);
        if (got <= 0)
            return false;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::string ReceiveUntilClosed(int socket, std::chrono::steady_clock::time_point end) {
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = ReceiveBefore(socket, buffer, sizeof(buffer), end)) > 0;)
        received.append(buffer, static_cast<std::size_t>(got));
    return received;
}

std::uint32_t DataSegmentsSent(int socket) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_data_segs_out) + sizeof info.tcpi_data_segs_out) {
        return 0;
    }
    return info.tcpi_data_segs_out;
}

namespace {

// A socket bound to a loopback port the system chose, and that port.
int BoundSocket(std::uint16_t& port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (!bound) {
        ::close(s);
        throw std::runtime_error("no free loopback port");
    }
    port = ntohs(address.sin_port);
    return s;
}

// Brings the namespace's loopback device up; 0, or the step that failed.
int LoopbackUp() {
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0)
        return 1;
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    int failed = ::ioctl(control, SIOCGIFFLAGS, &request) != 0 ? 2 : 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (failed == 0 && ::ioctl(control, SIOCSIFFLAGS, &request) != 0)
        failed = 3;
    ::close(control);
    return failed;
}

// The child's part of OffLoopbackConnection: system calls only (it is the fork of a program with
// threads). Its exit status names the step that failed.
int MakeOffLoopbackEnds(int channel) {
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return 10;
    const int control = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, OFF_LOOPBACK_PEER, &address.sin_addr);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    std::memcpy(&request.ifr_addr, &address, sizeof address);
    if (::ioctl(control, SIOCSIFADDR, &request) != 0)
        return 11;
    if (::ioctl(control, SIOCGIFFLAGS, &request) != 0)
        return 12;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(control, SIOCSIFFLAGS, &request) != 0)
        return 13;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 14;
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 15;
    const int server = ::accept(listener, nullptr, nullptr);
    if (server < 0)
        return 16;
    const int ends[2] = {server, client};
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char rights[CMSG_SPACE(sizeof ends)] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = rights;
    message.msg_controllen = sizeof rights;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof ends);
    std::memcpy(CMSG_DATA(header), ends, sizeof ends);
    return ::sendmsg(channel, &message, 0) == 1 ? 0 : 17;
}

} // namespace

bool OffLoopbackConnection(int& server, int& client, std::string& why) {
    server = client = -1;
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        why = "socketpair failed";
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(MakeOffLoopbackEnds(channel[1]));
    ::close(channel[1]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        ::close(channel[0]);
        why = WIFEXITED(status) && WEXITSTATUS(status) == 10
                  ? "the system allows no network namespace of this process's own"
                  : "the connection off the loopback failed at step " +
                        std::to_string(WEXITSTATUS(status));
        return false;
    }
    int ends[2] = {-1, -1};
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char rights[CMSG_SPACE(sizeof ends)] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = rights;
    message.msg_controllen = sizeof rights;
    const bool received = ::recvmsg(channel[0], &message, MSG_CMSG_CLOEXEC) == 1 &&
                          CMSG_FIRSTHDR(&message) != nullptr;
    ::close(channel[0]);
    if (!received) {
        why = "the ends of the connection off the loopback did not arrive";
        return false;
    }
    std::memcpy(ends, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof ends);
    server = ends[0];
    client = ends[1];
    return true;
}

namespace {

// The ports FreePort hands out lie below the range the kernel takes ports from on its own (a socket
// bound to port 0, every client's connect): a port from that range can become a client's end, or
// another program's "free" port, between the call and the moment the test's peer binds it. Empty
// (0, 0) where the range leaves no room below it.
std::pair<unsigned, unsigned> PortsInTurn() {
    unsigned low = 32768;
    unsigned high = 60999;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range >> low >> high;
    if (low < 4096)
        return {0, 0};
    return {low / 2, low - 1};
}

// The next of those ports in turn. One counter serves every test process of this user on the
// machine, kept in a file under a lock, so that tests running side by side never get the same
// port. Nothing when the file cannot be used.
std::optional<std::uint16_t> NextInTurn(unsigned first, unsigned last) {
    const std::string path = "/tmp/vxtest-loopback-ports-" + std::to_string(::getuid());
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0)
        return std::nullopt;
    std::optional<std::uint16_t> next;
    if (::flock(file, LOCK_EX) == 0) {
        char text[16] = {};
        const ssize_t read = ::pread(file, text, sizeof text - 1, 0);
        const unsigned previous =
            read > 0 ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 0;
        const unsigned port = previous >= first && previous < last ? previous + 1 : first;
        const std::string written = std::to_string(port);
        if (::ftruncate(file, 0) == 0 && ::pwrite(file, written.data(), written.size(), 0) ==
                                             static_cast<ssize_t>(written.size()))
            next = static_cast<std::uint16_t>(port);
    }
    ::close(file); // and with it the lock
    return next;
}

// Whether a socket may bind the loopback port now: nobody listens on it, holds it as a client's
// end or keeps it in TIME_WAIT.
bool Bindable(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return bound;
}

} // namespace

std::uint16_t FreePort() {
    constexpr unsigned TRIES = 1000;
    if (const auto [first, last] = PortsInTurn(); first != 0) {
        for (unsigned tried = 0; tried < TRIES; ++tried) {
            const std::optional<std::uint16_t> port = NextInTurn(first, last);
            if (!port)
                break;
            if (Bindable(*port))
                return *port;
        }
    }
    std::uint16_t port = 0;
    ::close(BoundSocket(port));
    return port;
}

// Set in the body: m_Port's own initialiser runs after m_Socket's and would reset it to 0.
RefusingPort::RefusingPort() {
    m_Socket = BoundSocket(m_Port);
}

RefusingPort::~RefusingPort() {
    ::close(m_Socket);
}

bool OwnNetwork(std::string& why) {
    if (::unshare(CLONE_NEWNET) != 0) {
        why = std::string("no network namespace of its own: ") + std::strerror(errno);
        return false;
    }
    if (const int failed = LoopbackUp(); failed != 0) {
        why = "the loopback device of the new namespace cannot be brought up (step " +
              std::to_string(failed) + ")";
        return false;
    }
    return true;
}

std::vector<int> UnprivilegedConnections(unsigned port, unsigned count,
                                         const std::function<void()>& handOver, uid_t uid) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls after the fork: the parent's other threads may hold any lock.
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(3);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(port));
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (unsigned i = 0; i < count; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM, 0);
            if (client < 0 ||
                ::connect(client, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0)
                ::_exit(4);
            char byte = 0;
            iovec data{&byte, 1};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr message{};
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(header), &client, sizeof(int));
            if (::sendmsg(pair[1], &message, 0) != 1)
                ::_exit(5);
            ::close(client);
        }
        ::_exit(0);
    }
    ::close(pair[1]);
    std::vector<int> clients;
    for (unsigned i = 0; i < count; ++i) {
        handOver();
        char byte = 0;
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        if (::recvmsg(pair[0], &message, 0) != 1 || !CMSG_FIRSTHDR(&message))
            break;
        int client = -1;
        std::memcpy(&client, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof(int));
        timeval limit{10, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        clients.push_back(client);
    }
    ::close(pair[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (clients.size() != count || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        for (int client : clients)
            ::close(client);
        return {};
    }
    return clients;
}

} // namespace VxTest
