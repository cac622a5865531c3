// A RAID-1 logical drive on a Marvell controller: its entry of the library's list, its background
// task (initialisation, consistency check or rebuild), its member disks, its properties,
// operations, configuration document and row. Operations change only the controller; their
// effect shows from the next scan on.
//
// The library's logical-drive entry names no members, and a disk's entry no drive: a disk's RAID
// status says only whether it belongs to a logical drive (operational) or not (available, failed).
// So the members of a drive are the RAID-member disks of its adapter when it is the adapter's only
// logical drive; on an adapter with more drives nobody can tell which disk is in which, and no disk
// is named a member. The associations, the layout and the rebuild shown on disks follow that.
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

    // The members of this drive among a scan's disks and logical drives (see above), in list
    // order.
    std::vector<const CMarvellPhysicalDrive*>
    MembersIn(const std::vector<CMarvellPhysicalDrive>& disks,
              const std::vector<CMarvellLogicalDrive>& drives) const;
    // The layout: one container with the members, each from block 0 over its whole size.
    PI::CLogicalDrive
    GetLogicalDriveConfiguration(const std::vector<CMarvellPhysicalDrive>& disks,
                                 const std::vector<CMarvellLogicalDrive>& drives) const;
    // Writes the layout into the configuration document: one span of all the members.
    void SetConfiguration(const std::vector<CMarvellPhysicalDrive>& disks,
                          const std::vector<CMarvellLogicalDrive>& drives);
    const std::string& GetConfigurationText() const { return m_Configuration; }

    bool operator==(const CMarvellLogicalDrive& other) const;

    // What the database operators ask.
    int GetGlobalAdapterNumber() const { return m_GlobalAdapterNumber; }
    int GetLogicalDriveNumber() const { return m_Number; }
    std::string GetName() const { return m_Name; }
    std::string GetUniqueId() const { return m_UniqueID; }

    std::int32_t m_GlobalAdapterNumber = 0;
    std::int32_t m_AdapterIndex = 0;
    // The library's id of the drive, which its calls take; the library gives it again to a drive
    // made after a delete.
    std::int32_t m_LogicalDriveID = 0;
    // The number clients name the drive by (its REST id, its row's key, its listing): the
    // plugin's kept number of the drive, which no other drive of the adapter ever had.
    std::int32_t m_Number = 0;
    std::string m_Name;
    // The adapter's and the kept number's, never the library's id: the core binds a task of a
    // missing drive to the drive that shows its unique id, and matches a start's drives by it.
    std::string m_UniqueID;
    std::uint64_t m_LogicalSize = 0;  // MB
    std::uint64_t m_PhysicalSize = 0; // MB
    std::int32_t m_RaidLevel = 0;
    std::int32_t m_StripeSize = 0;
    std::int32_t m_Status = 0;
    std::int32_t m_Activity = PI::VAL_IDLE;
    std::int32_t m_Progress = 0;
    // The configuration document, as its XML text.
    std::string m_Configuration;

    const CCurrentDrives* m_Current = nullptr;
};

} // namespace NAMESPACE_plgchipraid
