// The machine's name as a mail host, from the system's resolver.
#pragma once

#include <string>
#include <vector>

namespace MPX::Linux {

// The first name, in lower case, that a reverse lookup of one of the host name's addresses gives
// and that contains a "."; "localhost" when the host name is empty or does not resolve; the host
// name itself when no reverse name is qualified.
std::string QualifiedMailHost(const std::string& hostName);

// The host's qualified names (those with a "."), its IPv4 and its IPv6 addresses as texts, each
// once, in the resolver's order; empty lists when the name does not resolve.
void HostAddresses(const std::string& hostName, std::vector<std::string>& names,
                   std::vector<std::string>& ipv4, std::vector<std::string>& ipv6);

} // namespace MPX::Linux
