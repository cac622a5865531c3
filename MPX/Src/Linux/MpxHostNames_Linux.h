// The machine's names from the system's resolver: as a mail host, and its own qualified names and
// addresses.
#pragma once

#include <string>
#include <vector>

namespace MPX::Linux {

// The first name, in lower case, that a reverse lookup of one of the host name's addresses gives
// and that contains a "."; "localhost" when the host name is empty or does not resolve; the host
// name itself when no reverse name is qualified.
std::string QualifiedMailHost(const std::string& hostName);

// The host's qualified names and its IPv4 and IPv6 addresses, each once, in the resolver's
// order: every address of the host name is looked up; its name, in lower case, is a qualified
// name when it holds a "." (a numeric text never is). Once there is a qualified name, an address
// whose own name is none of them is left out: the lists name this machine's addresses under its
// qualified names. Addresses are written as the base library writes them (IPv6 in eight groups).
// Empty lists when the host name is empty or does not resolve.
void HostAddresses(const std::string& hostName, std::vector<std::string>& names,
                   std::vector<std::string>& ipv4, std::vector<std::string>& ipv6);

} // namespace MPX::Linux
