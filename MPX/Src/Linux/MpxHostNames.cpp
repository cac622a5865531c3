// The mail host name through getaddrinfo and getnameinfo.
#include "Linux/MpxHostNames.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>

namespace MPX::Linux {

std::string QualifiedMailHost(const std::string& hostName) {
    if (hostName.empty()) {
        return "localhost";
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answers = nullptr;
    if (getaddrinfo(hostName.c_str(), nullptr, &hints, &answers) != 0 || answers == nullptr) {
        return "localhost";
    }
    std::string host = hostName;
    for (const addrinfo* a = answers; a != nullptr; a = a->ai_next) {
        char name[1025];
        if (getnameinfo(a->ai_addr, a->ai_addrlen, name, sizeof name, nullptr, 0, NI_NAMEREQD) !=
            0) {
            continue;
        }
        std::string lowered = name;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lowered.find('.') != std::string::npos) {
            host = lowered;
            break;
        }
    }
    freeaddrinfo(answers);
    return host;
}

} // namespace MPX::Linux
