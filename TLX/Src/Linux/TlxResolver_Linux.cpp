// The host-name resolver over getaddrinfo(3) and getnameinfo(3). The answer list is freed on every
// path; an address of another family than IPv4 or IPv6 is skipped.
#include "TlxResolver.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace TLX::Sockets {

namespace {

struct AnswerList {
    addrinfo* pFirst = nullptr;
    AnswerList() = default;
    AnswerList(const AnswerList&) = delete;
    AnswerList& operator=(const AnswerList&) = delete;
    ~AnswerList() {
        if (pFirst)
            freeaddrinfo(pFirst);
    }
};

int Ask(const std::string& host, const std::string& service, int flags, AnswerList& answers) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    int code = getaddrinfo(host.empty() ? nullptr : host.c_str(),
                           service.empty() ? nullptr : service.c_str(), &hints, &answers.pFirst);
    if (code == 0 && !answers.pFirst)
        code = EAI_NONAME;
    return code;
}

} // namespace

int ResolveHost(const std::string& host, const std::string& service,
                std::vector<RESOLVED_ADDRESS>& addresses, std::string* canonicalName) {
    addresses.clear();
    if (canonicalName)
        canonicalName->clear();
    AnswerList answers;
    int code = Ask(host, service, canonicalName ? AI_CANONNAME : 0, answers);
    if (code != 0)
        return code;
    if (canonicalName && answers.pFirst->ai_canonname)
        *canonicalName = answers.pFirst->ai_canonname;
    for (addrinfo* answer = answers.pFirst; answer; answer = answer->ai_next) {
        RESOLVED_ADDRESS address;
        if (answer->ai_family == AF_INET6) {
            address.m_IPv6 = true;
            memcpy(address.m_Bytes,
                   &reinterpret_cast<const sockaddr_in6*>(answer->ai_addr)->sin6_addr, 16);
        } else if (answer->ai_family == AF_INET) {
            memcpy(address.m_Bytes,
                   &reinterpret_cast<const sockaddr_in*>(answer->ai_addr)->sin_addr, 4);
        } else {
            continue;
        }
        addresses.push_back(address);
    }
    return 0;
}

bool NamesOfHostAddresses(const std::string& host, std::vector<std::string>& names) {
    names.clear();
    AnswerList answers;
    if (host.empty() || Ask(host, "", 0, answers) != 0)
        return false;
    for (addrinfo* answer = answers.pFirst; answer; answer = answer->ai_next) {
        char name[NI_MAXHOST];
        if (getnameinfo(answer->ai_addr, answer->ai_addrlen, name, sizeof name, nullptr, 0, 0) ==
                0 &&
            name[0])
            names.emplace_back(name);
    }
    return true;
}

bool NameOfAddress(const RESOLVED_ADDRESS& address, std::string& name) {
    name.clear();
    sockaddr_storage record{};
    socklen_t size = 0;
    if (address.m_IPv6) {
        auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&record);
        ipv6->sin6_family = AF_INET6;
        memcpy(&ipv6->sin6_addr, address.m_Bytes, 16);
        size = sizeof(sockaddr_in6);
    } else {
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&record);
        ipv4->sin_family = AF_INET;
        memcpy(&ipv4->sin_addr, address.m_Bytes, 4);
        size = sizeof(sockaddr_in);
    }
    char text[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&record), size, text, sizeof text, nullptr, 0,
                    0) != 0)
        return false;
    name = text;
    return true;
}

} // namespace TLX::Sockets
