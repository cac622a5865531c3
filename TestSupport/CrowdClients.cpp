// vxtest_crowd: the clients of a crowd that holds connections of one kind to a port, as an
// attacker does: silent ones, half a ClientHello, a ClientHello and then nothing (a stalled
// hand-shake), a TLS head that trickles, a TLS body that trickles, half the opening of a binary
// client, and openings of no protocol at all. It opens count connections from each source address
// (any, for ""), each to the port at the target of its source's family, tells its standard output
// "opened <n>" once all of them hold on, or once the patience (60 s unless given) has passed, and
// then keeps them: one that the port ends is opened again, and the trickles send a byte a second,
// until the program is killed. Openings of no protocol are no client's, which the port ends at
// once: "opened <n>" tells how many of them it had not ended, once it had ended each at least once
// or the patience had passed, and an ended one is opened again a second later.
//
//     vxtest_crowd <kind> <port> <count> <target-v4> <target-v6> [--patience=<s>] <source>...
//
// One thread and one epoll descriptor serve every connection; the TLS clients are OpenSSL's, with
// no check of the server's certificate.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class KIND { SILENT, HALF_HELLO, STALLED_HELLO, SLOW_HEAD, SLOW_BODY, HALF_BINARY, GARBAGE };

struct KIND_NAME {
    const char* name;
    KIND kind;
};
constexpr KIND_NAME KINDS[] = {
    {"silent", KIND::SILENT},
    {"half-hello", KIND::HALF_HELLO},
    {"stalled-hello", KIND::STALLED_HELLO},
    {"slow-head", KIND::SLOW_HEAD},
    {"slow-body", KIND::SLOW_BODY},
    {"half-binary", KIND::HALF_BINARY},
    {"garbage-opening", KIND::GARBAGE},
};

// The openings of no protocol, one after the other for the crowd's connections: a control byte, a
// byte that starts no TLS record, text that is no request line, the core's module id with no
// version item after it, and the start of a module id that no module has.
const std::string GARBAGE[] = {
    std::string("\x01\x7Fgarbage", 9),
    "\xFF\xFE\x93garbage",
    "<?xml version=",
    " GET / HTTP/1.1",
    std::string("GE\x01T / HTTP/1.1", 16),
    std::string("\x00\x00\x01\x15\x05", 5),
    std::string("\x00\x7F", 2),
};

bool Tls(KIND kind) {
    return kind == KIND::SLOW_HEAD || kind == KIND::SLOW_BODY;
}

// What a TLS client sends once its hand-shake is done, before it trickles.
const char* HeadOf(KIND kind) {
    return kind == KIND::SLOW_HEAD
               ? "GET /api/v1/adapters HTTP/1.1\r\nHost: localhost\r\nX-Slow: "
               : "POST /api/v1/auth HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
                 "application/x-www-form-urlencoded\r\nContent-Length: 100000\r\n\r\nclient_id=";
}

// A whole ClientHello, as OpenSSL's client writes it.
std::string ClientHello(SSL_CTX* context) {
    SSL* ssl = SSL_new(context);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_set_connect_state(ssl);
    SSL_do_handshake(ssl);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::string hello(data, static_cast<size_t>(size > 0 ? size : 0));
    SSL_free(ssl);
    return hello;
}

struct CONNECTION {
    size_t source = 0;
    int fd = -1;
    SSL* ssl = nullptr;
    enum { IDLE, CONNECTING, HANDSHAKE, HOLDING } state = IDLE;
    // The port has ended it at least once.
    bool ended = false;
    // When a connection that could not be made is tried again.
    Clock::time_point retry;
};

class CCrowd {
public:
    CCrowd(KIND kind, uint16_t port, std::vector<std::string> sources, size_t count,
           const std::string& v4, const std::string& v6, std::chrono::seconds patience)
        : m_Kind(kind), m_uPort(port), m_Sources(std::move(sources)), m_Targets{v4, v6},
          m_Patience(patience) {
        m_hEpoll = epoll_create1(EPOLL_CLOEXEC);
        m_pContext = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_verify(m_pContext, SSL_VERIFY_NONE, nullptr);
        m_Hello = ClientHello(m_pContext);
        for (size_t s = 0; s < m_Sources.size(); ++s)
            for (size_t i = 0; i < count; ++i)
                m_Connections.push_back(CONNECTION{s, -1, nullptr, CONNECTION::IDLE, false, {}});
    }

