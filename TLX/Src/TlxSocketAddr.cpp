// Address lists: resolving a host name, the record and the text of the first address, one address
// of a list, copying and comparing.
//
// A host name that does not resolve is an error and never becomes the local machine: a caller who
// mistyped a host would otherwise hand what it meant for that host (a login, a request) to a
// local service. Only the empty host name means the loopback addresses.
#include "TlxSocket.h"

#include "TlxModule.h"
#include "TlxResolver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <new>
#include <sys/socket.h>

namespace TLX::Sockets {

using Threading::CThrowState;

namespace {

// The resolver has codes of its own, while an error log explains a native error of kind 2 as
// errno; each code is reported as the errno that comes closest to it.
Exceptions::NATIVE_ERROR ResolverError(int code, int savedErrno) {
    switch (code) {
    case EAI_SYSTEM:
        return {2, static_cast<unsigned>(savedErrno)};
    case EAI_MEMORY:
        return {2, ENOMEM};
    case EAI_AGAIN:
        return {2, EAGAIN};
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_FAIL:
    case EAI_ADDRFAMILY:
        return {2, ENXIO};
    default:
        return {2, EINVAL};
    }
}

} // namespace

CSocketAddr::CSocketAddr(sockaddr& address) {
    sockaddr_storage record{};
    size_t size = address.sa_family == AF_INET6  ? sizeof(sockaddr_in6)
                  : address.sa_family == AF_INET ? sizeof(sockaddr_in)
                                                 : sizeof(sockaddr);
    memcpy(&record, &address, size);
    Init(record);
}

CSocketAddr::CSocketAddr(sockaddr_storage& address) {
    Init(address);
}

CSocketAddr::CSocketAddr(const CSocketAddr* list, size_t index) : m_uPort(list->m_uPort) {
    if (index < list->m_uIPv6Count) {
        m_IPv6Inline[0] = list->m_pIPv6[index];
        m_uIPv6Count = 1;
    } else if (index < list->Count()) {
        m_IPv4Inline[0] = list->m_pIPv4[index - list->m_uIPv6Count];
        m_uIPv4Count = 1;
    }
}

void CSocketAddr::Free() {
    if (m_pIPv4 != m_IPv4Inline)
        delete[] m_pIPv4;
    if (m_pIPv6 != m_IPv6Inline)
        delete[] m_pIPv6;
    m_pIPv4 = m_IPv4Inline;
    m_pIPv6 = m_IPv6Inline;
    m_uIPv4Count = 0;
    m_uIPv6Count = 0;
}

void CSocketAddr::Reserve(uint64_t ipv4Count, uint64_t ipv6Count) {
    CThrowState ts;
    if (ipv4Count > INLINE_COUNT) {
        m_pIPv4 = new (std::nothrow) uint32_t[ipv4Count];
        if (!m_pIPv4) {
            m_pIPv4 = m_IPv4Inline;
            TLX_RAISE(ts, TLX_ERR_OUT_OF_MEMORY, "");
        }
    }
    if (ipv6Count > INLINE_COUNT) {
        m_pIPv6 = new (std::nothrow) IPV6_ADDRESS[ipv6Count];
        if (!m_pIPv6) {
            m_pIPv6 = m_IPv6Inline;
            TLX_RAISE(ts, TLX_ERR_OUT_OF_MEMORY, "");
        }
    }
}

CSocketAddr& CSocketAddr::operator=(const CSocketAddr& other) {
    if (&other == this)
        return *this;
    CThrowState ts;
    try {
        Free();
        m_uPort = other.m_uPort;
        Reserve(other.m_uIPv4Count, other.m_uIPv6Count);
        memcpy(m_pIPv4, other.m_pIPv4, other.m_uIPv4Count * sizeof *m_pIPv4);
        memcpy(m_pIPv6, other.m_pIPv6, other.m_uIPv6Count * sizeof *m_pIPv6);
        m_uIPv4Count = other.m_uIPv4Count;
        m_uIPv6Count = other.m_uIPv6Count;
    } catch (unsigned) {
        Free();
        TLX_THROW_NEXT(ts);
    }
    return *this;
}

unsigned CSocketAddr::Resolve(const Strings::CSubStringRef& host, unsigned port) {
    return Resolve(std::string(host.data(), host.size()), port);
}

unsigned CSocketAddr::Resolve(const std::string& host, unsigned port) {
    CThrowState ts;
    try {
        Free();
        m_uPort = port;
        char service[16];
        snprintf(service, sizeof service, "%u", port);
        std::vector<RESOLVED_ADDRESS> answers;
        int code = ResolveHost(host, service, answers);
        if (code != 0) {
            Exceptions::NATIVE_ERROR native = ResolverError(code, errno);
            TLX_RAISE_NATIVE(ts, TLX_ERR_RESOLVE_HOST, native, "CSocketAddr::Resolve(%s, %s)", host,
                             service);
        }
        uint64_t ipv6Count = static_cast<uint64_t>(std::count_if(
            answers.begin(), answers.end(), [](const RESOLVED_ADDRESS& a) { return a.m_IPv6; }));
        Reserve(answers.size() - ipv6Count, ipv6Count);
        for (const RESOLVED_ADDRESS& answer : answers) {
            if (answer.m_IPv6)
                memcpy(m_pIPv6[m_uIPv6Count++].bytes, answer.m_Bytes, sizeof(in6_addr));
            else
                memcpy(&m_pIPv4[m_uIPv4Count++], answer.m_Bytes, 4);
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocketAddr::Init(sockaddr_storage& address) {
    Free();
    if (address.ss_family == AF_INET) {
        auto* record = reinterpret_cast<const sockaddr_in*>(&address);
        m_uPort = ntohs(record->sin_port);
        m_pIPv4[0] = record->sin_addr.s_addr;
        m_uIPv4Count = 1;
    } else if (address.ss_family == AF_INET6) {
        auto* record = reinterpret_cast<const sockaddr_in6*>(&address);
        m_uPort = ntohs(record->sin6_port);
        memcpy(m_pIPv6[0].bytes, &record->sin6_addr, sizeof(in6_addr));
        m_uIPv6Count = 1;
    }
    return 1;
}

unsigned CSocketAddr::GetAddress(sockaddr_storage& address) const {
    CThrowState ts;
    try {
        if (Count() == 0)
            TLX_RAISE(ts, TLX_ERR_NO_ADDRESS_INFO, "");
        if (m_uIPv6Count) {
            auto* record = reinterpret_cast<sockaddr_in6*>(&address);
            record->sin6_family = AF_INET6;
            record->sin6_port = htons(static_cast<uint16_t>(m_uPort));
            memcpy(&record->sin6_addr, m_pIPv6[0].bytes, sizeof(in6_addr));
        } else {
            auto* record = reinterpret_cast<sockaddr_in*>(&address);
            record->sin_family = AF_INET;
            record->sin_port = htons(static_cast<uint16_t>(m_uPort));
            record->sin_addr.s_addr = m_pIPv4[0];
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocketAddr::GetAddress(std::string& text) const {
    Strings::TString<64> address;
    CThrowState ts;
    try {
        GetAddress(address);
        text.assign(address.data(), address.size());
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSocketAddr::GetAddress(Strings::CStringVar& text) const {
    CThrowState ts;
    try {
        if (Count() == 0)
            TLX_RAISE(ts, TLX_ERR_NO_ADDRESS_INFO, "");
        // IPv6 as eight groups without shortening, so that one address always reads the same, and
        // an IPv4 address mapped into IPv6 as the IPv4 address it is: a client reads the same
        // whichever family its socket or the listener's has.
        char buffer[64];
        if (m_uIPv6Count &&
            IN6_IS_ADDR_V4MAPPED(reinterpret_cast<const in6_addr*>(m_pIPv6[0].bytes))) {
            const unsigned char* b = m_pIPv6[0].bytes + 12;
            snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        } else if (m_uIPv6Count) {
            const unsigned char* b = m_pIPv6[0].bytes;
            snprintf(buffer, sizeof buffer, "%x:%x:%x:%x:%x:%x:%x:%x", b[0] << 8 | b[1],
                     b[2] << 8 | b[3], b[4] << 8 | b[5], b[6] << 8 | b[7], b[8] << 8 | b[9],
                     b[10] << 8 | b[11], b[12] << 8 | b[13], b[14] << 8 | b[15]);
        } else {
            const auto* b = reinterpret_cast<const unsigned char*>(&m_pIPv4[0]);
            snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        }
        text = buffer;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

bool CSocketAddr::operator==(const CSocketAddr& other) const {
    if (m_uIPv4Count != other.m_uIPv4Count || m_uIPv6Count != other.m_uIPv6Count)
        return false;
    if (m_uIPv4Count)
        return memcmp(m_pIPv4, other.m_pIPv4, m_uIPv4Count * sizeof *m_pIPv4) == 0;
    if (m_uIPv6Count)
        return memcmp(m_pIPv6, other.m_pIPv6, m_uIPv6Count * sizeof *m_pIPv6) == 0;
    return false;
}

} // namespace TLX::Sockets
