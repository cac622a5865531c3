// The agent's settings: the values that the other platform keeps in its registry live here in one
// INI file beside the agent library, "<module name>.ini" in bin/, under the same value names. A
// registry key becomes a section:
//
//     [Debug]          the debug trace (DynamicUpdate, FileDebugLevel, TraceFile, ...)
//     [CurrentVersion] the trap hold (PWait, IWait, in seconds)
//     [Setup]          Path: the install root whose bin/vxloader.ini holds the dispatcher's Port
//                      (default: the folder above the agent library); VendorFile: the file that
//                      names the management services (default /etc/vqVendor.ini)
//
// A missing file or value reads as absent, as a missing registry value does. The file is read
// once per Read; readers hold no lock afterwards. A file that cannot be read whole (emptied, cut,
// garbled, unreadable, a folder, or missing beside its installed default) gives what it holds
// before the damage and its installed default "<file>.default" for the rest, as the service reads
// its settings files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace SNMP {

class CAgentSettings {
public:
    // Reads the file; false (and no values) when neither it nor its installed default is there.
    // tell: a file that cannot be read whole is told on standard error and in the system log,
    // naming it, what is wrong with it and what the agent takes instead, once in the process for
    // each way it is damaged (the service's own files are told by the service).
    bool Read(const std::string& path, bool tell = true);

    std::optional<std::string> GetText(const std::string& section, const std::string& name) const;
    // A decimal or 0x hexadecimal number; absent when missing or not a number.
    std::optional<std::uint32_t> GetNumber(const std::string& section,
                                           const std::string& name) const;

private:
    std::map<std::string, std::map<std::string, std::string>> m_Values;
};

} // namespace SNMP
