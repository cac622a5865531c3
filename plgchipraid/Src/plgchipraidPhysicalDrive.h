// A disk behind a Marvell controller: its identity from the library's disk list, its SMART
// figures, RAID status and background activity, its properties and row. Disks offer no operations
// of their own; whether a disk is free (configurable) is what the adapter's create check and a
// logical drive's rebuild look for.
#pragma once

#include "PluginInterface.h"
#include "RaidDataModels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NAMESPACE_plgchipraid {

class CMarvellAdapter;

class CMarvellPhysicalDrive : public PI::CObject {
public:
    CMarvellPhysicalDrive() = default;
    CMarvellPhysicalDrive(const CMarvellPhysicalDrive&) = default;
    CMarvellPhysicalDrive& operator=(const CMarvellPhysicalDrive&) = default;
    ~CMarvellPhysicalDrive() override = default;

    // The disk of one entry of the library's disk list (MvApi::DISK_ENTRY_SIZE bytes); asks the
    // library for its SMART attributes, RAID status and background activity.
    static CMarvellPhysicalDrive create(const CMarvellAdapter& adapter, const std::uint8_t* entry);

    PI::_ERROR_CODE GetPhysicalDriveProperties(std::vector<PI::CProperty>& properties,
                                               std::int32_t id) const;
    PI::_ERROR_CODE GetPhysicalDriveOperations(std::vector<PI::COperation>& operations) const;
    PI::_ERROR_CODE CheckPhysicalDriveOperation(const PI::COperation& operation) const;
    PI::_ERROR_CODE ExecutePhysicalDriveOperation(const PI::COperation& operation) const;
    PI::_ERROR_CODE SetPhysicalDriveProperty(const PI::CProperty& property) const;
    void SetDatabasePDProperties(RaidDataModels::PD& record) const;

    bool operator==(const CMarvellPhysicalDrive& other) const;

    // What the database operators ask.
    int GetGlobalAdapterNumber() const { return m_GlobalAdapterNumber; }
    std::string GetName() const { return m_Name; }
    std::string GetSerialNumber() const { return m_SerialNumber; }
    std::string GetUniqueId() const { return m_UniqueID; }

    // The local date "YYYY-MM-DD" that many hours from now.
    static std::string DateInHours(std::int64_t hours);

    std::int32_t m_GlobalAdapterNumber = 0;
    std::int32_t m_AdapterIndex = 0;
    std::int32_t m_PortNumber = 0;
    std::int32_t m_DeviceNumber = 0;
    std::string m_UniqueID;
    std::string m_Vendor;
    std::string m_Product;
    std::string m_Name;
    std::uint64_t m_Size = 0; // MB
    std::string m_SerialNumber;
    std::string m_FirmwareVersion;
    std::uint8_t m_Temperature = 0;
    std::int64_t m_PowerOnHours = -1;
    std::uint64_t m_BytesWritten = ~0ULL;
    std::int32_t m_RemainingReserveSpace = -1;
    std::int32_t m_RatedWriteEndurance = -1;
    std::int64_t m_EstimatedLifetime = -1; // hours from now
    std::int32_t m_Status = 0;
    std::int32_t m_Activity = PI::VAL_IDLE;
    std::int32_t m_Progress = 0;
    std::int32_t m_Configurability = PI::VAL_CANNOT_BE_CONFIGURED;
};

} // namespace NAMESPACE_plgchipraid