    [[noreturn]] void Run() {
        for (size_t i = 0; i < m_Connections.size(); ++i)
            Open(i);
        bool told = false;
        const auto start = Clock::now();
        auto nextTrickle = Clock::now() + std::chrono::seconds(1);
        std::vector<epoll_event> events(1024);
        for (;;) {
            const int n = epoll_wait(m_hEpoll, events.data(), static_cast<int>(events.size()), 100);
            for (int e = 0; e < n; ++e)
                Step(events[e].data.u64, events[e].events);
            const auto now = Clock::now();
            for (size_t i = 0; i < m_Connections.size(); ++i)
                if (m_Connections[i].state == CONNECTION::IDLE && now >= m_Connections[i].retry)
                    Open(i);
            if (!told && (Tried() || now - start > m_Patience)) {
                std::printf("opened %zu\n", Holding());
                std::fflush(stdout);
                told = true;
            }
            if (now >= nextTrickle) {
                nextTrickle = now + std::chrono::seconds(1);
                if (Trickles())
                    for (size_t i = 0; i < m_Connections.size(); ++i)
                        Trickle(i);
            }
        }
    }

private:
    bool Trickles() const { return Tls(m_Kind); }

    // Every connection holds on; or, of openings the port ends, every one was ended.
    bool Tried() const {
        for (const CONNECTION& c : m_Connections)
            if (m_Kind == KIND::GARBAGE ? !c.ended : c.state != CONNECTION::HOLDING)
                return false;
        return m_bFirstRoundOver;
    }

    size_t Holding() const {
        size_t held = 0;
        for (const CONNECTION& c : m_Connections)
            held += (m_Kind == KIND::GARBAGE ? !c.ended : c.state == CONNECTION::HOLDING) ? 1 : 0;
        return held;
    }

    void Close(size_t i, bool retryLater) {
        CONNECTION& c = m_Connections[i];
        if (c.ssl) {
            SSL_free(c.ssl);
            c.ssl = nullptr;
        }
        if (c.fd >= 0)
            close(c.fd);
        c.fd = -1;
        c.state = CONNECTION::IDLE;
        // A connection the port refused or ended is opened again, at once the first time round
        // and after a pause when it could not even be made.
        c.retry = Clock::now() + std::chrono::milliseconds(retryLater ? 200 : 0);
    }

    void Open(size_t i) {
        CONNECTION& c = m_Connections[i];
        if (i + 1 == m_Connections.size())
            m_bFirstRoundOver = true;
        const std::string& source = m_Sources[c.source];
        sockaddr_storage to{};
        sockaddr_storage from{};
        socklen_t length = sizeof(sockaddr_in);
        const bool v6 = source.find(':') != std::string::npos;
        if (v6) {
            auto& to6 = reinterpret_cast<sockaddr_in6&>(to);
            to6.sin6_family = AF_INET6;
            to6.sin6_port = htons(m_uPort);
            inet_pton(AF_INET6, m_Targets[1].c_str(), &to6.sin6_addr);
            auto& from6 = reinterpret_cast<sockaddr_in6&>(from);
            from6.sin6_family = AF_INET6;
            inet_pton(AF_INET6, source.c_str(), &from6.sin6_addr);
            length = sizeof(sockaddr_in6);
        } else {
            auto& to4 = reinterpret_cast<sockaddr_in&>(to);
            to4.sin_family = AF_INET;
            to4.sin_port = htons(m_uPort);
            inet_pton(AF_INET, m_Targets[0].c_str(), &to4.sin_addr);
            auto& from4 = reinterpret_cast<sockaddr_in&>(from);
            from4.sin_family = AF_INET;
            if (!source.empty())
                inet_pton(AF_INET, source.c_str(), &from4.sin_addr);
        }
        c.fd = socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (c.fd < 0 ||
            (!source.empty() && bind(c.fd, reinterpret_cast<sockaddr*>(&from), length) != 0)) {
            Close(i, true);
            return;
        }
        const int on = 1;
        setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (connect(c.fd, reinterpret_cast<sockaddr*>(&to), length) != 0 && errno != EINPROGRESS) {
            Close(i, true);
            return;
        }
        c.state = CONNECTION::CONNECTING;
        epoll_event event{};
        event.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
        event.data.u64 = i;
        epoll_ctl(m_hEpoll, EPOLL_CTL_ADD, c.fd, &event);
    }

    void Watch(size_t i, uint32_t events) {
        epoll_event event{};
        event.events = events;
        event.data.u64 = i;
        epoll_ctl(m_hEpoll, EPOLL_CTL_MOD, m_Connections[i].fd, &event);
    }

