// Property extraction: which property of a core object feeds which field of its record, with the
// value maps from the core's enumerated values to the MIB's codes. Rules shared by every reader:
// only properties meant for this provider (supported-clients bit 4) are used, the battery reader
// excepted; properties count in list order, a later one overwriting an earlier one; a number field
// takes the low 32 bits of a value that can be read and keeps its default otherwise; a text field
// takes a text value and is empty for any other kind; codes go through the records' checking
// setters.
#include "SnmpMisc.h"

#include "DBAccess.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace SNMP {

namespace {

// One row of a map; a map's last row has value 0 and stands for every value not listed.
struct MAP_ROW {
    std::int32_t Value;
    std::int32_t Code;
};

template <size_t N>
std::int32_t Map(const std::array<MAP_ROW, N>& map, std::int32_t value) {
    for (const MAP_ROW& row : map)
        if (row.Value == value)
            return row.Code;
    return map.back().Code;
}

struct BATTERY_ROW {
    std::int32_t Value;
    std::int32_t Status;
    std::int32_t StatusEx;
};
constexpr std::array<BATTERY_ROW, 11> BATTERY_STATES = {{
    {PI::VAL_MODULE_NOT_INSTALLED, 1, 2},
    {PI::VAL_PACK_NOT_INSTALLED, 1, 2},
    {PI::VAL_NORMAL, 2, 3},
    {PI::VAL_DISCHARGING, 6, 5},
    {PI::VAL_TEMPERATURE_PROBLEM, 7, 6},
    {PI::VAL_VOLTAGE_PROBLEM, 4, 6},
    {PI::VAL_CHARGING, 5, 4},
    {PI::VAL_FAILED, 7, 7},
    {PI::VAL_WARNING, 7, 6},
    {PI::VAL_FAST_CHARGING, 1, 4},
    {0, 1, 1},
}};

const BATTERY_ROW& BatteryRow(std::int32_t value) {
    for (const BATTERY_ROW& row : BATTERY_STATES)
        if (row.Value == value)
            return row;
    return BATTERY_STATES.back();
}

constexpr std::array<MAP_ROW, 10> WRITE_MODES = {{
    {PI::VAL_ADAPTIVE, 4},
    {PI::VAL_ADAPTIVEBACK, 4},
    {PI::VAL_ADAPTIVETHROUGH, 4},
    {PI::VAL_WRITEBACK, 2},
    {PI::VAL_WRITETHROUGH, 3},
    {PI::VAL_ALWAYS_WRITEBACK, 5},
    {PI::VAL_READ_WRITE, 7},
    {PI::VAL_READ_ONLY, 6},
    {PI::VAL_ALWAYS_READ_WRITE, 8},
    {0, 1},
}};

constexpr std::array<MAP_ROW, 4> READ_MODES = {{
    {PI::VAL_ADAPTIVE, 4},
    {PI::VAL_READAHEAD, 2},
    {PI::VAL_NO_READAHEAD, 3},
    {0, 1},
}};

constexpr std::array<MAP_ROW, 3> CACHE_MODES = {{
    {PI::VAL_DIRECT, 3},
    {PI::VAL_CACHED, 2},
    {0, 1},
}};

constexpr std::array<MAP_ROW, 3> INIT_STATES = {{
    {PI::VAL_UNINITIALIZED, 3},
    {PI::VAL_INITIALIZED, 2},
    {0, 1},
}};

constexpr std::array<MAP_ROW, 4> DISK_CACHE_MODES = {{
    {PI::VAL_ENABLED, 2},
    {PI::VAL_DISABLED, 3},
    {PI::VAL_UNCHANGED, 4},
    {0, 1},
}};

// RAID levels: code and text, and for the levels a CacheCade drive can have, its code.
struct RAID_ROW {
    std::int32_t Value;
    std::int32_t Code;
    const char* Text;
    std::int32_t CacheCadeCode;
};
constexpr std::array<RAID_ROW, 18> RAID_LEVELS = {{
    {PI::VAL_RAID0, 2, "RAID-0", 18},
    {PI::VAL_RAID01, 3, "RAID-01", 0},
    {PI::VAL_RAID1, 4, "RAID-1", 19},
    {PI::VAL_RAID1E, 5, "RAID-1E", 20},
    {PI::VAL_RAID3, 7, "RAID-3", 0},
    {PI::VAL_RAID4, 8, "RAID-4", 0},
    {PI::VAL_RAID5, 9, "RAID-5", 21},
    {PI::VAL_RAID5E, 11, "RAID-5E", 0},
    {PI::VAL_RAID5EE, 12, "RAID-5EE", 0},
    {PI::VAL_RAID6, 13, "RAID-6", 0},
    {PI::VAL_RAID10, 6, "RAID-10", 0},
    {PI::VAL_RAID50, 10, "RAID-50", 0},
    {PI::VAL_RAID60, 16, "RAID-60", 0},
    {PI::VAL_CONCAT, 14, "Concatenation", 0},
    {PI::VAL_SINGLE, 15, "Single", 0},
    {PI::VAL_RAID1E0, 17, "RAID-1E0", 0},
    {PI::VAL_RAID00, 22, "RAID-00", 0},
    {0, 1, "", 0},
}};

constexpr std::array<std::pair<std::int32_t, LOGICAL_DRIVE_STATE>, 6> LOGICAL_DRIVE_STATES = {{
    {PI::VAL_OPERATIONAL, {2, 2, 1}},
    {PI::VAL_DEGRADED, {3, 4, 2}},
    {PI::VAL_PARTIALLY_DEGRADED, {9, 3, 2}},
    {PI::VAL_FAILED, {4, 5, 3}},
    {PI::VAL_OFFLINE, {4, 13, 3}},
    {0, {1, 1, 3}},
}};

constexpr std::array<std::pair<std::int32_t, DEVICE_STATE>, 25> DEVICE_STATES = {{
    {PI::VAL_FAILED_MISSING, {12, 11, 3, 1}},
    {PI::VAL_OFFLINE_SMART, {9, 9, 3, 2}},
    {PI::VAL_OPERATIONAL, {3, 4, 1, 1}},
    {PI::VAL_FAILED, {5, 5, 3, 1}},
    {PI::VAL_REBUILDING, {6, 6, 2, 1}},
    {PI::VAL_GLOBAL_HOTSPARE, {7, 7, 1, 1}},
    {PI::VAL_DEDICATED_HOTSPARE, {8, 8, 1, 1}},
    {PI::VAL_AVAILABLE, {4, 3, 1, 1}},
    {PI::VAL_MIGRATING, {1, 16, 1, 1}},
    {PI::VAL_OPERATIONAL_SMART, {3, 4, 2, 2}},
    {PI::VAL_REBUILDING_SMART, {6, 6, 2, 2}},
    {PI::VAL_GLOBAL_HOTSPARE_SMART, {7, 7, 2, 2}},
    {PI::VAL_DEDICATED_HOTSPARE_SMART, {8, 8, 2, 2}},
    {PI::VAL_AVAILABLE_SMART, {4, 3, 2, 2}},
    {PI::VAL_FAILED_SMART, {5, 5, 3, 2}},
    {PI::VAL_UNCONFIGURED_FAILED, {10, 10, 3, 1}},
    {PI::VAL_OFFLINE, {9, 9, 3, 1}},
    {PI::VAL_COPY_BACK_SMART, {1, 12, 2, 2}},
    {PI::VAL_COPY_BACK, {1, 12, 1, 1}},
    {PI::VAL_MIGRATING_SMART, {1, 16, 2, 2}},
    {PI::VAL_SYSTEM, {1, 17, 1, 1}},
    {PI::VAL_SYSTEM_SMART, {1, 17, 2, 2}},
    {PI::VAL_SHIELD, {1, 18, 3, 1}},
    {PI::VAL_SHIELD_SMART, {1, 18, 3, 2}},
    {0, {1, 1, 1, 1}},
}};

// The activities that show in a disk's extended state instead of its state.
constexpr std::array<MAP_ROW, 5> DEVICE_ACTIVITIES = {{
    {PI::VAL_REDUNDANT_COPY, 13},
    {PI::VAL_WAITING, 14},
    {PI::VAL_PREPARING, 15},
    {PI::VAL_CLEARING, 19},
    {PI::VAL_ERASING, 20},
}};

constexpr std::array<MAP_ROW, 6> DEVICE_INTERFACES = {{
    {PI::VAL_SATA, 5},
    {PI::VAL_SAS, 6},
    {PI::VAL_PCI_EXPRESS, 9},
    {PI::VAL_PARALLEL_SCSI, 2},
    {PI::VAL_FIBER_CHANNEL, 7},
    {PI::VAL_NVME, 8},
}};

constexpr std::array<MAP_ROW, 3> POWER_STATES = {{
    {PI::VAL_STOPPED, 2},
    {PI::VAL_TRANSITION, 3},
    {0, 1},
}};

constexpr std::array<MAP_ROW, 2> MEDIA_TYPES = {{
    {PI::VAL_HDD, 2},
    {PI::VAL_SSD, 3},
}};

constexpr std::array<MAP_ROW, 4> CONTROLLER_INTERFACES = {{
    {PI::OBJ_SCSI_ADAPTER, 2},
    {PI::OBJ_PATA_ADAPTER, 3},
    {PI::OBJ_SATA_ADAPTER, 5},
    {PI::OBJ_SAS_ADAPTER, 6},
}};

struct UNIT_TEXT {
    std::int32_t Units;
    const char* Text;
};
constexpr std::array<UNIT_TEXT, 6> UNIT_TEXTS = {{
    {PI::UNITS_BYTE, "B"},
    {PI::UNITS_KILOBYTE, "kB"},
    {PI::UNITS_MEGABYTE, "MB"},
    {PI::UNITS_GIGABYTE, "GB"},
    {PI::UNITS_TERRABYTE, "TB"},
    {PI::UNITS_PETABYTE, "PB"},
}};

// A code from a map that has no row for values it does not list: the field keeps what it held.
template <size_t N>
bool MapListed(const std::array<MAP_ROW, N>& map, std::int32_t value, std::int32_t& code) {
    for (const MAP_ROW& row : map) {
        if (row.Value == value) {
            code = row.Code;
            return true;
        }
    }
    return false;
}

bool ForSnmp(const PI::CProperty& property) {
    return (property.GetSupportedClients() & CLIENT_SNMP) != 0;
}

// The property's text, empty when it holds another kind of value.
std::string TextOf(const PI::CProperty& property) {
    std::string text;
    if (property.GetType() == PI::TYPE_STRING)
        property.GetValue(text);
    return text;
}

// The low 32 bits of the property's number; false when it holds none.
bool NumberOf(const PI::CProperty& property, std::int32_t& number) {
    std::uint64_t unsignedValue = 0;
    if (property.GetValue(unsignedValue) == PI::ERR_SUCCESS) {
        number = static_cast<std::int32_t>(unsignedValue & 0xFFFFFFFF);
        return true;
    }
    std::int64_t signedValue = 0;
    if (property.GetValue(signedValue) == PI::ERR_SUCCESS) {
        number = static_cast<std::int32_t>(static_cast<std::uint64_t>(signedValue) & 0xFFFFFFFF);
        return true;
    }
    return false;
}

// The value id of an enumerated property; false when it holds none.
bool ValueOf(const PI::CProperty& property, std::int32_t& value) {
    int chosen = 0;
    std::vector<int> choices;
    if (property.GetValue(chosen, choices) != PI::ERR_SUCCESS)
        return false;
    value = chosen;
    return true;
}

// The value of a ranged number (value, minimum, maximum, step); false when it holds none.
bool RangeOf(const PI::CProperty& property, std::int32_t& value) {
    int current = 0, minimum = 0, maximum = 0, step = 0;
    if (property.GetValue(current, minimum, maximum, step) != PI::ERR_SUCCESS)
        return false;
    value = current;
    return true;
}

bool FlagOf(const PI::CProperty& property) {
    bool flag = false;
    return property.GetValue(flag) == PI::ERR_SUCCESS && flag;
}

// Sizes come in MB; the GB fields hold them shifted right by 10 bits.
std::int32_t Gigabytes(std::int32_t megabytes) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(megabytes) >> 10);
}

} // namespace

