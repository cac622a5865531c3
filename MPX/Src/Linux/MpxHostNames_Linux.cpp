// The machine's names and addresses through the base library's resolver.
#include "Linux/MpxHostNames_Linux.h"

#include "MpxModule.h"

#include "TlxResolver.h"
#include "TlxSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace MPX::Linux {

namespace {

// The resolver gives an address without a registered name as its numeric text, which is no host.
bool IsNumericAddress(const std::string& text) {
    unsigned char address[16];
    return inet_pton(AF_INET, text.c_str(), address) == 1 ||
           inet_pton(AF_INET6, text.c_str(), address) == 1;
}

} // namespace

std::string QualifiedMailHost(const std::string& hostName) {
    std::vector<std::string> names;
    if (hostName.empty() || !TLX::Sockets::NamesOfHostAddresses(hostName, names)) {
        return "localhost";
    }
    for (std::string name : names) {
        if (IsNumericAddress(name)) {
            continue;
        }
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name.find('.') != std::string::npos) {
            return name;
        }
    }
    return hostName;
}

void HostAddresses(const std::string& hostName, std::vector<std::string>& names,
                   std::vector<std::string>& ipv4, std::vector<std::string>& ipv6) {
    names.clear();
    ipv4.clear();
    ipv6.clear();
    std::vector<TLX::Sockets::RESOLVED_ADDRESS> addresses;
    if (hostName.empty() || TLX::Sockets::ResolveHost(hostName, std::string(), addresses) != 0) {
        return;
    }
    auto addOnce = [](std::vector<std::string>& list, const std::string& text) {
        if (std::find(list.begin(), list.end(), text) == list.end()) {
            list.push_back(text);
        }
    };
    TLX::Threading::CThrowState ts;
    try {
        for (const TLX::Sockets::RESOLVED_ADDRESS& address : addresses) {
            std::string name;
            if (TLX::Sockets::NameOfAddress(address, name)) {
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (name.find('.') != std::string::npos && !IsNumericAddress(name)) {
                    addOnce(names, name);
                }
            }
            if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
                continue;
            }
            sockaddr_storage record{};
            if (address.m_IPv6) {
                auto* v6 = reinterpret_cast<sockaddr_in6*>(&record);
                v6->sin6_family = AF_INET6;
                std::memcpy(&v6->sin6_addr, address.m_Bytes, 16);
            } else {
                auto* v4 = reinterpret_cast<sockaddr_in*>(&record);
                v4->sin_family = AF_INET;
                std::memcpy(&v4->sin_addr, address.m_Bytes, 4);
            }
            std::string text;
            TLX::Sockets::CSocketAddr(record).GetAddress(text);
            addOnce(address.m_IPv6 ? ipv6 : ipv4, text);
        }
    } catch (unsigned) {
        // The names found so far cannot be told from those still missing: none is kept.
        TLX_END_EXCEPTION(ts);
        names.clear();
    }
}

} // namespace MPX::Linux
