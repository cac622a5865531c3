// The plugin's write-through to the object database: the plugin row, adapter rows (keyed by host
// and global adapter number) and drive rows (keyed by host, global adapter number and serial
// number, or the drive's place for one without a serial number) through the plugin database
// operators; volume and array rows, keyed by host, global adapter number and name (the tool knows
// them by name only), and the drive associations of each volume, which are replaced by exactly its
// members at every write.
#pragma once

#include "plgcpuraidModule.h"

#include "plgcpuraid.h"

#include "DBOperators"

namespace NAMESPACE_plgcpuraid {

// A row of an object as the operators take it: the object and the plugin that fills its record.
template <class Object>
struct CRow {
    const IPLUGINAPI_IMPL& plugin;
    const Object& object;

    int GetGlobalAdapterNumber() const { return object.m_GlobalAdapterNumber; }
    std::string GetName() const { return object.m_Name; }
    std::string GetUniqueId() const { return object.m_UniqueID; }
    std::string GetSerialNumber() const { return object.m_SerialNumber; }
    int GetLogicalDriveNumber() const { return object.m_Number; }
    void SetDatabaseAdapterProperties(RaidDataModels::Adapter& record) const {
        plugin.FillRecord(object, record);
    }
    void SetDatabasePDProperties(RaidDataModels::PD& record) const {
        plugin.FillRecord(object, record);
    }
    void SetDatabaseLDProperties(RaidDataModels::LD& record) const {
        plugin.FillRecord(object, record);
    }
};

using CAdapterRow = CRow<CVROCAdapter>;
using CPDRow = CRow<CVROCPhysicalDrive>;
using CLDRow = CRow<CVROCLogicalDrive>;

class CVrocDBOperator : public PluginDBOperator<CVROCPlugin, VrocTraceFlags>,
                        public AdapterDBOperator<CAdapterRow, VrocTraceFlags>,
                        public PDDBOperator<CPDRow, VrocTraceFlags>,
                        public LDDBOperator<CLDRow, VrocTraceFlags> {
public:
    int InsertAdapter(CAdapterRow row) { return InsertAdapterToDatabase(row); }
    int UpdateAdapter(CAdapterRow row) { return UpdateAdapterInDatabase(row); }
    // A drive's row, then the partition rows of its operating-system disk.
    int InsertPD(CPDRow row) {
        const int result = InsertPDToDatabase(row);
        WritePartitions(row.object);
        return result;
    }
    int UpdatePD(CPDRow row) {
        const int result = UpdatePDInDatabase(row);
        WritePartitions(row.object);
        return result;
    }
    // Makes the partition rows of a drive's disk those of its partitions, keyed by volume path:
    // new ones inserted, changed ones updated, gone ones deleted. A drive without a disk of the
    // operating system writes none.
    void WritePartitions(const CVROCPhysicalDrive& drive);
    int DeletePD(CPDRow row) { return DeletePDFromDatabase(row); }
    // Volumes and arrays by name; an update of a missing row inserts it.
    int InsertLogicalDrive(const CLDRow& row);
    int UpdateLogicalDrive(const CLDRow& row);
    int DeleteLogicalDrive(const CVROCLogicalDrive& drive);
    int InsertArray(const IPLUGINAPI_IMPL& plugin, const CVROCArray& array);
    int UpdateArray(const IPLUGINAPI_IMPL& plugin, const CVROCArray& array);
    int DeleteArray(const CVROCArray& array);
    // The association rows of a volume: exactly the listed drives.
    int ReplaceAssociations(const CLDRow& row, const std::vector<CPDRow>& members) {
        return replacePDToLDAssociations(row, members);
    }
};

} // namespace NAMESPACE_plgcpuraid
