#include "Loopback.h"

#include <arpa/inet.h>
#include <cstddef>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace VxTest {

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

} // namespace

std::uint16_t FreePort() {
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

} // namespace VxTest
