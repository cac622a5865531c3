// The host-name resolver: the addresses of a name, its canonical name and the names registered for
// its addresses. Every look-up of a host goes through here, so that the hints the resolver is given
// (TCP, either family, the resolver's order) are the same for every caller.
#pragma once

#include <string>
#include <vector>

namespace TLX::Sockets {

// One address of a host, in network byte order: 16 bytes for IPv6, the first 4 for IPv4.
struct RESOLVED_ADDRESS {
    bool m_IPv6 = false;
    unsigned char m_Bytes[16] = {};
};

// Asks the resolver for the TCP addresses of host (empty: the loopback addresses) and service
// (empty: none), in the resolver's order. Returns 0, or the resolver's code (EAI_*) with errno
// kept for EAI_SYSTEM. canonicalName, when given, receives the host's canonical name ("" when the
// resolver has none).
int ResolveHost(const std::string& host, const std::string& service,
                std::vector<RESOLVED_ADDRESS>& addresses, std::string* canonicalName = nullptr);

// The names the resolver registers for the addresses of host, in the order of the addresses; an
// address without a name gives its numeric text, an address that gives neither is left out. false
// when the host does not resolve.
bool NamesOfHostAddresses(const std::string& host, std::vector<std::string>& names);

// The name the resolver registers for one address; an address without a name gives its numeric
// text. false when the look-up fails.
bool NameOfAddress(const RESOLVED_ADDRESS& address, std::string& name);

} // namespace TLX::Sockets
