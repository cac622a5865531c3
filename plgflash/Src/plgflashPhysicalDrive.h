// The physical-drive object: the NVMe namespace of an adapter seen as a disk, with its capacity,
// block size, name and a status derived from its adapter's. The health values stay on the
// adapter; the drive's row in the table "PhysicalDisk" takes them from there.
#pragma once

#include "plgflashAdapter.h"

#include "PluginInterface.h"
#include "RaidDataModels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NAMESPACE_plgflash {

class NVMeDevice;

class CNVMePhysicalDrive : public PI::CObject {
public:
    CNVMePhysicalDrive();
    CNVMePhysicalDrive(const CNVMePhysicalDrive&) = default;
    CNVMePhysicalDrive& operator=(const CNVMePhysicalDrive&) = default;
    ~CNVMePhysicalDrive() override = default;

    bool operator==(const CNVMePhysicalDrive& other) const;

    // Fills the fields from the device record and the adapter just built from it. The object id
    // is the caller's.
    void Fill(NVMeDevice& device, const CNVMeAdapter& adapter);

    // The format-change event of the new scan, into events; the change count grows by one.
    void Update(const CNVMePhysicalDrive& newer, const CNVMeAdapter& adapter,
                std::vector<PI::CEvent>& events);

    PI::_ERROR_CODE GetProperties(std::int32_t selector, std::vector<PI::CProperty>& properties);

    // The drive's own columns of the table "PhysicalDisk"; the adapter's columns are added by
    // SetAdapterColumns.
    void SetDatabaseObjectProperties(RaidDataModels::PD& record) const;
    // The drive's unique id: its controller's (by serial) with the namespace's mark.
    std::string UniqueId() const;
    static void SetAdapterColumns(const CNVMeAdapter& adapter, RaidDataModels::PD& record);

    std::uint32_t m_AdapterIndex = 0;
    std::int32_t m_GlobalAdapterNumber = 0;
    std::string m_SerialNumber;
    std::string m_Vendor;
    std::string m_Model;
    std::string m_Name;
    std::string m_Location; // its controller's PCI function
    std::string m_OSDevice;
    // The drive's disk in the system's numbering ("Disk 3"): its partitions are the drive's.
    std::string m_DiskName;
    std::int32_t m_Status = PI::VAL_AVAILABLE;
    std::uint32_t m_BlockSize = 512;
    // MiB, as Identify Namespace gives the namespace's size.
    std::uint64_t m_FormattedSize = 0;
    // Percent; NONE_64 where the controller reports no format progress.
    std::uint64_t m_FormattedPercentage = 100;
    std::uint64_t m_PhysicalSize = 0;
    std::uint64_t m_ConfigurableSize = 0;
    float m_Temperature = NO_TEMPERATURE;
};

} // namespace NAMESPACE_plgflash