    void Send(size_t i, const std::string& bytes) {
        if (!bytes.empty() && send(m_Connections[i].fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
                                  static_cast<ssize_t>(bytes.size()))
            Close(i, false);
    }

    void Connected(size_t i) {
        CONNECTION& c = m_Connections[i];
        switch (m_Kind) {
        case KIND::SILENT:
            break;
        case KIND::HALF_HELLO:
            Send(i, std::string(m_Hello.data(), std::min<size_t>(m_Hello.size(), 5 + 8)));
            break;
        case KIND::STALLED_HELLO:
            Send(i, m_Hello);
            break;
        case KIND::HALF_BINARY:
            Send(i, std::string("\x00\x00", 2));
            break;
        case KIND::GARBAGE:
            Send(i, GARBAGE[i % std::size(GARBAGE)]);
            break;
        default:
            c.ssl = SSL_new(m_pContext);
            SSL_set_fd(c.ssl, c.fd);
            SSL_set_connect_state(c.ssl);
            c.state = CONNECTION::HANDSHAKE;
            Handshake(i);
            return;
        }
        if (c.fd >= 0) {
            c.state = CONNECTION::HOLDING;
            Watch(i, EPOLLIN | EPOLLRDHUP);
        }
    }

    void Handshake(size_t i) {
        CONNECTION& c = m_Connections[i];
        const int result = SSL_do_handshake(c.ssl);
        if (result == 1) {
            const std::string head = HeadOf(m_Kind);
            if (SSL_write(c.ssl, head.data(), static_cast<int>(head.size())) <= 0) {
                Close(i, false);
                return;
            }
            c.state = CONNECTION::HOLDING;
            Watch(i, EPOLLIN | EPOLLRDHUP);
            return;
        }
        const int error = SSL_get_error(c.ssl, result);
        ERR_clear_error();
        if (error == SSL_ERROR_WANT_READ)
            Watch(i, EPOLLIN | EPOLLRDHUP);
        else if (error == SSL_ERROR_WANT_WRITE)
            Watch(i, EPOLLOUT | EPOLLRDHUP);
        else
            Close(i, false);
    }

    void Step(uint64_t index, uint32_t events) {
        const size_t i = static_cast<size_t>(index);
        if (i >= m_Connections.size() || m_Connections[i].fd < 0)
            return;
        CONNECTION& c = m_Connections[i];
        if (c.state == CONNECTION::CONNECTING) {
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0 || (events & (EPOLLERR | EPOLLHUP))) {
                Close(i, true);
                return;
            }
            if (events & EPOLLOUT)
                Connected(i);
            return;
        }
        if (c.state == CONNECTION::HANDSHAKE) {
            Handshake(i);
            return;
        }
        // What the port sends is read and dropped; its end makes the connection open again.
        char buffer[4096];
        if (c.ssl) {
            const int n = SSL_read(c.ssl, buffer, sizeof buffer);
            if (n <= 0) {
                const int error = SSL_get_error(c.ssl, n);
                ERR_clear_error();
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                    Close(i, false);
            }
            return;
        }
        const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            // Openings the port ends come again at a pace that floods nothing.
            const bool garbage = m_Kind == KIND::GARBAGE;
            if (garbage)
                c.ended = true;
            Close(i, false);
            if (garbage)
                c.retry = Clock::now() + std::chrono::seconds(1);
        }
    }

    void Trickle(size_t i) {
        CONNECTION& c = m_Connections[i];
        if (c.state != CONNECTION::HOLDING || !c.ssl)
            return;
        if (SSL_write(c.ssl, "x", 1) <= 0) {
            const int error = SSL_get_error(c.ssl, 0);
            ERR_clear_error();
            if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ)
                Close(i, false);
        }
    }

    KIND m_Kind;
    uint16_t m_uPort;
    std::vector<std::string> m_Sources;
    std::string m_Targets[2];
    int m_hEpoll = -1;
    SSL_CTX* m_pContext = nullptr;
    std::string m_Hello;
    std::vector<CONNECTION> m_Connections;
    bool m_bFirstRoundOver = false;
    // How long the first round may take before the connections held are told.
    std::chrono::seconds m_Patience;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: %s <kind> <port> <count> <target-v4> <target-v6> <source>...\n",
                     argv[0]);
        return 2;
    }
    const KIND_NAME* kind = nullptr;
    for (const KIND_NAME& k : KINDS)
        if (std::strcmp(k.name, argv[1]) == 0)
            kind = &k;
    if (!kind) {
        std::fprintf(stderr, "%s: no kind %s\n", argv[0], argv[1]);
        return 2;
    }
    // A connection the port resets is opened again, not the end of the crowd.
    std::signal(SIGPIPE, SIG_IGN);
    int first = 6;
    std::chrono::seconds patience(60);
    if (argc > 6 && std::strncmp(argv[6], "--patience=", 11) == 0) {
        patience = std::chrono::seconds(std::strtoul(argv[6] + 11, nullptr, 10));
        ++first;
    }
    std::vector<std::string> sources(argv + first, argv + argc);
    const size_t count = std::strtoul(argv[3], nullptr, 10);
    // Room for every connection, and some: root may raise its hard limit, an account takes what
    // its hard limit allows.
    const rlim_t wanted = static_cast<rlim_t>(sources.size() * count + 256);
    rlimit descriptors{};
    getrlimit(RLIMIT_NOFILE, &descriptors);
    if (wanted > descriptors.rlim_max && geteuid() == 0)
        descriptors.rlim_max = wanted;
    descriptors.rlim_cur = std::min(wanted, descriptors.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &descriptors) != 0) {
        std::perror("setrlimit");
        return 3;
    }
    CCrowd crowd(kind->kind, static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 10)),
                 std::move(sources), count, argv[4], argv[5], patience);
    crowd.Run();
}