std::int32_t MapBatteryStatus(std::int32_t value) {
    return BatteryRow(value).Status;
}

std::int32_t MapBatteryStatusEx(std::int32_t value) {
    return BatteryRow(value).StatusEx;
}

std::int32_t MapWriteMode(std::int32_t value) {
    return Map(WRITE_MODES, value);
}

// The values 1K to 16M name 2^10 to 2^24 bytes.
std::int32_t MapStripeSize(std::int32_t value) {
    if (value >= PI::VAL_1K && value <= PI::VAL_16M)
        return std::int32_t{1} << (10 + value - PI::VAL_1K);
    return 512;
}

std::int32_t MapReadMode(std::int32_t value) {
    return Map(READ_MODES, value);
}

std::int32_t MapCacheMode(std::int32_t value) {
    return Map(CACHE_MODES, value);
}

std::int32_t MapInitStatus(std::int32_t value) {
    return Map(INIT_STATES, value);
}

std::int32_t MapDiskCacheMode(std::int32_t value) {
    return Map(DISK_CACHE_MODES, value);
}

void MapRaidLevel(std::int32_t value, bool cacheCade, std::int32_t& code, std::string& text) {
    auto row = std::find_if(RAID_LEVELS.begin(), RAID_LEVELS.end() - 1,
                            [&](const RAID_ROW& r) { return r.Value == value; });
    code = row->Code;
    text = row->Text;
    if (cacheCade && row->CacheCadeCode != 0) {
        code = row->CacheCadeCode;
        text += " (CacheCade)";
    }
}

