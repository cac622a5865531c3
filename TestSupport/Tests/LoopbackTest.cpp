// The loopback ports the tests start their peers on: outside the kernel's own range, handed out in
// turn across the test processes that run side by side, never one that is taken.
#include "Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <vector>

namespace {

unsigned EphemeralLow() {
    unsigned low = 0;
    unsigned high = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    return low;
}

// A socket listening on the loopback port, or -1 where it is taken.
int Listening(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s, 1) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

} // namespace

// A port from the kernel's own range can turn into a client's end (any connect takes one) before
// the test's peer binds it, which left a service without its REST listener now and then.
TEST(FreePort, HandsOutPortsBelowTheRangeTheKernelTakesPortsFrom) {
    const unsigned low = EphemeralLow();
    ASSERT_GE(low, 4096u);
    for (int i = 0; i < 20; ++i) {
        const std::uint16_t port = VxTest::FreePort();
        EXPECT_LT(port, low);
        EXPECT_GE(port, low / 2);
    }
}

// Processes side by side never get the same port, as a port merely free for each of them would.
TEST(FreePort, TestProcessesSideBySideGetDifferentPorts) {
    constexpr int PROCESSES = 4;
    constexpr int EACH = 100;
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < PROCESSES; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(channel[0]);
            for (int i = 0; i < EACH; ++i) {
                const std::uint16_t port = VxTest::FreePort();
                if (::write(channel[1], &port, sizeof port) != sizeof port)
                    ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    ::close(channel[1]);
    std::multiset<std::uint16_t> ports;
    std::uint16_t port = 0;
    while (::read(channel[0], &port, sizeof port) == sizeof port)
        ports.insert(port);
    ::close(channel[0]);
    for (const pid_t child : children) {
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(ports.size(), static_cast<std::size_t>(PROCESSES * EACH));
    EXPECT_EQ(std::set<std::uint16_t>(ports.begin(), ports.end()).size(), ports.size());
}

// The ports right after the last one handed out are taken: each is passed over.
TEST(FreePort, PassesOverAPortSomebodyListensOn) {
    const std::uint16_t last = VxTest::FreePort();
    std::set<std::uint16_t> held;
    std::vector<int> sockets;
    for (std::uint16_t port = last + 1; held.size() < 8 && port < last + 32; ++port) {
        if (const int s = Listening(port); s >= 0) {
            sockets.push_back(s);
            held.insert(port);
        }
    }
    ASSERT_EQ(held.size(), 8u);
    for (int i = 0; i < 16; ++i) {
        const std::uint16_t port = VxTest::FreePort();
        EXPECT_EQ(held.count(port), 0u) << port;
    }
    for (const int s : sockets)
        ::close(s);
}
