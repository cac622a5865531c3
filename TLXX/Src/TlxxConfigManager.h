// The storage controllers of the machine with their PCI locations.
//
// The controller list is process-wide: the first CConfigManager made in a process fills it, and
// every later one, in any module, reads the same list, which is never refreshed or cleared. Only
// while a fill found nothing does the next construction look again. Plugins ask where the n-th
// controller with given PCI ids sits, to give their adapters a PCI address; the core's plugin
// loader asks the same as a presence check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TLXX {

// One storage controller: its PCI vendor and device id (four hexadecimal digits each) and where
// it sits on the PCI bus.
class CDevNode {
public:
    std::string m_VendorID;
    std::string m_DeviceID;
    int32_t m_Segment = 0;
    int32_t m_Bus = 0;
    int32_t m_Device = 0;
    int32_t m_Function = 0;

    // Location order: segment, bus, device, function, each a signed number.
    bool operator<(const CDevNode& other) const;
};

class CConfigManager {
public:
    // Fills the controller list while it is empty; otherwise does nothing. Constructions on
    // several threads at once are safe: one fills, the others wait for it.
    CConfigManager();
    CConfigManager(const CConfigManager&) = default;
    // Copies nothing; the list is shared.
    CConfigManager& operator=(const CConfigManager&);
    // Leaves the list as it is.
    ~CConfigManager();

    // Where the index-th controller (counting from 1, in location order) with these ids sits.
    // The outputs start as segment 0 and bus, device and function -1 and keep those values when
    // there is no such controller (false). Ids compare without regard to case.
    bool GetLocation(const std::string& vendorId, const std::string& deviceId, uint64_t index,
                     int32_t& segment, int32_t& bus, int32_t& device, int32_t& function) const;

    // The same for a list of ids, each eight characters: the vendor id followed by the device id
    // ("80864140"); entries of another length are ignored. Matches are counted per controller and
    // list entry, so a list that names one id twice counts each matching controller twice.
    bool GetLocation(const std::vector<std::string>& ids, uint64_t index, int32_t& segment,
                     int32_t& bus, int32_t& device, int32_t& function) const;

private:
    // Appends the machine's storage controllers to the list and sorts it; false only when the
    // machine's device list cannot be read at all.
    bool Enumerate();

    static std::vector<CDevNode> m_Devices;
};

} // namespace TLXX
