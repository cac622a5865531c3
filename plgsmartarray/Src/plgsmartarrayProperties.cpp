// The properties of the kinds as the core reads them, the adapter's record, its operations and
// the RAID levels a new logical drive on it may have.
#include "plgsmartarray.h"

#include "plgsmartarrayTables.h"

#include "storc_config_controller.h"

#include "TlxTrace.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace NAMESPACE_plgsmartarray {

std::string ValueName(std::int32_t value);

namespace {

struct CAdapterPropertyRow {
    PI::_PROPERTY_DESCRIPTION description;
    bool settable;
};

constexpr CAdapterPropertyRow ADAPTER_PROPERTIES[] = {
#define ADAPTER_PROPERTY(id, help, icon, confirmation, clients, kind, units, isStatic, settable)   \
    {{id, help, icon, confirmation, clients, kind, units, isStatic}, settable},
#include "plgsmartarrayAdapterTable.inc"
#undef ADAPTER_PROPERTY
};

constexpr PI::_OPERATION_DESCRIPTION ADAPTER_OPERATIONS[] = {
    {PI::OP_SCAN_CONFIGURATION, 1, 1, 1, 1, false, -1, 1, 1},
    {PI::OP_CREATE_LOGICAL_DRIVE, 3, 2, 1, 7, false, -1, 3, PI::CONFIRM_CREATE_LOGICAL_DRIVE},
    {PI::OP_DELETE_ALL_LOGICAL_DRIVES, 1, 2, 1, 8, false, -1, 3,
     PI::CONFIRM_DELETE_ALL_LOGICAL_DRIVES},
    {PI::OP_GET_RAID_LEVEL_INFORMATION, 2, 1, 1, 1, false, 0, 1, 1},
};

// The options a clear of the configuration tries, one at a time and in this order, with the
// names its trace lines give them.
struct CClearOption {
    SA_DWORD bit;
    const char* name;
};
constexpr CClearOption CLEAR_OPTIONS[] = {
    {kClearConfigurationRemoveLogicalDrives, "kClearConfigurationRemoveLogicalDrives"},
    {kClearConfigurationRemoveEncryption, "kClearConfigurationRemoveEncryption"},
    {kClearConfigurationClearNVRAM, "kClearConfigurationClearNVRAM"},
    {kClearConfigurationClearPhysicalDriveCCM, "kClearConfigurationClearPhysicalDriveCCM"},
};

// A port's properties in the order they are produced: property, help page, icon, confirmation,
// clients, kind (2 text, 3 choice, 4 boolean, 5 number), units, static.
constexpr PI::_PROPERTY_DESCRIPTION PORT_PROPERTIES[] = {
    {PI::PROP_NAME, 1, 1, 1, -1, 2, 1, 1},
    {PI::PROP_CURRENT_CONNECTOR_MODE, 1, 1, 1, -1, 3, 1, 0},
    {PI::PROP_PORT_NUMBER, 1, 1, 1, -1, 5, 1, 1},
    {PI::PROP_UNIQUE_ID, 1, 1, 1, 0, 2, 1, 1},
    {PI::PROP_SAS_ADDRESS, 1, 1, 1, -1, 2, 1, 1},
    {PI::PROP_EXTERNAL_CONNECTOR, 1, 1, 1, -1, 4, 1, 1},
};

// An enclosure's properties, as the port's.
constexpr PI::_PROPERTY_DESCRIPTION ENCLOSURE_PROPERTIES[] = {
    {PI::PROP_ADAPTER_NUMBER, 1, 1, 1, 0, 5, 1, 1},
    {PI::PROP_ENCL_NUMBER, 23191, 1, 1, -1, 5, 1, 1},
    {PI::PROP_PORT_NUMBER, 1, 1, 1, 0, 5, 1, 1},
    {PI::PROP_UNIQUE_ID, 1, 1, 1, 0, 2, 1, 1},
    {PI::PROP_NAME, 23194, 1, 1, -1, 2, 1, 1},
    {PI::PROP_STATUS, 23197, 1, 1, -1, 3, 1, 0},
    {PI::PROP_HARDWARE_VERSION, 23192, 1, 1, -1, 2, 1, 1},
    {PI::PROP_PRODUCT, 23195, 1, 1, -1, 2, 1, 1},
};

// An array's properties, as the port's.
constexpr PI::_PROPERTY_DESCRIPTION ARRAY_PROPERTIES[] = {
    {PI::PROP_STATUS, 1, 1, 1, -1, 3, 1, 0},
    {PI::PROP_NAME, 1, 1, 1, -1, 2, 1, 1},
    {PI::PROP_UNIQUE_ID, 1, 1, 1, 0, 2, 1, 1},
    {PI::PROP_PHYSICAL_SIZE, 1, 1, 1, -1, 5, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_ARRAY_FREE_CAPACITY, 1, 1, 1, -1, 5, PI::UNITS_MEGABYTE, 0},
    {PI::PROP_VOLUMES_IN_ARRAY, 1, 1, 1, -1, 5, 1, 0},
    {PI::PROP_DISKS_IN_ARRAY, 1, 1, 1, -1, 5, 1, 0},
    {PI::PROP_ARRAY_SPARE_TYPE, 1, 1, 1, -1, 3, 1, 0},
    {PI::PROP_HEALTH, 1, 1, 1, -1, 3, 1, 0},
    {PI::PROP_HEALTH_ROLLUP, 1, 1, 1, -1, 3, 1, 0},
    {PI::PROP_BLOCK_SIZE, 1, 1, 1, -1, 5, PI::UNITS_BYTE, 1},
    {PI::PROP_ARRAY_NUMBER, 1, 1, 1, -1, 5, 1, 1},
    // Changes with the array's drives and logical drives.
    {PI::PROP_CONFIGURATION, 1, 1, 1, 0, 2, 1, 0},
};

// A logical drive's properties, as the port's.
constexpr PI::_PROPERTY_DESCRIPTION LOGICAL_DRIVE_PROPERTIES[] = {
    {PI::PROP_UNIQUE_ID, 1, 1, 1, 0, 2, 1, 1},
    {PI::PROP_LOGICAL_DRIVE_NUMBER, 23240, 1, 1, -1, 5, 1, 1},
    {PI::PROP_LOGICAL_SIZE, 23237, 1, 1, -1, 5, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_PHYSICAL_SIZE, 23237, 1, 1, -1, 5, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_RAID_LEVEL, 23243, 1, 1, -1, 3, 1, 1},
    {PI::PROP_STRIPESIZE, 23250, 1, 1, -1, 3, 1, 1},
    {PI::PROP_PARITY_INITIALIZATION_TYPE, 23253, 1, 1, -1, 3, 1, 1},
    {PI::PROP_HEALTH, 23254, 1, 1, -1, 3, 1, 1},
    {PI::PROP_SURFACE_SCAN_STATUS, 23255, 1, 1, -1, 8, 1, 1},
    {PI::PROP_ARRAY_NUMBER, 1, 1, 1, -1, 5, 1, 1},
    {PI::PROP_REPORTED_BLOCK_SIZE, 23246, 1, 1, -1, 3, 1, 1},
    {PI::PROP_NAME, 23239, 1, 1, -1, 2, 1, 1},
    {PI::PROP_STATUS, 23249, 1, 1, -1, 3, 1, 1},
    {PI::PROP_ADDITIONAL_STATUS, 23223, 1, 1, -1, 3, 1, 1},
    {PI::PROP_ACTIVITY, 23002, 1, 1, -1, 3, 1, 1},
    {PI::PROP_INITIALIZATION_PROGRESS, 1, 1, 1, -1, 7, 1, 0},
    {PI::PROP_REBUILD_PROGRESS, 1, 1, 1, -1, 7, 1, 0},
    {PI::PROP_CONFIGURATION, 1, 1, 1, 0, 2, 1, 1},
};

// The additional statuses a logical drive can have, in the order of the status codes.
std::vector<int> LogicalDriveAdditionalStatuses() {
    std::vector<int> values;
    for (unsigned code = 0; code < 256; ++code) {
        const std::int32_t value = LogicalDriveStatusOf(static_cast<std::uint8_t>(code)).additional;
        if (value != 0 && std::find(values.begin(), values.end(), value) == values.end()) {
            values.push_back(value);
        }
    }
    return values;
}

// A physical drive's properties, as the port's.
constexpr PI::_PROPERTY_DESCRIPTION PHYSICAL_DRIVE_PROPERTIES[] = {
    {PI::PROP_NAME, 23298, 1, 1, -1, 2, 1, 1},
    {PI::PROP_PORT_NUMBER, 23305, 1, 1, 36, 5, 1, 1},
    {PI::PROP_DEVICE_NUMBER, 23284, 1, 1, -1, 5, 1, 1},
    {PI::PROP_UNIQUE_ID, 1, 1, 1, 0, 2, 1, 1},
    {PI::PROP_VENDOR, 23331, 1, 1, -1, 2, 1, 1},
    {PI::PROP_PRODUCT, 23308, 1, 1, -1, 2, 1, 1},
    {PI::PROP_TYPE, 23329, 1, 1, -1, 3, 1, 1},
    {PI::PROP_FIRMWARE_VERSION, 23287, 1, 1, -1, 2, 1, 1},
    {PI::PROP_SERIAL_NUMBER, 23320, 1, 1, -1, 2, 1, 1},
    {PI::PROP_PHYSICAL_SIZE, 23304, 1, 1, -1, 5, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_CONFIGURABLE_SIZE, 23281, 1, 1, -1, 5, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_STATUS, 23324, 1, 1, -1, 3, 1, 1},
    {PI::PROP_ADDITIONAL_STATUS, 23275, 1, 1, -1, 8, 1, 1},
    {PI::PROP_MEDIA_TYPE, 23296, 1, 1, -1, 3, 1, 1},
    {PI::PROP_RPM, 23316, 1, 1, -1, 9, PI::UNITS_KRPM, 1},
    {PI::PROP_SLOT, 23322, 1, 1, -1, 5, 1, 1},
    {PI::PROP_CONFIGURABILITY, 23280, 1, 1, 0, 3, 1, 1},
    {PI::PROP_HEALTH, 23293, 1, 1, -1, 3, 1, 1},
    {PI::PROP_ENCL_NUMBER, 23285, 1, 1, -1, 5, 1, 1},
    {PI::PROP_ARRAY_NUMBER, 23277, 1, 1, -1, 5, 1, 1},
    {PI::PROP_USAGE, 23330, 1, 1, -1, 3, 1, 1},
    {PI::PROP_SAS_ADDRESS_00, 1, 1, 1, -1, 2, 1, 1},
    {PI::PROP_ALLOW_LOCATE, 1, 1, 1, -1, 3, 1, 1},
    {PI::PROP_TRANSFER_SPEED, 1, 1, 1, -1, 5, PI::UNITS_MEGABYTE_PER_SECOND, 1},
    {PI::PROP_NEGOTIATED_TRANSFER_SPEED, 1, 1, 1, -1, 5, PI::UNITS_MEGABYTE_PER_SECOND, 1},
    {PI::PROP_ACTIVITY, 23274, 1, 1, -1, 3, 1, 1},
    {PI::PROP_PCI_LOCATION, 1, 1, 1, -1, 2, 1, 1},
    {PI::PROP_LOCATE_ACTIVE, 1, 1, 1, 33, 3, 1, 0},
    {PI::PROP_TEMPERATURE, 23326, 1, 1, -1, 9, PI::UNITS_CELSIUS, 0},
    {PI::PROP_RATED_ENDURANCE_PERCENT, 23309, 1, 1, -1, 7, PI::UNITS_PERCENT, 0},
    {PI::PROP_POWERON_HOURS, 23307, 1, 1, -1, 5, PI::UNITS_HOUR, 0},
    {PI::PROP_ESTIMATED_LIFETIME, 23286, 1, 1, -1, 2, 1, 0},
    {PI::PROP_REMAINING_DAYS, 23311, 1, 1, -1, 5, PI::UNITS_DAY, 0},
    {PI::PROP_REMAINING_HOURS, 23312, 1, 1, -1, 5, PI::UNITS_HOUR, 0},
};

// The values of a map in the order of its keys.
template <class Map>
std::vector<int> KeysOfValues(const Map& map) {
    std::vector<int> values;
    for (const auto& entry : map) {
        values.push_back(entry.second);
    }
    return values;
}

std::string Hex4(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::vector<int> Choices(std::initializer_list<int> values) {
    return std::vector<int>(values);
}

template <class Map>
std::vector<int> KeysOf(const Map& map) {
    std::vector<int> keys;
    for (const auto& entry : map) {
        keys.push_back(entry.first);
    }
    return keys;
}

// One property of a kind's small table: appended when asked for (which is 1 for all).
struct CBuilder {
    std::vector<PI::CProperty>& out;
    std::int32_t which;
    bool Wants(std::int32_t id) const { return which == 1 || which == id; }
    PI::CProperty& Add(std::int32_t id, std::int32_t help = PI::NO_HELPPATH) {
        out.emplace_back(id, false);
        out.back().SetHelpPathID(help);
        return out.back();
    }
    void Text(std::int32_t id, const std::string& value, std::int32_t help = PI::NO_HELPPATH) {
        if (Wants(id)) {
            Add(id, help).SetValue(value);
        }
    }
    void Number(std::int32_t id, std::uint64_t value, std::int32_t help = PI::NO_HELPPATH) {
        if (Wants(id)) {
            Add(id, help).SetValue(value);
        }
    }
    void Choice(std::int32_t id, int value, const std::vector<int>& choices,
                std::int32_t help = PI::NO_HELPPATH) {
        if (Wants(id)) {
            Add(id, help).SetValue(value, choices);
        }
    }
};

} // namespace

std::vector<PI::COperation> IPLUGINAPI_IMPL::AdapterOperations() {
    return PI::OperationList(ADAPTER_OPERATIONS);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetAdapterProperties(const CVeltraneAdapter& adapter,
                                                      std::vector<PI::CProperty>& out,
                                                      std::int32_t which) const {
    TLX_TRACE(TRC_ENTRY, "ENTER GetAdapterProperties (%d)", which);
    out.clear();
    std::int32_t number = adapter.m_AdapterNumber;
    for (const PI::CAdapterID& id : m_AdapterIDs) {
        if (id.GetAdapterNumber() != -1 &&
            static_cast<std::uint32_t>(id.GetSegment()) == adapter.m_Segment &&
            static_cast<std::uint32_t>(id.GetBus()) == adapter.m_Bus &&
            static_cast<std::uint32_t>(id.GetDevice()) == adapter.m_Device &&
            static_cast<std::uint32_t>(id.GetFunction()) == adapter.m_Function) {
            number = id.GetAdapterNumber();
            break;
        }
    }
    for (const CAdapterPropertyRow& row : ADAPTER_PROPERTIES) {
        const std::int32_t id = row.description.PropertyID;
        if (which != 1 && which != id) {
            continue;
        }
        PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row.description);
        bool emit = true;
        const auto text = [&](const std::string& value, bool always) {
            emit = always || !value.empty();
            property.SetValue(value);
        };
        const auto count = [&](std::uint64_t value, bool always) {
            emit = always || value != 0;
            property.SetValue(value);
        };
        const auto choice = [&](int value, const std::vector<int>& choices) {
            emit = value != 0;
            property.SetValue(value, choices);
        };
        switch (id) {
        case PI::PROP_UNIQUE_ID:
            text(adapter.m_LocationKey, true);
            break;
        case PI::PROP_NAME:
            text(adapter.m_Name, true);
            break;
        case PI::PROP_PRODUCT:
            text(adapter.m_Product, true);
            break;
        case PI::PROP_VENDOR:
            text(adapter.m_Vendor, true);
            break;
        case PI::PROP_FAMILY:
            text(adapter.m_Family, true);
            break;
        case PI::PROP_FIRMWARE_VERSION:
            text(adapter.m_FirmwareVersion, false);
            break;
        case PI::PROP_FIRMWARE_BUILD_TIME:
            text(adapter.m_FirmwareBuildTime, false);
            break;
        case PI::PROP_SERIAL_NUMBER:
            text(adapter.m_SerialNumber, false);
            break;
        case PI::PROP_DRIVER_VERSION:
            text(adapter.m_DriverVersion, false);
            break;
        case PI::PROP_PART_NUMBER:
            text(adapter.m_PartNumber, false);
            break;
        case PI::PROP_SAS_ADDRESS:
        case PI::PROP_DRIVER_NAME:
            // Not read from the controller.
            emit = false;
            break;
        case PI::PROP_ADAPTER_NUMBER:
            count(static_cast<std::uint64_t>(number), true);
            property.SetNlsID(PI::TITLE_ID);
            break;
        case PI::PROP_FLASHROM_SIZE:
            count(adapter.m_FlashROMSize, false);
            break;
        case PI::PROP_MEMORY_SIZE:
            count(adapter.m_MemorySize, false);
            break;
        case PI::PROP_PARALLEL_SURFACE_SCAN_CURR_COUNT:
            count(adapter.m_ParallelSurfaceScanCount, false);
            break;
        case PI::PROP_STATUS:
            property.SetValue(adapter.m_Status,
                              Choices({PI::VAL_OK, PI::VAL_WARNING, PI::VAL_FAILED}));
            property.SetIconPathID(adapter.m_Status == PI::VAL_FAILED    ? 24001
                                   : adapter.m_Status == PI::VAL_WARNING ? 24002
                                                                         : 24000);
            break;
        case PI::PROP_ADDITIONAL_STATUS:
            choice(adapter.m_AdditionalStatus, Choices({40508, 40509, 40510, 40511}));
            break;
        case PI::PROP_PCI_SEGMENT:
            count(adapter.m_Segment, true);
            property.SetNlsID(PI::TITLE_SEGMENT);
            break;
        case PI::PROP_PCI_BUS:
            count(adapter.m_Bus, true);
            property.SetNlsID(PI::TITLE_BUS);
            break;
        case PI::PROP_PCI_DEVICE:
            count(adapter.m_Device, true);
            property.SetNlsID(PI::TITLE_DEVICE);
            break;
        case PI::PROP_PCI_FUNCTION:
            count(adapter.m_Function, true);
            property.SetNlsID(PI::TITLE_FUNCTION);
            break;
        case PI::PROP_PORT_COUNT:
            count(adapter.m_PortCount, true);
            property.SetNlsID(PI::TITLE_NUMBER);
            break;
        case PI::PROP_MAX_PHYSICAL_DEVICES:
            count(255, true);
            break;
        case PI::PROP_MAX_LOGICAL_DRIVES:
            count(64, true);
            break;
        case PI::PROP_REBUILD_PRIORITY:
            choice(adapter.m_RebuildPriority, KeysOf(RebuildPriorityMap()));
            break;
        case PI::PROP_SURFACE_ANALYSIS_PRIORITY:
            choice(adapter.m_SurfaceAnalysisPriority, KeysOf(SurfaceAnalysisPriorityMap()));
            break;
        case PI::PROP_DRIVE_WRITE_CACHE_CONFIGURED:
            choice(adapter.m_DriveWriteCache[0], KeysOf(DriveWriteCacheMap()));
            break;
        case PI::PROP_DRIVE_WRITE_CACHE_UNCONFIGURED:
            choice(adapter.m_DriveWriteCache[1], KeysOf(DriveWriteCacheMap()));
            break;
        case PI::PROP_DRIVE_WRITE_CACHE_HBA:
            choice(adapter.m_DriveWriteCache[2], KeysOf(DriveWriteCacheMap()));
            break;
        case PI::PROP_SPARE_ACTIVATION_MODE:
            choice(adapter.m_SpareActivationMode,
                   Choices({PI::VAL_FAILURE, PI::VAL_PREDICTIVE, PI::VAL_INVALID}));
            break;
        case PI::PROP_HEALTH_ROLLUP:
            choice(adapter.m_HealthRollup,
                   Choices({PI::VAL_OK, PI::VAL_WARNING, PI::VAL_CRITICAL}));
            break;
        case PI::PROP_HEALTH:
            choice(adapter.m_Health, Choices({PI::VAL_OK, PI::VAL_WARNING, PI::VAL_CRITICAL}));
            break;
        case PI::PROP_CONTROLLER_MODE:
            choice(adapter.m_ControllerMode, Choices({PI::VAL_HBA, PI::VAL_RAID, PI::VAL_MIXED}));
            break;
        case PI::PROP_TYPE_MIX_IN_LD:
        case PI::PROP_TYPE_SSD_HDD_MIX_IN_LD:
            property.SetValue(false);
            break;
        case PI::PROP_VENDOR_ID:
            text(adapter.m_VendorID == 0 ? std::string() : Hex4(adapter.m_VendorID), false);
            break;
        case PI::PROP_SUB_VENDOR_ID:
            text(adapter.m_SubVendorID == 0 ? std::string() : Hex4(adapter.m_SubVendorID), false);
            break;
        case PI::PROP_DEVICE_ID:
            text(adapter.m_DeviceID == 0 ? std::string() : Hex4(adapter.m_DeviceID), false);
            break;
        case PI::PROP_SUB_DEVICE_ID:
            text(adapter.m_SubDeviceID == 0 ? std::string() : Hex4(adapter.m_SubDeviceID), false);
            break;
        case PI::PROP_CHIP_TEMPERATURE:
            count(adapter.m_ChipTemperature, false);
            break;
        case PI::PROP_CUR_LOGICAL_DRIVES:
            count(adapter.m_LogicalDriveCount, true);
            break;
        case PI::PROP_CONTROLLER_FAMILY:
            text("MSCC", true);
            break;
        default:
            emit = false;
        }
        if (emit) {
            property.SetIsSettable(row.settable);
            out.push_back(property);
        }
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE GetAdapterProperties -> %d", 0);
    return PI::ERR_SUCCESS;
}

void IPLUGINAPI_IMPL::SetDatabaseAdapterProperties(const CVeltraneAdapter& adapter,
                                                   RaidDataModels::Adapter& record) const {
    record = RaidDataModels::Adapter();
    record.internalId = static_cast<std::int64_t>(adapter.GetID());
    record.globalAdapterNumber = adapter.m_GlobalAdapterNumber;
    record.hostname = LOCALHOST;
    record.adapterNumber = adapter.m_AdapterNumber;
    record.name = adapter.m_Name;
    record.product = adapter.m_Product;
    record.vendor = adapter.m_Vendor;
    record.uniqueId = adapter.m_LocationKey;
    record.family = adapter.m_Family;
    const auto optional = [](std::string& column, const std::string& value) {
        if (!value.empty()) {
            column = value;
        }
    };
    optional(record.firmwareVersion, adapter.m_FirmwareVersion);
    optional(record.firmwareBuildTime, adapter.m_FirmwareBuildTime);
    optional(record.serialNumber, adapter.m_SerialNumber);
    optional(record.driverVersion, adapter.m_DriverVersion);
    optional(record.partNumber, adapter.m_PartNumber);
    record.status = ValueName(adapter.m_Status == PI::VAL_FAILED    ? PI::VAL_FAILED
                              : adapter.m_Status == PI::VAL_WARNING ? PI::VAL_WARNING
                                                                    : PI::VAL_OK);
    if (adapter.m_AdditionalStatus != 0) {
        record.additionalStatus.push_back(ValueName(adapter.m_AdditionalStatus));
    }
    if (adapter.m_MemorySize != 0) {
        record.memorySize = adapter.m_MemorySize;
    }
    if (adapter.m_FlashROMSize != 0) {
        record.flashSize = adapter.m_FlashROMSize;
    }
    record.bus = static_cast<int>(adapter.m_Bus);
    record.device = static_cast<int>(adapter.m_Device);
    record.function = static_cast<int>(adapter.m_Function);
    record.segment = static_cast<int>(adapter.m_Segment);
    record.portCount = adapter.m_PortCount;
    record.maxDiskCount = 255;
    record.maxDriveCount = 64;
    if (adapter.m_VendorID != 0) {
        record.vendorId = Hex4(adapter.m_VendorID);
    }
    if (adapter.m_DeviceID != 0) {
        record.deviceId = Hex4(adapter.m_DeviceID);
    }
    if (adapter.m_SubVendorID != 0) {
        record.subvendorId = Hex4(adapter.m_SubVendorID);
    }
    if (adapter.m_SubDeviceID != 0) {
        record.subdeviceId = Hex4(adapter.m_SubDeviceID);
    }
    record.mixInLd = 0;
    record.mixSsdHddInLd = 0;
    record.currentLogicalDevices = adapter.m_LogicalDriveCount;
    if (adapter.m_ChipTemperature != 0) {
        record.chipTemperature = static_cast<int>(adapter.m_ChipTemperature);
    }
    if (adapter.m_RebuildPriority != 0) {
        record.rebuildPriority = ValueName(adapter.m_RebuildPriority);
    }
    if (adapter.m_ParallelSurfaceScanCount != 0) {
        record.parallelSurfaceScanCount = adapter.m_ParallelSurfaceScanCount;
    }
    if (adapter.m_SurfaceAnalysisPriority != 0) {
        record.surfaceAnalysisPriority = ValueName(adapter.m_SurfaceAnalysisPriority);
    }
    const auto cache = [](std::string& column, std::int32_t value) {
        if (value != 0) {
            column = ValueName(value);
        }
    };
    cache(record.driveWriteCacheConfigured, adapter.m_DriveWriteCache[0]);
    cache(record.driveWriteCacheUnconfigured, adapter.m_DriveWriteCache[1]);
    cache(record.driveWriteCacheHba, adapter.m_DriveWriteCache[2]);
    if (adapter.m_SpareActivationMode != 0) {
        record.spareActivationMode = ValueName(adapter.m_SpareActivationMode);
    }
    if (adapter.m_Health != 0) {
        record.health = ValueName(adapter.m_Health);
    }
    if (adapter.m_HealthRollup != 0) {
        record.healthRollup = ValueName(adapter.m_HealthRollup);
    }
    if (adapter.m_ControllerMode != 0) {
        record.controllerMode = ValueName(adapter.m_ControllerMode);
    }
    record.controllerFamily = "MSCC";
    for (const auto& entry : adapter.m_RaidLevels) {
        record.supportedRaidLevels.push_back(ValueName(entry.first));
    }
    std::vector<PI::COperation> operations = AdapterOperations();
    record.adapterOperations = PI::CPluginHelper::GetOperationsJSON(
        operations,
        [this, &adapter](PI::COperation& operation) {
            return CheckAdapterOperation(adapter, operation);
        },
        true);
    std::vector<PI::CProperty> properties;
    GetAdapterProperties(adapter, properties, 1);
    record.settableProperties = PI::CPluginHelper::GetSettablePropertiesJSON(properties);
}

void IPLUGINAPI_IMPL::AddAdapterEvent(const CVeltraneAdapter& adapter, std::int32_t event,
                                      std::int32_t severity, const std::string& text) {
    PI::CEvent entry;
    entry.SetMessage(event);
    entry.SetSeverity(severity);
    entry.SetID(adapter.GetID());
    entry.SetSource(adapter.m_Name);
    entry.SetPlaceHolder1(adapter.m_Name);
    if (!text.empty()) {
        entry.SetPlaceHolder2(text);
    }
    entry.SetTimeStamp(TLX::Misc::now());
    std::vector<PI::CEvent> events{entry};
    AppendEvents(events);
    m_PrivateEvent.Set();
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::CheckAdapterOperation(const CVeltraneAdapter& adapter,
                                                       const PI::COperation& operation) const {
    if (operation.GetID() == PI::OP_GET_RAID_LEVEL_INFORMATION) {
        return adapter.m_RaidLevels.empty() ? PI::ERR_GENERAL : PI::ERR_SUCCESS;
    }
    if (operation.GetID() == PI::OP_SCAN_CONFIGURATION) {
        return PI::ERR_SUCCESS;
    }
    if (operation.GetID() == PI::OP_CLEAR_CONFIGURATION) {
        // Not in the adapter's list, but answered when asked for.
        const bool any = std::any_of(std::begin(CLEAR_OPTIONS), std::end(CLEAR_OPTIONS),
                                     [&adapter](const CClearOption& option) {
                                         return SA_CanClearConfiguration(adapter.m_Controller,
                                                                         option.bit) == option.bit;
                                     });
        return any ? PI::ERR_SUCCESS : PI::ERR_INVALID_OPERATION;
    }
    if (operation.GetID() == PI::OP_DELETE_ALL_LOGICAL_DRIVES) {
        return SA_CanClearConfiguration(adapter.m_Controller,
                                        kClearConfigurationRemoveLogicalDrives) ==
                       kClearConfigurationRemoveLogicalDrives
                   ? PI::ERR_SUCCESS
                   : PI::ERR_NO_LOGICALDRIVE_FOUND;
    }
    if (operation.GetID() == PI::OP_CREATE_LOGICAL_DRIVE) {
        if (adapter.m_RaidLevels.empty()) {
            return PI::ERR_GENERAL;
        }
        bool any = false;
        bool configurable = false;
        for (const CVeltranePhysicalDrive& drive : m_PhysicalDrives) {
            if (drive.m_GlobalAdapterNumber == adapter.m_GlobalAdapterNumber) {
                any = true;
                configurable = configurable || drive.m_Configurability == PI::VAL_CAN_BE_CONFIGURED;
            }
        }
        return any && configurable ? PI::ERR_SUCCESS : PI::ERR_NO_PHYSICALDRIVES;
    }
    return PI::ERR_INVALID_OPERATION;
}

// The controller deleted the adapter's logical drives: they are gone for good, and the numbers the
// controller gives the drives made after them name other drives.
void IPLUGINAPI_IMPL::RetireLogicalDrives(const CVeltraneAdapter& adapter) {
    std::vector<std::uint64_t> deleted;
    for (const CVeltraneLogicalDrive& drive : m_LogicalDrives) {
        if (drive.m_GlobalAdapterNumber == adapter.m_GlobalAdapterNumber) {
            deleted.push_back(drive.GetID());
        }
    }
    m_Identities.Retire(deleted);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecuteAdapterOperation(const CVeltraneAdapter& adapter,
                                                         PI::COperation& operation) {
    if (operation.GetID() == PI::OP_SCAN_CONFIGURATION) {
        AddAdapterEvent(adapter, PI::EVT_SCAN_CONFIGURATION, 2, std::string());
        RequestRescan(adapter.m_Controller);
        return PI::ERR_SUCCESS;
    }
    if (operation.GetID() == PI::OP_CLEAR_CONFIGURATION) {
        LockAll();
        m_PrivateEvent.Set();
        const PI::_ERROR_CODE result = ClearConfiguration(adapter);
        if (result != PI::ERR_SUCCESS) {
            TLX_TRACE(TRC_EVENT, "ClearConfiguration returned error %d", result);
        } else {
            RetireLogicalDrives(adapter);
        }
        UnlockAll();
        RequestRescan(adapter.m_Controller);
        return result;
    }
    if (operation.GetID() == PI::OP_DELETE_ALL_LOGICAL_DRIVES) {
        LockAll();
        const SA_DWORD all = kClearConfigurationRemoveLogicalDrives;
        if (SA_CanClearConfiguration(adapter.m_Controller, all) == all &&
            SA_DoClearConfiguration(adapter.m_Controller, all) == all) {
            RetireLogicalDrives(adapter);
            RequestRescan(adapter.m_Controller);
            return PI::ERR_SUCCESS;
        }
        UnlockAll();
        m_PrivateEvent.Set();
        return PI::ERR_GENERAL;
    }
    if (operation.GetID() != PI::OP_GET_RAID_LEVEL_INFORMATION &&
        operation.GetID() != PI::OP_CREATE_LOGICAL_DRIVE) {
        return PI::ERR_INVALID_OPERATION;
    }
    if (adapter.m_RaidLevels.empty()) {
        return PI::ERR_GENERAL;
    }
    if (operation.GetID() == PI::OP_GET_RAID_LEVEL_INFORMATION) {
        bool sized = false;
        std::int64_t arrayNumber = -1;
        std::vector<std::uint64_t> chosen;
        for (const PI::CProperty& property : operation.GetProperties()) {
            if (property.GetID() == PI::PROP_BOOLEAN_PARAM) {
                property.GetValue(sized);
            } else if (property.GetID() == PI::PROP_SIGNED_LONG_PARAM) {
                property.GetValue(arrayNumber);
            } else if (property.GetID() == PI::PROP_MULTI_LONG_PARAM) {
                property.GetValue(chosen);
            }
        }
        const std::vector<std::uint16_t> devices(chosen.begin(), chosen.end());
        // A client names an array by its number as the plugin shows it; none is -1 or SA_NONE.
        if (arrayNumber != -1 && arrayNumber != SA_NONE) {
            const SA_WORD array = ControllerArray(adapter.m_Controller, arrayNumber);
            if (array == SA_NONE) {
                return PI::ERR_INVALID_PARAMETER;
            }
            arrayNumber = array;
        }
        // The controller's drives, each with its free size and whether it may take part.
        PI::CContainer container;
        for (const CVeltranePhysicalDrive& drive : m_PhysicalDrives) {
            if (drive.m_GlobalAdapterNumber == adapter.m_GlobalAdapterNumber) {
                PI::CDrive entry(drive.GetID());
                entry.SetIsConfigurable(drive.m_Configurability == PI::VAL_CAN_BE_CONFIGURED);
                entry.SetSize(drive.m_ConfigurableSize);
                container.AddDrive(entry);
            }
        }
        PI::CLogicalDrive drives;
        drives.SetContainers({container});
        operation.SetLogicalDrives({drives});
        return GetRaidLevelInformation(adapter, operation.GetLevels(), sized,
                                       static_cast<std::int32_t>(arrayNumber), devices);
    }
    LockAll();
    const PI::_ERROR_CODE result = CreateLogicalDrive(adapter, operation);
    if (result != PI::ERR_SUCCESS) {
        UnlockAll();
        m_PrivateEvent.Set();
        return result;
    }
    RequestRescan(adapter.m_Controller);
    return PI::ERR_SUCCESS;
}

// Each option the controller allows is cleared on its own; one that is not allowed is no error,
// one that is allowed and fails makes the whole clear a failure, and the later ones still run.
PI::_ERROR_CODE IPLUGINAPI_IMPL::ClearConfiguration(const CVeltraneAdapter& adapter) {
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;
    for (const CClearOption& option : CLEAR_OPTIONS) {
        if (SA_CanClearConfiguration(adapter.m_Controller, option.bit) != option.bit) {
            TLX_TRACE(TRC_EVENT, "ClearConfiguration %s not allowed", option.name);
        } else if (SA_DoClearConfiguration(adapter.m_Controller, option.bit) != option.bit) {
            TLX_TRACE(TRC_EVENT, "ClearConfiguration %s error", option.name);
            result = PI::ERR_GENERAL;
        }
    }
    return result;
}

// The levels a new logical drive may have. Levels the create request cannot build are left
// out and the walk goes on, so that RAID10 is offered on a controller that also knows RAID6
// (which comes first among the value ids).
PI::_ERROR_CODE IPLUGINAPI_IMPL::GetRaidLevelInformation(
    const CVeltraneAdapter& adapter, std::vector<PI::CLevel>& levels, bool sized,
    std::int32_t arrayNumber, const std::vector<std::uint16_t>& devices) const {
    levels.clear();
    PI::CProperty name(PI::PROP_NAME, true);
    name.SetValue(std::string());
    name.SetMinStringLength(0);
    name.SetMaxStringLength(64);
    PI::CProperty opo(PI::PROP_SSD_OPO, true);
    opo.SetValue(PI::VAL_ENABLED, Choices({PI::VAL_ENABLED, PI::VAL_DISABLED}));
    for (const auto& [raid, limits] : adapter.m_RaidLevels) {
        if (raid != PI::VAL_RAID0 && raid != PI::VAL_RAID1 && raid != PI::VAL_RAID5 &&
            raid != PI::VAL_RAID10) {
            TLX_TRACE(TRC_DETAIL, "GetRaidLevelInformation: level %d not offered", raid);
            continue;
        }
        const bool raid5 = raid == PI::VAL_RAID5;
        PI::CLevel level(raid);
        if (sized) {
            std::pair<std::uint64_t, std::uint64_t> sizes;
            if (GetNewLogicalDriveMaxSize(adapter, sizes, devices, arrayNumber, raid,
                                          PI::VAL_64K) != PI::ERR_SUCCESS) {
                TLX_TRACE(TRC_DETAIL, "GetRaidLevelInformation: level %d cannot be built", raid);
                continue;
            }
            // MB in 512-byte blocks.
            level.SetMinSize(sizes.first * 2048);
            level.SetMaxSize(sizes.second * 2048);
        } else {
            level.SetMinSize(0x8000);
            level.SetMaxSize(static_cast<std::uint64_t>(-1));
        }
        level.SetUnits(PI::UNITS_BLOCK);
        level.SetMinMemberCount(limits.m_MinimumDrives);
        level.SetMaxMemberCount(limits.m_MaximumDrives);
        level.SetStripeSizes({PI::VAL_16K, PI::VAL_32K, PI::VAL_64K, PI::VAL_128K, PI::VAL_256K,
                              PI::VAL_512K, PI::VAL_1M});
        level.SetDefaultStripeSize(PI::VAL_256K);
        std::vector<PI::CProperty>& properties = level.GetProperties();
        properties.push_back(name);
        properties.push_back(opo);
        PI::CProperty fast(PI::PROP_INIT_MODE, true);
        fast.SetValue(PI::VAL_FAST_INIT, raid5 ? Choices({PI::VAL_NORMAL_INIT, PI::VAL_FAST_INIT})
                                               : Choices({PI::VAL_FAST_INIT}));
        properties.push_back(fast);
        PI::CProperty normal(PI::PROP_INIT_MODE, true);
        normal.SetValue(PI::VAL_NORMAL_INIT, raid5
                                                 ? Choices({PI::VAL_FAST_INIT, PI::VAL_NORMAL_INIT})
                                                 : Choices({PI::VAL_NORMAL_INIT}));
        properties.push_back(normal);
        if (raid == PI::VAL_RAID10) {
            level.SetMinSecondary(1);
            level.SetMaxSecondary(8);
        } else {
            level.SetMinSecondary(0);
        }
        PI::CProperty parity(PI::PROP_PARITY_INITIALIZATION_TYPE, true);
        parity.SetValue(PI::VAL_DEFAULT, raid5 ? Choices({PI::VAL_DEFAULT, PI::VAL_RAPID})
                                               : Choices({PI::VAL_DEFAULT}));
        properties.push_back(parity);
        levels.push_back(level);
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetPortProperties(const CVeltranePort& port,
                                                   std::vector<PI::CProperty>& out,
                                                   std::int32_t which) const {
    out.clear();
    for (const PI::_PROPERTY_DESCRIPTION& row : PORT_PROPERTIES) {
        if (which != 1 && which != row.PropertyID) {
            continue;
        }
        PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
        switch (row.PropertyID) {
        case PI::PROP_NAME:
            property.SetValue(port.m_Name);
            break;
        case PI::PROP_CURRENT_CONNECTOR_MODE:
            if (port.m_CurrentMode == 0) {
                continue;
            }
            property.SetValue(port.m_CurrentMode,
                              Choices({PI::VAL_HBA, PI::VAL_RAID, PI::VAL_MIXED}));
            break;
        case PI::PROP_PORT_NUMBER:
            property.SetValue(static_cast<std::uint64_t>(port.m_Index));
            break;
        case PI::PROP_UNIQUE_ID:
            property.SetValue(port.m_LocationKey);
            break;
        case PI::PROP_SAS_ADDRESS: {
            if (port.m_SasAddress == 0) {
                continue;
            }
            char text[24];
            std::snprintf(text, sizeof text, "0x%08llX",
                          static_cast<unsigned long long>(port.m_SasAddress));
            property.SetValue(std::string(text));
            break;
        }
        case PI::PROP_EXTERNAL_CONNECTOR:
            property.SetValue(static_cast<std::uint64_t>(port.m_External ? 1 : 0));
            break;
        default:
            continue;
        }
        out.push_back(property);
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetEnclosureProperties(const CVeltraneEnclosure& enclosure,
                                                        std::vector<PI::CProperty>& out,
                                                        std::int32_t which) const {
    out.clear();
    for (const PI::_PROPERTY_DESCRIPTION& row : ENCLOSURE_PROPERTIES) {
        if (which != 1 && which != row.PropertyID) {
            continue;
        }
        PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
        switch (row.PropertyID) {
        case PI::PROP_ADAPTER_NUMBER:
            property.SetValue(static_cast<std::uint64_t>(enclosure.m_GlobalAdapterNumber));
            break;
        case PI::PROP_ENCL_NUMBER:
            property.SetValue(static_cast<std::uint64_t>(enclosure.m_Index));
            break;
        case PI::PROP_PORT_NUMBER:
            property.SetValue(static_cast<std::uint64_t>(enclosure.m_PortNumber));
            break;
        case PI::PROP_UNIQUE_ID:
            property.SetValue(enclosure.m_LocationKey);
            break;
        case PI::PROP_NAME:
            property.SetValue(enclosure.m_Name);
            break;
        case PI::PROP_STATUS:
            property.SetValue(enclosure.m_Status,
                              Choices({PI::VAL_OK, PI::VAL_WARNING, PI::VAL_FAILED}));
            property.SetIconPathID(enclosure.m_Status == PI::VAL_FAILED    ? 24026
                                   : enclosure.m_Status == PI::VAL_WARNING ? 24030
                                                                           : 24028);
            break;
        case PI::PROP_HARDWARE_VERSION:
            property.SetValue(enclosure.m_FirmwareVersion);
            break;
        case PI::PROP_PRODUCT:
            property.SetValue(enclosure.m_Product);
            break;
        default:
            continue;
        }
        out.push_back(property);
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetArrayProperties(const CVeltraneArray& array,
                                                    std::vector<PI::CProperty>& out,
                                                    std::int32_t which) const {
    out.clear();
    for (const PI::_PROPERTY_DESCRIPTION& row : ARRAY_PROPERTIES) {
        if (which != 1 && which != row.PropertyID) {
            continue;
        }
        PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
        switch (row.PropertyID) {
        case PI::PROP_STATUS:
            // Also when the controller reports no condition (0).
            property.SetValue(array.m_Status,
                              Choices({PI::VAL_OPERATIONAL, PI::VAL_DEGRADED, PI::VAL_FAILED}));
            break;
        case PI::PROP_HEALTH:
        case PI::PROP_HEALTH_ROLLUP: {
            const std::int32_t health =
                row.PropertyID == PI::PROP_HEALTH ? array.m_Health : array.m_HealthRollup;
            if (health == 0) {
                continue;
            }
            property.SetValue(health, Choices({PI::VAL_OK, PI::VAL_WARNING, PI::VAL_CRITICAL}));
            break;
        }
        case PI::PROP_NAME:
            property.SetValue(array.m_Name);
            break;
        case PI::PROP_UNIQUE_ID:
            property.SetValue(array.m_LocationKey);
            break;
        case PI::PROP_PHYSICAL_SIZE:
            property.SetValue(array.m_Size >> 20);
            break;
        case PI::PROP_ARRAY_FREE_CAPACITY:
            property.SetValue(array.m_FreeSize >> 20);
            break;
        case PI::PROP_VOLUMES_IN_ARRAY:
            property.SetValue(static_cast<std::uint64_t>(array.m_LogicalDriveCount));
            break;
        case PI::PROP_DISKS_IN_ARRAY:
            property.SetValue(static_cast<std::uint64_t>(array.m_DriveCount));
            break;
        case PI::PROP_ARRAY_SPARE_TYPE:
            property.SetValue(array.m_SpareType, Choices({PI::VAL_AUTOREPLACE, PI::VAL_DEDICATED}));
            // The only setting of an array the controller takes.
            property.SetIsSettable(true);
            break;
        case PI::PROP_BLOCK_SIZE:
            property.SetValue(static_cast<std::uint64_t>(array.m_BlockSize));
            break;
        case PI::PROP_ARRAY_NUMBER:
            property.SetValue(static_cast<std::uint64_t>(array.m_Number));
            break;
        case PI::PROP_CONFIGURATION: {
            TLX::XML::xml_document document;
            document.load_string(array.m_Configuration.c_str());
            property.SetValue(document);
            break;
        }
        default:
            continue;
        }
        out.push_back(property);
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetPhysicalDriveProperties(const CVeltranePhysicalDrive& drive,
                                                            std::vector<PI::CProperty>& out,
                                                            std::int32_t which) const {
    out.clear();
    const std::vector<int> yesNo = Choices({PI::VAL_YES, PI::VAL_NO});
    for (const PI::_PROPERTY_DESCRIPTION& row : PHYSICAL_DRIVE_PROPERTIES) {
        if (which != 1 && which != row.PropertyID) {
            continue;
        }
        PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
        const auto number = [&property](std::uint64_t value) { property.SetValue(value); };
        bool emit = true;
        switch (row.PropertyID) {
        case PI::PROP_NAME:
            property.SetValue(drive.m_Name);
            break;
        case PI::PROP_PORT_NUMBER:
            number(drive.m_PortNumber);
            break;
        case PI::PROP_DEVICE_NUMBER:
            number(drive.m_Index);
            break;
        case PI::PROP_UNIQUE_ID:
            property.SetValue(drive.m_UniqueID);
            break;
        case PI::PROP_VENDOR:
            property.SetValue(drive.m_Vendor);
            break;
        case PI::PROP_PRODUCT:
            property.SetValue(drive.m_Product);
            break;
        case PI::PROP_TYPE:
            property.SetValue(drive.m_InterfaceType,
                              Choices({PI::VAL_SAS, PI::VAL_SATA, PI::VAL_NVME}));
            break;
        case PI::PROP_FIRMWARE_VERSION:
            emit = !drive.m_FirmwareVersion.empty();
            property.SetValue(drive.m_FirmwareVersion);
            break;
        case PI::PROP_SERIAL_NUMBER:
            emit = !drive.m_SerialNumber.empty();
            property.SetValue(drive.m_SerialNumber);
            break;
        case PI::PROP_PHYSICAL_SIZE:
            number(drive.m_PhysicalSize);
            break;
        case PI::PROP_CONFIGURABLE_SIZE:
            number(drive.m_ConfigurableSize);
            break;
        case PI::PROP_STATUS:
            emit = drive.m_Status != 0;
            property.SetValue(
                drive.m_Status,
                Choices({PI::VAL_AVAILABLE_SMART, PI::VAL_AVAILABLE, PI::VAL_OFFLINE,
                         PI::VAL_OFFLINE_SMART, PI::VAL_FAILED, PI::VAL_FAILED_SMART,
                         PI::VAL_OPERATIONAL_SMART, PI::VAL_OPERATIONAL,
                         PI::VAL_DEDICATED_HOTSPARE_SMART, PI::VAL_DEDICATED_HOTSPARE,
                         PI::VAL_AUTO_REPLACE_HOTSPARE_SMART, PI::VAL_AUTO_REPLACE_HOTSPARE,
                         PI::VAL_REBUILDING_SMART, PI::VAL_REBUILDING, PI::VAL_HBA_SMART,
                         PI::VAL_HBA, PI::VAL_MIGRATING_SMART, PI::VAL_MIGRATING}));
            property.SetIconPathID(drive.m_StatusIcon);
            break;
        case PI::PROP_ADDITIONAL_STATUS:
            emit = drive.m_AdditionalStatus != 0;
            property.SetValue(drive.m_AdditionalStatus,
                              Choices({40588, 40589, 40590, 40591, 40592, 40593, 40594}));
            break;
        case PI::PROP_MEDIA_TYPE:
            property.SetValue(drive.m_MediaType, Choices({PI::VAL_HDD, PI::VAL_SSD}));
            break;
        case PI::PROP_RPM:
            // Krpm.
            emit = drive.m_RotationalSpeed != 0;
            property.SetValue(static_cast<float>(drive.m_RotationalSpeed) / 1000.0F);
            break;
        case PI::PROP_SLOT:
            number(static_cast<std::uint64_t>(drive.m_Slot));
            break;
        case PI::PROP_CONFIGURABILITY:
            property.SetValue(drive.m_Configurability,
                              Choices({PI::VAL_CAN_BE_CONFIGURED, PI::VAL_CANNOT_BE_CONFIGURED,
                                       PI::VAL_TYPE_MIX_IN_ENCL, PI::VAL_USED_BY_LMD}));
            break;
        case PI::PROP_HEALTH:
            property.SetValue(drive.m_Health,
                              Choices({PI::VAL_OK, PI::VAL_WARNING, PI::VAL_CRITICAL}));
            break;
        case PI::PROP_ENCL_NUMBER:
            emit = drive.m_EnclosureNumber != NO_NUMBER;
            number(drive.m_EnclosureNumber);
            break;
        case PI::PROP_ARRAY_NUMBER:
            emit = drive.m_ArrayShown != -1;
            number(static_cast<std::uint64_t>(drive.m_ArrayShown));
            break;
        case PI::PROP_USAGE:
            emit = drive.m_Usage > 0;
            property.SetValue(drive.m_Usage, KeysOfValues(PhysicalDriveUsageMap()));
            break;
        case PI::PROP_SAS_ADDRESS_00:
            emit = !drive.m_SasAddress.empty();
            property.SetValue(drive.m_SasAddress);
            break;
        case PI::PROP_ALLOW_LOCATE:
            property.SetValue(PI::VAL_YES, yesNo);
            break;
        case PI::PROP_TRANSFER_SPEED:
            emit = drive.m_TransferSpeed != 0;
            number(drive.m_TransferSpeed);
            break;
        case PI::PROP_NEGOTIATED_TRANSFER_SPEED:
            emit = drive.m_NegotiatedSpeed != 0;
            number(drive.m_NegotiatedSpeed);
            break;
        case PI::PROP_ACTIVITY:
            property.SetValue(drive.m_Activity, Choices({PI::VAL_IDLE, PI::VAL_REBUILDING}));
            break;
        case PI::PROP_PCI_LOCATION:
            emit = !drive.m_Location.empty();
            property.SetValue(drive.m_Location);
            break;
        case PI::PROP_LOCATE_ACTIVE:
            property.SetValue(drive.m_Locate ? PI::VAL_YES : PI::VAL_NO,
                              Choices({PI::VAL_YES, PI::VAL_NO, PI::VAL_UNKNOWN}));
            break;
        case PI::PROP_TEMPERATURE:
            property.SetValue(static_cast<float>(drive.m_Temperature));
            break;
        case PI::PROP_RATED_ENDURANCE_PERCENT:
            emit = drive.m_EnduranceUsed != 0xFFFF;
            property.SetValue(static_cast<int>(drive.m_EnduranceUsed), 0, 100, 1);
            break;
        case PI::PROP_POWERON_HOURS:
            emit = drive.m_PowerOnHours != 0;
            number(drive.m_PowerOnHours);
            break;
        case PI::PROP_ESTIMATED_LIFETIME:
            emit = !drive.m_EstimatedLifetime.empty();
            property.SetValue(drive.m_EstimatedLifetime);
            break;
        case PI::PROP_REMAINING_DAYS:
            emit = drive.m_RemainingDays != 0;
            number(drive.m_RemainingDays);
            break;
        case PI::PROP_REMAINING_HOURS:
            emit = drive.m_RemainingHours != 0;
            number(drive.m_RemainingHours);
            break;
        default:
            emit = false;
        }
        if (emit) {
            out.push_back(property);
        }
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetLogicalDriveProperties(const CVeltraneLogicalDrive& drive,
                                                           std::vector<PI::CProperty>& out,
                                                           std::int32_t which) const {
    out.clear();
    for (const PI::_PROPERTY_DESCRIPTION& row : LOGICAL_DRIVE_PROPERTIES) {
        if (which != 1 && which != row.PropertyID) {
            continue;
        }
        PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
        switch (row.PropertyID) {
        case PI::PROP_UNIQUE_ID:
            property.SetValue(drive.m_LocationKey);
            break;
        case PI::PROP_LOGICAL_DRIVE_NUMBER:
            property.SetValue(static_cast<std::uint64_t>(drive.m_Number));
            break;
        case PI::PROP_LOGICAL_SIZE:
        case PI::PROP_PHYSICAL_SIZE:
            property.SetValue(drive.m_Size);
            break;
        case PI::PROP_RAID_LEVEL:
            property.SetValue(
                drive.m_RaidLevel,
                Choices({PI::VAL_RAID0, PI::VAL_RAID1, PI::VAL_RAID1E, PI::VAL_RAID5, PI::VAL_RAID6,
                         PI::VAL_RAID10, PI::VAL_RAID1E0, PI::VAL_RAID50, PI::VAL_RAID60}));
            break;
        case PI::PROP_STRIPESIZE:
            property.SetValue(drive.m_StripeSize,
                              Choices({PI::VAL_16K, PI::VAL_32K, PI::VAL_64K, PI::VAL_128K,
                                       PI::VAL_256K, PI::VAL_512K, PI::VAL_1M}));
            break;
        case PI::PROP_PARITY_INITIALIZATION_TYPE:
            if (drive.m_ParityInitializationType == 0) {
                continue;
            }
            property.SetValue(drive.m_ParityInitializationType,
                              Choices({PI::VAL_RAPID, PI::VAL_DEFAULT}));
            break;
        case PI::PROP_HEALTH:
            if (drive.m_Health == 0) {
                continue;
            }
            property.SetValue(drive.m_Health,
                              Choices({PI::VAL_OK, PI::VAL_WARNING, PI::VAL_CRITICAL}));
            break;
        case PI::PROP_SURFACE_SCAN_STATUS:
            if (drive.m_SurfaceScan.empty()) {
                continue;
            }
            property.SetValue(
                drive.m_SurfaceScan,
                Choices({PI::VAL_COMPLETE, PI::VAL_FAILED, PI::VAL_NOT_STARTED, PI::VAL_USES_PARITY,
                         PI::VAL_URE_LAST_PASS, PI::VAL_URE_CURRENT_PASS, PI::VAL_RPI_IN_PROGRESS,
                         PI::VAL_SCANNING, PI::VAL_PARITY_INIT_IN_PROGRESS}));
            break;
        case PI::PROP_INITIALIZATION_PROGRESS:
            if (drive.m_Activity != PI::VAL_RPI_IN_PROGRESS &&
                drive.m_Activity != PI::VAL_PARITY_INIT_IN_PROGRESS) {
                continue;
            }
            property.SetValue(static_cast<int>(drive.m_InitializationProgress), 0, 100, 1);
            break;
        case PI::PROP_REBUILD_PROGRESS:
            if (drive.m_Activity != PI::VAL_REBUILDING) {
                continue;
            }
            property.SetValue(static_cast<int>(drive.m_RebuildProgress), 0, 100, 1);
            break;
        case PI::PROP_ARRAY_NUMBER:
            if (drive.m_ArrayShown == -1) {
                continue;
            }
            property.SetValue(static_cast<std::uint64_t>(drive.m_ArrayShown));
            break;
        case PI::PROP_REPORTED_BLOCK_SIZE:
            if (drive.m_SectorSize == 0) {
                continue;
            }
            property.SetValue(drive.m_SectorSize, Choices({PI::VAL_512B, PI::VAL_4K}));
            break;
        case PI::PROP_NAME:
            property.SetValue(drive.m_Name);
            property.SetMinStringLength(1);
            property.SetMaxStringLength(15);
            // A rename goes to the controller (SetLogicalDriveProperty).
            property.SetIsSettable(true);
            break;
        case PI::PROP_STATUS:
            property.SetValue(drive.m_Status, Choices({PI::VAL_FAILED, PI::VAL_PARTIALLY_DEGRADED,
                                                       PI::VAL_DEGRADED, PI::VAL_OPERATIONAL}));
            property.SetIconPathID(drive.m_Status == PI::VAL_FAILED ? 24050
                                   : drive.m_Status == PI::VAL_DEGRADED ||
                                           drive.m_Status == PI::VAL_PARTIALLY_DEGRADED
                                       ? 24063
                                       : 24054);
            break;
        case PI::PROP_ADDITIONAL_STATUS:
            if (drive.m_AdditionalStatus == 0) {
                continue;
            }
            property.SetValue(drive.m_AdditionalStatus, LogicalDriveAdditionalStatuses());
            break;
        case PI::PROP_ACTIVITY:
            property.SetValue(drive.m_Activity,
                              Choices({PI::VAL_IDLE, PI::VAL_RPI_IN_PROGRESS,
                                       PI::VAL_PARITY_INIT_IN_PROGRESS, PI::VAL_REBUILDING}));
            break;
        case PI::PROP_CONFIGURATION: {
            TLX::XML::xml_document document;
            document.load_string(drive.m_Configuration.c_str());
            property.SetValue(document);
            break;
        }
        default:
            continue;
        }
        out.push_back(property);
    }
    return PI::ERR_SUCCESS;
}

} // namespace NAMESPACE_plgsmartarray
