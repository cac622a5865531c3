// A RAID-1 logical drive on a Marvell controller: its entry of the library's list with its member
// disks, its background task (initialisation, consistency check or rebuild), its properties,
// operations, configuration document and row. Operations change only the controller; their
// effect shows from the next scan on.
#pragma once

#include "plgchipraidAdapter.h"

#include "PluginInterface.h"
#include "RaidDataModels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NAMESPACE_plgchipraid {

class CMarvellPhysicalDrive;

class CMarvellLogicalDrive : public PI::CObject {
public:
    CMarvellLogicalDrive() = default;
    CMarvellLogicalDrive(const CMarvellLogicalDrive&) = default;
    CMarvellLogicalDrive& operator=(const CMarvellLogicalDrive&) = default;
    ~CMarvellLogicalDrive() override = default;

    // The drive of one entry of the library's list (MvApi::LD_ENTRY_SIZE bytes); asks the
    // library for its background task.
    static CMarvellLogicalDrive create(const CMarvellAdapter& adapter, const std::uint8_t* entry);

    PI::_ERROR_CODE GetLogicalDriveProperties(std::vector<PI::CProperty>& properties,
                                              std::int32_t id) const;
    PI::_ERROR_CODE GetLogicalDriveOperations(std::vector<PI::COperation>& operations) const;
    PI::_ERROR_CODE CheckLogicalDriveOperation(PI::COperation& operation) const;
    PI::_ERROR_CODE ExecuteLogicalDriveOperation(PI::COperation& operation) const;
    PI::_ERROR_CODE SetLogicalDriveProperty(const PI::CProperty& property) const;
    void SetDatabaseLDProperties(RaidDataModels::LD& record) const;

    // Whether the disk belongs to this drive: same adapter, its device id among the members.
    bool HasMember(const CMarvellPhysicalDrive& disk) const;
    // The disks of a list that belong to this drive, in list order.
    std::vector<const CMarvellPhysicalDrive*>
    MembersIn(const std::vector<CMarvellPhysicalDrive>& disks) const;
    // The layout: one container with the operational members of this drive among the disks.
    PI::CLogicalDrive
    GetLogicalDriveConfiguration(const std::vector<CMarvellPhysicalDrive>& disks) const;
    // Writes the layout over these disks into the configuration document.
    void SetConfiguration(const std::vector<CMarvellPhysicalDrive>& disks);
    const std::string& GetConfigurationText() const { return m_Configuration; }

    bool operator==(const CMarvellLogicalDrive& other) const;

    // What the database operators ask.
    int GetGlobalAdapterNumber() const { return m_GlobalAdapterNumber; }
    int GetLogicalDriveNumber() const { return m_LogicalDriveID; }
    std::string GetName() const { return m_Name; }
    std::string GetUniqueId() const { return m_UniqueID; }

    std::int32_t m_GlobalAdapterNumber = 0;
    std::int32_t m_AdapterIndex = 0;
    std::int32_t m_LogicalDriveID = 0;
    std::string m_Name;
    std::string m_UniqueID;
    std::uint64_t m_LogicalSize = 0;  // MB
    std::uint64_t m_PhysicalSize = 0; // MB
    std::int32_t m_RaidLevel = 0;
    std::int32_t m_StripeSize = 0;
    std::int32_t m_Status = 0;
    std::int32_t m_Activity = PI::VAL_IDLE;
    std::int32_t m_Progress = 0;
    // The library device ids of the member disks, in the controller's order.
    std::vector<std::uint16_t> m_Members;
    // The configuration document, as its XML text.
    std::string m_Configuration;

    const CCurrentDrives* m_Current = nullptr;
};

} // namespace NAMESPACE_plgchipraid
