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
// once per Read; readers hold no lock afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace SNMP {

class CAgentSettings {
public:
    // Reads the file; false (and no values) when it is missing or cannot be read.
    bool Read(const std::string& path);

    std::optional<std::string> GetText(const std::string& section, const std::string& name) const;
    // A decimal or 0x hexadecimal number; absent when missing or not a number.
    std::optional<std::uint32_t> GetNumber(const std::string& section,
                                           const std::string& name) const;

private:
    std::map<std::string, std::map<std::string, std::string>> m_Values;
};

} // namespace SNMP
