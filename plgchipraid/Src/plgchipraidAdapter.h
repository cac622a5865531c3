// A Marvell RAID controller as the management library reports it: its identity, PCI location,
// versions and limits, its properties and row, and the two configuration operations that act on
// the whole controller (creating a RAID-1 logical drive, deleting all logical drives).
//
// An adapter is a value: the scan builds a fresh one every cycle and the plugin keeps it when it
// differs from the one it holds. Its operations look at the drives the plugin holds now, which
// the plugin hands every adapter it builds (CCurrentDrives).
#pragma once

#include "PluginInterface.h"
#include "RaidDataModels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NAMESPACE_plgchipraid {

class CMarvellPhysicalDrive;
class CMarvellLogicalDrive;

// The plugin's current drive lists.
struct CCurrentDrives {
    const std::vector<CMarvellPhysicalDrive>* physical = nullptr;
    const std::vector<CMarvellLogicalDrive>* logical = nullptr;
};

inline constexpr const char* ADAPTER_PRODUCT = "MIRAB KR200";
inline constexpr const char* ADAPTER_VENDOR = "Marvell Technology Group Ltd.";

class CMarvellAdapter : public PI::CObject {
public:
    CMarvellAdapter() = default;
    CMarvellAdapter(const CMarvellAdapter&) = default;
    CMarvellAdapter& operator=(const CMarvellAdapter&) = default;
    ~CMarvellAdapter() override = default;

    // The adapter of the library's adapter record (MvApi::ADAPTER_RECORD_SIZE bytes) at that
    // index, located on the PCI bus.
    static CMarvellAdapter create(std::uint8_t adapterIndex, const std::uint8_t* record,
                                  const CCurrentDrives* current);

    PI::_ERROR_CODE GetAdapterProperties(std::vector<PI::CProperty>& properties,
                                         std::int32_t id) const;
    PI::_ERROR_CODE SetAdapterProperty(const PI::CProperty& property) const;
    PI::_ERROR_CODE GetAdapterOperations(std::vector<PI::COperation>& operations) const;
    PI::_ERROR_CODE CheckAdapterOperation(PI::COperation& operation) const;
    PI::_ERROR_CODE ExecuteAdapterOperation(PI::COperation& operation) const;
    PI::_ERROR_CODE CreateLogicalDrive(PI::COperation& operation) const;
    static PI::_ERROR_CODE GetRaidLevelInformation(std::vector<PI::CLevel>& levels);
    void SetDatabaseAdapterProperties(RaidDataModels::Adapter& record) const;

    // Every field of the adapter and its object part; the current lists are not part of it.
    bool operator==(const CMarvellAdapter& other) const;

    // What the database operators ask.
    int GetGlobalAdapterNumber() const { return m_GlobalAdapterNumber; }
    std::string GetName() const { return m_Name; }

    std::int32_t m_GlobalAdapterNumber = 0;
    std::int32_t m_AdapterIndex = 0;
    std::string m_Name;
    std::int64_t m_PCISegment = 0;
    std::int64_t m_PCIBus = 0;
    std::int64_t m_PCIDevice = 0;
    std::int64_t m_PCIFunction = 0;
    std::string m_UniqueID;
    std::uint32_t m_Slot = 0;
    std::uint16_t m_VendorID = 0;
    std::uint16_t m_DeviceID = 0;
    std::uint16_t m_SubVendorID = 0;
    std::uint16_t m_SubDeviceID = 0;
    std::string m_DriverVersion;
    std::string m_BIOSVersion;
    std::string m_FirmwareVersion;
    std::uint16_t m_MaxPhysicalDevices = 0;
    std::uint16_t m_MaxLogicalDrives = 0;
    std::int32_t m_Status = 0;

    const CCurrentDrives* m_Current = nullptr;
};

} // namespace NAMESPACE_plgchipraid
