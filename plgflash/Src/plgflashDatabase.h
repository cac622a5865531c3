// The plugin's write-through to the object database, through the plugin database operators:
// the plugin row, adapter rows (keyed by host and global adapter number) and drive rows (keyed
// by serial number, host and global adapter number), each drive row with its adapter's health
// columns.
#pragma once

#include "plgflashModule.h"

#include "plgflashAdapter.h"
#include "plgflashPhysicalDrive.h"

#include "DBOperators"
#include "PartitionRows.h"

#include <string>

namespace NAMESPACE_plgflash {

inline constexpr const char* PLUGIN_NAME = "NVMe-Plugin";

// The plugin row's values.
struct CPluginRow {
    std::uint64_t objectId = 0;
    std::uint32_t pollInterval = 30;
    std::string GetPluginName() const { return PLUGIN_NAME; }
    void SetDatabasePluginProperties(RaidDataModels::Plugin& record);
};

// A drive row with the columns its adapter gives it.
struct CDriveRow {
    const CNVMePhysicalDrive* drive;
    const CNVMeAdapter* adapter; // null: the adapter columns keep their defaults
    int GetGlobalAdapterNumber() const { return drive->m_GlobalAdapterNumber; }
    std::string GetName() const { return drive->m_Name; }
    std::string GetSerialNumber() const { return drive->m_SerialNumber; }
    void SetDatabasePDProperties(RaidDataModels::PD& record) {
        drive->SetDatabaseObjectProperties(record);
        if (adapter != nullptr) {
            CNVMePhysicalDrive::SetAdapterColumns(*adapter, record);
        }
    }
};

class CDatabase : public PluginDBOperator<CPluginRow, TraceFlags>,
                  public AdapterDBOperator<CNVMeAdapter, TraceFlags>,
                  public PDDBOperator<CDriveRow, TraceFlags> {
public:
    // The rows of the partitions of the drive's disk, as the disk holds them now.
    void KeepPartitions(const CNVMePhysicalDrive& drive);
};

} // namespace NAMESPACE_plgflash
