// The remote hosts the remote-host plugin reaches: their order in gEcb.m_HostObjects, the
// matching of names, and their rows in the object database's Host table.
#pragma once

#include "PluginInterface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace MPX {

// A host record's id: 0x0202 in the top bits (the remote-host owner, 514, by which the core
// routes), the host's number below. The number is the host's REST id and the index of its
// command-line address (258/N), so it stays with the host for as long as the host is listed,
// across every start, and is never given to another host: the snapshot keeps each host's number
// and the count of numbers given so far on the element of the host list.
inline constexpr std::uint64_t HOST_ID_BASE = 0x0202000000000000ULL;
// REST reads a host id as a signed 32-bit number.
inline constexpr std::uint64_t HOST_NUMBER_MASK = 0x7FFFFFFFULL;
inline constexpr const char* HOST_NUMBER_ATTRIBUTE = "HostNumber";
inline constexpr const char* HOST_COUNTER_ATTRIBUTE = "HostCounter";

// The ids of the hosts a start reads (the snapshot's, or the older server list's): a host whose
// record has an id keeps its number; one without (an earlier release's snapshot, the server list)
// or whose number another host took first gets the next of the counter, in the list's order. The
// counter starts past every number kept. The caller holds m_ServerLock and m_HostsLock.
void NumberHosts(std::vector<PI::CObject>& hosts, std::uint64_t counter);

// The order of the host list: by PROP_NAME, two IPv4 or two IPv6 addresses by their numbers,
// other names by their bytes.
bool HostLess(const PI::CObject& a, const PI::CObject& b);

// Host names match when they have the same length and agree after upper-casing.
bool SameHostName(const std::string& a, const std::string& b);

// A host's password as a client gives it (an add, a modify, a write of the property), in the
// stored form the core keeps; an empty one stays empty (no password).
void StoreGivenPassword(PI::CProperty& password);

// The Host rows of these host records, written (or rewritten, found by the host name) as the core
// keeps them: host id the record's running number, internal id the record's object id, the
// connection data the record holds. No password reaches the table. Database failures are traced.
void WriteHostRows(const std::vector<PI::CObject>& hosts);
// Removes the Host row of the record with that object id.
void RemoveHostRow(std::uint64_t id);

// The host check: asks the remote-host plugin for its hosts (GET_TOPOLOGY on the host container,
// or the plugin's own command 11 with alternate), takes over each reported host's status,
// children, properties and change count into the record of gEcb.m_HostObjects with its id, and
// publishes the host table (PROP_MANAGED_SERVERS) on the host container. With update, a status
// or child change also updates the plugin's objects and raises the multiplexer's and the system
// object's change counts and asks for a snapshot; true only then. False without a remote-host
// plugin, which leaves even the table alone. The caller holds m_PluginsLock and none of the
// host locks.
bool checkESXiServers_MPX(bool update, bool alternate);

// The host check of a client's read (a topology, the restore of the hosts): when the core has
// hosts, their records and the host table take over what the remote-host plugin reports now,
// asked with its own command 11 when alternate. Nothing else changes: the plugin's objects are
// updated by the main loop. Takes m_PluginsLock (first in the lock order): the caller holds none
// of the core's locks.
void CheckHostsForClient(bool alternate);

} // namespace MPX
