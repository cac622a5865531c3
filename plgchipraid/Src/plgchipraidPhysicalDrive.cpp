// The Marvell physical drive: built from the library's disk entry with its SMART attributes, RAID
// status and background activity; its properties and database row.
#include "plgchipraidPhysicalDrive.h"

#include "plgchipraidAdapter.h"
#include "plgchipraidModule.h"

#include "Linux/MvApi_Linux.h"
#include "PropertyValueNameMap.h"
#include "TlxModule.h"
#include "TlxTrace.h"
#include "TlxxSystemTime.h"

#include <cstdio>

namespace NAMESPACE_plgchipraid {

namespace {

using namespace MvApi;

// The SMART attributes asked for, as many as an ATA SMART page holds.
constexpr MV_U8 SMART_ATTRIBUTES = 30;
constexpr std::size_t SMART_PAGE_SIZE = 512;
constexpr std::size_t SMART_PAGE_FIRST = 2;
constexpr std::size_t SMART_PAGE_ENTRY = 12;

const std::vector<int> STATUS_CHOICES = {PI::VAL_AVAILABLE, PI::VAL_OPERATIONAL, PI::VAL_FAILED};
const std::vector<int> ACTIVITY_CHOICES = {PI::VAL_IDLE, PI::VAL_PATROLREADING,
                                           PI::VAL_PATROLREADPAUSED, PI::VAL_REBUILDING,
                                           PI::VAL_REBUILD_PAUSED};
const std::vector<int> CONFIGURABILITY_CHOICES = {PI::VAL_CAN_BE_CONFIGURED,
                                                  PI::VAL_CANNOT_BE_CONFIGURED};

// The library's RAID status of a disk; 0 for one the plugin does not know.
std::int32_t DiskStatus(std::uint8_t status) {
    switch (status) {
    case 1:
        return PI::VAL_AVAILABLE;
    case 2:
        return PI::VAL_OPERATIONAL;
    case 8:
        return PI::VAL_FAILED;
    default:
        return 0;
    }
}

constexpr PI::_PROPERTY_DESCRIPTION DISK_PROPERTIES[] = {
    {PI::PROP_PORT_NUMBER, 23305, 1, 1, -1, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_DEVICE_NUMBER, 23284, 1, 1, -1, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_UNIQUE_ID, 1, 1, 1, 0, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_VENDOR, 23331, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_PRODUCT, 23308, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_NAME, 23298, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_TYPE, 23329, 1, 1, -1, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_MEDIA_TYPE, 23296, 1, 1, -1, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_PHYSICAL_SIZE, 23304, 1, 1, -1, PI::TYPE_LONG, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_SERIAL_NUMBER, 23326, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 0},
    {PI::PROP_FIRMWARE_VERSION, 23287, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_TEMPERATURE, 23326, 1, 1, -1, PI::TYPE_FLOAT, PI::UNITS_CELSIUS, 0},
    {PI::PROP_POWERON_HOURS, 23307, 1, 1, -1, PI::TYPE_LONG, PI::UNITS_HOUR, 0},
    {PI::PROP_BYTES_WRITTEN, 23279, 1, 1, -1, PI::TYPE_LONG, PI::NO_UNITS, 0},
    {PI::PROP_REMAINING_RESERVE_SPACE, 23313, 1, 1, -1, PI::TYPE_RANGE, PI::UNITS_PERCENT, 0},
    {PI::PROP_RATED_ENDURANCE_PERCENT, 23309, 1, 1, -1, PI::TYPE_RANGE, PI::UNITS_PERCENT, 0},
    {PI::PROP_ESTIMATED_LIFETIME, 23286, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 0},
    {PI::PROP_STATUS, 23324, 1, 1, -1, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_ACTIVITY, 23274, 1, 1, -1, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_PATROLREAD_PROGRESS, 1, 1, 1, -1, PI::TYPE_RANGE, PI::NO_UNITS, 0},
    {PI::PROP_REBUILD_PROGRESS, 1, 1, 1, -1, PI::TYPE_RANGE, PI::NO_UNITS, 0},
    {PI::PROP_CONFIGURABILITY, 23280, 1, 1, 0, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_CONFIGURABLE_SIZE, 23281, 1, 1, -1, PI::TYPE_LONG, PI::UNITS_MEGABYTE, 1},
};

// A fixed-width text field without the blanks (and zero bytes) around it.
std::string FieldText(const std::uint8_t* entry, std::size_t offset, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(entry + offset), size);
    const char* blanks = " \t\r\n\v\f";
    const std::string padding = std::string(blanks) + std::string(1, '\0');
    const std::size_t first = text.find_first_not_of(padding);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(padding) - first + 1);
}

