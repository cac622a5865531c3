// The Marvell adapter: built from the library's adapter record and the controller's PCI location;
// its properties, operations (RAID-level information, logical-drive creation, delete all) and
// database row.
#include "plgchipraidAdapter.h"

#include "plgchipraidLogicalDrive.h"
#include "plgchipraidModule.h"
#include "plgchipraidPhysicalDrive.h"

#include "Linux/MvApi_Linux.h"
#include "PropertyValueNameMap.h"
#include "TlxTrace.h"
#include "TlxxConfigManager.h"

#include <cstdio>

namespace NAMESPACE_plgchipraid {

namespace {

using namespace MvApi;

// The PCI ids of the one controller model the plugin supports: vendor 1B4B, device 9230.
const std::vector<std::string> SUPPORTED_PCI_IDS = {"1B4B9230"};

struct CPropertyRow {
    PI::_PROPERTY_DESCRIPTION description;
    std::int32_t title; // 0: the description's own label
};

constexpr CPropertyRow ADAPTER_PROPERTIES[] = {
    {{PI::PROP_ADAPTER_NUMBER, 23003, 1, 1, -1, PI::TYPE_LONG, PI::NO_UNITS, 1}, PI::TITLE_ID},
    {{PI::PROP_NAME, 23081, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1}, 0},
    {{PI::PROP_PCI_SEGMENT, 23134, 1, 1, -1, PI::TYPE_LONG, PI::NO_UNITS, 1}, PI::TITLE_SEGMENT},
    {{PI::PROP_PCI_BUS, 23132, 1, 1, -1, PI::TYPE_LONG, PI::NO_UNITS, 1}, PI::TITLE_BUS},
    {{PI::PROP_PCI_DEVICE, 23133, 1, 1, -1, PI::TYPE_LONG, PI::NO_UNITS, 1}, PI::TITLE_DEVICE},
    {{PI::PROP_PCI_FUNCTION, 23135, 1, 1, -1, PI::TYPE_LONG, PI::NO_UNITS, 1}, PI::TITLE_FUNCTION},
    {{PI::PROP_UNIQUE_ID, 1, 1, 1, 0, PI::TYPE_STRING, PI::NO_UNITS, 1}, 0},
    {{PI::PROP_VENDOR, 23144, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1}, 0},
    {{PI::PROP_PRODUCT, 23102, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1}, 0},
    {{PI::PROP_SLOT, 1, 1, 1, -1, PI::TYPE_LONG, PI::NO_UNITS, 1}, 0},
    {{PI::PROP_VENDOR_ID, 1, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1}, 0},
    {{PI::PROP_DEVICE_ID, 1, 1, 1, -1, PI::TYPE_LONG, PI::NO_UNITS, 1}, 0},
    {{PI::PROP_SUB_VENDOR_ID, 1, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1}, 0},
    {{PI::PROP_SUB_DEVICE_ID, 1, 1, 1, -1, PI::TYPE_LONG, PI::NO_UNITS, 1}, 0},
    {{PI::PROP_DRIVER_VERSION, 23042, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1}, 0},
    {{PI::PROP_BIOS_VERSION, 23012, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1}, 0},
    {{PI::PROP_FIRMWARE_VERSION, 23056, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1}, 0},
    {{PI::PROP_MAX_PHYSICAL_DEVICES, 23138, 1, 1, 33, PI::TYPE_LONG, PI::NO_UNITS, 1}, 0},
    {{PI::PROP_MAX_LOGICAL_DRIVES, 23136, 1, 1, 33, PI::TYPE_LONG, PI::NO_UNITS, 1}, 0},
    {{PI::PROP_STATUS, 23127, 1, 1, -1, PI::TYPE_CHOICE, PI::NO_UNITS, 1}, 0},
};

constexpr PI::_OPERATION_DESCRIPTION ADAPTER_OPERATIONS[] = {
    {PI::OP_GET_RAID_LEVEL_INFORMATION, 4, 1, 1, 1, false, 0, 1, 1},
    {PI::OP_CREATE_LOGICAL_DRIVE, 3, 2, 1, 7, false, 18, 3, PI::CONFIRM_CREATE_LOGICAL_DRIVE},
    {PI::OP_DELETE_ALL_LOGICAL_DRIVES, 1, 2, 1, 8, false, -1, 3,
     PI::CONFIRM_DELETE_ALL_LOGICAL_DRIVES},
};

const std::vector<int> ADAPTER_STATUS_CHOICES = {PI::VAL_OK, PI::VAL_WARNING, PI::VAL_FAILED};

constexpr const char* DEFAULT_LOGICAL_DRIVE_NAME = "VD_R1_1";

// "%d.%d.%d.%d" of four parts, empty when all are 0.
std::string VersionText(const std::uint8_t* record, std::size_t offset, std::size_t width) {
    std::uint64_t parts[4];
    bool any = false;
    for (std::size_t i = 0; i < 4; ++i) {
        parts[i] = Get(record, offset + i * width, width);
        any = any || parts[i] != 0;
    }
    if (!any) {
        return {};
    }
    char text[64];
    std::snprintf(
        text, sizeof text, "%llu.%llu.%llu.%llu", static_cast<unsigned long long>(parts[0]),
        static_cast<unsigned long long>(parts[1]), static_cast<unsigned long long>(parts[2]),
        static_cast<unsigned long long>(parts[3]));
    return text;
}

std::string HexId(std::uint16_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(id));
    return text;
}

std::string ValueName(std::int32_t value) {
    return std::string(PropertyValueNameMap[value]);
}

} // namespace

