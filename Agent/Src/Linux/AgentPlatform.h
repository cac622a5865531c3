// What the agent asks of the operating system: its own library's place, the machine's name, and
// whether the management services are installed and their trap listener runs.
#pragma once

#include <string>

namespace SNMP {

// The full path of the library or program that holds address.
std::string ModulePathOf(const void* address);
// The host name, cut at its first dot.
std::string ComputerName();
// Whether a systemd unit "<name>.service" is installed (running or not).
bool IsServiceInstalled(const std::string& name);
// Whether a process runs whose name equals name without regard to case. The kernel keeps 15
// characters of a process name, so a longer name is compared over those.
bool ProcessRunning(const std::string& name, const std::string& procRoot = "/proc");

} // namespace SNMP