LOGICAL_DRIVE_STATE MapLogDriveStatus(std::int32_t state) {
    for (const auto& [value, mapped] : LOGICAL_DRIVE_STATES)
        if (value == state)
            return mapped;
    return LOGICAL_DRIVE_STATES.back().second;
}

DEVICE_STATE MapPhysDeviceStatus(std::int32_t state) {
    for (const auto& [value, mapped] : DEVICE_STATES)
        if (value == state)
            return mapped;
    return DEVICE_STATES.back().second;
}

std::int32_t MapPhysDeviceStatusEx(std::int32_t activity, std::int32_t statusEx) {
    MapListed(DEVICE_ACTIVITIES, activity, statusEx);
    return statusEx;
}

std::string UnitText(std::int32_t units) {
    for (const UNIT_TEXT& unit : UNIT_TEXTS)
        if (unit.Units == units)
            return unit.Text;
    return {};
}

void BusLocationTexts(std::int32_t segment, std::int32_t bus, std::int32_t device,
                      std::int32_t function, std::int32_t slot, std::string& shortForm,
                      std::string& longForm) {
    const std::pair<const char*, std::int32_t> parts[] = {{"Segment", segment},
                                                          {"Bus", bus},
                                                          {"Device", device},
                                                          {"Function", function},
                                                          {"Slot", slot}};
    shortForm.clear();
    longForm.clear();
    for (const auto& [name, number] : parts) {
        if (number < 0)
            continue;
        if (shortForm.empty()) {
            shortForm = "PCI:";
            longForm = "PCI ";
        } else {
            shortForm += "&";
            longForm += ", ";
        }
        shortForm += std::string(name) + "=" + std::to_string(number);
        longForm += std::string(name) + " " + std::to_string(number);
    }
}

