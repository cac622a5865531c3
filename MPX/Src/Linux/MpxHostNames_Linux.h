// The machine's name as a mail host, from the system's resolver.
#pragma once

#include <string>

namespace MPX::Linux {

// The first name, in lower case, that a reverse lookup of one of the host name's addresses gives
// and that contains a "."; "localhost" when the host name is empty or does not resolve; the host
// name itself when no reverse name is qualified.
std::string QualifiedMailHost(const std::string& hostName);

} // namespace MPX::Linux
