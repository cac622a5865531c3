// The crowd's peer and its clients: the holder keeps the peer's network namespace, which the
// commands on the peer enter with nsenter; the addresses of the networks are added in one batch
// of ip, without duplicate address detection (a few hundred IPv6 addresses would otherwise stay
// tentative for seconds).
#include "Crowd.h"

#include "ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace VxTest {

namespace {

constexpr const char* SERVICE_LINK = "vxcrowdsvc";
constexpr const char* PEER_LINK = "vxcrowdpeer";

void Kill(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// Runs ip with the batch of commands (one a line) given on its standard input, in the network
// namespace of the process given (this one's when -1); its output, and status its exit code.
std::string IpBatch(pid_t in, const std::string& batch, int& status) {
    int feed[2];
    if (::pipe2(feed, O_CLOEXEC) != 0) {
        status = -1;
        return "pipe";
    }
    std::vector<std::string> command{"/usr/sbin/ip", "-batch", "-"};
    if (in > 0)
        command.insert(command.begin(),
                       {"/usr/bin/nsenter", "--net=/proc/" + std::to_string(in) + "/ns/net", "--"});
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(feed[0]);
        ::close(feed[1]);
        status = -1;
        return "pipe";
    }
    pid_t ip = -1;
    try {
        ip = Spawn(command, feed[0], output[1], false, true);
    } catch (...) {
        ip = -1;
    }
    ::close(feed[0]);
    ::close(output[1]);
    if (ip > 0) {
        size_t written = 0;
        while (written < batch.size()) {
            const ssize_t n = ::write(feed[1], batch.data() + written, batch.size() - written);
            if (n <= 0)
                break;
            written += static_cast<size_t>(n);
        }
    }
    ::close(feed[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(output[0]);
    status = -1;
    if (ip > 0) {
        int exited = 0;
        ::waitpid(ip, &exited, 0);
        status = WIFEXITED(exited) ? WEXITSTATUS(exited) : -1;
    }
    return text;
}

// The service's way back to the networks of their own, on its end of the link.
std::string OwnRoutes(const char* link) {
    std::ostringstream routes;
    for (int network = 1; network <= CCrowdNetworks::OWN_NETWORKS; ++network) {
        routes << "route add " << CCrowdNetworks::OwnAddress(false, network, 0) << "/24 dev "
               << link << "\n";
        routes << "route add fd81:0:" << network << "::/48 dev " << link << "\n";
    }
    return routes.str();
}

} // namespace

CCrowdNetworks::~CCrowdNetworks() {
    Kill(m_Holder);
    int status = -1;
    IpBatch(-1, std::string("link del ") + SERVICE_LINK + "\n", status);
}

std::string CCrowdNetworks::Address(bool v6, int network, int host) {
    return v6 ? "fd80:0:0:" + std::to_string(network) + "::" + std::to_string(host)
              : "10.80." + std::to_string(network) + "." + std::to_string(host);
}

std::string CCrowdNetworks::OwnAddress(bool v6, int network, int host) {
    return v6 ? "fd81:0:" + std::to_string(network) + "::" + std::to_string(host)
              : "10.81." + std::to_string(network) + "." + std::to_string(host);
}

std::string CCrowdNetworks::ServiceHost(bool v6) {
    return v6 ? "[" + std::string(SERVICE_V6) + "]" : std::string(SERVICE_V4);
}

std::vector<std::string> CCrowdNetworks::Sources(int host) const {
    std::vector<std::string> sources;
    for (int network = 1; network <= m_iNetworks; ++network)
        sources.push_back(Address(false, network, host));
    for (int network = 1; network <= m_iV6Networks; ++network)
        sources.push_back(Address(true, network, host));
    return sources;
}

std::vector<std::string> CCrowdNetworks::OnPeer(const std::vector<std::string>& command) const {
    std::vector<std::string> words{"/usr/bin/nsenter",
                                   "--net=/proc/" + std::to_string(m_Holder) + "/ns/net", "--"};
    words.insert(words.end(), command.begin(), command.end());
    return words;
}

bool CCrowdNetworks::Make(int networks, const std::vector<int>& hosts, std::string& why,
                          int v6Networks) {
    m_iNetworks = networks;
    m_iV6Networks = v6Networks != 0 ? v6Networks : networks;
    try {
        m_Holder = Spawn({"/usr/bin/unshare", "--net", "/bin/sleep", "infinity"}, -1, -1, true);
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
    // The namespace is there once the holder runs sleep in it.
    const std::string own = "/proc/self/ns/net";
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);;) {
        char self[64] = {};
        char held[64] = {};
        const std::string path = "/proc/" + std::to_string(m_Holder) + "/ns/net";
        const ssize_t a = ::readlink(own.c_str(), self, sizeof self - 1);
        const ssize_t b = ::readlink(path.c_str(), held, sizeof held - 1);
        if (a > 0 && b > 0 && std::string(self) != std::string(held))
            break;
        if (std::chrono::steady_clock::now() > end) {
            why = "the peer's namespace did not come";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int status = -1;
    std::string output = IpBatch(
        -1,
        std::string("link add ") + SERVICE_LINK + " type veth peer name " + PEER_LINK + " netns " +
            std::to_string(m_Holder) + "\n" + "addr add " + SERVICE_V4 + "/16 dev " + SERVICE_LINK +
            "\n" + "addr add " + SERVICE_V6 + "/48 dev " + SERVICE_LINK + " nodad\nlink set " +
            SERVICE_LINK + " up\n" + OwnRoutes(SERVICE_LINK),
        status);
    if (status != 0) {
        why = "the service's end of the link: " + output;
        return false;
    }
    std::ostringstream peer;
    peer << "link set lo up\nlink set " << PEER_LINK << " up\n";
    for (int network = 1; network <= networks; ++network)
        for (const int host : hosts)
            peer << "addr add " << Address(false, network, host) << "/16 dev " << PEER_LINK << "\n";
    for (int network = 1; network <= m_iV6Networks; ++network)
        for (const int host : hosts)
            peer << "addr add " << Address(true, network, host) << "/48 dev " << PEER_LINK
                 << " nodad\n";
    // The networks of their own, which reach the service's addresses on the link as the crowd's
    // do.
    for (int network = 1; network <= OWN_NETWORKS; ++network) {
        peer << "addr add " << OwnAddress(false, network) << "/24 dev " << PEER_LINK << "\n";
        peer << "addr add " << OwnAddress(true, network) << "/48 dev " << PEER_LINK << " nodad\n";
    }

    output = IpBatch(m_Holder, peer.str(), status);
    if (status != 0) {
        why = "the peer's networks: " + output;
        return false;
    }
    return true;
}

CCrowdClients::~CCrowdClients() {
    Kill(m_Pid);
}

bool CCrowdClients::Start(const std::string& kind, uint16_t port, size_t count,
                          const std::vector<std::string>& sources, const CCrowdNetworks* networks,
                          std::optional<uid_t> uid, std::string& why,
                          std::chrono::seconds patience) {
    std::vector<std::string> command{VX_CROWD_CLIENTS,
                                     kind,
                                     std::to_string(port),
                                     std::to_string(count),
                                     networks ? CCrowdNetworks::SERVICE_V4 : "127.0.0.1",
                                     networks ? CCrowdNetworks::SERVICE_V6 : "::1",
                                     "--patience=" + std::to_string(patience.count())};
    command.insert(command.end(), sources.begin(), sources.end());
    if (networks)
        command = networks->OnPeer(command);
    else if (uid)
        command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(*uid),
                                         "--regid=" + std::to_string(*uid), "--clear-groups"});
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0) {
        why = "pipe";
        return false;
    }
    try {
        m_Pid = Spawn(command, -1, told[1]);
    } catch (const std::exception& e) {
        ::close(told[0]);
        ::close(told[1]);
        why = e.what();
        return false;
    }
    ::close(told[1]);
    std::string line;
    char c = 0;
    while (::read(told[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(told[0]);
    if (line.rfind("opened ", 0) != 0) {
        int status = 0;
        const bool ended = ::waitpid(m_Pid, &status, 0) == m_Pid;
        m_Pid = -1;
        why = kind + ": the crowd ended before it had opened its connections (" +
              (ended && WIFEXITED(status)     ? "exit code " + std::to_string(WEXITSTATUS(status))
               : ended && WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                              : std::string("no status")) +
              ")";
        return false;
    }
    m_uOpened = std::strtoul(line.c_str() + 7, nullptr, 10);
    return true;
}

bool CCrowdClients::Running() const {
    return m_Pid > 0 && ::waitpid(m_Pid, nullptr, WNOHANG) == 0;
}

void CCrowdClients::Pause(bool paused) const {
    if (m_Pid > 0)
        ::kill(m_Pid, paused ? SIGSTOP : SIGCONT);
}

} // namespace VxTest
