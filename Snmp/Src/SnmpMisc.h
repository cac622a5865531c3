// The value maps from the core's enumerated values to the MIB's code numbers, one table each
// (SnmpMisc.cpp). A value that a table does not list takes the table's last row.
#pragma once

#include <cstdint>
#include <string>

namespace SNMP {

// Battery state: the controller's m_BBUStatus and m_BBUStatusEx.
std::int32_t MapBatteryStatus(std::int32_t value);
std::int32_t MapBatteryStatusEx(std::int32_t value);

// Logical drives.
std::int32_t MapWriteMode(std::int32_t value);
std::int32_t MapStripeSize(std::int32_t value);
std::int32_t MapReadMode(std::int32_t value);
std::int32_t MapCacheMode(std::int32_t value);
std::int32_t MapInitStatus(std::int32_t value);
std::int32_t MapDiskCacheMode(std::int32_t value);
// The RAID level code and text; a CacheCade drive of RAID-0, 1, 1E or 5 has codes of its own.
void MapRaidLevel(std::int32_t value, bool cacheCade, std::int32_t& code, std::string& text);
// State s of a logical drive: m_Status, m_StatusEx and the severity (1 to 3).
struct LOGICAL_DRIVE_STATE {
    std::int32_t Status;
    std::int32_t StatusEx;
    std::int32_t Severity;
};
LOGICAL_DRIVE_STATE MapLogDriveStatus(std::int32_t state);

// State s of a disk: m_Status, m_StatusEx, the severity and the SMART code; the activity then
// overrides m_StatusEx for some activities.
struct DEVICE_STATE {
    std::int32_t Status;
    std::int32_t StatusEx;
    std::int32_t Severity;
    std::int32_t Smart;
};
DEVICE_STATE MapPhysDeviceStatus(std::int32_t state);
std::int32_t MapPhysDeviceStatusEx(std::int32_t activity, std::int32_t statusEx);

// The short text of a size unit ("B" to "PB"), empty for any other unit.
std::string UnitText(std::int32_t units);

// The controller's bus location in its short form ("PCI:Bus=3&Device=0") and long form
// ("PCI Bus 3, Device 0") from the parts that are known (a negative part is unknown).
void BusLocationTexts(std::int32_t segment, std::int32_t bus, std::int32_t device,
                      std::int32_t function, std::int32_t slot, std::string& shortForm,
                      std::string& longForm);

} // namespace SNMP
