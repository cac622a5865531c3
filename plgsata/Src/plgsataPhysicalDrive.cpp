// The physical drive's IDENTIFY text rule, its properties and its rows of tables PhysicalDisk and
// Partition.
#include "plgsataPhysicalDrive.h"

#include "plgsataAdapter.h"
#include "plgsataModule.h"

#include "PartitionRows.h"
#include "Storage.h"
#include "TlxTrace.h"
#include "TlxxSystemRecords.h"
#include "TlxxSystemTime.h"

#include <cstdio>

namespace NAMESPACE_plgsata {

namespace {

// The drive's property rows, in the order of its property list. The measured values (rows 14 to
// 19) are not static.
constexpr PI::_PROPERTY_DESCRIPTION DRIVE_PROPERTIES[] = {
    {PI::PROP_NAME, 23298, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_PORT_NUMBER, 23305, 1, 1, 4, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_DEVICE_NUMBER, 23284, 1, 1, -1, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_UNIQUE_ID, 1, 1, 1, 0, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_VENDOR, 23331, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_PRODUCT, 23308, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_TYPE, 23329, 1, 1, -1, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_FIRMWARE_VERSION, 23287, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_SERIAL_NUMBER, 23320, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_PHYSICAL_SIZE, 23304, 1, 1, -1, PI::TYPE_LONG, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_CONFIGURABLE_SIZE, 23281, 1, 1, -1, PI::TYPE_LONG, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_STATUS, 23324, 1, 1, -1, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_OS_DEVICE, 23300, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_TEMPERATURE, 23326, 1, 1, -1, PI::TYPE_FLOAT, PI::UNITS_CELSIUS, 0},
    {PI::PROP_REMAINING_RESERVE_SPACE, 23313, 1, 1, -1, PI::TYPE_RANGE, PI::UNITS_PERCENT, 0},
    {PI::PROP_RATED_ENDURANCE_PERCENT, 23309, 1, 1, -1, PI::TYPE_RANGE, PI::UNITS_PERCENT, 0},
    {PI::PROP_BYTES_WRITTEN, 23279, 1, 1, -1, PI::TYPE_LONG, PI::NO_UNITS, 0},
    {PI::PROP_POWERON_HOURS, 23307, 1, 1, -1, PI::TYPE_LONG, PI::UNITS_HOUR, 0},
    {PI::PROP_ESTIMATED_LIFETIME, 23286, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 0},
    {PI::PROP_MEDIA_TYPE, 23296, 1, 1, -1, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
};

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A percentage for the database: unknown is null, anything above 100 is 100.
std::int32_t Percent(std::int32_t value) {
    if (value == -1) {
        return RaidDataModels::NULL_INT;
    }
    return static_cast<std::uint32_t>(value) > 100 ? 100 : value;
}

auto DriveKey(const CAHCIPhysicalDrive& drive) {
    using RaidDataModels::PD;
    return DatabaseORM::is_equal(&PD::device, drive.m_DeviceNumber) &&
           DatabaseORM::is_equal(&PD::hostname, std::string(LOCALHOST)) &&
           DatabaseORM::is_equal(&PD::globalAdapterNumber, drive.m_GlobalAdapterNumber);
}

// The rows of the disk's partitions, after the drive's own row; a drive without its disk's name
// has none to read.
void KeepPartitions(DatabaseORM::storage_t& storage, const CAHCIPhysicalDrive& drive) {
    if (drive.m_OSDeviceName.empty()) {
        return;
    }
    try {
        PartitionRows::Keep(storage, drive.m_GlobalAdapterNumber, drive.m_UniqueID,
                            PartitionRows::OfDisk(drive.m_OSDeviceName));
        TLX_TRACE(TRACE_DATABASE, "AHCI Partitions of %s on localhost updated in db.",
                  drive.m_OSDeviceName);
    } catch (const DBEXCEPTION::DatabaseException& error) {
        TLX_TRACE(TRACE_DATABASE,
                  "Storage query exception thrown during updating AHCI partitions of %s in db. "
                  "(%s)",
                  drive.m_OSDeviceName, error.what());
    }
}

} // namespace

std::string ReadIdentifyString(const std::uint16_t* words, int first, int last, bool highFirst) {
    std::string text;
    for (int i = first; i <= last; ++i) {
        const char high = static_cast<char>(words[i] >> 8);
        const char low = static_cast<char>(words[i] & 0xFF);
        text += highFirst ? high : low;
        text += highFirst ? low : high;
    }
    while (text.size() > 1 && IsWhiteSpace(text.back())) {
        text.pop_back();
    }
    return text;
}

std::string LifetimeDate(std::int64_t hours) {
    TLXX::CSystemDate_Win date;
    TLXX::CSystemTime_Win::GetDate(
        TLX::Misc::now() + static_cast<std::uint64_t>(hours) * 3600000ULL, date);
    char text[32];
    std::snprintf(text, sizeof(text), "%4u-%02u-%02u", date.m_Year, date.m_Month, date.m_Day);
    return text;
}

void GetPhysicalDriveProperties(const CAHCIPhysicalDrive& drive,
                                std::vector<PI::CProperty>& properties, std::int32_t propertyId) {
    properties.clear();
    TLX_TRACE(TRACE_ENTRY, "ENTER GetPhysicalDriveProperties ()");
    const std::vector<int> statusChoices = {PI::VAL_AVAILABLE, PI::VAL_AVAILABLE_SMART,
                                            PI::VAL_FAILED};
    const std::vector<int> mediaChoices = {PI::VAL_HDD, PI::VAL_SSD};
    const std::vector<int> typeChoices = {PI::VAL_SATA};
    for (const PI::_PROPERTY_DESCRIPTION& row : DRIVE_PROPERTIES) {
        if (propertyId != 1 && propertyId != row.PropertyID) {
            continue;
        }
        PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
        switch (row.PropertyID) {
        case PI::PROP_NAME:
            property.SetValue(drive.m_Name);
            break;
        case PI::PROP_PORT_NUMBER:
            property.SetValue(std::uint64_t{0});
            break;
        case PI::PROP_DEVICE_NUMBER:
            property.SetValue(static_cast<std::uint64_t>(drive.m_DeviceNumber));
            break;
        case PI::PROP_UNIQUE_ID:
            property.SetValue(drive.m_UniqueID);
            break;
        case PI::PROP_VENDOR:
            // A model that names no maker reports no vendor: unknown, not a blank.
            if (drive.m_Vendor.empty()) {
                continue;
            }
            property.SetValue(drive.m_Vendor);
            break;
        case PI::PROP_PRODUCT:
            property.SetValue(drive.m_Product);
            break;
        case PI::PROP_TYPE:
            property.SetValue(static_cast<int>(PI::VAL_SATA), typeChoices);
            break;
        case PI::PROP_FIRMWARE_VERSION:
            property.SetValue(drive.m_FirmwareVersion);
            break;
        case PI::PROP_SERIAL_NUMBER:
            property.SetValue(drive.m_SerialNumber);
            break;
        case PI::PROP_PHYSICAL_SIZE:
        case PI::PROP_CONFIGURABLE_SIZE:
            property.SetValue(drive.m_Size);
            break;
        case PI::PROP_STATUS:
            property.SetValue(drive.m_Status, statusChoices);
            property.SetIconPathID(
                PI::CPluginHelper::GetPDStatusIcon(drive.m_Status, drive.m_MediaType));
            break;
        case PI::PROP_OS_DEVICE:
            property.SetValue(drive.m_OSDeviceName);
            break;
        case PI::PROP_TEMPERATURE:
            if (drive.m_Temperature == 0) {
                continue;
            }
            property.SetValue(static_cast<float>(drive.m_Temperature));
            property.SetSubType(PI::SUBTYPE_ONE_DECIMAL);
            break;
        case PI::PROP_REMAINING_RESERVE_SPACE:
        case PI::PROP_RATED_ENDURANCE_PERCENT: {
            const std::int32_t value = row.PropertyID == PI::PROP_REMAINING_RESERVE_SPACE
                                           ? drive.m_RemainingReserveSpace
                                           : drive.m_RatedEndurance;
            property.SetValue(value == -1 ? 0 : value, 0, 100, 1);
            if (value == -1) {
                property.SetSupportedClients(0);
            }
            break;
        }
        case PI::PROP_BYTES_WRITTEN: {
            float value = 0;
            std::int32_t units = PI::NO_UNITS;
            if (drive.m_DataWritten != 0 &&
                PI::CPluginHelper::ConvertBytesToOtherUnit(drive.m_DataWritten, value, units)) {
                property.SetValue(value);
                property.SetUnits(units);
                property.SetSubType(PI::SUBTYPE_ONE_DECIMAL);
            } else {
                property.SetValue(std::uint64_t{0});
                property.SetSupportedClients(0);
            }
            break;
        }
        case PI::PROP_POWERON_HOURS:
            property.SetValue(drive.m_PowerOnHours);
            if (drive.m_PowerOnHours == 0) {
                property.SetSupportedClients(0);
            }
            break;
        case PI::PROP_ESTIMATED_LIFETIME:
            if (drive.m_EstimatedLifetime == -1) {
                property.SetValue(std::string());
                property.SetSupportedClients(0);
            } else {
                property.SetValue(LifetimeDate(drive.m_EstimatedLifetime));
            }
            break;
        case PI::PROP_MEDIA_TYPE:
            if (drive.GetType() != PI::OBJ_PHYSICAL_DRIVE || drive.m_MediaType == NO_MEDIA_TYPE) {
                continue;
            }
            property.SetValue(drive.m_MediaType, mediaChoices);
            break;
        default:
            break;
        }
        properties.push_back(property);
    }
}

PI::_ERROR_CODE CheckPhysicalDriveOperation(const CAHCIPhysicalDrive& drive,
                                            const PI::COperation& operation) {
    TLX_TRACE(TRACE_ENTRY, "ENTER CheckPhysicalDriveOperation()");
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;
    if (operation.GetID() == PI::OP_FORMAT_DEVICE && drive.m_Status != PI::VAL_AVAILABLE) {
        result = PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE;
    }
    TLX_TRACE(TRACE_ENTRY, "LEAVE CheckPhysicalDriveOperation() -> %d", result);
    return result;
}

void SetDatabaseObjectProperties(RaidDataModels::PD& record, const CAHCIPhysicalDrive& drive) {
    TLX_TRACE(TRACE_ENTRY, "ENTER SetDatabaseObjectProperties (PhysicalDisk) ()");
    record = RaidDataModels::PD();
    record.globalAdapterNumber = drive.m_GlobalAdapterNumber;
    record.internalId = static_cast<std::int64_t>(drive.GetID());
    record.hostname = LOCALHOST;
    record.name = drive.m_Name;
    record.port = 0;
    record.device = drive.m_DeviceNumber;
    record.slot = drive.m_DeviceNumber;
    record.uniqueId = drive.m_UniqueID;
    if (!drive.m_Vendor.empty()) {
        record.vendor = drive.m_Vendor;
    }
    record.product = drive.m_Product;
    record.type = ValueName(PI::VAL_SATA);
    record.fwVersion = drive.m_FirmwareVersion;
    record.serialNumber = drive.m_SerialNumber;
    record.physicalSize = static_cast<std::int64_t>(drive.m_Size);
    record.configSize = static_cast<std::int64_t>(drive.m_Size);
    record.status = ValueName(drive.m_Status);
    record.osDevice = drive.m_OSDeviceName;
    if (drive.m_Temperature != 0) {
        record.temperature = drive.m_Temperature;
    }
    if (drive.m_RemainingReserveSpace != -1) {
        record.remainingReserveSpace = Percent(drive.m_RemainingReserveSpace);
    }
    record.ratedEndurancePercent = Percent(drive.m_RatedEndurance);
    record.wearLevelCount = Percent(drive.m_RatedEndurance);
    record.totalDataWritten = static_cast<double>(drive.m_DataWritten / 1024);
    record.powerOnHours = drive.m_PowerOnHours == 0 ? RaidDataModels::NULL_INT
                                                    : static_cast<int>(drive.m_PowerOnHours);
    if (drive.m_EstimatedLifetime != -1) {
        record.estimatedLifetime = LifetimeDate(drive.m_EstimatedLifetime);
    }
    if (drive.GetType() == PI::OBJ_PHYSICAL_DRIVE && drive.m_MediaType != NO_MEDIA_TYPE) {
        record.mediaType = ValueName(drive.m_MediaType);
    }
}

PI::_ERROR_CODE InsertObjectToDatabase(DatabaseORM::storage_t& storage,
                                       const CAHCIPhysicalDrive& drive) {
    try {
        RaidDataModels::PD record;
        SetDatabaseObjectProperties(record, drive);
        storage.insert(record);
        TLX_TRACE(TRACE_DATABASE, "PD (%s) (%d) inserted to db.", drive.m_Name,
                  drive.m_DeviceNumber);
    } catch (const DBEXCEPTION::DatabaseException& error) {
        TLX_TRACE(TRACE_DATABASE, "Exception thrown during inserting PD (%s) (%d) to db. (%s)",
                  drive.m_Name, drive.m_DeviceNumber, error.what());
    }
    KeepPartitions(storage, drive);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE UpdateObjectInDatabase(DatabaseORM::storage_t& storage,
                                       const CAHCIPhysicalDrive& drive) {
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;
    try {
        const auto rows = storage.getAll<RaidDataModels::PD>(DriveKey(drive));
        if (!rows.empty()) {
            RaidDataModels::PD record;
            SetDatabaseObjectProperties(record, drive);
            record.id = rows.front().id;
            storage.update(record);
            TLX_TRACE(TRACE_DATABASE, "PD (%s) (%d) entry updated in DB.", drive.m_Name,
                      drive.m_DeviceNumber);
        }
    } catch (const DBEXCEPTION::DatabaseException& error) {
        TLX_TRACE(TRACE_DATABASE,
                  "Storage query exception thrown during updating PD (%s) (%d) in DB. (%s)",
                  drive.m_Name, drive.m_DeviceNumber, error.what());
    } catch (const std::exception& error) {
        TLX_TRACE(TRACE_ENTRY,
                  "UpdateObjectInDatabase(CAHCIPhysicalDrive &pd) -> std::exception %s",
                  error.what());
        result = PI::ERR_GENERAL;
    }
    KeepPartitions(storage, drive);
    return result;
}

PI::_ERROR_CODE DeleteObjectFromDatabase(DatabaseORM::storage_t& storage,
                                         const CAHCIPhysicalDrive& drive) {
    try {
        storage.remove<RaidDataModels::PD>(DriveKey(drive));
        TLX_TRACE(TRACE_DATABASE, "PD (%s) (%d) removed from DB.", drive.m_Name,
                  drive.m_DeviceNumber);
        // Otherwise the partitions of a disk that is gone would stay listed for ever.
        PartitionRows::Remove(storage, drive.m_UniqueID);
    } catch (const DBEXCEPTION::DatabaseException& error) {
        TLX_TRACE(TRACE_DATABASE,
                  "Storage query exception thrown during removing PD (%s) (%d) from DB. (%s)",
                  drive.m_Name, drive.m_DeviceNumber, error.what());
    }
    return PI::ERR_SUCCESS;
}

} // namespace NAMESPACE_plgsata