unsigned CSnmpDB::GetAdapterProperties(const PI::CObject& object, KOVA_ADAPTERENTRY& entry) {
    std::int32_t interfaceCode = 1;
    MapListed(CONTROLLER_INTERFACES, object.GetType(), interfaceCode);
    entry.SetInterface(interfaceCode);
    std::string firmware, package;
    // The parts of the bus location that the controller reports (-1: none).
    std::int32_t segment = -1, bus = -1, device = -1, function = -1, slot = -1;
    for (const PI::CProperty& property : object.GetProperties()) {
        if (!ForSnmp(property))
            continue;
        std::int32_t number = 0;
        switch (property.GetID()) {
        case PI::PROP_VENDOR:
            entry.SetManufacturerName(TextOf(property));
            break;
        case PI::PROP_NAME:
            entry.SetDisplayName(TextOf(property));
            break;
        case PI::PROP_STATUS: {
            std::int32_t state = PI::VAL_OK;
            ValueOf(property, state);
            entry.SetStatus(state == PI::VAL_FAILED ? 3 : state == PI::VAL_WARNING ? 2 : 1);
            break;
        }
        case PI::PROP_DRIVER_VERSION:
            entry.SetDriverRevision(TextOf(property));
            break;
        case PI::PROP_FIRMWARE_VERSION:
            firmware = TextOf(property);
            break;
        case PI::PROP_BIOS_VERSION:
            entry.SetBiosRevision(TextOf(property));
            break;
        case PI::PROP_SERIAL_NUMBER:
            entry.SetSerialNo(TextOf(property));
            break;
        case PI::PROP_MEMORY_SIZE:
            if (NumberOf(property, number))
                entry.SetCacheSize(number);
            break;
        case PI::PROP_PCI_BUS:
            if (NumberOf(property, number))
                entry.SetBusLocationBus(bus = number);
            break;
        case PI::PROP_PCI_DEVICE:
            if (NumberOf(property, number))
                entry.SetBusLocationDevice(device = number);
            break;
        case PI::PROP_PCI_FUNCTION:
            if (NumberOf(property, number))
                entry.SetBusLocationFunction(function = number);
            break;
        case PI::PROP_CHANNEL_COUNT:
        case PI::PROP_PORT_COUNT:
            if (NumberOf(property, number))
                entry.SetNumberChannels(number);
            break;
        case PI::PROP_FIRMWARE_PACKAGE_VERSION:
            package = TextOf(property);
            break;
        case PI::PROP_PCI_SLOT:
            if (NumberOf(property, number))
                entry.SetBusLocationSlot(slot = number);
            break;
        case PI::PROP_PRODUCT:
            entry.SetModelName(TextOf(property));
            break;
        case PI::PROP_DRIVER_NAME:
            entry.SetDriverName(TextOf(property));
            break;
        case PI::PROP_HOSTNAME:
            entry.SetHostName(TextOf(property));
            break;
        case PI::PROP_UEFI_DRIVER_VERSION:
            entry.SetUEFIDriverRevision(TextOf(property));
            break;
        case PI::PROP_PCI_SEGMENT:
            // Segment 0, the usual one, is left out of the location texts.
            if (NumberOf(property, number)) {
                entry.SetBusLocationSegment(number);
                if (number != 0)
                    segment = number;
            }
            break;
        default:
            break;
        }
    }
    std::string shortForm, longForm;
    BusLocationTexts(segment, bus, device, function, slot, shortForm, longForm);
    entry.SetBusLocation(shortForm);
    entry.SetBusLocationText(longForm);
    entry.SetFirmwareRevision(package.empty() ? firmware : firmware + " (" + package + ")");
    entry.SetHardwareRevision("");
    return 1;
}