std::string ValueName(std::int32_t value) {
    return std::string(PropertyValueNameMap[value]);
}

template <class T>
T AtMost100(T value) {
    return value > 100 ? 100 : value;
}

} // namespace

std::string CMarvellPhysicalDrive::DateInHours(std::int64_t hours) {
    TLXX::CSystemDate_Win date;
    const std::uint64_t when = TLX::Misc::now() + static_cast<std::uint64_t>(hours) * 3600000ULL;
    TLXX::CSystemTime_Win::GetDate(when, date);
    char text[32];
    std::snprintf(text, sizeof text, "%4d-%02d-%02d", static_cast<int>(date.m_Year),
                  static_cast<int>(date.m_Month), static_cast<int>(date.m_Day));
    return text;
}

CMarvellPhysicalDrive CMarvellPhysicalDrive::create(const CMarvellAdapter& adapter,
                                                    const std::uint8_t* entry) {
    CMarvellPhysicalDrive disk;
    disk.SetType(PI::OBJ_PHYSICAL_DRIVE);
    disk.m_GlobalAdapterNumber = adapter.m_GlobalAdapterNumber;
    disk.m_AdapterIndex = adapter.m_AdapterIndex;
    const std::uint16_t id = Get16(entry, DISK_ID);
    disk.m_PortNumber = id;
    disk.m_DeviceNumber = id;
    disk.m_UniqueID = adapter.m_UniqueID + "&PDID=" + std::to_string(id);

    const std::string model = FieldText(entry, DISK_MODEL, DISK_MODEL_SIZE);
    if (!model.empty()) {
        PI::CPluginHelper::SplitSATAModelName(model, disk.m_Vendor, disk.m_Product);
    }
    // A model that names no maker has no vendor to stand before it; one that names nothing at
    // all leaves the two blanks of the name's form.
    const bool vendorless = disk.m_Vendor.empty() && !disk.m_Product.empty();
    disk.m_Name =
        (vendorless ? "" : disk.m_Vendor + " ") + disk.m_Product + " (" + std::to_string(id) + ")";
    disk.m_Size = Get64(entry, DISK_SIZE_KB) >> 10;
    disk.m_SerialNumber = FieldText(entry, DISK_SERIAL, DISK_SERIAL_SIZE);
    disk.m_FirmwareVersion = FieldText(entry, DISK_FIRMWARE, DISK_FIRMWARE_SIZE);

    const auto adapterIndex = static_cast<MV_U8>(disk.m_AdapterIndex);
    std::uint8_t smart[SmartBufferSize(SMART_ATTRIBUTES)] = {};
    if (const MV_U8 answer = MV_PD_GET_SMART_INFO(adapterIndex, id, SMART_ATTRIBUTES, smart);
        answer == 0) {
        // The attributes as the ATA SMART page lays them out, for the drive-life evaluation.
        std::vector<std::uint8_t> page(SMART_PAGE_SIZE, 0);
        const std::size_t count =
            std::min<std::size_t>(Get16(smart, SMART_COUNT), SMART_ATTRIBUTES);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* attribute = smart + SMART_FIRST + i * SMART_ATTRIBUTE_SIZE;
            std::uint8_t* slot = page.data() + SMART_PAGE_FIRST + i * SMART_PAGE_ENTRY;
            slot[0] = attribute[SMART_ID];
            slot[1] = attribute[SMART_FLAGS];
            slot[2] = attribute[SMART_FLAGS + 1];
            slot[3] = attribute[SMART_CURRENT];
            slot[4] = attribute[SMART_WORST];
            std::memcpy(slot + 5, attribute + SMART_RAW, SMART_RAW_SIZE);
            const std::uint8_t raw = slot[5];
            const std::uint8_t current = slot[3];
            const auto plausible = [](std::uint8_t value) { return value >= 1 && value <= 127; };
            if (slot[0] == 190 && plausible(raw)) {
                disk.m_Temperature = raw;
            } else if (slot[0] == 194) {
                if (plausible(raw)) {
                    disk.m_Temperature = raw;
                } else if (plausible(current)) {
                    disk.m_Temperature = current;
                }
            }
        }
        PI::CSmartValues values(disk.m_Vendor, disk.m_Product);
        if (values.IsSupported() && values.Evaluate(page)) {
            disk.m_PowerOnHours = static_cast<std::int64_t>(values.GetPowerOnHours());
            disk.m_BytesWritten = values.GetBytesWritten();
            disk.m_RemainingReserveSpace = values.GetRemainingReserveSpace();
            disk.m_RatedWriteEndurance = values.GetRatedEndurance();
            disk.m_EstimatedLifetime = -1;
            PI::CPluginHelper::ComputeRemainingLifeTime(
                values.GetPowerOnHours() != 0 ? values.GetPowerOnHours() : 1,
                values.GetBytesWritten(), values.GetRatedEndurance(), values.GetLeadingFigure(),
                disk.m_EstimatedLifetime);
        }
    } else {
        TLX_TRACE(TRC_ENTRY, "ScanSystem(): MV_PD_GET_SMART_INFO error: adpNum=%d, pd=%d, ret=%d",
                  disk.m_AdapterIndex, static_cast<int>(id), static_cast<int>(answer));
    }

    std::uint8_t raidStatus[RAID_STATUS_SIZE] = {};
    PutHeader(raidStatus, KIND_ONE, id, 1);
    if (const MV_U8 answer = MV_PD_GetHDRaidStatus(adapterIndex, raidStatus); answer == 0) {
        disk.m_Status = DiskStatus(raidStatus[RAID_STATUS]);
        if (disk.m_Status == 0) {
            TLX_TRACE(TRC_ENTRY, "ScanSystem(): PD adpNum=%d, pd=%d: Unsupported status: %d",
                      disk.m_AdapterIndex, static_cast<int>(id),
                      static_cast<int>(raidStatus[RAID_STATUS]));
        }
    } else {
        TLX_TRACE(TRC_ENTRY, "ScanSystem(): MV_PD_GetHDRaidStatus error: adpNum=%d, pd=%d, ret=%d",
                  disk.m_AdapterIndex, static_cast<int>(id), static_cast<int>(answer));
    }
    disk.m_Configurability = disk.m_Status == PI::VAL_AVAILABLE ? PI::VAL_CAN_BE_CONFIGURED
                                                                : PI::VAL_CANNOT_BE_CONFIGURED;

    std::uint8_t activity[DISK_BGA_SIZE] = {};
    PutHeader(activity, KIND_ONE, id, 1);
    if (const MV_U8 answer = MV_PD_GetBGAStatus(adapterIndex, activity); answer == 0) {
        const std::uint8_t kind = activity[DISK_BGA_KIND];
        const std::uint8_t state = activity[DISK_BGA_STATE];
        if (kind == BGA_REBUILD) {
            if (state == BGA_RUNNING) {
                disk.m_Activity = PI::VAL_PATROLREADING;
            } else if (state == BGA_PAUSED || state == BGA_SUSPENDED) {
                disk.m_Activity = PI::VAL_PATROLREADPAUSED;
            } else {
                TLX_TRACE(TRC_ENTRY,
                          "ScanSystem(): PD adpNum=%d, pd=%d:: Unsupported BGA state: %d %d",
                          disk.m_AdapterIndex, static_cast<int>(id), static_cast<int>(kind),
                          static_cast<int>(state));
            }
        } else if (kind != BGA_NONE) {
            TLX_TRACE(TRC_ENTRY, "ScanSystem(): PD adpNum=%d, pd=%d: Unsupported BGA: %d",
                      disk.m_AdapterIndex, static_cast<int>(id), static_cast<int>(kind));
        }
        disk.m_Progress = Get16(activity, DISK_BGA_PROGRESS);
    } else {
        TLX_TRACE(TRC_ENTRY, "ScanSystem(): MV_PD_GetBGAStatus error: adpNum=%d, pd=%d, ret=%d",
                  disk.m_AdapterIndex, static_cast<int>(id), static_cast<int>(answer));
    }
    return disk;
}

