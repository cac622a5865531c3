// What the agent asks of the operating system: its own library's place, the machine's name and
// system, the program it runs in, and whether the management services are installed and their
// trap listener runs.
//
// The machine's own files (systemd's unit folders, /etc/os-release) are read below one system
// root, "/" unless a test points it at a fixture tree that mirrors a real machine's layout.
#pragma once

#include <string>

namespace SNMP {

// Replaces the system root and returns the one it replaced.
std::string SetSystemRoot(const std::string& root);

// The full path of the library or program that holds address.
std::string ModulePathOf(const void* address);
// The host name, cut at its first dot.
std::string ComputerName();
// The operating system as etc/os-release names it (PRETTY_NAME, else NAME), "Linux" without one.
std::string OperatingSystemName();
// The machine's processor architecture as the kernel names it ("x86_64", "aarch64").
std::string PlatformName();
// The name of the program the agent runs in.
std::string ProcessName();
// Whether a systemd unit "<name>.service" is installed (running or not).
bool IsServiceInstalled(const std::string& name);
// Whether a process runs whose name equals name without regard to case. The kernel keeps 15
// characters of a process name, so a longer name is compared over those.
bool ProcessRunning(const std::string& name, const std::string& procRoot = "/proc");

} // namespace SNMP