unsigned CSnmpDB::GetBatteryProperties(const PI::CObject& object, KOVA_ADAPTERENTRY& entry) {
    for (const PI::CProperty& property : object.GetProperties()) {
        std::int32_t state = 0;
        if (property.GetID() != PI::PROP_STATUS || !ValueOf(property, state))
            continue;
        entry.SetBBUStatus(MapBatteryStatus(state));
        entry.SetBBUStatusEx(MapBatteryStatusEx(state));
    }
    return 1;
}

unsigned CSnmpDB::GetLogDriveProperties(const PI::CObject& object, KOVA_LOGICALDRIVEENTRY& entry) {
    std::int32_t state = 0;
    std::int32_t raidLevel = 0;
    bool cacheCade = false;
    for (const PI::CProperty& property : object.GetProperties()) {
        if (!ForSnmp(property))
            continue;
        std::int32_t value = 0;
        switch (property.GetID()) {
        case PI::PROP_NAME:
            entry.SetName(TextOf(property));
            break;
        case PI::PROP_STATUS:
            if (ValueOf(property, value))
                state = value;
            break;
        case PI::PROP_WRITE_MODE:
            if (ValueOf(property, value))
                entry.SetWriteMode(MapWriteMode(value));
            break;
        case PI::PROP_RAID_LEVEL:
            raidLevel = ValueOf(property, value) ? value : 0;
            break;
        case PI::PROP_STRIPESIZE:
            if (ValueOf(property, value))
                entry.SetStripeSize(MapStripeSize(value));
            break;
        case PI::PROP_READ_MODE:
            if (ValueOf(property, value))
                entry.SetReadMode(MapReadMode(value));
            break;
        case PI::PROP_CACHE_MODE:
            if (ValueOf(property, value))
                entry.SetCacheMode(MapCacheMode(value));
            break;
        case PI::PROP_PHYSICAL_SIZE:
            if (NumberOf(property, value)) {
                entry.SetTotalSizeMB(value);
                entry.SetTotalSize(Gigabytes(value));
            }
            break;
        case PI::PROP_LOGICAL_SIZE:
            if (NumberOf(property, value)) {
                entry.SetArraySizeMB(value);
                entry.SetArraySize(Gigabytes(value));
            }
            break;
        case PI::PROP_LOGICAL_DRIVE_NUMBER:
            if (NumberOf(property, value))
                entry.SetNr(value + 1);
            break;
        case PI::PROP_INIT_STATE:
            if (ValueOf(property, value))
                entry.SetInitStatus(MapInitStatus(value));
            break;
        case PI::PROP_DISK_CACHE_MODE:
            if (ValueOf(property, value))
                entry.SetDiskCacheMode(MapDiskCacheMode(value));
            break;
        case PI::PROP_FOREIGN_CONFIG:
            entry.SetIsForeign(FlagOf(property));
            break;
        case PI::PROP_OS_DEVICE:
            entry.SetOSDeviceName(TextOf(property));
            break;
        case PI::PROP_CACHECADE_NUMBER:
            if (NumberOf(property, value)) {
                entry.SetNr(value + 1);
                cacheCade = true;
            }
            break;
        default:
            break;
        }
    }
    std::int32_t code = 1;
    std::string text;
    MapRaidLevel(raidLevel, cacheCade, code, text);
    entry.SetRaidLevel(code);
    entry.SetRaidLevelStr(text);
    entry.SetDisplayName(entry.GetName() + " (" + std::to_string(entry.GetNr() - 1) + ")");
    const LOGICAL_DRIVE_STATE mapped = MapLogDriveStatus(state);
    entry.SetStatus(mapped.Status);
    entry.SetStatusEx(mapped.StatusEx);
    Roll(m_LogicalDrivesState, mapped.Severity);
    return 1;
}