CMarvellAdapter CMarvellAdapter::create(std::uint8_t adapterIndex, const std::uint8_t* record,
                                        const CCurrentDrives* current) {
    CMarvellAdapter adapter;
    adapter.SetType(PI::OBJ_SATA_ADAPTER);
    adapter.m_AdapterIndex = adapterIndex;
    adapter.m_Name = ADAPTER_PRODUCT;
    adapter.m_Current = current;

    // The (index + 1)-th supported controller in location order. All four parts of its address
    // are kept, so controllers on two PCI segments never share a location.
    std::int32_t segment = 0, bus = 0, device = 0, function = 0;
    const TLXX::CConfigManager controllers;
    const bool located =
        controllers.GetLocation(SUPPORTED_PCI_IDS, static_cast<std::uint64_t>(adapterIndex) + 1,
                                segment, bus, device, function);
    if (located) {
        adapter.m_PCISegment = segment;
        adapter.m_PCIBus = bus;
        adapter.m_PCIDevice = device;
        adapter.m_PCIFunction = function;
    }
    char location[128];
    if (adapter.m_PCISegment != 0) {
        std::snprintf(location, sizeof location, "PCI:Segment=%d&Bus=%d&Device=%d&Function=%d",
                      static_cast<int>(adapter.m_PCISegment), static_cast<int>(adapter.m_PCIBus),
                      static_cast<int>(adapter.m_PCIDevice),
                      static_cast<int>(adapter.m_PCIFunction));
    } else {
        std::snprintf(location, sizeof location, "PCI:Bus=%d&Device=%d&Function=%d",
                      static_cast<int>(adapter.m_PCIBus), static_cast<int>(adapter.m_PCIDevice),
                      static_cast<int>(adapter.m_PCIFunction));
    }
    adapter.m_UniqueID = location;
    // A controller the PCI list does not show has no address of its own: the library's adapter
    // index tells it apart from another such, in its location and its number.
    if (!located) {
        adapter.m_UniqueID += "&Adapter=" + std::to_string(adapterIndex);
    }

    PI::CGlobalAdapterID global(LOCALHOST);
    if (!located) {
        global.SetAdapterUniqueID(adapterIndex + 1);
    }
    global.SetSegment(static_cast<std::int32_t>(adapter.m_PCISegment));
    global.SetBus(static_cast<std::int32_t>(adapter.m_PCIBus));
    global.SetDevice(static_cast<std::int32_t>(adapter.m_PCIDevice));
    global.SetFunction(static_cast<std::int32_t>(adapter.m_PCIFunction));
    global.GenerateUniqueAdapterNumber();
    adapter.m_GlobalAdapterNumber = global.GetGlobalAdapterNumber();

    adapter.m_Slot = Get32(record, ADAPTER_SLOT);
    adapter.m_VendorID = Get16(record, ADAPTER_VENDOR_ID);
    adapter.m_SubVendorID = Get16(record, ADAPTER_SUB_VENDOR_ID);
    adapter.m_DeviceID = Get16(record, ADAPTER_DEVICE_ID);
    adapter.m_SubDeviceID = Get16(record, ADAPTER_SUB_DEVICE_ID);
    adapter.m_DriverVersion = VersionText(record, ADAPTER_DRIVER_VERSION, 4);
    adapter.m_BIOSVersion = VersionText(record, ADAPTER_BIOS_VERSION, 2);
    adapter.m_FirmwareVersion = VersionText(record, ADAPTER_FIRMWARE_VERSION, 2);
    adapter.m_MaxPhysicalDevices = Get16(record, ADAPTER_MAX_DISKS);
    if (adapter.m_MaxPhysicalDevices == 0) {
        adapter.m_MaxPhysicalDevices = Get8(record, ADAPTER_MAX_DISKS_BYTE);
    }
    adapter.m_MaxLogicalDrives = Get8(record, ADAPTER_MAX_LOGICAL_DRIVES);
    adapter.m_Status = PI::VAL_OK;
    return adapter;
}

