// The system scan (the tool's records into adapters, drives, arrays and volumes, with the drives'
// own data from below the drivers) and the change detection (fresh objects against held ones,
// with their events and rows).
#include "plgcpuraid.h"

#include "Linux/VrocDisks_Linux.h"
#include "plgcpuraidDatabase.h"

#include "DriveModelList.h"
#include "PiConfigurationXml.h"
#include "PiScanComparison.h"
#include "PropertyValueNameMap.h"
#include "TlxTrace.h"
#include "TlxxConfigManager.h"
#include "TlxxStateChange.h"

#include <boost/algorithm/string.hpp>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace NAMESPACE_plgcpuraid {

namespace {

const std::vector<std::string> SUPPORTED_PCI_IDS = {"80862826", "80862827", "8086201D", "808628C0"};
constexpr const char* SATA_NAME = "Duvuz VROC SATA RAID Controller";
constexpr const char* SSATA_NAME = "Duvuz VROC sSATA RAID Controller";
constexpr const char* VMD_NAME = "Duvuz VROC Volume Management Device NVMe RAID Controller";

// The first value id, in ascending order, whose name is the text; UNKNOWN when none is.
std::int32_t ValueByName(const std::string& name) {
    for (const auto& entry : PropertyValueNameMap) {
        if (entry.name == name) {
            return entry.code;
        }
    }
    return PI::VAL_UNKNOWN;
}

struct CVolumeState {
    const char* state;
    std::int32_t status;
    std::int32_t activity;
    bool progress;
};
constexpr CVolumeState VOLUME_STATES[] = {
    {"Normal", PI::VAL_OPERATIONAL, PI::VAL_IDLE, false},
    {"Initializing", PI::VAL_OPERATIONAL, PI::VAL_BGI_RUNNING, true},
    {"Verifying", PI::VAL_OPERATIONAL, PI::VAL_CHECKING, true},
    {"Verify and Fix", PI::VAL_OPERATIONAL, PI::VAL_MDCING, true},
    {"Verify and fix", PI::VAL_OPERATIONAL, PI::VAL_MDCING, true},
    {"Degraded", PI::VAL_DEGRADED, PI::VAL_IDLE, false},
    {"Rebuilding", PI::VAL_DEGRADED, PI::VAL_REBUILDING, true},
    {"Failed", PI::VAL_FAILED, PI::VAL_IDLE, false},
};

// An object keeps the id its key holds in the plugin's kept identities: a controller by its
// location, a disk by its serial, an array and a volume by their names (the tool's commands know
// them by name alone, so a name is one on the whole machine), and a renamed one under its new name.
// A device that reports no serial (an optical drive may not) is known by its place instead, so that
// two of them are not told apart by their order in the listing.
std::string DriveKey(const CVROCPhysicalDrive& drive) {
    return drive.m_SerialNumber.empty() ? "place " + drive.m_UniqueID
                                        : "serial " + drive.m_SerialNumber;
}

// The drive scan of a disk: by its type, then its disk type, then its controller's kind.
enum class DriveScan { Atapi, Sata, NVMe, None };

DriveScan DriveScanOf(const CVROCAdapter& adapter, const VROCCLIDisk& disk) {
    if (disk.type == "ATAPI") {
        return DriveScan::Atapi;
    }
    if (disk.diskType == "SATA") {
        return DriveScan::Sata;
    }
    if (disk.diskType == "NVMe*") {
        return DriveScan::NVMe;
    }
    if (adapter.m_ControllerKind == KIND_SATA || adapter.m_ControllerKind == KIND_SSATA) {
        return DriveScan::Sata;
    }
    return adapter.m_ControllerKind == KIND_VMD ? DriveScan::NVMe : DriveScan::None;
}

void Link(CVROCAdapter& adapter, PI::CObject& object) {
    adapter.GetChildren().push_back(object.GetID());
    object.GetParents().push_back(adapter.GetID());
}

bool SameObject(const PI::CObject& a, const PI::CObject& b) {
    return a == b;
}

PI::CEvent MakeEvent(std::uint64_t adapterId, const std::string& source,
                     const std::string& placeholder1, const std::string& placeholder2,
                     std::int32_t severity, std::int32_t message) {
    PI::CEvent event;
    event.SetTimeStamp(TLX::Misc::now());
    event.SetID(adapterId);
    event.SetSource(source);
    event.SetPlaceHolder1(placeholder1);
    event.SetPlaceHolder2(placeholder2);
    event.SetSeverity(severity);
    event.SetMessage(message);
    return event;
}

PI::CEvent DriveEvent(const CVROCPhysicalDrive& drive, std::int32_t severity, std::int32_t message,
                      bool adapterSource = false) {
    return MakeEvent(drive.m_AdapterID, adapterSource ? drive.m_AdapterName : drive.m_Name,
                     drive.m_AdapterName, std::to_string(drive.m_Port), severity, message);
}

PI::CEvent VolumeEvent(const CVROCLogicalDrive& drive, std::int32_t severity,
                       std::int32_t message) {
    return MakeEvent(drive.m_AdapterID, drive.m_Name, drive.m_AdapterName, drive.m_Name, severity,
                     message);
}

bool OneOf(std::int32_t value, std::initializer_list<std::int32_t> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

const CSystemDisk* DiskBySerial(const std::vector<CSystemDisk>& disks, const std::string& serial) {
    for (const CSystemDisk& disk : disks) {
        if (disk.m_SerialNumber == serial) {
            return &disk;
        }
    }
    return nullptr;
}

void SetPartitions(CVROCPhysicalDrive& drive, const std::vector<CSystemDisk>& disks) {
    const CSystemDisk* disk = DiskBySerial(disks, drive.m_SerialNumber);
    if (disk == nullptr) {
        TLX_TRACE(TRC_ENTRY, "No match found in windows disk enum for PD %s: by serial number: %s",
                  drive.m_DiskID, drive.m_SerialNumber);
        return;
    }
    TLX_TRACE(TRC_ENTRY,
              "PD %s with serial number %s matach to windows disk enum %d: ", drive.m_DiskID,
              drive.m_SerialNumber, disk->m_DeviceNumber);
    drive.m_SystemDiskName = "Disk " + std::to_string(disk->m_DeviceNumber);
    TLXX::CSystemPartitionTable(drive.m_SystemDiskName).GetPartitions(drive.m_Partitions);
}

void SetPartitions(CVROCLogicalDrive& drive, const std::vector<CSystemDisk>& disks) {
    const CSystemDisk* disk = DiskBySerial(disks, drive.m_Name);
    if (disk == nullptr) {
        TLX_TRACE(TRC_ENTRY, "No match found in windows disk enum for LD by name: %s",
                  drive.m_Name);
        return;
    }
    TLX_TRACE(TRC_ENTRY, "LD %s matach to windows disk enum %d: ", drive.m_Name,
              disk->m_DeviceNumber);
    drive.m_SystemDiskName = "Disk " + std::to_string(disk->m_DeviceNumber);
    TLXX::CSystemPartitionTable(drive.m_SystemDiskName).GetPartitions(drive.m_Partitions);
}

void SetPhysicalDriveStatus(CVROCPhysicalDrive& drive, const VROCCLIDisk& disk) {
    const bool normal = disk.state == "Normal";
    const bool smart = disk.state == "At risk" || disk.state == "Smart event triggered";
    if (normal || smart) {
        if (disk.usage == "Spare") {
            drive.m_Status = normal ? PI::VAL_GLOBAL_HOTSPARE : PI::VAL_GLOBAL_HOTSPARE_SMART;
            drive.m_Configurable = PI::VAL_CANNOT_BE_CONFIGURED;
        } else if (disk.usage == "Array member") {
            const bool used = !disk.volumes.empty();
            drive.m_Status = normal ? (used ? PI::VAL_OPERATIONAL : PI::VAL_AVAILABLE)
                                    : (used ? PI::VAL_OPERATIONAL_SMART : PI::VAL_AVAILABLE_SMART);
            drive.m_Configurable = PI::VAL_CAN_BE_CONFIGURED;
        } else if (!drive.m_Partitions.empty()) {
            drive.m_Status = normal ? PI::VAL_OPERATIONAL : PI::VAL_OPERATIONAL_SMART;
            drive.m_Configurable = PI::VAL_CANNOT_BE_CONFIGURED;
        } else {
            drive.m_Status = normal ? PI::VAL_AVAILABLE : PI::VAL_AVAILABLE_SMART;
            drive.m_Configurable = PI::VAL_CAN_BE_CONFIGURED;
        }
        return;
    }
    drive.m_Configurable = PI::VAL_CANNOT_BE_CONFIGURED;
    if (disk.state == "Missing") {
        drive.m_Status = PI::VAL_FAILED_MISSING;
    } else if (disk.state == "Failed") {
        drive.m_Status = PI::VAL_FAILED;
    } else if (disk.state == "Offline") {
        drive.m_Status = PI::VAL_OFFLINE;
    } else {
        drive.m_Status = PI::VAL_UNKNOWN;
        drive.m_Configurable = PI::VAL_CAN_BE_CONFIGURED;
    }
}

PI::_ERROR_CODE SetUsedSize(CVROCPhysicalDrive& drive, const VROCCLIDisk& disk,
                            const std::vector<const VROCCLIArray*>& arrays) {
    if (disk.arrayName.empty()) {
        return PI::ERR_SUCCESS;
    }
    const auto found = std::find_if(arrays.begin(), arrays.end(), [&](const VROCCLIArray* a) {
        return a->name == disk.arrayName;
    });
    if (found == arrays.end()) {
        TLX_TRACE(TRC_DETAIL, "Array %s not found for Disk ID %s", disk.arrayName, disk.id);
        return PI::ERR_GENERAL;
    }
    const VROCCLIArray& array = **found;
    const std::uint64_t size = getSizeMB(array.size, array.sizeUnit);
    const std::uint64_t free = getSizeMB(array.freeSize, array.freeSizeUnit);
    drive.m_UsedSizeMB = array.numOfDisks == 0 ? 0 : (size - free) / array.numOfDisks;
    if (free < getSizeMB(2, "GB")) {
        drive.m_Configurable = PI::VAL_CANNOT_BE_CONFIGURED;
    }
    return PI::ERR_SUCCESS;
}

// The rating of an NVMe model in terabytes written: the first entry of the name tables' NVMe list
// whose identifying characters occur in the model; 1 when none does.
std::uint64_t NVMeRating(const std::string& model) {
    for (const DriveModelList::DriveModel& entry : DriveModelList::Nvme) {
        const std::string_view prefix =
            entry.model.substr(0, static_cast<std::size_t>(entry.matchLength));
        if (model.find(prefix) != std::string::npos) {
            return entry.ratedEndurance;
        }
    }
    return 1;
}

// The serials of the drives of those tool ids, which the tool does not give to another disk; a
// member the listing does not show (a disk gone missing) is left out.
std::set<std::string> MemberSerials(const std::vector<CVROCPhysicalDrive>& drives,
                                    const std::vector<std::string>& ids) {
    std::set<std::string> serials;
    for (const CVROCPhysicalDrive& drive : drives) {
        if (std::find(ids.begin(), ids.end(), drive.m_DiskID) != ids.end()) {
            serials.insert(drive.m_SerialNumber);
        }
    }
    return serials;
}

std::uint64_t LittleEndian64(const std::vector<std::uint8_t>& data, std::size_t offset) {
    std::uint64_t value = 0;
    for (std::size_t i = 8; i > 0; --i) {
        value = (value << 8) | data[offset + i - 1];
    }
    return value;
}

} // namespace

// ---- comparisons
// ---------------------------------------------------------------------------------

bool CVROCAdapter::SameAs(const CVROCAdapter& other) const {
    return SameObject(*this, other) && m_AdapterNumber == other.m_AdapterNumber &&
           m_GlobalAdapterNumber == other.m_GlobalAdapterNumber && m_Vendor == other.m_Vendor &&
           m_Product == other.m_Product && m_ControllerKind == other.m_ControllerKind &&
           m_Name == other.m_Name && m_UniqueID == other.m_UniqueID &&
           m_RaidLevels == other.m_RaidLevels &&
           m_MaxPhysicalDevices == other.m_MaxPhysicalDevices &&
           m_MaxLogicalDrives == other.m_MaxLogicalDrives && m_PCISegment == other.m_PCISegment &&
           m_PCIBus == other.m_PCIBus && m_PCIDevice == other.m_PCIDevice &&
           m_PCIFunction == other.m_PCIFunction && m_Status == other.m_Status &&
           m_PatrolReadMode == other.m_PatrolReadMode && m_AutoRebuild == other.m_AutoRebuild &&
           m_Protocols == other.m_Protocols;
}

bool CVROCPhysicalDrive::SameAs(const CVROCPhysicalDrive& o) const {
    return SameObject(*this, o) && m_AdapterNumber == o.m_AdapterNumber &&
           m_GlobalAdapterNumber == o.m_GlobalAdapterNumber && m_AdapterID == o.m_AdapterID &&
           m_AdapterName == o.m_AdapterName && m_DiskID == o.m_DiskID && m_Port == o.m_Port &&
           m_Slot == o.m_Slot && m_SerialNumber == o.m_SerialNumber && m_Vendor == o.m_Vendor &&
           m_Model == o.m_Model && m_Name == o.m_Name && m_UniqueID == o.m_UniqueID &&
           m_SizeMB == o.m_SizeMB && m_SectorSize == o.m_SectorSize &&
           m_Interface == o.m_Interface && m_MediaType == o.m_MediaType &&
           m_DeviceType == o.m_DeviceType && m_Status == o.m_Status && m_Activity == o.m_Activity &&
           m_Progress == o.m_Progress && m_Configurable == o.m_Configurable &&
           m_UsedSizeMB == o.m_UsedSizeMB && m_Temperature == o.m_Temperature &&
           m_PowerOnHours == o.m_PowerOnHours && m_BytesWritten == o.m_BytesWritten &&
           m_RemainingReserveSpace == o.m_RemainingReserveSpace &&
           m_RatedEndurancePercent == o.m_RatedEndurancePercent &&
           m_EstimatedLifetime == o.m_EstimatedLifetime &&
           m_FirmwareVersion == o.m_FirmwareVersion && m_ArrayName == o.m_ArrayName &&
           m_VMDControllerNumber == o.m_VMDControllerNumber && m_Socket == o.m_Socket &&
           m_SystemDiskName == o.m_SystemDiskName && m_Partitions == o.m_Partitions;
}

bool CVROCArray::Differs(const CVROCArray& o) const {
    return !SameObject(*this, o) || m_GlobalAdapterNumber != o.m_GlobalAdapterNumber ||
           m_AdapterID != o.m_AdapterID || m_AdapterName != o.m_AdapterName ||
           m_Number != o.m_Number || m_Name != o.m_Name || m_UniqueID != o.m_UniqueID ||
           m_SizeMB != o.m_SizeMB || m_FreeSizeMB != o.m_FreeSizeMB || m_Status != o.m_Status ||
           m_VolumeCount != o.m_VolumeCount || m_DiskCount != o.m_DiskCount ||
           m_VolumeNames != o.m_VolumeNames || m_DiskIDs != o.m_DiskIDs ||
           m_WriteCache != o.m_WriteCache || m_Configuration != o.m_Configuration;
}

bool CVROCLogicalDrive::Differs(const CVROCLogicalDrive& o) const {
    return !SameObject(*this, o) || m_GlobalAdapterNumber != o.m_GlobalAdapterNumber ||
           m_AdapterID != o.m_AdapterID || m_AdapterName != o.m_AdapterName ||
           m_Number != o.m_Number || m_Name != o.m_Name || m_UniqueID != o.m_UniqueID ||
           m_LogicalSizeMB != o.m_LogicalSizeMB || m_PhysicalSizeMB != o.m_PhysicalSizeMB ||
           m_RaidLevel != o.m_RaidLevel || m_StripeSize != o.m_StripeSize ||
           m_Status != o.m_Status || m_Activity != o.m_Activity || m_Progress != o.m_Progress ||
           m_InitState != o.m_InitState || m_ArrayName != o.m_ArrayName ||
           m_DiskIDs != o.m_DiskIDs || m_Configuration != o.m_Configuration ||
           m_MediaErrorBlocks != o.m_MediaErrorBlocks ||
           m_VerificationErrors != o.m_VerificationErrors ||
           m_SystemDiskName != o.m_SystemDiskName || m_Partitions != o.m_Partitions;
}

// ---- configuration documents and sizes
// -----------------------------------------------------------

std::uint64_t getSizeMB(double value, const std::string& unit) {
    double megabytes = value * 1024;
    if (boost::iequals(unit, "MB")) {
        megabytes = value;
    } else if (unit == "GB") {
        megabytes = value * 1024;
    } else if (unit == "TB") {
        megabytes = value * 1024 * 1024;
    } else if (unit == "PB") {
        megabytes = value * 1024 * 1024 * 1024;
    } else {
        TLX_TRACE(TRC_DETAIL, "Unhandled PD size unit: %s", unit);
    }
    return megabytes <= 0 ? 0 : static_cast<std::uint64_t>(megabytes);
}

// ---- the scan
// ------------------------------------------------------------------------------------

std::string IPLUGINAPI_IMPL::LeftOutDisks(const std::vector<CVROCPhysicalDrive>& drives) {
    std::vector<CSystemDisk> systemDisks;
    FindVROCDisks(systemDisks);
    const auto present = [&](const CVROCPhysicalDrive& held) {
        return !held.m_SerialNumber.empty() &&
               std::any_of(systemDisks.begin(), systemDisks.end(), [&](const CSystemDisk& disk) {
                   return disk.m_SerialNumber == held.m_SerialNumber;
               });
    };
    return PI::LeftOutFailure(
        PI::CScanComparison(m_PhysicalDrives, PI::ById).LeftOut(drives, present),
        [](const CVROCPhysicalDrive& drive) { return "disk " + drive.m_SerialNumber; });
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ScanSystem(std::vector<CVROCAdapter>& adapters,
                                            std::vector<CVROCPhysicalDrive>& drives,
                                            std::vector<CVROCLogicalDrive>& logicalDrives,
                                            std::vector<CVROCArray>& arrays, bool first) {
    TLX_TRACE(TRC_ENTRY, "ENTER ScanSystem");
    adapters.clear();
    drives.clear();
    logicalDrives.clear();
    arrays.clear();
    const VROCCLIDevices& devices = m_VROCCLIDevices;
    // At the first scan the lists filled are the held ones themselves, with nothing held yet.
    PI::CScanComparison heldAdapters(m_Adapters, PI::ById, first);
    PI::CScanComparison heldDrives(m_PhysicalDrives, PI::ById, first);
    PI::CScanComparison heldVolumes(m_LogicalDrives, PI::ById, first);
    PI::CScanComparison heldArrays(m_Arrays, PI::ById, first);
    // The tool knows volumes and arrays by name only; their numbers are the plugin's, kept by
    // each on its adapter: a place in the listing moves when a volume or an array comes before
    // it, and a client's number would then name another one.
    m_Identities.NewScan();
    for (std::size_t k = 0; k < devices.m_VROCCLIControllers.size(); ++k) {
        const VROCCLIController& record = devices.m_VROCCLIControllers[k];
        CVROCAdapter adapter;
        ScanAdapter(adapter, static_cast<std::int32_t>(k), record);
        // A controller keeps its id by its location: two controllers of one kind (two VMD
        // domains) stay two objects.
        adapter.SetID(m_Identities.Id("adapter", adapter.m_UniqueID, PI::KeyLife::GivenAgain));
        heldAdapters.Identify(adapter);

        std::vector<const VROCCLIArray*> arrayRecords;
        for (const std::string& name : record.arrays) {
            const auto found =
                std::find_if(devices.m_VROCCLIArrays.begin(), devices.m_VROCCLIArrays.end(),
                             [&](const VROCCLIArray& a) { return a.name == name; });
            if (found == devices.m_VROCCLIArrays.end()) {
                TLX_TRACE(TRC_ENTRY, "Array: %s for adapter %s not found", name, record.name);
                return PI::ERR_GENERAL;
            }
            arrayRecords.push_back(&*found);
        }

        std::vector<CSystemDisk> systemDisks;
        FindVROCDisks(systemDisks);

        const std::set<std::string> ids(record.disks.begin(), record.disks.end());
        for (const std::string& id : ids) {
            const auto found =
                std::find_if(devices.m_VROCCLIDisks.begin(), devices.m_VROCCLIDisks.end(),
                             [&](const VROCCLIDisk& d) { return d.id == id; });
            if (found == devices.m_VROCCLIDisks.end()) {
                TLX_TRACE(TRC_ENTRY, "Disk ID: %s for adapter %s not found", id, record.name);
                return PI::ERR_GENERAL;
            }
            if (found->state == "Missing" &&
                (std::any_of(drives.begin(), drives.end(),
                             [&](const CVROCPhysicalDrive& d) { return d.m_DiskID == id; }) ||
                 std::any_of(found + 1, devices.m_VROCCLIDisks.end(),
                             [&](const VROCCLIDisk& d) { return d.id == id; }))) {
                continue;
            }
            if (DriveScanOf(adapter, *found) == DriveScan::None) {
                // No drive scan fills such a disk: it stays out of the tree rather than showing
                // as a drive without id, serial number or name.
                TLX_TRACE(TRC_SCAN, "Unhandled device for adapter (%s): type=%s, diskType=%s",
                          adapter.m_Name, found->type, found->diskType);
                continue;
            }
            CVROCPhysicalDrive drive;
            const PI::_ERROR_CODE scanned =
                ScanPhysicalDrive(drive, adapter, *found, arrayRecords, systemDisks);
            if (scanned != PI::ERR_SUCCESS) {
                return scanned;
            }
            drive.SetID(m_Identities.Id("disk", DriveKey(drive),
                                        drive.m_SerialNumber.empty() ? PI::KeyLife::GivenAgain
                                                                     : PI::KeyLife::Lasting));
            if (heldDrives.Identify(drive) == nullptr && !first) {
                TLX_TRACE(TRC_ENTRY, "The disk is not found yet!");
            }
            Link(adapter, drive);
            if (adapter.m_Status == PI::VAL_OK &&
                OneOf(drive.m_Status, {PI::VAL_OPERATIONAL_SMART, PI::VAL_GLOBAL_HOTSPARE_SMART,
                                       PI::VAL_AVAILABLE_SMART, PI::VAL_OFFLINE, PI::VAL_FAILED,
                                       PI::VAL_FAILED_MISSING})) {
                adapter.m_Status = PI::VAL_WARNING;
            }
            drives.push_back(drive);
        }

        // The tool names a new array as one that went before it (Array_0001 again), also while
        // the service is stopped: an array is followed by its member disks.
        std::vector<CVROCArray> adapterArrays(arrayRecords.size());
        std::vector<PI::CListed> arrayListing;
        for (std::size_t j = 0; j < arrayRecords.size(); ++j) {
            ScanArray(adapterArrays[j], adapter, *arrayRecords[j]);
            PI::CTraits arrayTraits;
            arrayTraits.members = MemberSerials(drives, adapterArrays[j].m_DiskIDs);
            arrayListing.push_back({adapterArrays[j].m_Name, arrayTraits});
        }
        const std::vector<std::uint64_t> arrayIds =
            m_Identities.Identify("array", arrayListing, adapter.m_UniqueID);
        for (std::size_t j = 0; j < arrayRecords.size(); ++j) {
            CVROCArray& array = adapterArrays[j];
            array.SetID(arrayIds[j]);
            array.m_Number = m_Identities.Number("array", array.m_Name, adapter.m_UniqueID);
            // By the array's own number, which no other array of the adapter ever had, and in a
            // form no disk's or volume's unique id has: the tool gives a name again to a new
            // array, and the core binds by unique id.
            array.m_UniqueID = adapter.m_UniqueID + "&Array=" + std::to_string(array.m_Number);
            heldArrays.Identify(array);
            Link(adapter, array);
            arrays.push_back(array);
        }

        // A name the tool may give another volume once this one has gone, and one the tool
        // changes at a rename, seen or not: a volume is followed by its member disks through a
        // rename, a grow and a migration, and never across one made again on other disks. A
        // rename through the plugin moves the key.
        std::vector<CVROCLogicalDrive> adapterVolumes(record.volumes.size());
        std::vector<PI::CListed> volumeListing;
        for (std::size_t i = 0; i < record.volumes.size(); ++i) {
            const std::string& name = record.volumes[i];
            const auto found =
                std::find_if(devices.m_VROCCLIVolumes.begin(), devices.m_VROCCLIVolumes.end(),
                             [&](const VROCCLIVolume& v) { return v.name == name; });
            if (found == devices.m_VROCCLIVolumes.end()) {
                TLX_TRACE(TRC_ENTRY, "Volume: %s for adapter %s not found", name, record.name);
                return PI::ERR_GENERAL;
            }
            CVROCLogicalDrive& volume = adapterVolumes[i];
            ScanLogicalDrive(volume, adapter, *found, systemDisks);
            volumeListing.push_back(
                {volume.m_Name,
                 PI::VolumeTraits(volume.m_Name, MemberSerials(drives, volume.m_DiskIDs),
                                  volume.m_RaidLevel, volume.m_LogicalSizeMB,
                                  volume.m_Activity == PI::VAL_MIGRATING)});
        }
        const std::vector<std::uint64_t> volumeIds =
            m_Identities.Identify("volume", volumeListing, adapter.m_UniqueID);
        for (std::size_t i = 0; i < adapterVolumes.size(); ++i) {
            CVROCLogicalDrive& volume = adapterVolumes[i];
            volume.SetID(volumeIds[i]);
            volume.m_Number = m_Identities.Number("volume", volume.m_Name, adapter.m_UniqueID);
            // The volume's own number, which a rename leaves as it is: its unique id is the one
            // the core binds its tasks to and compares the next start with, in a form no disk's
            // unique id has (a disk's "&ID=" is its port, which the same digits may name).
            volume.m_UniqueID = adapter.m_UniqueID + "&Volume=" + std::to_string(volume.m_Number);
            heldVolumes.Identify(volume);
            Link(adapter, volume);
            if (adapter.m_Status == PI::VAL_OK && volume.m_Status == PI::VAL_DEGRADED) {
                adapter.m_Status = PI::VAL_WARNING;
            }
            if ((adapter.m_Status == PI::VAL_OK || adapter.m_Status == PI::VAL_WARNING) &&
                volume.m_Status == PI::VAL_FAILED) {
                adapter.m_Status = PI::VAL_FAILED;
            }
            for (const std::string& id : volume.m_DiskIDs) {
                const auto member =
                    std::find_if(drives.begin(), drives.end(),
                                 [&](const CVROCPhysicalDrive& d) { return d.m_DiskID == id; });
                if (member == drives.end()) {
                    TLX_TRACE(TRC_DETAIL, "Can't find PD VROCCLIID %s for LD %s", id,
                              volume.m_Name);
                    continue;
                }
                if (OneOf(member->m_Status, {PI::VAL_FAILED_MISSING, PI::VAL_FAILED}) ||
                    volume.m_Activity != PI::VAL_REBUILDING) {
                    member->m_Activity = PI::VAL_IDLE;
                    member->m_Progress = 0;
                } else {
                    member->m_Activity = PI::VAL_REBUILDING;
                    member->m_Progress = volume.m_Progress;
                }
            }
            logicalDrives.push_back(volume);
        }
        adapters.push_back(adapter);
    }

    for (CVROCLogicalDrive& volume : logicalDrives) {
        const PI::CLogicalDrive configuration =
            BuildLogicalDriveConfiguration(volume, logicalDrives, drives);
        const std::size_t members = configuration.GetContainers().empty()
                                        ? 0
                                        : configuration.GetContainers()[0].GetDrives().size();
        TLX::XML::xml_document document;
        PI::LogicalDriveConfigurationToXML(configuration, 1, members, document);
        volume.m_Configuration = PI::XmlDocumentText(document);
    }
    for (CVROCArray& array : arrays) {
        PI::CArray description;
        PI::CContainer container;
        for (const CVROCPhysicalDrive& drive : drives) {
            if (std::find(array.m_DiskIDs.begin(), array.m_DiskIDs.end(), drive.m_DiskID) !=
                array.m_DiskIDs.end()) {
                container.AddDrive(PI::CDrive(drive.GetID()));
            }
        }
        description.GetContainers().push_back(container);
        std::vector<std::uint64_t> volumes;
        for (const CVROCLogicalDrive& volume : logicalDrives) {
            if (volume.m_ArrayName == array.m_Name &&
                volume.m_GlobalAdapterNumber == array.m_GlobalAdapterNumber) {
                volumes.push_back(volume.GetID());
            }
        }
        description.SetLogicalDrives(volumes);
        TLX::XML::xml_document document;
        PI::ArrayConfigurationToXML(description, document);
        array.m_Configuration = PI::XmlDocumentText(document);
    }
    return PI::ERR_SUCCESS;
}

namespace {

// The PCI function of the listing's k-th controller: the n-th function of the record's own vendor
// and device id for the n-th record of that id, since the tool need not list its controllers in
// the order of the bus, and pairing them by position gave a SATA controller the VMD domain's
// place. A record whose id is not one of the supported controllers' is taken by its position.
bool LocateController(const TLXX::CConfigManager& controllers,
                      const std::vector<VROCCLIController>& records, std::int32_t k,
                      std::int32_t& segment, std::int32_t& bus, std::int32_t& device,
                      std::int32_t& function) {
    const VROCCLIController& record = records[static_cast<std::size_t>(k)];
    char id[16];
    std::snprintf(id, sizeof id, "%04X%04X", static_cast<unsigned>(record.vendorId) & 0xFFFFu,
                  static_cast<unsigned>(record.deviceId) & 0xFFFFu);
    if (std::find(SUPPORTED_PCI_IDS.begin(), SUPPORTED_PCI_IDS.end(), id) !=
        SUPPORTED_PCI_IDS.end()) {
        const auto sameId = [&record](const VROCCLIController& other) {
            return other.vendorId == record.vendorId && other.deviceId == record.deviceId;
        };
        const auto before = std::count_if(records.begin(), records.begin() + k, sameId);
        if (controllers.GetLocation({id}, static_cast<std::uint64_t>(before) + 1, segment, bus,
                                    device, function)) {
            return true;
        }
    }
    return controllers.GetLocation(SUPPORTED_PCI_IDS, static_cast<std::uint64_t>(k) + 1, segment,
                                   bus, device, function);
}

} // namespace

void IPLUGINAPI_IMPL::ScanAdapter(CVROCAdapter& adapter, std::int32_t k,
                                  const VROCCLIController& record) {
    adapter.SetType(PI::OBJ_SOFT_ADAPTER);
    adapter.m_AdapterNumber = k;
    adapter.m_Name = record.name;
    if (record.type == "AHCI") {
        const bool sSata = record.name.find("sSATA") != std::string::npos;
        if (sSata || record.name.find("SATA") != std::string::npos) {
            adapter.m_ControllerKind = sSata ? KIND_SSATA : KIND_SATA;
            adapter.m_Name = sSata ? SSATA_NAME : SATA_NAME;
            adapter.SetType(PI::OBJ_SATA_ADAPTER);
            adapter.m_Protocols.push_back(PI::VAL_SATA);
        }
    } else if (record.type == "VMD") {
        adapter.m_ControllerKind = KIND_VMD;
        adapter.m_Name = VMD_NAME;
        adapter.SetType(PI::OBJ_PCIE_ADAPTER);
        adapter.m_Protocols.push_back(PI::VAL_NVME);
    }
    std::int32_t segment = 0, bus = 0, device = 0, function = 0;
    const TLXX::CConfigManager controllers;
    if (LocateController(controllers, m_VROCCLIDevices.m_VROCCLIControllers, k, segment, bus,
                         device, function)) {
        if (bus == adapter.m_PCIBus && device == adapter.m_PCIDevice &&
            function == adapter.m_PCIFunction) {
            adapter.m_PCISegment = segment;
        } else {
            adapter.m_PCIBus = bus;
            adapter.m_PCIDevice = device;
            adapter.m_PCIFunction = function;
            adapter.m_PCISegment = 0;
        }
    } else {
        adapter.m_PCISegment = 0;
    }
    char key[160];
    if (adapter.m_PCISegment != 0) {
        std::snprintf(key, sizeof key, "PCI:Segment=%d&Bus=%d&Device=%d&Function=%d",
                      static_cast<int>(adapter.m_PCISegment), static_cast<int>(adapter.m_PCIBus),
                      static_cast<int>(adapter.m_PCIDevice),
                      static_cast<int>(adapter.m_PCIFunction));
    } else {
        std::snprintf(key, sizeof key, "PCI:Bus=%d&Device=%d&Function=%d",
                      static_cast<int>(adapter.m_PCIBus), static_cast<int>(adapter.m_PCIDevice),
                      static_cast<int>(adapter.m_PCIFunction));
    }
    adapter.m_UniqueID = key;
    for (const std::string& piece : record.supportedRaid) {
        if (piece == "0") {
            adapter.m_RaidLevels.push_back(PI::VAL_RAID0);
        } else if (piece == "1") {
            adapter.m_RaidLevels.push_back(PI::VAL_RAID1);
        } else if (piece == "10") {
            adapter.m_RaidLevels.push_back(PI::VAL_RAID10);
        } else {
            TLX_TRACE(TRC_DETAIL, "Unsupported RAID level (%s) for adapter %d", piece, k);
        }
    }
    PI::CGlobalAdapterID global(LOCALHOST);
    global.SetSegment(static_cast<std::int32_t>(adapter.m_PCISegment));
    global.SetBus(static_cast<std::int32_t>(adapter.m_PCIBus));
    global.SetDevice(static_cast<std::int32_t>(adapter.m_PCIDevice));
    global.SetFunction(static_cast<std::int32_t>(adapter.m_PCIFunction));
    global.GenerateUniqueAdapterNumber();
    adapter.m_GlobalAdapterNumber = global.GetGlobalAdapterNumber();
    adapter.m_MaxPhysicalDevices = static_cast<std::uint64_t>(std::max(0, record.maxDisksPerArray));
    adapter.m_MaxLogicalDrives = adapter.m_MaxPhysicalDevices;
    adapter.m_PatrolReadMode = record.readPatrol ? PI::VAL_AUTOMATIC : PI::VAL_DISABLED;
    adapter.m_AutoRebuild = record.rebuildOnHotInsert ? PI::VAL_ENABLED : PI::VAL_DISABLED;
    // The core's number stays in the name from one scan to the next.
    NameByAdapterNumber(adapter);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ScanPhysicalDrive(CVROCPhysicalDrive& drive,
                                                   const CVROCAdapter& adapter,
                                                   const VROCCLIDisk& disk,
                                                   const std::vector<const VROCCLIArray*>& arrays,
                                                   const std::vector<CSystemDisk>& systemDisks) {
    // ScanSystem leaves out the disks that have no drive scan.
    const DriveScan scan = DriveScanOf(adapter, disk);

    drive.SetType(scan == DriveScan::Atapi ? PI::OBJ_CDROM : PI::OBJ_PHYSICAL_DRIVE);
    drive.m_AdapterNumber = adapter.m_AdapterNumber;
    drive.m_GlobalAdapterNumber = adapter.m_GlobalAdapterNumber;
    drive.m_AdapterID = adapter.GetID();
    drive.m_AdapterName = adapter.m_Name;
    drive.m_DiskID = disk.id;
    if (scan == DriveScan::NVMe) {
        drive.m_Port = disk.rootPortOffset;
        drive.m_Slot = disk.slotNumber;
        drive.m_VMDControllerNumber = disk.idNumbers[0];
        drive.m_Socket = disk.socketNumber;
    } else {
        drive.m_Port = disk.idNumbers[1];
        drive.m_Slot = disk.idNumbers[1];
    }
    if (scan == DriveScan::Atapi || !disk.model.empty()) {
        PI::CPluginHelper::SplitSATAModelName(disk.model, drive.m_Vendor, drive.m_Model);
        boost::trim(drive.m_Vendor);
        boost::trim(drive.m_Model);
    }
    drive.m_Name = drive.m_Model + " (" + drive.m_DiskID + ")";
    if (scan != DriveScan::Atapi && disk.state == "Missing") {
        drive.m_SerialNumber = disk.serialNumber.substr(0, disk.serialNumber.find(':'));
    } else {
        drive.m_SerialNumber = disk.serialNumber;
    }
    drive.m_UniqueID = adapter.m_UniqueID + "&ID=" +
                       std::to_string(scan == DriveScan::NVMe ? drive.m_Slot : drive.m_Port);
    drive.m_SizeMB = getSizeMB(disk.size, disk.sizeUnit);
    drive.m_SectorSize = disk.logicalSectorSize;
    drive.m_ArrayName = disk.arrayName;

    if (scan == DriveScan::Atapi) {
        drive.m_Interface = PI::VAL_SATA;
        drive.m_MediaType = PI::VAL_CDROM;
        drive.m_DeviceType = PI::VAL_ATAPI;
        drive.m_Status = PI::VAL_OPERATIONAL;
        drive.m_Configurable = PI::VAL_CANNOT_BE_CONFIGURED;
        return PI::ERR_SUCCESS;
    }

    const CSystemDisk* systemDisk = DiskBySerial(systemDisks, drive.m_SerialNumber);
    if (scan == DriveScan::Sata) {
        drive.m_Interface = PI::VAL_SATA;
        if (systemDisk == nullptr) {
            TLX_TRACE(TRC_SCAN, "ScanSystem: no disk below the VROC drivers for disk %s",
                      drive.m_DiskID);
        }
        if (systemDisk != nullptr && ReadIdentify(*systemDisk, drive.m_IdentifyData)) {
            std::string firmware;
            for (std::size_t i = 46; i < 54; i += 2) {
                firmware += static_cast<char>(drive.m_IdentifyData[i + 1]);
                firmware += static_cast<char>(drive.m_IdentifyData[i]);
            }
            boost::trim(firmware);
            drive.m_FirmwareVersion = firmware.c_str();
            const unsigned rotation =
                drive.m_IdentifyData[434] | (static_cast<unsigned>(drive.m_IdentifyData[435]) << 8);
            drive.m_MediaType = rotation < 2 ? PI::VAL_SSD : PI::VAL_HDD;
            drive.m_DeviceType = PI::VAL_DISK;
        }
        if (systemDisk != nullptr && ReadSmart(*systemDisk, drive.m_SmartData)) {
            for (std::size_t entry = 0; entry < 30; ++entry) {
                const std::uint8_t* attribute = drive.m_SmartData.data() + 2 + entry * 12;
                std::int8_t taken = 0;
                if (attribute[0] == 190) {
                    taken = static_cast<std::int8_t>(attribute[5]);
                } else if (attribute[0] == 194) {
                    taken = static_cast<std::int8_t>(attribute[5]) > 0
                                ? static_cast<std::int8_t>(attribute[5])
                                : static_cast<std::int8_t>(attribute[3]);
                } else {
                    continue;
                }
                if (taken > 0) {
                    drive.m_Temperature = static_cast<std::uint8_t>(taken);
                }
            }
            PI::CSmartValues values(drive.m_Vendor, drive.m_Model);
            const bool supported = values.Evaluate(drive.m_SmartData);
            if (values.HasPowerOnHours()) {
                drive.m_PowerOnHours = static_cast<std::int64_t>(values.GetPowerOnHours());
            }
            if (supported) {
                drive.m_BytesWritten = static_cast<std::int64_t>(values.GetBytesWritten());
                drive.m_RemainingReserveSpace = values.GetRemainingReserveSpace();
                drive.m_RatedEndurancePercent = values.GetRatedEndurance();
                drive.m_EstimatedLifetime = NOT_AVAILABLE;
                PI::CPluginHelper::ComputeRemainingLifeTime(
                    std::max<std::uint64_t>(values.GetPowerOnHours(), 1), values.GetBytesWritten(),
                    values.GetRatedEndurance(), values.GetLeadingFigure(),
                    drive.m_EstimatedLifetime);
            }
        }
    } else {
        drive.m_Interface = PI::VAL_NVME;
        drive.m_MediaType = PI::VAL_SSD;
        drive.m_DeviceType = PI::VAL_DISK;
        std::vector<std::uint8_t> health;
        if (disk.state != "Missing" && systemDisk != nullptr) {
            ReadNVMeFirmware(*systemDisk, drive.m_FirmwareVersion);
            if (ReadNVMeLogPage(*systemDisk, 0x02, health)) {
                drive.m_Temperature = static_cast<std::uint8_t>(health[1] - 17);
                drive.m_PowerOnHours = static_cast<std::int64_t>(LittleEndian64(health, 128));
                drive.m_BytesWritten =
                    static_cast<std::int64_t>(LittleEndian64(health, 48) * 512000);
                drive.m_RemainingReserveSpace = health[3];
                const std::uint64_t rating = NVMeRating(drive.m_Model);
                drive.m_RatedEndurancePercent = static_cast<std::int32_t>(
                    (static_cast<std::uint64_t>(drive.m_BytesWritten) >> 40) * 100 / rating);
                std::vector<std::uint8_t> vendor;
                const int wear = ReadNVMeLogPage(*systemDisk, 0xCA, vendor) ? vendor[27] : 100;
                const bool optane = drive.m_Model.rfind("DUVUZ SSDPED1K", 0) == 0 &&
                                    drive.m_Model.size() >= 2 &&
                                    drive.m_Model.compare(drive.m_Model.size() - 2, 2, "GA") == 0;
                PI::CPluginHelper::ComputeRemainingLifeTime(
                    static_cast<std::uint64_t>(drive.m_PowerOnHours),
                    static_cast<std::uint64_t>(drive.m_BytesWritten), optane ? wear : 100 - wear,
                    rating, drive.m_EstimatedLifetime);
            }
        }
    }
    if (disk.usage == "Pass through") {
        SetPartitions(drive, systemDisks);
    }
    SetPhysicalDriveStatus(drive, disk);
    return SetUsedSize(drive, disk, arrays);
}

void IPLUGINAPI_IMPL::ScanArray(CVROCArray& array, const CVROCAdapter& adapter,
                                const VROCCLIArray& record) {
    array.SetType(PI::OBJ_ARRAY);
    array.m_GlobalAdapterNumber = adapter.m_GlobalAdapterNumber;
    array.m_AdapterID = adapter.GetID();
    array.m_AdapterName = adapter.m_Name;
    array.m_Name = record.name;
    array.m_Status = PI::VAL_CONCAT;
    array.m_SizeMB = getSizeMB(record.size, record.sizeUnit);
    array.m_FreeSizeMB = getSizeMB(record.freeSize, record.freeSizeUnit);
    array.m_VolumeCount = record.numOfVolumes;
    array.m_DiskCount = record.numOfDisks;
    array.m_VolumeNames = record.volumes;
    array.m_DiskIDs = record.disks;
    array.m_WriteCache = record.writeCache;
}

void IPLUGINAPI_IMPL::ScanLogicalDrive(CVROCLogicalDrive& drive, const CVROCAdapter& adapter,
                                       const VROCCLIVolume& record,
                                       const std::vector<CSystemDisk>& systemDisks) {
    drive.SetType(PI::OBJ_LOGICAL_DRIVE);
    drive.m_GlobalAdapterNumber = adapter.m_GlobalAdapterNumber;
    drive.m_AdapterID = adapter.GetID();
    drive.m_AdapterName = adapter.m_Name;
    drive.m_Name = record.name;
    SetPartitions(drive, systemDisks);
    drive.m_RaidLevel = ValueByName("RAID" + record.raidLevel);
    if (drive.m_RaidLevel == PI::VAL_RAID1) {
        drive.m_StripeSize = PI::VAL_64K;
    } else {
        std::vector<std::string> pieces;
        const std::string stripe = boost::trim_copy(record.stripeSize);
        boost::split(pieces, stripe, boost::is_any_of(" \t"), boost::token_compress_on);
        drive.m_StripeSize = pieces.size() == 2 && !pieces[0].empty() && !pieces[1].empty()
                                 ? ValueByName(pieces[0] + pieces[1].substr(0, 1))
                                 : PI::VAL_UNKNOWN;
    }
    drive.m_LogicalSizeMB = getSizeMB(record.size, record.sizeUnit);
    drive.m_PhysicalSizeMB = drive.m_LogicalSizeMB;
    drive.m_Status = PI::VAL_UNKNOWN;
    drive.m_Activity = PI::VAL_IDLE;
    drive.m_Progress = 0;
    for (const CVolumeState& state : VOLUME_STATES) {
        if (record.state == state.state) {
            drive.m_Status = state.status;
            drive.m_Activity = state.activity;
            drive.m_Progress = state.progress ? record.progress : 0;
        }
    }
    drive.m_InitState = record.initialized ? PI::VAL_INITIALIZED : PI::VAL_UNINITIALIZED;
    drive.m_ArrayName = record.arrayName;
    drive.m_DiskIDs = record.disks;
    drive.m_MediaErrorBlocks = record.mediaErrorBlocks;
    drive.m_VerificationErrors = record.verificationErrors;
}

// ---- change detection
// ----------------------------------------------------------------------------

CVROCAdapter* IPLUGINAPI_IMPL::FindAdapterByNumber(std::int32_t globalAdapterNumber) {
    for (CVROCAdapter& adapter : m_Adapters) {
        if (adapter.m_GlobalAdapterNumber == globalAdapterNumber) {
            return &adapter;
        }
    }
    return nullptr;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::UpdateSystem(std::vector<CVROCAdapter>& adapters,
                                              std::vector<CVROCPhysicalDrive>& drives,
                                              std::vector<CVROCLogicalDrive>& logicalDrives,
                                              std::vector<CVROCArray>& arrays) {
    TLX_TRACE(TRC_ENTRY, "ENTER UpdateSystem for %d adapter, %d physicalDrives, %d logicalDrives",
              static_cast<int>(adapters.size()), static_cast<int>(drives.size()),
              static_cast<int>(logicalDrives.size()));
    PI::_ERROR_CODE result = PI::ERR_GENERAL;
    std::vector<PI::CEvent> events;
    std::vector<std::size_t> changedAdapters;
    std::vector<CVROCPhysicalDrive> removedDrives;
    std::vector<std::uint64_t> newDrives, changedDrives;
    std::vector<CVROCLogicalDrive> removedVolumes;
    std::vector<std::uint64_t> newVolumes, changedVolumes;
    std::vector<CVROCArray> removedArrays;
    std::vector<std::uint64_t> newArrays, changedArrays;
    // The rows of the volumes renamed through the plugin, found by their old names: each goes,
    // and the volume's row comes under its new name.
    std::vector<CVROCLogicalDrive> renamedVolumes;

    // The held object that changed takes the scan's, with its change counted.
    const auto replace = [&result](auto& stored, const auto& fresh) {
        const std::uint64_t count = stored.GetChangeCount();
        stored = fresh;
        stored.SetChangeCount(count + 1);
        result = PI::ERR_SUCCESS;
    };
    const auto notSame = [](const auto& stored, const auto& fresh) {
        return !stored.SameAs(fresh);
    };
    const auto differs = [](const auto& stored, const auto& fresh) {
        return stored.Differs(fresh);
    };

    // A controller neither comes nor goes while the service runs; it only changes.
    const PI::CScanHooks<CVROCAdapter> adapterHooks{
        .changed =
            [&](CVROCAdapter& stored, CVROCAdapter& fresh) {
                replace(stored, fresh);
                changedAdapters.push_back(static_cast<std::size_t>(&stored - m_Adapters.data()));
            },
        .differs = notSame,
    };
    PI::CScanComparison(m_Adapters, PI::ById).Compare(adapters, adapterHooks);

    const auto link = [this](std::int32_t number, std::uint64_t id, const char* what,
                             const std::string& name) {
        CVROCAdapter* adapter = FindAdapterByNumber(number);
        if (adapter == nullptr) {
            TLX_TRACE(TRC_DETAIL, "UpdateSystem() Unable to find adapter: %d for new %s %s", number,
                      what, name);
            return;
        }
        // A changed adapter was copied from the scan with its new children already listed.
        std::vector<std::uint64_t>& children = adapter->GetChildren();
        if (std::find(children.begin(), children.end(), id) == children.end()) {
            children.push_back(id);
        }
        adapter->IncrementChangeCount();
    };
    const auto unlink = [this](std::int32_t number, std::uint64_t id, const char* what,
                               const std::string& name) {
        CVROCAdapter* adapter = FindAdapterByNumber(number);
        if (adapter == nullptr) {
            TLX_TRACE(TRC_DETAIL, "UpdateSystem() Unable to find adapter: %d for removed %s %s",
                      number, what, name);
            return;
        }
        std::erase(adapter->GetChildren(), id);
        adapter->IncrementChangeCount();
    };

    // An object that comes is linked to its adapter and kept, one that goes is unlinked and let
    // go, alike for every kind; each kind's held list is settled once its comparison is done.
    const auto came = [&](const auto& fresh, auto& added, std::vector<std::uint64_t>& newIds,
                          const char* what) {
        link(fresh.m_GlobalAdapterNumber, fresh.GetID(), what, fresh.m_Name);
        added.push_back(fresh);
        newIds.push_back(fresh.GetID());
        result = PI::ERR_SUCCESS;
    };
    const auto went = [&](const auto& held, auto& removed, std::vector<std::uint64_t>& gone,
                          const char* what) {
        unlink(held.m_GlobalAdapterNumber, held.GetID(), what, held.m_Name);
        removed.push_back(held);
        gone.push_back(held.GetID());
        result = PI::ERR_SUCCESS;
    };

    std::vector<std::uint64_t> goneDrives;
    std::vector<CVROCPhysicalDrive> addedDrives;
    const PI::CScanHooks<CVROCPhysicalDrive> driveHooks{
        .added =
            [&](CVROCPhysicalDrive& fresh) {
                TLX_TRACE(TRC_DETAIL, "UpdateSystem() new PD detected: %s (%s)", fresh.m_Name,
                          fresh.m_SerialNumber);
                events.push_back(DriveEvent(fresh, 2, PI::EVT_PNPADD));
                came(fresh, addedDrives, newDrives, "PD");
            },
        .changed =
            [&](CVROCPhysicalDrive& stored, CVROCPhysicalDrive& fresh) {
                const std::int32_t before = stored.m_Status;
                const std::int32_t after = fresh.m_Status;
                if (before != after) {
                    const CVROCPhysicalDrive& old = stored;
                    if (before == PI::VAL_FAILED_MISSING) {
                        events.push_back(DriveEvent(old, 2, PI::EVT_PNPADD));
                    }
                    if (after == PI::VAL_FAILED_MISSING) {
                        events.push_back(DriveEvent(old, 3, PI::EVT_PNPREMOVE));
                    }
                    if (after == PI::VAL_OFFLINE) {
                        events.push_back(DriveEvent(old, 4, PI::EVT_DISK_OFFLINE));
                    }
                    const auto spare = [](std::int32_t s) {
                        return OneOf(s, {PI::VAL_GLOBAL_HOTSPARE, PI::VAL_GLOBAL_HOTSPARE_SMART});
                    };
                    if (spare(after) && !spare(before)) {
                        events.push_back(DriveEvent(old, 2, PI::EVT_GLOBAL_HOTSPARE_CREATED, true));
                    }
                    if (spare(before) && !spare(after)) {
                        events.push_back(DriveEvent(old, 2, PI::EVT_GLOBAL_HOTSPARE_DELETED, true));
                    }
                    const auto smart = [](std::int32_t s) {
                        return OneOf(s, {PI::VAL_OPERATIONAL_SMART, PI::VAL_AVAILABLE_SMART,
                                         PI::VAL_GLOBAL_HOTSPARE_SMART});
                    };
                    if (smart(after) && !smart(before)) {
                        events.push_back(DriveEvent(old, 4, PI::EVT_SMART_ERROR));
                    }
                    if (after == PI::VAL_FAILED) {
                        events.push_back(DriveEvent(old, 4, PI::EVT_PD_STATE_CHANGE_TO_FAIL));
                    }
                    if (before == PI::VAL_FAILED) {
                        events.push_back(DriveEvent(old, 2, PI::EVT_PD_STATE_CHANGE_TO_NORMAL));
                    }
                    TLXX::CStateChangeEvent table{};
                    if (TLXX::FindStatusTransitionPD({before, after}, table)) {
                        events.push_back(DriveEvent(old, table.m_Severity, table.m_EventId));
                    }
                }
                replace(stored, fresh);
                changedDrives.push_back(stored.GetID());
            },
        .removed =
            [&](CVROCPhysicalDrive& held) {
                TLX_TRACE(TRC_DETAIL, "UpdateSystem() PD removed %s(%s), PD status: %d",
                          held.m_Name, held.m_SerialNumber, held.m_Status);
                if (held.m_Status != PI::VAL_FAILED_MISSING) {
                    events.push_back(DriveEvent(held, 3, PI::EVT_PNPREMOVE));
                }
                went(held, removedDrives, goneDrives, "PD");
            },
        .differs = notSame,
    };
    PI::CScanComparison(m_PhysicalDrives, PI::ById).Compare(drives, driveHooks);
    PI::SettleHeld(m_PhysicalDrives, goneDrives, addedDrives);

    std::vector<std::uint64_t> goneVolumes;
    std::vector<CVROCLogicalDrive> addedVolumes;
    const PI::CScanHooks<CVROCLogicalDrive> volumeHooks{
        .added =
            [&](CVROCLogicalDrive& fresh) {
                TLX_TRACE(TRC_DETAIL, "UpdateSystem() new LD detected: %s", fresh.m_Name);
                events.push_back(VolumeEvent(fresh, 2, PI::EVT_LOGICALDRIVE_CREATED));
                came(fresh, addedVolumes, newVolumes, "LD");
            },
        .changed =
            [&](CVROCLogicalDrive& stored, CVROCLogicalDrive& fresh) {
                const std::int32_t before = stored.m_Status;
                const std::int32_t after = fresh.m_Status;
                if (before != after) {
                    if (after == PI::VAL_DEGRADED) {
                        events.push_back(VolumeEvent(stored, 3, PI::EVT_LOGICALDRIVE_DEGRADED));
                    }
                    if (after == PI::VAL_FAILED) {
                        events.push_back(VolumeEvent(stored, 4, PI::EVT_LOGICALDRIVE_FAILED));
                    }
                    if (after == PI::VAL_OPERATIONAL) {
                        events.push_back(VolumeEvent(stored, 2, PI::EVT_LOGICALDRIVE_OPERATIONAL));
                    }
                    TLXX::CStateChangeEvent table{};
                    if (TLXX::FindStatusTransitionLD({before, after}, table)) {
                        events.push_back(VolumeEvent(stored, table.m_Severity, table.m_EventId));
                    }
                }
                if (fresh.m_Activity == PI::VAL_REBUILDING &&
                    stored.m_Activity != PI::VAL_REBUILDING) {
                    events.push_back(VolumeEvent(stored, 2, PI::EVT_REBUILD_STARTED));
                }
                if (stored.m_Activity == PI::VAL_REBUILDING &&
                    fresh.m_Activity != PI::VAL_REBUILDING) {
                    events.push_back(VolumeEvent(stored, 2, PI::EVT_REBUILD_FINISHED));
                }
                // What the tool changed of a volume it keeps (a rename, a migration, a grow), told
                // as what it is.
                const auto state = [](const CVROCLogicalDrive& volume) {
                    return PI::CFollowedVolume{volume.m_Name, std::to_string(volume.m_RaidLevel),
                                               std::to_string(volume.m_LogicalSizeMB),
                                               volume.m_Activity == PI::VAL_MIGRATING};
                };
                for (const PI::CFollowedChange& change :
                     PI::VolumeChanges(state(stored), state(fresh))) {
                    PI::CEvent event = VolumeEvent(fresh, 2, change.message);
                    event.SetPlaceHolder3(change.property);
                    events.push_back(event);
                }
                if (stored.m_Name != fresh.m_Name) {
                    renamedVolumes.push_back(stored);
                }
                replace(stored, fresh);
                changedVolumes.push_back(stored.GetID());
            },
        .removed =
            [&](CVROCLogicalDrive& held) {
                TLX_TRACE(TRC_DETAIL, "UpdateSystem() LD removed %s", held.m_Name);
                events.push_back(VolumeEvent(held, 2, PI::EVT_LOGICALDRIVE_DELETED));
                went(held, removedVolumes, goneVolumes, "LD");
            },
        .differs = differs,
    };
    PI::CScanComparison(m_LogicalDrives, PI::ById).Compare(logicalDrives, volumeHooks);
    PI::SettleHeld(m_LogicalDrives, goneVolumes, addedVolumes);

    std::vector<std::uint64_t> goneArrays;
    std::vector<CVROCArray> addedArrays;
    const PI::CScanHooks<CVROCArray> arrayHooks{
        .added =
            [&](CVROCArray& fresh) {
                TLX_TRACE(TRC_DETAIL, "UpdateSystem() new VROCArray detected: %s", fresh.m_Name);
                came(fresh, addedArrays, newArrays, "VROCArray");
            },
        .changed =
            [&](CVROCArray& stored, CVROCArray& fresh) {
                replace(stored, fresh);
                changedArrays.push_back(stored.GetID());
            },
        .removed =
            [&](CVROCArray& held) {
                TLX_TRACE(TRC_DETAIL, "UpdateSystem() VROCArray removed %s", held.m_Name);
                went(held, removedArrays, goneArrays, "VROCArray");
            },
        .differs = differs,
    };
    PI::CScanComparison(m_Arrays, PI::ById).Compare(arrays, arrayHooks);
    PI::SettleHeld(m_Arrays, goneArrays, addedArrays);

    if (!events.empty()) {
        TLX::Threading::CSyncGuard guard;
        TLX_TRACE(TRC_LOCK, "Before m_EventsLock.Wait (sg)");
        m_EventsLock.Wait(guard, TLX::WAIT_FOREVER);
        TLX_TRACE(TRC_LOCK, "After m_EventsLock.Wait (sg)");
        m_Events.insert(m_Events.end(), events.rbegin(), events.rend());
    }

    // The rows, in the order that keeps every reference sound: rows that refer to a removed
    // object go before it, a new object's row before the rows that refer to it. They go as one
    // whole, and after a write that was rolled back every row of the tree goes again, since the
    // changes since then alone would leave the rest out.
    const int written = m_Database->WriteTreeToDatabase([&] {
        const auto byId = [](auto& list, std::uint64_t id) {
            return std::find_if(list.begin(), list.end(),
                                [id](const auto& object) { return object.GetID() == id; });
        };
        for (std::size_t index : changedAdapters) {
            m_Database->UpdateAdapter(CAdapterRow{*this, m_Adapters[index]});
        }
        for (const std::vector<CVROCLogicalDrive>* volumes : {&removedVolumes, &renamedVolumes}) {
            for (const CVROCLogicalDrive& drive : *volumes) {
                m_Database->DeleteLogicalDrive(drive);
            }
        }
        for (const CVROCArray& array : removedArrays) {
            m_Database->DeleteArray(array);
        }
        for (CVROCPhysicalDrive& drive : removedDrives) {
            m_Database->DeletePD(CPDRow{*this, drive});
        }
        for (std::uint64_t id : newDrives) {
            m_Database->InsertPD(CPDRow{*this, *byId(m_PhysicalDrives, id)});
        }
        for (std::uint64_t id : changedDrives) {
            m_Database->UpdatePD(CPDRow{*this, *byId(m_PhysicalDrives, id)});
        }
        for (std::uint64_t id : newVolumes) {
            m_Database->InsertLogicalDrive(CLDRow{*this, *byId(m_LogicalDrives, id)});
        }
        for (std::uint64_t id : changedVolumes) {
            m_Database->UpdateLogicalDrive(CLDRow{*this, *byId(m_LogicalDrives, id)});
        }
        for (std::uint64_t id : newArrays) {
            m_Database->InsertArray(*this, *byId(m_Arrays, id));
        }
        for (std::uint64_t id : changedArrays) {
            m_Database->UpdateArray(*this, *byId(m_Arrays, id));
        }
        if (m_TreeUnwritten) {
            WriteTreeRows(false);
        } else {
            InsertAdapterPdToLdAssociationsToDb();
            m_Database->UpdatePluginInDatabase(m_Plugin);
        }
    });
    m_TreeUnwritten = written != PI::ERR_SUCCESS;
    TLX_TRACE(TRC_ENTRY, "LEAVE UpdateSystem ret = %d", result);
    return result;
}

void IPLUGINAPI_IMPL::WriteTreeRows(bool insert) {
    if (!insert) {
        m_Database->UpdatePluginInDatabase(m_Plugin);
        for (const CVROCAdapter& adapter : m_Adapters) {
            m_Database->UpdateAdapter(CAdapterRow{*this, adapter});
        }
        for (const CVROCPhysicalDrive& drive : m_PhysicalDrives) {
            m_Database->UpdatePD(CPDRow{*this, drive});
        }
        for (const CVROCLogicalDrive& drive : m_LogicalDrives) {
            m_Database->UpdateLogicalDrive(CLDRow{*this, drive});
        }
        for (const CVROCArray& array : m_Arrays) {
            m_Database->UpdateArray(*this, array);
        }
    } else {
        m_Database->InsertPluginToDatabase(m_Plugin);
        for (const CVROCAdapter& adapter : m_Adapters) {
            m_Database->InsertAdapter(CAdapterRow{*this, adapter});
        }
        for (const CVROCPhysicalDrive& drive : m_PhysicalDrives) {
            m_Database->InsertPD(CPDRow{*this, drive});
        }
        for (const CVROCLogicalDrive& drive : m_LogicalDrives) {
            m_Database->InsertLogicalDrive(CLDRow{*this, drive});
        }
        for (const CVROCArray& array : m_Arrays) {
            m_Database->InsertArray(*this, array);
        }
    }
    InsertAdapterPdToLdAssociationsToDb();
}

// Each volume's association rows become exactly its member drives: a drive that left a volume
// loses its row instead of keeping it for ever.
PI::_ERROR_CODE IPLUGINAPI_IMPL::InsertAdapterPdToLdAssociationsToDb() {
    for (const CVROCLogicalDrive& volume : m_LogicalDrives) {
        std::vector<CPDRow> members;
        for (const std::string& id : volume.m_DiskIDs) {
            const auto found =
                std::find_if(m_PhysicalDrives.begin(), m_PhysicalDrives.end(),
                             [&](const CVROCPhysicalDrive& d) { return d.m_DiskID == id; });
            if (found == m_PhysicalDrives.end()) {
                TLX_TRACE(TRC_DETAIL, "Can't find PD VROCCLIID %s for LD %s", id, volume.m_Name);
                continue;
            }
            members.push_back(CPDRow{*this, *found});
        }
        m_Database->ReplaceAssociations(CLDRow{*this, volume}, members);
    }
    return PI::ERR_SUCCESS;
}

} // namespace NAMESPACE_plgcpuraid
