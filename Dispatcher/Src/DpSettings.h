// Helpers of the settings reader that stand on their own: the REST port's text and the names a
// reverse look-up gives for the server.
#pragma once

#include <cstdint>
#include <string>

namespace DP::Settings {

inline constexpr uint16_t DEFAULT_REST_PORT = 34246;

// An optional "+" or "-" ("-" negates modulo 65,536), then decimal digits only; anything else, an
// empty number or a value above 65,535 gives DEFAULT_REST_PORT.
uint16_t ParseRestPort(const std::string& text);

// Whether a name from a reverse look-up is an IPv4 or IPv6 address text, not a host name.
bool IsAddressText(const std::string& name);

// The groups of "vxloader.ini" in that folder whose members administer or use the service
// (RaidAdminGroup, RaidUserGroup), each empty when missing. Errors of the reader are raised.
void ReadLoginGroups(const std::string& moduleFolder, std::string& adminGroup,
                     std::string& userGroup);

} // namespace DP::Settings
