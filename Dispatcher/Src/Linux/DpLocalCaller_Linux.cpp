// The account of the process at the other end of a loopback TCP connection. The kernel's socket
// diagnostics (NETLINK_SOCK_DIAG) look up the peer's socket by the connection's exact addresses
// and ports and report the uid that created it; that uid, not anything the caller sends, names the
// caller.
//
// Only a socket that a process still holds counts. Once its last descriptor is closed, the kernel
// keeps the socket for the rest of the TCP close sequence and then as a time-wait entry, and it
// reports uid 0 for a time-wait entry: believing that would make root of any caller that hangs up
// early. A held socket always has an inode, so an inode of 0 is refused.
#include "Linux/DpAccounts_Linux.h"
#include "Linux/DpDescriptor_Linux.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

namespace DP::Linux {

namespace {

// One end of a connection, IPv4-mapped IPv6 addresses taken as the IPv4 addresses they are, so that
// both ends of a connection accepted on a dual-stack socket are named the same way.
struct Endpoint {
    int family = AF_UNSPEC;
    std::array<std::uint32_t, 4> address{}; // network byte order, as inet_diag wants it
    std::uint16_t port = 0;                 // network byte order
};

bool ToEndpoint(const sockaddr_storage& storage, Endpoint& endpoint) {
    if (storage.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
        endpoint.family = AF_INET;
        endpoint.address[0] = v4.sin_addr.s_addr;
        endpoint.port = v4.sin_port;
        return true;
    }
    if (storage.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
        endpoint.port = v6.sin6_port;
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            endpoint.family = AF_INET;
            std::memcpy(&endpoint.address[0], &v6.sin6_addr.s6_addr[12], 4);
        } else {
            endpoint.family = AF_INET6;
            std::memcpy(endpoint.address.data(), &v6.sin6_addr, 16);
        }
        return true;
    }
    return false;
}

bool operator==(const Endpoint& a, const Endpoint& b) {
    return a.family == b.family && a.port == b.port && a.address == b.address;
}

// One end of a socket as the socket diagnostics report it, named as ToEndpoint names it. The
// kernel reports a socket in its own family: an AF_INET6 socket connected to ::ffff:127.0.0.1 (as
// the JDK connects to 127.0.0.1) is found in the IPv4 tables, yet reported with IPv4-mapped
// addresses.
Endpoint Reported(int family, const std::uint32_t (&address)[4], std::uint16_t port) {
    sockaddr_storage storage{};
    if (family == AF_INET6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = port;
        std::memcpy(&v6.sin6_addr, address, sizeof v6.sin6_addr);
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
        v4.sin_family = AF_INET;
        v4.sin_port = port;
        v4.sin_addr.s_addr = address[0];
    }
    Endpoint endpoint;
    ToEndpoint(storage, endpoint);
    return endpoint;
}

std::string Text(const Endpoint& endpoint) {
    char address[INET6_ADDRSTRLEN] = {};
    inet_ntop(endpoint.family, endpoint.address.data(), address, sizeof address);
    const std::string port = std::to_string(ntohs(endpoint.port));
    return endpoint.family == AF_INET6 ? "[" + std::string(address) + "]:" + port
                                       : std::string(address) + ":" + port;
}

std::string SystemText(const char* call, int error) {
    return std::string(call) + ": " + std::generic_category().message(error);
}

struct PeerSocket {
    std::uint32_t uid = 0;
    std::uint32_t inode = 0;
};

// Asks the kernel for the TCP socket whose own end is `peer` and whose other end is `local`.
// Returns an empty text and fills `found`, or the reason there is no such socket.
std::string FindPeerSocket(const Endpoint& local, const Endpoint& peer, PeerSocket& found) {
    const CDescriptor diag(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (diag.Get() < 0) {
        return SystemText("socket(NETLINK_SOCK_DIAG)", errno);
    }

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without NLM_F_DUMP the kernel looks up the one socket with exactly these addresses and ports.
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.header.nlmsg_seq = 1;
    query.request.sdiag_family = static_cast<std::uint8_t>(peer.family);
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = ~0U;
    query.request.id.idiag_sport = peer.port;
    query.request.id.idiag_dport = local.port;
    std::memcpy(query.request.id.idiag_src, peer.address.data(), sizeof peer.address);
    std::memcpy(query.request.id.idiag_dst, local.address.data(), sizeof local.address);
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(diag.Get(), &query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) < 0) {
        return SystemText("sendto(NETLINK_SOCK_DIAG)", errno);
    }

    alignas(nlmsghdr) char reply[8192];
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t length = recvfrom(diag.Get(), reply, sizeof reply, 0,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length < 0) {
            if (errno == EINTR) {
                continue;
            }
            return SystemText("recvfrom(NETLINK_SOCK_DIAG)", errno);
        }
        if (from.nl_pid != 0) {
            continue; // not from the kernel
        }
        int left = static_cast<int>(length);
        for (auto* message = reinterpret_cast<const nlmsghdr*>(reply); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_seq != query.header.nlmsg_seq) {
                continue;
            }
            if (message->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                if (message->nlmsg_len < NLMSG_LENGTH(sizeof *error)) {
                    return "Short error reply of the socket diagnostics";
                }
                return error->error == -ENOENT
                           ? "No socket of this machine is the peer " + Text(peer)
                           : SystemText("NETLINK_SOCK_DIAG", -error->error);
            }
            if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                return "Unexpected reply of the socket diagnostics";
            }
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
            // The look-up may fall back to a listening socket on the peer's port; only the socket
            // connected to our end is the peer.
            if (!(Reported(socket->idiag_family, socket->id.idiag_src, socket->id.idiag_sport) ==
                  peer) ||
                !(Reported(socket->idiag_family, socket->id.idiag_dst, socket->id.idiag_dport) ==
                  local)) {
                return "No socket of this machine is connected to " + Text(local) + " from " +
                       Text(peer);
            }
            found.uid = socket->idiag_uid;
            found.inode = socket->idiag_inode;
            return {};
        }
    }
}

