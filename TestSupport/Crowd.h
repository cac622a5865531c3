// The crowds of the tests of hostile clients: a peer machine behind a veth pair that holds many
// networks (IPv4 /24s and IPv6 /64s, as a botnet holds them), and the clients that keep slow or
// half-open connections of one kind to a port from its networks or from a local account
// (vxtest_crowd, CrowdClients.cpp).
//
//     VxTest::CCrowdNetworks networks;
//     ASSERT_TRUE(networks.Make(128, why)) << why;          // 128 networks of each family
//     VxTest::CCrowdClients slow;
//     ASSERT_TRUE(slow.Start("slow-body", port, 11, networks.Sources(10), &networks, {}, why));
//     EXPECT_EQ(slow.Opened(), 2 * 128 * 11u);
//
// The test process stands in its own network namespace (VxTest::OwnNetwork) before it makes
// the networks: the peer's end of the pair is in a namespace of its own, which a holder process
// keeps, and the service's end in the test's, with the service's addresses SERVICE_V4 and
// SERVICE_V6 on the same links as every network of the peer, so that no route is needed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace VxTest {

class CCrowdNetworks {
public:
    static constexpr const char* SERVICE_V4 = "10.80.0.1";
    static constexpr const char* SERVICE_V6 = "fd80::1";

    CCrowdNetworks() = default;
    CCrowdNetworks(const CCrowdNetworks&) = delete;
    CCrowdNetworks& operator=(const CCrowdNetworks&) = delete;
    // The peer goes, and its networks with it.
    ~CCrowdNetworks();

    // The peer with networks of each family (1 to 250), hosts is the host numbers each network
    // holds (2 to 250), and the service's end of the link; false, saying why, when they could
    // not be made. With v6Networks, as many IPv6 networks (1 to 4,000), all /64s of the one /48
    // of the crowd, beside the IPv4 ones.
    bool Make(int networks, const std::vector<int>& hosts, std::string& why, int v6Networks = 0);
    // The address of a host of a network: 10.80.<network>.<host>, fd80:0:0:<network>::<host>.
    static std::string Address(bool v6, int network, int host);
    // The address of a host of a network of its own, outside the crowd's /16 and /48, which the
    // peer holds as well (2 of network 1, 2 and so on): 10.81.<network>.<host>,
    // fd81:0:<network>::<host>, each network a /48 of its own.
    static std::string OwnAddress(bool v6, int network, int host = 2);
    static constexpr int OWN_NETWORKS = 4;
    // The service's address for a client of that family: SERVICE_V4, or SERVICE_V6 in brackets.
    static std::string ServiceHost(bool v6);
    // The address of the host of every network, of both families: IPv4 first.
    std::vector<std::string> Sources(int host) const;
    // The words that run the command on the peer.
    std::vector<std::string> OnPeer(const std::vector<std::string>& command) const;
    int Networks() const { return m_iNetworks; }
    int V6Networks() const { return m_iV6Networks; }

private:
    pid_t m_Holder = -1;
    int m_iNetworks = 0;
    int m_iV6Networks = 0;
};

// A crowd program that holds count connections of a kind (silent, half-hello, stalled-hello,
// slow-head, slow-body, half-binary, garbage-opening) from each source address ("" for any) to
// port, at the service's address of the source's family; one that the port ends is opened again,
// and the slow ones trickle a byte a second. Of the garbage openings, which the port ends at once,
// Opened tells how many it had not ended within the patience. It runs on the networks' peer when
// given, else on this machine as the account of uid when given (in no group). Killed when this
// goes.
class CCrowdClients {
public:
    CCrowdClients() = default;
    CCrowdClients(const CCrowdClients&) = delete;
    CCrowdClients& operator=(const CCrowdClients&) = delete;
    ~CCrowdClients();

    // False, saying why, when the program did not start or ended before it had opened its
    // connections; waits until they all hold on, or patience has passed (a port whose budget of
    // connections is smaller than the crowd never lets them all hold).
    bool Start(const std::string& kind, uint16_t port, size_t count,
               const std::vector<std::string>& sources, const CCrowdNetworks* networks,
               std::optional<uid_t> uid, std::string& why,
               std::chrono::seconds patience = std::chrono::seconds(60));
    // How many connections it held then.
    size_t Opened() const { return m_uOpened; }
    bool Running() const;
    // Stops it (SIGSTOP) or lets it go on (SIGCONT): a test counts what the service holds while
    // the crowd stands still.
    void Pause(bool paused) const;
    pid_t Process() const { return m_Pid; }

private:
    pid_t m_Pid = -1;
    size_t m_uOpened = 0;
};

} // namespace VxTest
