// Tests of the identity of a local caller: a client process that runs as uid 65534 and connects
// over the loopback (IPv4, IPv6, IPv4 on a dual-stack listener, and IPv4-mapped from an IPv6
// socket on either listener) is named by that uid's account; a client that hangs up before the
// question, a peer that is not on the loopback and a socket that is not TCP are refused. Running a
// client as another uid needs root, as the tests have in CI.
#include "Linux/DpAccounts_Linux.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <grp.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

using DP::Linux::LocalCaller;

constexpr uid_t kNobody = 65534;

sockaddr_storage Address(const char* text, std::uint16_t port = 0) {
    sockaddr_storage storage{};
    if (std::strchr(text, ':') != nullptr) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        EXPECT_EQ(inet_pton(AF_INET6, text, &v6.sin6_addr), 1) << text;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        EXPECT_EQ(inet_pton(AF_INET, text, &v4.sin_addr), 1) << text;
    }
    return storage;
}

std::uint16_t PortOf(const sockaddr_storage& storage) {
    return ntohs(storage.ss_family == AF_INET
                     ? reinterpret_cast<const sockaddr_in&>(storage).sin_port
                     : reinterpret_cast<const sockaddr_in6&>(storage).sin6_port);
}

// A listening socket on a free port of the given address.
class Listener {
public:
    explicit Listener(const char* address, bool dualStack = false) {
        const sockaddr_storage wanted = Address(address);
        m_Fd = socket(wanted.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int v6Only = dualStack ? 0 : 1;
        if (wanted.ss_family == AF_INET6) {
            setsockopt(m_Fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
        }
        EXPECT_EQ(bind(m_Fd, reinterpret_cast<const sockaddr*>(&wanted), sizeof wanted), 0)
            << address << ": " << std::strerror(errno);
        EXPECT_EQ(listen(m_Fd, 4), 0);
        socklen_t length = sizeof m_Bound;
        getsockname(m_Fd, reinterpret_cast<sockaddr*>(&m_Bound), &length);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() { close(m_Fd); }

    std::uint16_t Port() const { return PortOf(m_Bound); }

    // The next connection, or -1 when none comes within ten seconds.
    int Accept() const {
        pollfd waiting{m_Fd, POLLIN, 0};
        if (poll(&waiting, 1, 10000) != 1) {
            return -1;
        }
        return accept4(m_Fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int m_Fd = -1;
    sockaddr_storage m_Bound{};
};

int Connect(const sockaddr_storage& to, const char* source) {
    const int fd = socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (source != nullptr) {
        const sockaddr_storage from = Address(source);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
            close(fd);
            return -1;
        }
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

enum class Client { StaysConnected, HangsUp };

// A client process that drops to `uid`, connects to `to` and either waits until the server closes
// the connection or closes its end at once.
pid_t StartClient(uid_t uid, const sockaddr_storage& to, const char* source, Client behaviour) {
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) {
        _exit(2);
    }
    const int fd = Connect(to, source);
    if (fd < 0) {
        _exit(3);
    }
    if (behaviour == Client::StaysConnected) {
        char byte;
        while (read(fd, &byte, 1) > 0) {
        }
    }
    close(fd);
    _exit(0);
}

int ExitCode(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class LocalCallerTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "running a client as uid 65534 needs root";
        }
    }
};

TEST_F(LocalCallerTest, IsTheAccountThatOwnsTheLoopbackPeer) {
    const auto nobody = DP::Linux::FindAccount(kNobody);
    ASSERT_TRUE(nobody) << "no account of uid 65534";
    const struct {
        const char* what;
        const char* listen;
        bool dualStack;
        const char* connect;
        const char* source;
        uid_t uid;
    } cases[] = {
        {"IPv4", "127.0.0.1", false, "127.0.0.1", nullptr, kNobody},
        {"IPv6", "::1", false, "::1", nullptr, kNobody},
        {"IPv4 on a dual-stack listener", "::", true, "127.0.0.1", nullptr, kNobody},
        // An AF_INET6 socket connected to ::ffff:127.0.0.1, as the JDK connects to 127.0.0.1.
        {"IPv4-mapped", "127.0.0.1", false, "::ffff:127.0.0.1", nullptr, kNobody},
        {"IPv4-mapped on a dual-stack listener", "::", true, "::ffff:127.0.0.1", nullptr, kNobody},
        {"IPv4-mapped from another loopback address", "127.0.0.1", false, "::ffff:127.0.0.1",
         "::ffff:127.0.0.2", kNobody},
        {"root through IPv4-mapped", "127.0.0.1", false, "::ffff:127.0.0.1", nullptr, 0},
        {"another loopback address", "127.0.0.1", false, "127.0.0.1", "127.0.0.2", kNobody},
        {"root", "127.0.0.1", false, "127.0.0.1", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Listener listener(c.listen, c.dualStack);
        const pid_t client = StartClient(c.uid, Address(c.connect, listener.Port()), c.source,
                                         Client::StaysConnected);
        const int connection = listener.Accept();
        ASSERT_GE(connection, 0) << "the client did not connect";

        const auto caller = LocalCaller(connection);
        close(connection);
        EXPECT_EQ(ExitCode(client), 0);

        ASSERT_TRUE(caller.account) << caller.reason;
        EXPECT_EQ(caller.account->uid, c.uid);
        EXPECT_EQ(caller.account->name, c.uid == 0 ? "root" : nobody->name);
    }
}

TEST_F(LocalCallerTest, RefusesAPeerThatHungUp) {
    // The kernel reports uid 0 for what is left of a closed connection, so a caller that hangs up
    // before it is asked must not become root.
    const Listener listener("127.0.0.1");
    const pid_t client =
        StartClient(kNobody, Address("127.0.0.1", listener.Port()), nullptr, Client::HangsUp);
    const int connection = listener.Accept();
    ASSERT_GE(connection, 0) << "the client did not connect";
    EXPECT_EQ(ExitCode(client), 0);
    pollfd end{connection, POLLIN, 0};
    ASSERT_EQ(poll(&end, 1, 10000), 1);
    char byte;
    ASSERT_EQ(read(connection, &byte, 1), 0) << "the client's end is not closed";

    const auto caller = LocalCaller(connection);
    close(connection);
    EXPECT_FALSE(caller.account) << "identified as " << caller.account->name;
    EXPECT_FALSE(caller.reason.empty());
}

// An address of this machine that is not a loopback address, or an empty text.
std::string NonLoopbackAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return {};
    }
    std::string found;
    for (const ifaddrs* entry = list; entry != nullptr && found.empty(); entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 ||
            (entry->ifa_flags & IFF_LOOPBACK) != 0 || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                  sizeof text);
        found = text;
    }
    freeifaddrs(list);
    return found;
}

TEST(LocalCaller, RefusesAPeerThatIsNotOnTheLoopback) {
    // A connection to the machine's own network address never leaves it, yet its peer address is
    // not a loopback one.
    const std::string address = NonLoopbackAddress();
    if (address.empty()) {
        GTEST_SKIP() << "this machine has no IPv4 address outside the loopback";
    }
    const Listener listener(address.c_str());
    const int client = Connect(Address(address.c_str(), listener.Port()), nullptr);
    ASSERT_GE(client, 0);
    const int connection = listener.Accept();
    ASSERT_GE(connection, 0);

    const auto caller = LocalCaller(connection);
    close(connection);
    close(client);
    EXPECT_FALSE(caller.account);
    EXPECT_NE(caller.reason.find("is not on the loopback"), std::string::npos) << caller.reason;
}

TEST(LocalCaller, RefusesWhatIsNotATcpConnection) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const auto local = LocalCaller(pair[0]);
    close(pair[0]);
    close(pair[1]);
    EXPECT_FALSE(local.account);

    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_storage to = Address("127.0.0.1", 9);
    ASSERT_EQ(connect(udp, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    const auto datagram = LocalCaller(udp);
    close(udp);
    EXPECT_FALSE(datagram.account);

    const int unconnected = socket(AF_INET, SOCK_STREAM, 0);
    const auto idle = LocalCaller(unconnected);
    close(unconnected);
    EXPECT_FALSE(idle.account);

    EXPECT_FALSE(LocalCaller(-1).account);
}

} // namespace