PI::_ERROR_CODE
CMarvellPhysicalDrive::GetPhysicalDriveProperties(std::vector<PI::CProperty>& properties,
                                                  std::int32_t id) const {
    TLX_TRACE(TRC_ENTRY, "ENTER GetPhysicalDriveProperties(%d)", id);
    properties.clear();
    for (const PI::_PROPERTY_DESCRIPTION& row : DISK_PROPERTIES) {
        if (id != 1 && id != row.PropertyID) {
            continue;
        }
        PI::CProperty made = PI::CPluginHelper::GenerateCProperty(row);
        const auto percent = [&](std::int32_t value) { made.SetValue(value, 0, 100, 1); };
        switch (row.PropertyID) {
        case PI::PROP_PORT_NUMBER:
            made.SetValue(static_cast<std::uint64_t>(m_PortNumber));
            break;
        case PI::PROP_DEVICE_NUMBER:
            made.SetValue(static_cast<std::uint64_t>(m_DeviceNumber));
            break;
        case PI::PROP_UNIQUE_ID:
            made.SetValue(m_UniqueID);
            break;
        case PI::PROP_VENDOR:
            if (m_Vendor.empty()) {
                continue;
            }
            made.SetValue(m_Vendor);
            break;
        case PI::PROP_PRODUCT:
            if (m_Product.empty()) {
                continue;
            }
            made.SetValue(m_Product);
            break;
        case PI::PROP_NAME:
            made.SetValue(m_Name);
            break;
        case PI::PROP_TYPE:
            made.SetValue(PI::VAL_SATA, std::vector<int>{PI::VAL_SATA});
            break;
        case PI::PROP_MEDIA_TYPE:
            made.SetValue(PI::VAL_SSD, std::vector<int>{PI::VAL_SSD});
            break;
        case PI::PROP_PHYSICAL_SIZE:
        case PI::PROP_CONFIGURABLE_SIZE:
            made.SetValue(m_Size);
            break;
        case PI::PROP_SERIAL_NUMBER:
            made.SetValue(m_SerialNumber);
            break;
        case PI::PROP_FIRMWARE_VERSION:
            made.SetValue(m_FirmwareVersion);
            break;
        case PI::PROP_TEMPERATURE:
            if (m_Temperature == 0) {
                continue;
            }
            made.SetValue(static_cast<float>(m_Temperature));
            made.SetSubType(PI::SUBTYPE_ONE_DECIMAL);
            break;
        case PI::PROP_POWERON_HOURS:
            if (m_PowerOnHours == -1) {
                continue;
            }
            made.SetValue(static_cast<std::uint64_t>(m_PowerOnHours));
            break;
        case PI::PROP_BYTES_WRITTEN: {
            float value = 0;
            std::int32_t units = PI::NO_UNITS;
            if (m_BytesWritten == ~0ULL ||
                !PI::CPluginHelper::ConvertBytesToOtherUnit(m_BytesWritten, value, units)) {
                continue;
            }
            made.SetValue(value);
            made.SetUnits(units);
            made.SetSubType(PI::SUBTYPE_ONE_DECIMAL);
            break;
        }
        case PI::PROP_REMAINING_RESERVE_SPACE:
            if (m_RemainingReserveSpace == -1) {
                continue;
            }
            percent(m_RemainingReserveSpace);
            break;
        case PI::PROP_RATED_ENDURANCE_PERCENT:
            if (m_RatedWriteEndurance == -1) {
                continue;
            }
            percent(m_RatedWriteEndurance);
            break;
        case PI::PROP_ESTIMATED_LIFETIME:
            if (m_EstimatedLifetime == -1) {
                continue;
            }
            made.SetValue(DateInHours(m_EstimatedLifetime));
            break;
        case PI::PROP_STATUS:
            if (m_Status == 0) {
                continue;
            }
            made.SetValue(m_Status, STATUS_CHOICES);
            break;
        case PI::PROP_ACTIVITY:
            made.SetValue(m_Activity, ACTIVITY_CHOICES);
            break;
        case PI::PROP_PATROLREAD_PROGRESS:
            if (m_Activity != PI::VAL_PATROLREADING && m_Activity != PI::VAL_PATROLREADPAUSED) {
                continue;
            }
            percent(m_Progress);
            break;
        case PI::PROP_REBUILD_PROGRESS:
            if (m_Activity != PI::VAL_REBUILDING && m_Activity != PI::VAL_REBUILD_PAUSED) {
                continue;
            }
            percent(m_Progress);
            break;
        case PI::PROP_CONFIGURABILITY:
            made.SetValue(m_Configurability, CONFIGURABILITY_CHOICES);
            break;
        default:
            continue;
        }
        properties.push_back(made);
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE GetPhysicalDriveProperties() -> %d", 0);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE
CMarvellPhysicalDrive::GetPhysicalDriveOperations(std::vector<PI::COperation>& operations) const {
    operations.clear();
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CMarvellPhysicalDrive::CheckPhysicalDriveOperation(const PI::COperation&) const {
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CMarvellPhysicalDrive::ExecutePhysicalDriveOperation(const PI::COperation&) const {
    return PI::ERR_INVALID_OPERATION;
}

PI::_ERROR_CODE CMarvellPhysicalDrive::SetPhysicalDriveProperty(const PI::CProperty&) const {
    return PI::ERR_INVALID_PROPERTY;
}

void CMarvellPhysicalDrive::SetDatabasePDProperties(RaidDataModels::PD& record) const {
    TLX_TRACE(TRC_ENTRY, "ENTER SetDatabasePDProperties()");
    record = RaidDataModels::PD();
    record.internalId = static_cast<std::int64_t>(GetID());
    record.globalAdapterNumber = m_GlobalAdapterNumber;
    record.hostname = LOCALHOST;
    record.port = m_PortNumber;
    record.device = m_DeviceNumber;
    record.uniqueId = m_UniqueID;
    if (!m_Vendor.empty()) {
        record.vendor = m_Vendor;
    }
    if (!m_Product.empty()) {
        record.product = m_Product;
    }
    record.name = m_Name;
    record.type = ValueName(PI::VAL_SATA);
    record.mediaType = ValueName(PI::VAL_SSD);
    record.physicalSize = static_cast<std::int64_t>(m_Size);
    record.configSize = static_cast<std::int64_t>(m_Size);
    record.serialNumber = m_SerialNumber;
    record.fwVersion = m_FirmwareVersion;
    if (m_Temperature != 0) {
        record.temperature = m_Temperature;
    }
    if (m_PowerOnHours != -1) {
        record.powerOnHours = static_cast<int>(m_PowerOnHours);
    }
    if (m_BytesWritten != ~0ULL) {
        record.totalDataWritten = static_cast<double>(m_BytesWritten >> 10);
    }
    if (m_RemainingReserveSpace != -1) {
        record.remainingReserveSpace = static_cast<double>(AtMost100(m_RemainingReserveSpace));
    }
    if (m_RatedWriteEndurance != -1) {
        record.ratedEndurancePercent = AtMost100(m_RatedWriteEndurance);
        record.wearLevelCount = AtMost100(m_RatedWriteEndurance);
    }
    if (m_EstimatedLifetime != -1) {
        record.estimatedLifetime = DateInHours(m_EstimatedLifetime);
    }
    if (m_Status != 0) {
        record.status = ValueName(m_Status);
    }
    record.activity = ValueName(m_Activity);
    if (m_Activity != PI::VAL_IDLE) {
        record.activityProgress = m_Progress;
    }
    record.configurability = ValueName(m_Configurability);
    TLX_TRACE(TRC_ENTRY, "LEAVE SetDatabasePDProperties()");
}

bool CMarvellPhysicalDrive::operator==(const CMarvellPhysicalDrive& other) const {
    return PI::CObject::operator==(other) && m_GlobalAdapterNumber == other.m_GlobalAdapterNumber &&
           m_AdapterIndex == other.m_AdapterIndex && m_PortNumber == other.m_PortNumber &&
           m_DeviceNumber == other.m_DeviceNumber && m_UniqueID == other.m_UniqueID &&
           m_Vendor == other.m_Vendor && m_Product == other.m_Product && m_Name == other.m_Name &&
           m_Size == other.m_Size && m_SerialNumber == other.m_SerialNumber &&
           m_FirmwareVersion == other.m_FirmwareVersion && m_Temperature == other.m_Temperature &&
           m_PowerOnHours == other.m_PowerOnHours && m_BytesWritten == other.m_BytesWritten &&
           m_RemainingReserveSpace == other.m_RemainingReserveSpace &&
           m_RatedWriteEndurance == other.m_RatedWriteEndurance &&
           m_EstimatedLifetime == other.m_EstimatedLifetime && m_Status == other.m_Status &&
           m_Activity == other.m_Activity && m_Progress == other.m_Progress &&
           m_Configurability == other.m_Configurability;
}

} // namespace NAMESPACE_plgchipraid
