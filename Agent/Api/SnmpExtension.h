// The extension-agent interface: the five entry points that an SNMP host finds in an agent library
// and calls, in this order: SnmpExtensionInit once (the uptime reference in centiseconds of the
// host's monotonic clock, out: the agent's trap event, a descriptor that becomes readable when
// traps are queued, and the agent's first MIB region), SnmpExtensionInitEx until it answers false
// (each further region), SnmpExtensionQuery for every request list, SnmpExtensionTrap whenever the
// trap event fires (it is an eventfd: the host reads it to reset it) until it answers false, and
// SnmpExtensionClose when the host stops.
#pragma once

#include "SnmpApi.h"

#include <cstdint>

extern "C" {
using PFN_SNMPEXTENSIONINIT = bool (*)(std::uint32_t uptimeReference, int* trapEvent,
                                       SnmpApi::CSnmpOid* firstRegion);
using PFN_SNMPEXTENSIONINITEX = bool (*)(SnmpApi::CSnmpOid* nextRegion);
using PFN_SNMPEXTENSIONQUERY = bool (*)(std::uint8_t pduType, SnmpApi::SnmpVarBindList* binds,
                                        int* errorStatus, int* errorIndex);
using PFN_SNMPEXTENSIONTRAP = bool (*)(SnmpApi::CSnmpOid* enterprise, int* genericTrap,
                                       int* specificTrap, std::uint32_t* timeStamp,
                                       SnmpApi::SnmpVarBindList* binds);
using PFN_SNMPEXTENSIONCLOSE = void (*)();
}
