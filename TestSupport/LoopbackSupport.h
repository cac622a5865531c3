// Loopback sockets for the connection tests: a listener on one address of the loopback network,
// raw client connections to it and a reader of everything a raw descriptor receives.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace DpTests {

// A listening socket on address (any address of 127.0.0.0/8) with a port of the system's choice.
class CLoopbackListener {
public:
    // Descriptors are not inherited by the programs some tests start as clients.
    explicit CLoopbackListener(const char* address = "127.0.0.1", int backlog = 16) {
        m_Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in record{};
        record.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &record.sin_addr);
        ::bind(m_Socket, reinterpret_cast<sockaddr*>(&record), sizeof(record));
        ::listen(m_Socket, backlog);
        socklen_t length = sizeof(record);
        ::getsockname(m_Socket, reinterpret_cast<sockaddr*>(&record), &length);
        m_uPort = ntohs(record.sin_port);
        m_Address = address;
    }
    CLoopbackListener(const CLoopbackListener&) = delete;
    CLoopbackListener& operator=(const CLoopbackListener&) = delete;
    ~CLoopbackListener() { ::close(m_Socket); }

    unsigned Port() const { return m_uPort; }
    // The next connection, or -1 when none comes within ms.
    int Accept(int ms = 60000) {
        pollfd entry{m_Socket, POLLIN, 0};
        if (::poll(&entry, 1, ms) != 1)
            return -1;
        return ::accept4(m_Socket, nullptr, nullptr, SOCK_CLOEXEC);
    }
    // A raw client connection to the listener, without delay for small sends; blocking reads on
    // it give up after 10 s.
    int Connect() const {
        int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in record{};
        record.sin_family = AF_INET;
        ::inet_pton(AF_INET, m_Address.c_str(), &record.sin_addr);
        record.sin_port = htons(static_cast<uint16_t>(m_uPort));
        if (::connect(client, reinterpret_cast<sockaddr*>(&record), sizeof(record)) != 0) {
            ::close(client);
            return -1;
        }
        int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        timeval limit{10, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        return client;
    }

private:
    int m_Socket = -1;
    unsigned m_uPort = 0;
    std::string m_Address;
};

// Enough descriptors for a few thousand connections, both ends of each in this process.
inline void AllowManyDescriptors() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Everything a raw descriptor receives until the peer closes or stays silent for ms.
inline std::string ReceiveAll(int socket, int ms = 5000) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        pollfd entry{socket, POLLIN, 0};
        if (::poll(&entry, 1, ms) != 1)
            break;
        ssize_t n = ::recv(socket, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

} // namespace DpTests
