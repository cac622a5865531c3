// A SATA disk behind the AHCI driver. The scan builds each drive afresh from the disk's IDENTIFY
// and SMART data, its length and its partitions; a drive keeps its object id while it stays at the
// same adapter number and device path. Its device number is the system's disk number, which moves
// when other block devices come or go, so it names the disk now but does not make it the same.
#pragma once

#include "PluginInterface.h"
#include "RaidDataModels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DatabaseORM {
class storage_t;
}

namespace NAMESPACE_plgsata {

// The media type of a drive that reports no rotation rate: unknown, and not listed.
inline constexpr std::int32_t NO_MEDIA_TYPE = 0;

class CAHCIPhysicalDrive : public PI::CObject {
public:
    CAHCIPhysicalDrive() { SetType(PI::OBJ_PHYSICAL_DRIVE); }

    // Whether anything a client sees of the drive differs.
    bool operator==(const CAHCIPhysicalDrive& other) const = default;

    std::int32_t m_AdapterNumber = -1;
    std::int32_t m_GlobalAdapterNumber = -1;
    std::int32_t m_DeviceNumber = -1;
    // The disk's node ("/dev/sda"): the kernel keeps it for the disk while the disk is there.
    std::string m_DevicePath;
    std::string m_SerialNumber;
    std::string m_FirmwareVersion;
    std::string m_Vendor;
    std::string m_Product;
    std::string m_Name;
    std::string m_UniqueID;
    std::string m_OSDeviceName;
    std::int32_t m_Status = PI::VAL_AVAILABLE;
    // PI::VAL_SSD, PI::VAL_HDD or NO_MEDIA_TYPE where the drive reports no rotation rate.
    std::int32_t m_MediaType = PI::VAL_HDD;
    std::uint64_t m_Size = ~std::uint64_t{0}; // megabytes; all bits set when unknown
    std::uint8_t m_Temperature = 0;           // degrees Celsius; 0 when unknown
    std::uint64_t m_PowerOnHours = 0;
    std::uint64_t m_DataWritten = 0; // bytes
    std::int32_t m_RemainingReserveSpace = -1;
    std::int32_t m_RatedEndurance = -1;
    std::int64_t m_EstimatedLifetime = -1; // hours
};

// The text of IDENTIFY words first to last: two characters per word, high byte first when
// highFirst (the ATA string order), trailing white space cut but never the first character.
std::string ReadIdentifyString(const std::uint16_t* words, int first, int last, bool highFirst);

// The local date of now plus a number of hours, "YYYY-MM-DD".
std::string LifetimeDate(std::int64_t hours);

// The drive's properties in their fixed order; id 1 asks for all, any other id for that one.
void GetPhysicalDriveProperties(const CAHCIPhysicalDrive& drive,
                                std::vector<PI::CProperty>& properties, std::int32_t propertyId);
// ERR_PHYSICALDRIVE_NOT_AVAILABLE for a format of a drive that is not available, else 0.
PI::_ERROR_CODE CheckPhysicalDriveOperation(const CAHCIPhysicalDrive& drive,
                                            const PI::COperation& operation);

// The drive's row of table PhysicalDisk, and its partitions' rows of table Partition.
void SetDatabaseObjectProperties(RaidDataModels::PD& record, const CAHCIPhysicalDrive& drive);
PI::_ERROR_CODE InsertObjectToDatabase(DatabaseORM::storage_t& storage,
                                       const CAHCIPhysicalDrive& drive);
// Rewrites the stored drive row (a missing one stays absent) and brings the drive's partition
// rows in line with the disk's partitions: changed ones rewritten, new ones inserted, gone ones
// deleted.
PI::_ERROR_CODE UpdateObjectInDatabase(DatabaseORM::storage_t& storage,
                                       const CAHCIPhysicalDrive& drive);
// Deletes the drive's row and its partitions' rows.
PI::_ERROR_CODE DeleteObjectFromDatabase(DatabaseORM::storage_t& storage,
                                         const CAHCIPhysicalDrive& drive);

} // namespace NAMESPACE_plgsata
