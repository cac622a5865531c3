// The remote hosts the remote-host plugin reaches: their order in gEcb.m_HostObjects and the
// matching of names.
#pragma once

#include "PluginInterface.h"

#include <string>

namespace MPX {

// The order of the host list: by PROP_NAME, two IPv4 or two IPv6 addresses by their numbers,
// other names by their bytes.
bool HostLess(const PI::CObject& a, const PI::CObject& b);

// Host names match when they have the same length and agree after upper-casing.
bool SameHostName(const std::string& a, const std::string& b);

} // namespace MPX