unsigned CSnmpDB::GetPhysDeviceProperties(const PI::CObject& object, std::int32_t interfaceCode,
                                          KOVA_PHYSICALDEVICEENTRY& entry) {
    entry.SetInterface(interfaceCode);
    const std::int32_t deviceType = entry.GetType();
    std::int32_t state = 0;
    std::int32_t activity = 0;
    std::int32_t errors = 0;
    for (const PI::CProperty& property : object.GetProperties()) {
        if (!ForSnmp(property))
            continue;
        std::int32_t value = 0;
        switch (property.GetID()) {
        case PI::PROP_VENDOR:
            entry.SetVendorName(TextOf(property));
            break;
        case PI::PROP_NAME:
            entry.SetDisplayName(TextOf(property));
            break;
        case PI::PROP_STATUS:
            if (ValueOf(property, value))
                state = value;
            break;
        case PI::PROP_FIRMWARE_VERSION:
            entry.SetFirmwareRevision(TextOf(property));
            break;
        case PI::PROP_SERIAL_NUMBER:
            entry.SetSerialNumber(TextOf(property));
            break;
        case PI::PROP_TRANSFER_SPEED:
            if (NumberOf(property, value))
                entry.SetMaxTransferRate(value);
            break;
        case PI::PROP_ENCL_NUMBER:
            if (NumberOf(property, value))
                entry.SetEnclosureNumber(value);
            break;
        case PI::PROP_ACTIVITY:
            if (ValueOf(property, value))
                activity = value;
            break;
        case PI::PROP_TYPE: {
            std::int32_t code = 0;
            if (ValueOf(property, value) && MapListed(DEVICE_INTERFACES, value, code))
                entry.SetInterface(code);
            break;
        }
        case PI::PROP_PHYSICAL_SIZE:
            if (NumberOf(property, value)) {
                entry.SetCapacityMB(value);
                entry.SetCapacity(Gigabytes(value));
            }
            break;
        case PI::PROP_PRODUCT:
            entry.SetModelName(TextOf(property));
            break;
        case PI::PROP_BAD_SECTORS:
            if (NumberOf(property, value))
                entry.SetNrBadBlocks(value);
            break;
        case PI::PROP_CHANNEL_NUMBER:
        case PI::PROP_PORT_NUMBER:
            if (NumberOf(property, value))
                entry.SetChannel(value);
            break;
        case PI::PROP_TARGET_ID:
        case PI::PROP_DEVICE_NUMBER:
            if (NumberOf(property, value))
                entry.SetTarget(value);
            break;
        case PI::PROP_HARD_ERRORS:
        case PI::PROP_MISC_ERRORS:
        case PI::PROP_PFA_COUNT:
        case PI::PROP_MEDIA_ERROR_COUNT:
            if (NumberOf(property, value))
                errors += value;
            break;
        case PI::PROP_SLOT:
            if (NumberOf(property, value))
                entry.SetSlot(value);
            break;
        case PI::PROP_FOREIGN_CONFIG:
            if (FlagOf(property))
                entry.SetForeignConfig(2);
            break;
        case PI::PROP_POWER_STATUS:
            if (ValueOf(property, value))
                entry.SetPowerStatus(Map(POWER_STATES, value));
            break;
        case PI::PROP_MEDIA_TYPE: {
            std::int32_t code = 0;
            if (ValueOf(property, value) && MapListed(MEDIA_TYPES, value, code))
                entry.SetMediaType(code);
            break;
        }
        case PI::PROP_ESTIMATED_LIFETIME:
            entry.SetSSDEstimatedLifetime(TextOf(property));
            break;
        case PI::PROP_REMAINING_RESERVE_SPACE:
            if (RangeOf(property, value))
                entry.SetSSDRemainingReservedSpace(value);
            break;
        case PI::PROP_BYTES_WRITTEN: {
            float written = 0;
            if (property.GetValue(written) == PI::ERR_SUCCESS) {
                char text[64];
                std::snprintf(text, sizeof text, "%.1f (%s)", static_cast<double>(written),
                              UnitText(property.GetUnits()).c_str());
                entry.SetSSDTotalDataWritten(text);
            }
            break;
        }
        case PI::PROP_RATED_ENDURANCE_PERCENT:
            if (RangeOf(property, value))
                entry.SetSSDRatedWriteEndurance(value);
            break;
        case PI::PROP_POWERON_HOURS:
            if (NumberOf(property, value))
                entry.SetSSDPowerOnHours(value);
            break;
        default:
            break;
        }
    }
    if (deviceType == 2) {
        const DEVICE_STATE mapped = MapPhysDeviceStatus(state);
        entry.SetStatus(mapped.Status);
        entry.SetStatusEx(MapPhysDeviceStatusEx(activity, mapped.StatusEx));
        entry.SetSmartStatus(mapped.Smart);
        if (mapped.Severity == 3)
            Roll(m_PhysicalDevicesState, 3);
        else if (mapped.Severity == 2 || mapped.Smart == 2)
            Roll(m_PhysicalDevicesState, 2);
    } else {
        // Tapes and optical drives report no state of their own.
        entry.SetStatus(2);
        entry.SetStatusEx(2);
        entry.SetSmartStatus(3);
    }
    entry.SetErrors(errors);
    return 1;
}

} // namespace SNMP