CallerResult Refused(std::string reason) {
    CallerResult result;
    result.reason = std::move(reason);
    return result;
}

} // namespace

std::optional<uid_t> LoopbackPeerUid(int socket, std::string& reason) {
    int type = 0;
    int protocol = 0;
    socklen_t size = sizeof type;
    if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &size) != 0) {
        reason = SystemText("getsockopt(SO_TYPE)", errno);
        return std::nullopt;
    }
    size = sizeof protocol;
    if (getsockopt(socket, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) != 0) {
        reason = SystemText("getsockopt(SO_PROTOCOL)", errno);
        return std::nullopt;
    }
    if (type != SOCK_STREAM || protocol != IPPROTO_TCP) {
        reason = "Not a TCP connection";
        return std::nullopt;
    }

    sockaddr_storage localAddress{};
    sockaddr_storage peerAddress{};
    socklen_t localLength = sizeof localAddress;
    socklen_t peerLength = sizeof peerAddress;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&localAddress), &localLength) != 0) {
        reason = SystemText("getsockname", errno);
        return std::nullopt;
    }
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peerAddress), &peerLength) != 0) {
        reason = SystemText("getpeername", errno);
        return std::nullopt;
    }
    Endpoint local;
    Endpoint peer;
    if (!ToEndpoint(localAddress, local) || !ToEndpoint(peerAddress, peer) ||
        local.family != peer.family) {
        reason = "Not an IPv4 or IPv6 connection";
        return std::nullopt;
    }
    if (!IsLoopbackAddress(peerAddress)) {
        reason = "The peer " + Text(peer) + " is not on the loopback";
        return std::nullopt;
    }

    PeerSocket found;
    if (std::string why = FindPeerSocket(local, peer, found); !why.empty()) {
        reason = std::move(why);
        return std::nullopt;
    }
    if (found.inode == 0) {
        reason = "No process holds the peer socket " + Text(peer) + " any more";
        return std::nullopt;
    }
    return static_cast<uid_t>(found.uid);
}

CallerResult LocalCaller(int socket) {
    std::string reason;
    const std::optional<uid_t> uid = LoopbackPeerUid(socket, reason);
    if (!uid) {
        return Refused(std::move(reason));
    }
    CallerResult result;
    try {
        result.account = FindAccount(*uid);
    } catch (const std::system_error& error) {
        return Refused("Uid=" + std::to_string(*uid) + ": " + error.what());
    }
    if (!result.account) {
        return Refused("The name service knows no account of uid " + std::to_string(*uid));
    }
    return result;
}

bool IsLoopbackAddress(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address).sin_addr;
        return (ntohl(in.s_addr) >> 24) == 127;
    }
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&in6) || (IN6_IS_ADDR_V4MAPPED(&in6) && in6.s6_addr[12] == 127);
    }
    return false;
}

} // namespace DP::Linux
