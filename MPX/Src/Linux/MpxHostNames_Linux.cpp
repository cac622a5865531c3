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

} // namespace MPX::Linux
