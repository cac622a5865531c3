// The mail host name through the base library's resolver.
#include "Linux/MpxHostNames_Linux.h"

#include "TlxResolver.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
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
    if (hostName.empty()) {
        return;
    }
    auto addOnce = [](std::vector<std::string>& list, const std::string& text) {
        if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end()) {
            list.push_back(text);
        }
    };
    std::vector<TLX::Sockets::RESOLVED_ADDRESS> addresses;
    std::string canonical;
    if (TLX::Sockets::ResolveHost(hostName, std::string(), addresses, &canonical) != 0) {
        return;
    }
    if (canonical.find('.') != std::string::npos && !IsNumericAddress(canonical)) {
        addOnce(names, canonical);
    }
    for (const auto& address : addresses) {
        char text[INET6_ADDRSTRLEN] = {};
        if (inet_ntop(address.m_IPv6 ? AF_INET6 : AF_INET, address.m_Bytes, text, sizeof text)) {
            addOnce(address.m_IPv6 ? ipv6 : ipv4, text);
        }
    }
    std::vector<std::string> registered;
    if (TLX::Sockets::NamesOfHostAddresses(hostName, registered)) {
        for (const std::string& name : registered) {
            if (name.find('.') != std::string::npos && !IsNumericAddress(name)) {
                addOnce(names, name);
            }
        }
    }
}

} // namespace MPX::Linux
