// Helpers of the socket tests: a plain BSD peer on the IPv4 loopback that the tests drive byte by
// byte, hexadecimal byte strings, address texts, and the error log of a call that raised.
#pragma once

#include "ThreadingTest.h"

#include "TlxSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace TlxTests {

// The text of the address a list stands on.
inline std::string AddressText(const TLX::Sockets::CSocketAddr& list) {
    std::string text;
    list.GetAddress(text);
    return text;
}

// "A9 01 00" -> the three bytes.
inline std::string Bytes(const char* hex) {
    std::string bytes;
    for (const char* p = hex; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        bytes += static_cast<char>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16));
        p += 2;
    }
    return bytes;
}

// Runs call and moves the error log of the exception it let out into log (empty when none).
template <class F>
void CaptureRaise(TLX::Exceptions::CErrorLog& log, F&& call) {
    log.Clear();
    try {
        call();
    } catch (unsigned) {
        TLX::Threading::CThrowState ts;
        TLX_CONTINUE(ts) >> log;
    }
}

// A plain listening socket on 127.0.0.1 with a port of the system's choice.
class CRawListener {
public:
    CRawListener() {
        m_Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_Fd, 16) != 0 ||
            getsockname(m_Fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::perror("loopback listener");
        m_Port = ntohs(address.sin_port);
    }
    CRawListener(const CRawListener&) = delete;
    CRawListener& operator=(const CRawListener&) = delete;
    ~CRawListener() { close(m_Fd); }

    unsigned Port() const { return m_Port; }
    // The next connection, waiting up to 5 s; -1 when none came.
    int Accept() const {
        pollfd ready{m_Fd, POLLIN, 0};
        if (poll(&ready, 1, 5000) != 1)
            return -1;
        return accept4(m_Fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int m_Fd;
    unsigned m_Port = 0;
};

// The peer's side of a connection: blocking sends and receives with a time-out.
class CRawPeer {
public:
    explicit CRawPeer(int fd = -1) : m_Fd(fd) {}
    CRawPeer(const CRawPeer&) = delete;
    CRawPeer& operator=(const CRawPeer&) = delete;
    ~CRawPeer() { Close(); }

    void Take(int fd) {
        Close();
        m_Fd = fd;
    }
    int Fd() const { return m_Fd; }
    void Close() {
        if (m_Fd >= 0)
            close(m_Fd);
        m_Fd = -1;
    }
    void Send(const std::string& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = send(m_Fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
    // Exactly n bytes, or fewer when they do not arrive within ms.
    std::string Receive(size_t n, int ms = 5000) const {
        std::string bytes;
        auto start = Clock::now();
        while (bytes.size() < n && MsSince(start) < ms) {
            pollfd ready{m_Fd, POLLIN, 0};
            if (poll(&ready, 1, 10) != 1)
                continue;
            char buffer[65536];
            size_t want = n - bytes.size() < sizeof buffer ? n - bytes.size() : sizeof buffer;
            ssize_t got = recv(m_Fd, buffer, want, 0);
            if (got <= 0)
                break;
            bytes.append(buffer, static_cast<size_t>(got));
        }
        return bytes;
    }
    // Everything that arrives until the line is quiet for ms.
    std::string ReceiveAll(int ms = 100) const {
        std::string bytes;
        for (;;) {
            pollfd ready{m_Fd, POLLIN, 0};
            if (poll(&ready, 1, ms) != 1)
                return bytes;
            char buffer[4096];
            ssize_t got = recv(m_Fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return bytes;
            bytes.append(buffer, static_cast<size_t>(got));
        }
    }
    // Whether the other side closed, with nothing sent before: the next receive meets the end of
    // the stream, or the reset of a side that closed with bytes unread.
    bool SeesEnd(int ms = 5000) const {
        pollfd ready{m_Fd, POLLIN, 0};
        char byte;
        return poll(&ready, 1, ms) == 1 && recv(m_Fd, &byte, 1, 0) <= 0;
    }

private:
    int m_Fd;
};

// A library socket connected to a raw peer on the loopback.
class LoopbackConnection : public ::testing::Test {
protected:
    void SetUp() override {
        m_Socket.Connect(std::string("127.0.0.1"), m_Listener.Port());
        m_Peer.Take(m_Listener.Accept());
        ASSERT_GE(m_Peer.Fd(), 0);
    }

    CRawListener m_Listener;
    TLX::Sockets::CSocket m_Socket;
    CRawPeer m_Peer;
};

} // namespace TlxTests