PI::_ERROR_CODE CMarvellAdapter::GetAdapterProperties(std::vector<PI::CProperty>& properties,
                                                      std::int32_t id) const {
    TLX_TRACE(TRC_ENTRY, "ENTER GetAdapterProperties(%d)", id);
    properties.clear();
    for (const CPropertyRow& row : ADAPTER_PROPERTIES) {
        const std::int32_t property = row.description.PropertyID;
        if (id != 1 && id != property) {
            continue;
        }
        PI::CProperty made = PI::CPluginHelper::GenerateCProperty(row.description);
        const auto number = [&](std::int64_t value) {
            made.SetValue(static_cast<std::uint64_t>(value));
        };
        switch (property) {
        case PI::PROP_ADAPTER_NUMBER:
            number(m_AdapterIndex);
            break;
        case PI::PROP_NAME:
            made.SetValue(m_Name);
            break;
        case PI::PROP_PCI_SEGMENT:
            number(m_PCISegment);
            break;
        case PI::PROP_PCI_BUS:
            number(m_PCIBus);
            break;
        case PI::PROP_PCI_DEVICE:
            number(m_PCIDevice);
            break;
        case PI::PROP_PCI_FUNCTION:
            number(m_PCIFunction);
            break;
        case PI::PROP_UNIQUE_ID:
            made.SetValue(m_UniqueID);
            break;
        case PI::PROP_VENDOR:
            made.SetValue(ADAPTER_VENDOR);
            break;
        case PI::PROP_PRODUCT:
            made.SetValue(ADAPTER_PRODUCT);
            break;
        case PI::PROP_SLOT:
            number(m_Slot);
            break;
        case PI::PROP_VENDOR_ID:
            made.SetValue(HexId(m_VendorID));
            break;
        case PI::PROP_DEVICE_ID:
            made.SetValue(HexId(m_DeviceID));
            break;
        case PI::PROP_SUB_VENDOR_ID:
            made.SetValue(HexId(m_SubVendorID));
            break;
        case PI::PROP_SUB_DEVICE_ID:
            made.SetValue(HexId(m_SubDeviceID));
            break;
        case PI::PROP_DRIVER_VERSION:
        case PI::PROP_BIOS_VERSION:
        case PI::PROP_FIRMWARE_VERSION: {
            const std::string& text = property == PI::PROP_DRIVER_VERSION ? m_DriverVersion
                                      : property == PI::PROP_BIOS_VERSION ? m_BIOSVersion
                                                                          : m_FirmwareVersion;
            if (text.empty()) {
                continue;
            }
            made.SetValue(text);
            break;
        }
        case PI::PROP_MAX_PHYSICAL_DEVICES:
            number(m_MaxPhysicalDevices);
            break;
        case PI::PROP_MAX_LOGICAL_DRIVES:
            number(m_MaxLogicalDrives);
            break;
        case PI::PROP_STATUS:
            if (m_Status == 0) {
                continue;
            }
            made.SetValue(m_Status, ADAPTER_STATUS_CHOICES);
            break;
        default:
            continue;
        }
        if (row.title != 0) {
            made.SetNlsID(row.title);
        }
        properties.push_back(made);
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE GetAdapterProperties() -> %d", 0);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CMarvellAdapter::SetAdapterProperty(const PI::CProperty&) const {
    return PI::ERR_INVALID_PROPERTY;
}

PI::_ERROR_CODE
CMarvellAdapter::GetAdapterOperations(std::vector<PI::COperation>& operations) const {
    operations.clear();
    for (const PI::_OPERATION_DESCRIPTION& row : ADAPTER_OPERATIONS) {
        operations.push_back(PI::CPluginHelper::GenerateCOperation(row));
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CMarvellAdapter::CheckAdapterOperation(PI::COperation& operation) const {
    TLX_TRACE(TRC_ENTRY, "ENTER CheckAdapterOperation(%d)", operation.GetID());
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;
    switch (operation.GetID()) {
    case PI::OP_CREATE_LOGICAL_DRIVE: {
        int configurable = 0;
        for (const CMarvellPhysicalDrive& disk : *m_Current->physical) {
            if (disk.m_AdapterIndex == m_AdapterIndex &&
                disk.m_Configurability == PI::VAL_CAN_BE_CONFIGURED) {
                ++configurable;
            }
        }
        if (configurable <= 1) {
            TLX_TRACE(TRC_DETAIL, "CheckAdapterOperation(): %d configurable disks", configurable);
            result = PI::ERR_NO_PHYSICALDRIVES;
        }
        break;
    }
    case PI::OP_GET_RAID_LEVEL_INFORMATION:
        break;
    case PI::OP_DELETE_ALL_LOGICAL_DRIVES: {
        bool any = false;
        bool busy = false;
        for (const CMarvellLogicalDrive& drive : *m_Current->logical) {
            if (drive.m_AdapterIndex == m_AdapterIndex) {
                any = true;
                busy = busy || drive.m_Activity != PI::VAL_IDLE;
            }
        }
        if (!any) {
            TLX_TRACE(TRC_DETAIL, "CheckAdapterOperation(): no logical drive");
            result = PI::ERR_NO_LOGICALDRIVE_FOUND;
        } else if (busy) {
            TLX_TRACE(TRC_DETAIL, "CheckAdapterOperation(): a logical drive is busy");
            result = PI::ERR_LOGICALDRIVE_BUSY;
        } else {
            operation.SetConfirmationID(PI::CONFIRM_DELETE_ALL_LOGICAL_DRIVES);
        }
        break;
    }
    default:
        TLX_TRACE(TRC_ENTRY, "CheckAdapterOperation(): operation %d is not offered",
                  operation.GetID());
        result = PI::ERR_INVALID_OPERATION;
        break;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE CheckAdapterOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE CMarvellAdapter::ExecuteAdapterOperation(PI::COperation& operation) const {
    TLX_TRACE(TRC_ENTRY, "ENTER ExecuteAdapterOperation(%d)", operation.GetID());
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;
    switch (operation.GetID()) {
    case PI::OP_CREATE_LOGICAL_DRIVE:
        result = CreateLogicalDrive(operation);
        break;
    case PI::OP_GET_RAID_LEVEL_INFORMATION:
        result = GetRaidLevelInformation(operation.GetLevels());
        break;
    case PI::OP_DELETE_ALL_LOGICAL_DRIVES:
        for (const CMarvellLogicalDrive& drive : *m_Current->logical) {
            if (drive.m_AdapterIndex != m_AdapterIndex) {
                continue;
            }
            const MV_U8 answer = MV_LD_Delete(static_cast<MV_U8>(m_AdapterIndex),
                                              static_cast<MV_U16>(drive.m_LogicalDriveID), 0);
            if (answer != 0) {
                TLX_TRACE(TRC_ENTRY,
                          "ExecuteAdapterOperation(): MV_LD_Delete error: adpNum=%d, ldNum=%d, "
                          "ret=%d",
                          m_AdapterIndex, drive.m_LogicalDriveID, static_cast<int>(answer));
                result = PI::ERR_COMMAND_ERROR;
            }
        }
        break;
    default:
        result = PI::ERR_INVALID_OPERATION;
        break;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE ExecuteAdapterOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE CMarvellAdapter::CreateLogicalDrive(PI::COperation& operation) const {
    TLX_TRACE(TRC_ENTRY, "ENTER CreateLogicalDrive()");
    const std::vector<PI::CLogicalDrive>& requested = operation.GetLogicalDrives();
    if (requested.empty() || requested.front().GetContainers().empty() ||
        requested.front().GetContainers().front().GetDrives().empty()) {
        TLX_TRACE(TRC_ENTRY, "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE operation "
                             "parameters");
        return PI::ERR_GENERAL;
    }
    const PI::CLogicalDrive& drive = requested.front();
    if (drive.GetRAIDLevel() != PI::VAL_RAID1) {
        TLX_TRACE(TRC_ENTRY, "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, RAID level: %d",
                  drive.GetRAIDLevel());
        return PI::ERR_INVALID_RAIDLEVEL;
    }
    const std::vector<PI::CDrive>& members = drive.GetContainers().front().GetDrives();
    if (members.size() > 2) {
        TLX_TRACE(TRC_ENTRY, "CreateLogicalDrive: Invalid LD container size: %d",
                  static_cast<int>(members.size()));
        return PI::ERR_INVALID_PARAMETER;
    }
    std::uint8_t request[CREATE_REQUEST_SIZE] = {};
    request[CREATE_RAID_LEVEL] = RAID_LEVEL_1;
    request[CREATE_DISK_COUNT] = static_cast<std::uint8_t>(members.size());
    request[CREATE_RESERVED] = 0;
    Put16(request, CREATE_STRIPE_KB, drive.GetStripeSize() == PI::VAL_32K ? 32 : 64);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const CMarvellPhysicalDrive* found = nullptr;
        for (const CMarvellPhysicalDrive& disk : *m_Current->physical) {
            if (disk.m_AdapterIndex == m_AdapterIndex && disk.GetID() == members[i].GetID()) {
                found = &disk;
                break;
            }
        }
        if (found == nullptr) {
            TLX_TRACE(TRC_ENTRY, "CreateLogicalDrive: Invalid container PD ID: %d",
                      members[i].GetID());
            return PI::ERR_INVALID_PARAMETER;
        }
        Put16(request, CREATE_DISKS + 2 * i, static_cast<std::uint16_t>(found->m_DeviceNumber));
    }
    // The name comes with the operation's parameters, where a client puts the level's name
    // property.
    std::string name = DEFAULT_LOGICAL_DRIVE_NAME;
    if (const PI::CProperty* given = operation.FindProperty(PI::PROP_NAME)) {
        given->GetValue(name);
    }
    PutText(request, CREATE_NAME, CREATE_NAME_SIZE, name);
    const MV_U8 answer = MV_LD_Create(static_cast<MV_U8>(m_AdapterIndex), request);
    if (answer != 0) {
        TLX_TRACE(TRC_ENTRY, "ExecuteAdapterOperation(): MV_LD_Create error: adpNum=%d, ret=%d",
                  m_AdapterIndex, static_cast<int>(answer));
        return PI::ERR_COMMAND_ERROR;
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CMarvellAdapter::GetRaidLevelInformation(std::vector<PI::CLevel>& levels) {
    levels.clear();
    PI::CLevel level(PI::VAL_RAID1);
    level.SetMinMemberCount(2);
    level.SetMaxMemberCount(2);
    level.SetMinSize(0);
    level.SetMaxSize(0);
    level.SetUnits(PI::UNITS_BLOCK);
    level.SetStripeSizes({PI::VAL_32K, PI::VAL_64K});
    level.SetDefaultStripeSize(PI::VAL_64K);
    PI::CProperty name(PI::PROP_NAME, true);
    name.SetValue(std::string());
    name.SetNlsID(PI::PROP_NAME);
    name.SetMinStringLength(0);
    name.SetMaxStringLength(15);
    level.SetProperties({name});
    levels.push_back(level);
    return PI::ERR_SUCCESS;
}

void CMarvellAdapter::SetDatabaseAdapterProperties(RaidDataModels::Adapter& record) const {
    TLX_TRACE(TRC_ENTRY, "ENTER SetDatabaseAdapterProperties()");
    record = RaidDataModels::Adapter();
    record.internalId = static_cast<std::int64_t>(GetID());
    record.globalAdapterNumber = m_GlobalAdapterNumber;
    // The number the adapter's property shows, so that the row says what the command line says.
    record.adapterNumber = m_AdapterIndex;
    record.hostname = LOCALHOST;
    record.vendor = ADAPTER_VENDOR;
    record.name = m_Name;
    record.product = ADAPTER_PRODUCT;
    if (m_Status != 0) {
        record.status = ValueName(m_Status);
    }
    if (!m_DriverVersion.empty()) {
        record.driverVersion = m_DriverVersion;
    }
    if (!m_BIOSVersion.empty()) {
        record.biosVersion = m_BIOSVersion;
    }
    if (!m_FirmwareVersion.empty()) {
        record.firmwareVersion = m_FirmwareVersion;
    }
    record.segment = static_cast<int>(m_PCISegment);
    record.bus = static_cast<int>(m_PCIBus);
    record.device = static_cast<int>(m_PCIDevice);
    record.function = static_cast<int>(m_PCIFunction);
    record.slot = static_cast<int>(m_Slot);
    record.maxDiskCount = m_MaxPhysicalDevices;
    record.maxDriveCount = m_MaxLogicalDrives;
    record.uniqueId = m_UniqueID;
    record.vendorId = HexId(m_VendorID);
    record.deviceId = HexId(m_DeviceID);
    record.subvendorId = HexId(m_SubVendorID);
    record.subdeviceId = HexId(m_SubDeviceID);
    std::vector<PI::COperation> operations;
    GetAdapterOperations(operations);
    record.adapterOperations = PI::CPluginHelper::GetOperationsJSON(
        operations, [this](PI::COperation& operation) { return CheckAdapterOperation(operation); },
        true);
    record.supportedRaidLevels = {ValueName(PI::VAL_RAID1)};
    std::vector<PI::CProperty> properties;
    GetAdapterProperties(properties, 1);
    record.settableProperties = PI::CPluginHelper::GetSettablePropertiesJSON(properties);
    TLX_TRACE(TRC_ENTRY, "LEAVE SetDatabaseAdapterProperties()");
}

bool CMarvellAdapter::operator==(const CMarvellAdapter& other) const {
    return PI::CObject::operator==(other) && m_GlobalAdapterNumber == other.m_GlobalAdapterNumber &&
           m_AdapterIndex == other.m_AdapterIndex && m_Name == other.m_Name &&
           m_PCISegment == other.m_PCISegment && m_PCIBus == other.m_PCIBus &&
           m_PCIDevice == other.m_PCIDevice && m_PCIFunction == other.m_PCIFunction &&
           m_UniqueID == other.m_UniqueID && m_Slot == other.m_Slot &&
           m_VendorID == other.m_VendorID && m_DeviceID == other.m_DeviceID &&
           m_SubVendorID == other.m_SubVendorID && m_SubDeviceID == other.m_SubDeviceID &&
           m_DriverVersion == other.m_DriverVersion && m_BIOSVersion == other.m_BIOSVersion &&
           m_FirmwareVersion == other.m_FirmwareVersion &&
           m_MaxPhysicalDevices == other.m_MaxPhysicalDevices &&
           m_MaxLogicalDrives == other.m_MaxLogicalDrives && m_Status == other.m_Status;
}

} // namespace NAMESPACE_plgchipraid
