// The adapters, physical drives, volumes and arrays: their properties, operations (each one command
// of the VROC tool), settings, volume creation and database rows.
#include "plgcpuraid.h"

#include "plgcpuraidDatabase.h"

#include "PropertyValueNameMap.h"
#include "TlxTrace.h"
#include "TlxXml.h"
#include "TlxxSystemTime.h"

#include <algorithm>
#include <cstdio>

namespace NAMESPACE_plgcpuraid {

namespace {

constexpr std::int32_t ALL = -1;

// ---- description tables ----

constexpr PI::_PROPERTY_DESCRIPTION ADAPTER_PROPERTIES[] = {
    {PI::PROP_NAME, 23081, 1, 1, ALL, PI::TYPE_STRING, 1, 1},
    {PI::PROP_VENDOR, 23144, 1, 1, ALL, PI::TYPE_STRING, 1, 1},
    {PI::PROP_PRODUCT, 23102, 1, 1, ALL, PI::TYPE_STRING, 1, 1},
    {PI::PROP_ADAPTER_NUMBER, 23003, 1, 1, ALL, PI::TYPE_LONG, 1, 1},
    {PI::PROP_STATUS, 23127, 1, 1, ALL, PI::TYPE_CHOICE, 1, 1},
    {PI::PROP_PCI_SEGMENT, 23134, 1, 1, ALL, PI::TYPE_LONG, 1, 1},
    {PI::PROP_PCI_BUS, 23132, 1, 1, ALL, PI::TYPE_LONG, 1, 1},
    {PI::PROP_PCI_DEVICE, 23133, 1, 1, ALL, PI::TYPE_LONG, 1, 1},
    {PI::PROP_PCI_FUNCTION, 23135, 1, 1, ALL, PI::TYPE_LONG, 1, 1},
    {PI::PROP_UNIQUE_ID, 1, 1, 1, 0, PI::TYPE_STRING, 1, 1},
    {PI::PROP_MAX_PHYSICAL_DEVICES, 23138, 1, 1, 33, PI::TYPE_LONG, 1, 1},
    {PI::PROP_MAX_LOGICAL_DRIVES, 23136, 1, 1, 33, PI::TYPE_LONG, 1, 1},
    {PI::PROP_PATROLREAD_MODE, 23096, 1, 1, ALL, PI::TYPE_CHOICE, 1, 1},
    {PI::PROP_AUTO_REBUILD, 23008, 1, 1, ALL, PI::TYPE_CHOICE, 1, 1},
    {PI::PROP_PROTOCOL, 23103, 1, 1, ALL, PI::TYPE_MULTIPLE_CHOICE, 1, 1},
};

constexpr PI::_OPERATION_DESCRIPTION ADAPTER_OPERATIONS[] = {
    {PI::OP_GET_RAID_LEVEL_INFORMATION, 4, 1, 1, 1, false, 0, 1, 1},
    {PI::OP_CREATE_LOGICAL_DRIVE, 3, 2, 1, 7, false, 18, 3, PI::CONFIRM_CREATE_LOGICAL_DRIVE},
};

constexpr PI::_PROPERTY_DESCRIPTION DRIVE_PROPERTIES[] = {
    {PI::PROP_NAME, 23298, 1, 1, ALL, PI::TYPE_STRING, 1, 1},
    {PI::PROP_PORT_NUMBER, 23305, 1, 1, ALL, PI::TYPE_LONG, 1, 1},
    {PI::PROP_DEVICE_NUMBER, 23284, 1, 1, ALL, PI::TYPE_LONG, 1, 1},
    {PI::PROP_SLOT, 23322, 1, 1, ALL, PI::TYPE_LONG, 1, 1},
    {PI::PROP_UNIQUE_ID, 1, 1, 1, 0, PI::TYPE_STRING, 1, 1},
    {PI::PROP_VENDOR, 23331, 1, 1, ALL, PI::TYPE_STRING, 1, 1},
    {PI::PROP_PRODUCT, 23308, 1, 1, ALL, PI::TYPE_STRING, 1, 1},
    {PI::PROP_TYPE, 23329, 1, 1, ALL, PI::TYPE_CHOICE, 1, 1},
    {PI::PROP_MEDIA_TYPE, 23296, 1, 1, ALL, PI::TYPE_CHOICE, 1, 1},
    {PI::PROP_DEVICE_TYPE, 1, 1, 1, ALL, PI::TYPE_CHOICE, 1, 1},
    {PI::PROP_PHYSICAL_SIZE, 23304, 1, 1, ALL, PI::TYPE_LONG, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_CONFIGURABLE_SIZE, 23281, 1, 1, ALL, PI::TYPE_LONG, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_STATUS, 23324, 1, 1, ALL, PI::TYPE_CHOICE, 1, 1},
    {PI::PROP_ACTIVITY, 23274, 1, 1, ALL, PI::TYPE_CHOICE, 1, 1},
    {PI::PROP_REBUILD_PROGRESS, 1, 1, 1, ALL, PI::TYPE_RANGE, 1, 0},
    {PI::PROP_BLOCK_SIZE, 23278, 1, 1, ALL, PI::TYPE_LONG, PI::UNITS_BYTE, 1},
    {PI::PROP_TEMPERATURE, 23326, 1, 1, ALL, PI::TYPE_FLOAT, PI::UNITS_CELSIUS, 0},
    {PI::PROP_POWERON_HOURS, 23307, 1, 1, ALL, PI::TYPE_LONG, PI::UNITS_HOUR, 0},
    {PI::PROP_BYTES_WRITTEN, 23279, 1, 1, ALL, PI::TYPE_LONG, 1, 0},
    {PI::PROP_REMAINING_RESERVE_SPACE, 23313, 1, 1, ALL, PI::TYPE_RANGE, PI::UNITS_PERCENT, 0},
    {PI::PROP_RATED_ENDURANCE_PERCENT, 23309, 1, 1, ALL, PI::TYPE_RANGE, PI::UNITS_PERCENT, 0},
    {PI::PROP_ESTIMATED_LIFETIME, 23286, 1, 1, ALL, PI::TYPE_STRING, 1, 0},
    {PI::PROP_SERIAL_NUMBER, 23326, 1, 1, ALL, PI::TYPE_STRING, 1, 0},
    {PI::PROP_ARRAY_NAME, 1, 1, 1, ALL, PI::TYPE_STRING, 1, 0},
    {PI::PROP_FIRMWARE_VERSION, 23287, 1, 1, ALL, PI::TYPE_STRING, 1, 1},
    {PI::PROP_ALLOW_LOCATE, 1, 1, 1, 33, PI::TYPE_CHOICE, 1, 1},
    {PI::PROP_LOCATE_ACTIVE, 1, 1, 1, 33, PI::TYPE_CHOICE, 1, 0},
    {PI::PROP_VMD_CONTROLLER_NUMBER, 1, 1, 1, ALL, PI::TYPE_LONG, 1, 1},
    {PI::PROP_SOCKET, 1, 1, 1, ALL, PI::TYPE_LONG, 1, 1},
};

constexpr PI::_OPERATION_DESCRIPTION DRIVE_OPERATIONS[] = {
    {PI::OP_LOCATE_VROC_DEVICE, 1, 2, 1, 1, false, ALL, 1, 1},
    {PI::OP_CREATE_GLOBAL_HOTSPARE, 1, 2, 1, 1, false, 9, 2, PI::CONFIRM_CREATE_GLOBAL_HOTSPARE},
    {PI::OP_DELETE_GLOBAL_HOTSPARE, 1, 2, 1, 1, false, 9, 2, PI::CONFIRM_DELETE_GLOBAL_HOTSPARE},
    {PI::OP_CLEAR_METADATA, 1, 2, 1, 1, false, ALL, 2, PI::CONFIRM_CLEAR_METADATA},
};

constexpr PI::_OPERATION_DESCRIPTION VOLUME_OPERATIONS[] = {
    {PI::OP_START_BGI, 1, 2, 2, 2, false, ALL, 1, 1},
    {PI::OP_START_CHECK, 1, 2, 2, 2, false, 24, 2, 22015},
    {PI::OP_CANCEL_CHECK, 1, 2, 1, 3, false, ALL, 2, 22016},
    {PI::OP_START_MDC, 1, 2, 2, 2, true, 24, 2, 22064},
    {PI::OP_CANCEL_MDC, 1, 2, 1, 3, false, ALL, 2, 22065},
    {PI::OP_START_REBUILD_TO, 2, 2, 2, 2, false, ALL, 2, 22038},
    {PI::OP_DELETE, 1, 2, 1, 8, false, ALL, 3, 22000},
    {PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION, 3, 1, 1, 1, false, 0, 1, 1},
    {PI::OP_START_OCE, 1, 2, 1, 1, false, ALL, 3, 22097},
};

const std::vector<int> STRIPE_SIZES = {PI::VAL_4K,  PI::VAL_8K,  PI::VAL_16K,
                                       PI::VAL_32K, PI::VAL_64K, PI::VAL_128K};

std::string ValueName(std::int32_t value) {
    return std::string(PropertyValueNameMap[value]);
}

PI::CProperty Choice(const PI::_PROPERTY_DESCRIPTION& row, int value,
                     const std::vector<int>& choices) {
    PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
    property.SetValue(value, choices);
    return property;
}

PI::CProperty Number(const PI::_PROPERTY_DESCRIPTION& row, std::uint64_t value) {
    PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
    property.SetValue(value);
    return property;
}

PI::CProperty Words(const PI::_PROPERTY_DESCRIPTION& row, const std::string& value) {
    PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
    property.SetValue(value);
    return property;
}

PI::CProperty Range(const PI::_PROPERTY_DESCRIPTION& row, int value) {
    PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
    property.SetValue(value, 0, 100, 1);
    return property;
}

std::vector<PI::COperation> Operations(const PI::_OPERATION_DESCRIPTION* begin,
                                       const PI::_OPERATION_DESCRIPTION* end) {
    std::vector<PI::COperation> operations;
    for (const PI::_OPERATION_DESCRIPTION* row = begin; row != end; ++row) {
        operations.push_back(PI::CPluginHelper::GenerateCOperation(*row));
    }
    return operations;
}

// A property made from its own attributes, for the kinds whose properties have no table.
PI::CProperty Plain(std::int32_t id, bool settable, std::int32_t helpPath) {
    PI::CProperty property(id, settable);
    property.SetHelpPathID(helpPath);
    return property;
}

const CVROCArray* ArrayNamed(const std::vector<CVROCArray>& arrays, const std::string& name,
                             std::int32_t globalAdapterNumber) {
    for (const CVROCArray& array : arrays) {
        if (array.m_Name == name && array.m_GlobalAdapterNumber == globalAdapterNumber) {
            return &array;
        }
    }
    return nullptr;
}

} // namespace

// ---- adapters
// ------------------------------------------------------------------------------------

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetAdapterProperties(const CVROCAdapter& adapter,
                                                      std::vector<PI::CProperty>& properties,
                                                      std::int32_t which) const {
    TLX_TRACE(TRC_ENTRY, "ENTER GetAdapterProperties (%d)", adapter.m_AdapterNumber);
    properties.clear();
    for (const PI::_PROPERTY_DESCRIPTION& row : ADAPTER_PROPERTIES) {
        if (which != 1 && which != row.PropertyID) {
            continue;
        }
        PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
        switch (row.PropertyID) {
        case PI::PROP_NAME:
            property.SetValue(adapter.m_Name);
            break;
        case PI::PROP_VENDOR:
            property.SetValue(adapter.m_Vendor);
            break;
        case PI::PROP_PRODUCT:
            property.SetValue(adapter.m_Product);
            break;
        case PI::PROP_ADAPTER_NUMBER:
            property.SetValue(static_cast<std::uint64_t>(adapter.m_AdapterNumber));
            property.SetNlsID(35023);
            break;
        case PI::PROP_STATUS:
            property.SetValue(adapter.m_Status, {PI::VAL_OK, PI::VAL_WARNING, PI::VAL_FAILED});
            property.SetIconPathID(adapter.m_Status == PI::VAL_FAILED    ? 24001
                                   : adapter.m_Status == PI::VAL_WARNING ? 24002
                                                                         : 24000);
            break;
        case PI::PROP_PCI_SEGMENT:
            property.SetValue(static_cast<std::uint64_t>(adapter.m_PCISegment));
            property.SetNlsID(35039);
            break;
        case PI::PROP_PCI_BUS:
            property.SetValue(static_cast<std::uint64_t>(adapter.m_PCIBus));
            property.SetNlsID(35016);
            break;
        case PI::PROP_PCI_DEVICE:
            property.SetValue(static_cast<std::uint64_t>(adapter.m_PCIDevice));
            property.SetNlsID(35020);
            break;
        case PI::PROP_PCI_FUNCTION:
            property.SetValue(static_cast<std::uint64_t>(adapter.m_PCIFunction));
            property.SetNlsID(35022);
            break;
        case PI::PROP_UNIQUE_ID:
            property.SetValue(adapter.m_UniqueID);
            break;
        case PI::PROP_MAX_PHYSICAL_DEVICES:
            property.SetValue(adapter.m_MaxPhysicalDevices);
            break;
        case PI::PROP_MAX_LOGICAL_DRIVES:
            property.SetValue(adapter.m_MaxLogicalDrives);
            break;
        case PI::PROP_PATROLREAD_MODE:
            property.SetValue(adapter.m_PatrolReadMode, {PI::VAL_AUTOMATIC, PI::VAL_DISABLED});
            property.SetIsSettable(adapter.m_ControllerKind != KIND_VMD);
            break;
        case PI::PROP_AUTO_REBUILD:
            property.SetValue(adapter.m_AutoRebuild, {PI::VAL_ENABLED, PI::VAL_DISABLED});
            property.SetIsSettable(true);
            break;
        case PI::PROP_PROTOCOL:
            property.SetValue(adapter.m_Protocols, {PI::VAL_SATA, PI::VAL_NVME});
            break;
        default:
            break;
        }
        properties.push_back(property);
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE GetAdapterProperties -> %d", 0);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE
IPLUGINAPI_IMPL::GetAdapterOperations(std::vector<PI::COperation>& operations) const {
    operations = Operations(std::begin(ADAPTER_OPERATIONS), std::end(ADAPTER_OPERATIONS));
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::CheckAdapterOperation(const CVROCAdapter& adapter,
                                                       const PI::COperation& operation) const {
    TLX_TRACE(TRC_ENTRY, "ENTER CheckAdapterOperation(%s/%d)", adapter.m_Name, operation.GetID());
    PI::_ERROR_CODE result = PI::ERR_INVALID_OPERATION;
    if (operation.GetID() == PI::OP_GET_RAID_LEVEL_INFORMATION) {
        result = PI::ERR_SUCCESS;
    } else if (operation.GetID() == PI::OP_CREATE_LOGICAL_DRIVE) {
        result =
            std::any_of(m_PhysicalDrives.begin(), m_PhysicalDrives.end(),
                        [&](const CVROCPhysicalDrive& drive) {
                            return drive.m_GlobalAdapterNumber == adapter.m_GlobalAdapterNumber;
                        })
                ? PI::ERR_SUCCESS
                : PI::ERR_NO_PHYSICALDRIVES;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE CheckAdapterOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecuteAdapterOperation(const CVROCAdapter& adapter,
                                                         PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER ExecuteAdapterOperation(%s, %d)", adapter.m_Name,
              operation.GetID());
    PI::_ERROR_CODE result = PI::ERR_INVALID_OPERATION;
    if (operation.GetID() == PI::OP_CREATE_LOGICAL_DRIVE) {
        result = CreateLogicalDrive(operation);
    } else if (operation.GetID() == PI::OP_GET_RAID_LEVEL_INFORMATION) {
        result = GetRaidLevelInformation(adapter, operation.GetLevels());
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE ExecuteAdapterOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetRaidLevelInformation(const CVROCAdapter& adapter,
                                                         std::vector<PI::CLevel>& levels) const {
    levels.clear();
    for (int id : adapter.m_RaidLevels) {
        PI::CLevel level(id);
        if (id == PI::VAL_RAID0) {
            level.SetMinMemberCount(2);
            level.SetMaxMemberCount(static_cast<std::int32_t>(adapter.m_MaxPhysicalDevices));
            level.SetStripeSizes(STRIPE_SIZES);
            level.SetDefaultStripeSize(PI::VAL_128K);
        } else if (id == PI::VAL_RAID1) {
            level.SetMinMemberCount(2);
            level.SetMaxMemberCount(2);
            level.SetStripeSizes({PI::VAL_64K});
            level.SetDefaultStripeSize(PI::VAL_64K);
        } else if (id == PI::VAL_RAID10) {
            level.SetMinMemberCount(4);
            level.SetMaxMemberCount(4);
            level.SetStripeSizes(STRIPE_SIZES);
            level.SetDefaultStripeSize(PI::VAL_64K);
            level.SetMinSecondary(1);
            level.SetMaxSecondary(8);
        } else {
            return PI::ERR_INVALID_RAIDLEVEL;
        }
        level.SetMinSize(2097152);
        level.SetMaxSize(0);
        level.SetUnits(PI::UNITS_BLOCK);
        PI::CProperty name(PI::PROP_NAME, true);
        name.SetValue(std::string());
        name.SetMinStringLength(0);
        name.SetMaxStringLength(16);
        name.SetSupportedClients(3);
        PI::CProperty span(PI::PROP_VMD_SPAN, true);
        span.SetValue(false);
        span.SetSupportedClients(3);
        level.SetProperties({name, span});
        levels.push_back(level);
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetAdapterProperty(const CVROCAdapter& adapter,
                                                    const PI::CProperty& property) {
    TLX_TRACE(TRC_ENTRY, "ENTER SetAdapterProperty (0x%x)", adapter.m_AdapterNumber);
    // The controller's kind names its mode: the display name no longer does once the core's
    // adapter number has been added to it.
    std::string mode;
    if (adapter.m_ControllerKind == KIND_SSATA) {
        mode = "sSATA";
    } else if (adapter.m_ControllerKind == KIND_SATA) {
        mode = "SATA";
    } else if (adapter.m_ControllerKind == KIND_VMD) {
        mode = "VMD";
    } else {
        TLX_TRACE(TRC_ENTRY, "Cannot get adapter type for adapter: %s (0x%x)", adapter.m_Name,
                  adapter.m_AdapterNumber);
        TLX_TRACE(TRC_ENTRY, "LEAVE SetAdapterProperties -> %d", PI::ERR_GENERAL);
        return PI::ERR_GENERAL;
    }
    int value = 0;
    std::vector<int> choices;
    PI::_ERROR_CODE result = PI::ERR_INVALID_PROPERTY;
    if (property.GetID() == PI::PROP_PATROLREAD_MODE &&
        property.GetValue(value, choices) == PI::ERR_SUCCESS) {
        if (adapter.m_PatrolReadMode == PI::VAL_DISABLED && value == PI::VAL_AUTOMATIC) {
            result = ExecuteVROCCLICmd("-M -B enable --controllerMode " + mode,
                                       "Read patrol state changed: enable");
        } else if (adapter.m_PatrolReadMode == PI::VAL_AUTOMATIC && value == PI::VAL_DISABLED) {
            result = ExecuteVROCCLICmd("-M -B disable --controllerMode " + mode,
                                       "Read patrol state changed: disable");
        }
    } else if (property.GetID() == PI::PROP_AUTO_REBUILD &&
               property.GetValue(value, choices) == PI::ERR_SUCCESS) {
        if (adapter.m_AutoRebuild == PI::VAL_DISABLED && value == PI::VAL_ENABLED) {
            result = ExecuteVROCCLICmd("-M -H enable --controllerMode " + mode,
                                       "Rebuild on hot insert state changed: enable");
        } else if (adapter.m_AutoRebuild == PI::VAL_ENABLED && value == PI::VAL_DISABLED) {
            result = ExecuteVROCCLICmd("-M -H disable --controllerMode " + mode,
                                       "Rebuild on hot insert state changed: disable");
        }
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE SetAdapterProperties -> %d", result);
    return result;
}

void IPLUGINAPI_IMPL::FillRecord(const CVROCAdapter& adapter,
                                 RaidDataModels::Adapter& record) const {
    record = RaidDataModels::Adapter();
    record.internalId = static_cast<std::int64_t>(adapter.GetID());
    record.globalAdapterNumber = adapter.m_GlobalAdapterNumber;
    // The number the adapter's property shows, so that the row says what the command line says.
    record.adapterNumber = adapter.m_AdapterNumber;
    record.hostname = LOCALHOST;
    record.name = adapter.m_Name;
    record.vendor = adapter.m_Vendor;
    record.product = adapter.m_Product;
    record.status = ValueName(adapter.m_Status);
    record.segment = static_cast<int>(adapter.m_PCISegment);
    record.bus = static_cast<int>(adapter.m_PCIBus);
    record.device = static_cast<int>(adapter.m_PCIDevice);
    record.function = static_cast<int>(adapter.m_PCIFunction);
    record.uniqueId = adapter.m_UniqueID;
    record.maxDiskCount = static_cast<int>(adapter.m_MaxPhysicalDevices);
    record.maxDriveCount = static_cast<int>(adapter.m_MaxLogicalDrives);
    record.patrolReadMode = ValueName(adapter.m_PatrolReadMode);
    record.autoRebuild = ValueName(adapter.m_AutoRebuild);
    record.protocol.clear();
    for (int protocol : adapter.m_Protocols) {
        record.protocol.push_back(ValueName(protocol));
    }
    record.supportedRaidLevels.clear();
    for (int level : adapter.m_RaidLevels) {
        record.supportedRaidLevels.push_back(ValueName(level));
    }
    std::vector<PI::COperation> operations;
    GetAdapterOperations(operations);
    record.adapterOperations = PI::CPluginHelper::GetOperationsJSON(
        operations,
        [&](PI::COperation& operation) { return CheckAdapterOperation(adapter, operation); }, true);
    std::vector<PI::CProperty> properties;
    GetAdapterProperties(adapter, properties, 1);
    record.settableProperties = PI::CPluginHelper::GetSettablePropertiesJSON(properties);
}

// ---- volume creation
// -----------------------------------------------------------------------------

PI::_ERROR_CODE IPLUGINAPI_IMPL::CreateLogicalDrive(const PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER CreateLogicalDrive");
    const auto refuse = [](PI::_ERROR_CODE code, const char* format, auto... values) {
        TLX_TRACE(TRC_ENTRY, format, values...);
        return code;
    };
    if (operation.GetLogicalDrives().empty() ||
        operation.GetLogicalDrives()[0].GetContainers().empty() ||
        operation.GetLogicalDrives()[0].GetContainers()[0].GetDrives().empty()) {
        return refuse(PI::ERR_GENERAL,
                      "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE operation parameters");
    }
    const PI::CLogicalDrive& request = operation.GetLogicalDrives()[0];
    std::string level;
    switch (request.GetRAIDLevel()) {
    case PI::VAL_RAID0:
        level = "0";
        break;
    case PI::VAL_RAID1:
        level = "1";
        break;
    case PI::VAL_RAID10:
        level = "10";
        break;
    default:
        return refuse(PI::ERR_INVALID_RAIDLEVEL,
                      "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, RAID level: %d",
                      request.GetRAIDLevel());
    }
    const auto nameTaken = [this](const std::string& name) {
        return std::any_of(m_LogicalDrives.begin(), m_LogicalDrives.end(),
                           [&](const CVROCLogicalDrive& d) { return d.m_Name == name; });
    };
    std::string name;
    const PI::CProperty* nameProperty = nullptr;
    const PI::CProperty* spanProperty = nullptr;
    for (const PI::CProperty& property : operation.GetProperties()) {
        if (property.GetID() == PI::PROP_NAME && nameProperty == nullptr) {
            nameProperty = &property;
        }
        if (property.GetID() == PI::PROP_VMD_SPAN && spanProperty == nullptr) {
            spanProperty = &property;
        }
    }
    if (nameProperty != nullptr) {
        nameProperty->GetValue(name);
        if (nameTaken(name)) {
            return refuse(PI::ERR_INVALID_PARAMETER,
                          "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, LD name: %s "
                          "already in use",
                          name);
        }
    } else {
        for (unsigned counter = 0;; ++counter) {
            char text[32];
            std::snprintf(text, sizeof text, "Volume_%04u", counter);
            if (!nameTaken(text)) {
                name = text;
                break;
            }
        }
    }
    std::vector<const CVROCPhysicalDrive*> selected;
    for (const PI::CDrive& requested : request.GetContainers()[0].GetDrives()) {
        const auto found = std::find_if(
            m_PhysicalDrives.begin(), m_PhysicalDrives.end(),
            [&](const CVROCPhysicalDrive& d) { return d.GetID() == requested.GetID(); });
        if (found == m_PhysicalDrives.end()) {
            return refuse(PI::ERR_INVALID_PARAMETER,
                          "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, PD ID: 0x%x",
                          static_cast<unsigned long long>(requested.GetID()));
        }
        selected.push_back(&*found);
    }
    const CVROCPhysicalDrive& reference = *selected.front();
    std::string disks;
    for (const CVROCPhysicalDrive* drive : selected) {
        if (drive->m_ArrayName != reference.m_ArrayName) {
            return refuse(PI::ERR_ONLY_ARRAY,
                          "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, selected PDs not "
                          "belong to the same array");
        }
        if (drive->m_MediaType != reference.m_MediaType) {
            return refuse(PI::ERR_NO_MIX_OF_DIFFERENT_MEDIA_TYPES_IN_LD,
                          "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, HDD/SSD mix not "
                          "allowed");
        }
        disks += QuoteArgument(drive->m_DiskID) + " ";
    }
    const auto busy = std::find_if(
        m_LogicalDrives.begin(), m_LogicalDrives.end(),
        [&](const CVROCLogicalDrive& d) { return d.m_ArrayName == reference.m_ArrayName; });
    if (busy != m_LogicalDrives.end() && busy->m_Activity != PI::VAL_IDLE) {
        return refuse(PI::ERR_PHYSICALDRIVE_BUSY,
                      "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, array busy");
    }
    std::string stripe;
    const auto stripeAt =
        std::find(STRIPE_SIZES.begin(), STRIPE_SIZES.end(), request.GetStripeSize());
    if (stripeAt != STRIPE_SIZES.end()) {
        static const char* const WORDS[] = {"4", "8", "16", "32", "64", "128"};
        stripe = WORDS[stripeAt - STRIPE_SIZES.begin()];
    }
    std::string size;
    if (request.GetSize() != 0) {
        std::uint64_t gigabytes = 0;
        switch (request.GetUnits()) {
        case PI::UNITS_MEGABYTE:
            gigabytes = request.GetSize() / 1024;
            break;
        case PI::UNITS_KILOBYTE:
            gigabytes = request.GetSize() / 1048576;
            break;
        case PI::UNITS_BLOCK:
            gigabytes = request.GetSize() / 2097152;
            break;
        case PI::UNITS_GIGABYTE:
            gigabytes = request.GetSize();
            break;
        default:
            return refuse(PI::ERR_INVALID_PARAMETER,
                          "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, LD size unit: %d",
                          request.GetUnits());
        }
        if (gigabytes == 0) {
            return refuse(PI::ERR_INVALID_PARAMETER,
                          "CreateLogicalDrive: Invalid OP_CREATE_LOGICAL_DRIVE, LD size < 1GB");
        }
        size = std::to_string(gigabytes);
    }
    bool span = false;
    if (spanProperty != nullptr) {
        spanProperty->GetValue(span);
    }
    std::string arguments = "-C -l " + level + " -n " + QuoteArgument(name) + " " + disks;
    if (!stripe.empty()) {
        arguments += "-s " + stripe + " ";
    }
    if (!size.empty()) {
        arguments += "-z " + size + " ";
    }
    if (span) {
        arguments += "-o";
    }
    const PI::_ERROR_CODE created = ExecuteVROCCLICmd(arguments, "--CREATE VOLUME--");
    if (created == PI::ERR_SUCCESS) {
        // A new volume, whatever had its name before.
        m_Identities.Retire("volume", name);
    }
    return created;
}

// ---- physical drives
// -----------------------------------------------------------------------------

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetPhysicalDriveProperties(const CVROCPhysicalDrive& drive,
                                                            std::vector<PI::CProperty>& properties,
                                                            std::int32_t which) const {
    TLX_TRACE(TRC_ENTRY, "ENTER GetPhysicalDriveProperties ()");
    properties.clear();
    for (const PI::_PROPERTY_DESCRIPTION& row : DRIVE_PROPERTIES) {
        if (which != 1 && which != row.PropertyID) {
            continue;
        }
        const bool nvme = drive.m_Interface == PI::VAL_NVME;
        switch (row.PropertyID) {
        case PI::PROP_NAME:
            properties.push_back(Words(row, drive.m_Name));
            break;
        case PI::PROP_PORT_NUMBER:
            properties.push_back(Number(row, static_cast<std::uint64_t>(drive.m_Port)));
            break;
        case PI::PROP_DEVICE_NUMBER:
            properties.push_back(
                Number(row, static_cast<std::uint64_t>(nvme ? drive.m_Slot : drive.m_Port)));
            break;
        case PI::PROP_SLOT:
            properties.push_back(Number(row, static_cast<std::uint64_t>(drive.m_Slot)));
            break;
        case PI::PROP_UNIQUE_ID:
            properties.push_back(Words(row, drive.m_UniqueID));
            break;
        case PI::PROP_VENDOR:
            if (!drive.m_Vendor.empty()) {
                properties.push_back(Words(row, drive.m_Vendor));
            }
            break;
        case PI::PROP_PRODUCT:
            if (!drive.m_Model.empty()) {
                properties.push_back(Words(row, drive.m_Model));
            }
            break;
        case PI::PROP_TYPE:
            properties.push_back(Choice(row, drive.m_Interface, {PI::VAL_SATA, PI::VAL_NVME}));
            break;
        case PI::PROP_MEDIA_TYPE:
            properties.push_back(
                Choice(row, drive.m_MediaType, {PI::VAL_SSD, PI::VAL_HDD, PI::VAL_CDROM}));
            break;
        case PI::PROP_DEVICE_TYPE:
            properties.push_back(Choice(row, drive.m_DeviceType, {PI::VAL_DISK, PI::VAL_ATAPI}));
            break;
        case PI::PROP_PHYSICAL_SIZE:
        case PI::PROP_CONFIGURABLE_SIZE:
            properties.push_back(Number(row, drive.m_SizeMB));
            break;
        case PI::PROP_STATUS:
            properties.push_back(Choice(row, drive.m_Status,
                                        {PI::VAL_AVAILABLE, PI::VAL_AVAILABLE_SMART,
                                         PI::VAL_OPERATIONAL, PI::VAL_OPERATIONAL_SMART,
                                         PI::VAL_GLOBAL_HOTSPARE, PI::VAL_GLOBAL_HOTSPARE_SMART,
                                         PI::VAL_FAILED_MISSING, PI::VAL_FAILED, PI::VAL_OFFLINE}));
            break;
        case PI::PROP_ACTIVITY:
            properties.push_back(Choice(row, drive.m_Activity, {PI::VAL_IDLE, PI::VAL_REBUILDING}));
            break;
        case PI::PROP_REBUILD_PROGRESS: {
            const bool rebuilding = drive.m_Activity == PI::VAL_REBUILDING;
            PI::CProperty property = Range(row, rebuilding ? drive.m_Progress : 0);
            if (!rebuilding) {
                property.SetSupportedClients(0);
            }
            properties.push_back(property);
            break;
        }
        case PI::PROP_BLOCK_SIZE:
            properties.push_back(Number(row, static_cast<std::uint64_t>(drive.m_SectorSize)));
            break;
        case PI::PROP_TEMPERATURE:
            if (drive.m_Temperature != 0) {
                PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
                property.SetValue(static_cast<float>(drive.m_Temperature));
                property.SetSubType(PI::SUBTYPE_ONE_DECIMAL);
                properties.push_back(property);
            }
            break;
        case PI::PROP_POWERON_HOURS:
            if (drive.m_PowerOnHours != NOT_AVAILABLE) {
                properties.push_back(Number(row, static_cast<std::uint64_t>(drive.m_PowerOnHours)));
            }
            break;
        case PI::PROP_BYTES_WRITTEN: {
            float value = 0;
            std::int32_t units = 0;
            if (drive.m_BytesWritten != NOT_AVAILABLE &&
                PI::CPluginHelper::ConvertBytesToOtherUnit(
                    static_cast<std::uint64_t>(drive.m_BytesWritten), value, units)) {
                PI::CProperty property = PI::CPluginHelper::GenerateCProperty(row);
                property.SetValue(value);
                property.SetUnits(units);
                property.SetSubType(PI::SUBTYPE_ONE_DECIMAL);
                properties.push_back(property);
            }
            break;
        }
        case PI::PROP_REMAINING_RESERVE_SPACE:
            if (drive.m_RemainingReserveSpace != -1) {
                properties.push_back(Range(row, drive.m_RemainingReserveSpace));
            }
            break;
        case PI::PROP_RATED_ENDURANCE_PERCENT:
            if (drive.m_RatedEndurancePercent != -1) {
                properties.push_back(Range(row, drive.m_RatedEndurancePercent));
            }
            break;
        case PI::PROP_ESTIMATED_LIFETIME:
            if (drive.m_EstimatedLifetime != NOT_AVAILABLE) {
                TLXX::CSystemDate_Win date;
                TLXX::CSystemTime_Win::GetDate(
                    TLX::Misc::now() +
                        static_cast<std::uint64_t>(drive.m_EstimatedLifetime) * 3600000ULL,
                    date);
                char text[32];
                std::snprintf(text, sizeof text, "%4d-%02d-%02d", static_cast<int>(date.m_Year),
                              static_cast<int>(date.m_Month), static_cast<int>(date.m_Day));
                properties.push_back(Words(row, text));
            }
            break;
        case PI::PROP_SERIAL_NUMBER:
            properties.push_back(Words(row, drive.m_SerialNumber));
            break;
        case PI::PROP_ARRAY_NAME:
            if (!drive.m_ArrayName.empty()) {
                properties.push_back(Words(row, drive.m_ArrayName));
            }
            break;
        case PI::PROP_FIRMWARE_VERSION:
            if (!drive.m_FirmwareVersion.empty()) {
                properties.push_back(Words(row, drive.m_FirmwareVersion));
            }
            break;
        case PI::PROP_ALLOW_LOCATE:
            properties.push_back(Choice(row, PI::VAL_YES, {PI::VAL_YES, PI::VAL_NO}));
            break;
        case PI::PROP_LOCATE_ACTIVE:
            properties.push_back(
                Choice(row, PI::VAL_UNKNOWN, {PI::VAL_YES, PI::VAL_NO, PI::VAL_UNKNOWN}));
            break;
        case PI::PROP_VMD_CONTROLLER_NUMBER:
            if (drive.m_VMDControllerNumber != -1) {
                properties.push_back(
                    Number(row, static_cast<std::uint64_t>(drive.m_VMDControllerNumber)));
            }
            break;
        case PI::PROP_SOCKET:
            if (drive.m_Socket != -1) {
                properties.push_back(Number(row, static_cast<std::uint64_t>(drive.m_Socket)));
            }
            break;
        default:
            break;
        }
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE
IPLUGINAPI_IMPL::GetPhysicalDriveOperations(const CVROCPhysicalDrive& drive,
                                            std::vector<PI::COperation>& operations) const {
    operations.clear();
    if (drive.GetType() == PI::OBJ_PHYSICAL_DRIVE) {
        operations = Operations(std::begin(DRIVE_OPERATIONS), std::end(DRIVE_OPERATIONS));
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE
IPLUGINAPI_IMPL::CheckPhysicalDriveOperation(const CVROCPhysicalDrive& drive,
                                             const PI::COperation& operation) const {
    TLX_TRACE(TRC_ENTRY, "ENTER CheckPhysicalDriveOperation(%s/%d)", drive.m_SerialNumber,
              operation.GetID());
    PI::_ERROR_CODE result = PI::ERR_INVALID_OPERATION;
    if (drive.GetType() == PI::OBJ_PHYSICAL_DRIVE) {
        switch (operation.GetID()) {
        case PI::OP_CREATE_GLOBAL_HOTSPARE:
            result = drive.m_Status == PI::VAL_AVAILABLE ? PI::ERR_SUCCESS : PI::ERR_GENERAL;
            break;
        case PI::OP_DELETE_GLOBAL_HOTSPARE:
            result = drive.m_Status == PI::VAL_GLOBAL_HOTSPARE ? PI::ERR_SUCCESS
                                                               : PI::ERR_PHYSICALDRIVE_NOT_HOTSPARE;
            break;
        case PI::OP_LOCATE_VROC_DEVICE:
            result = drive.m_Status == PI::VAL_FAILED_MISSING ? PI::ERR_PHYSICALDRIVE_MISSING
                                                              : PI::ERR_SUCCESS;
            break;
        case PI::OP_CLEAR_METADATA:
            result = drive.m_Status == PI::VAL_OFFLINE ? PI::ERR_SUCCESS : PI::ERR_GENERAL;
            break;
        default:
            break;
        }
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE CheckPhysicalDriveOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecutePhysicalDriveOperation(const CVROCPhysicalDrive& drive,
                                                               const PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER ExecutePhysicalDriveOperation(%s, %d)", drive.m_SerialNumber,
              operation.GetID());
    PI::_ERROR_CODE result = PI::ERR_INVALID_OPERATION;
    if (drive.GetType() == PI::OBJ_PHYSICAL_DRIVE) {
        const std::string id = QuoteArgument(drive.m_DiskID);
        switch (operation.GetID()) {
        case PI::OP_LOCATE_VROC_DEVICE:
            result = ExecuteVROCCLICmd("-M -L " + id, "--LOCATE DEVICE(S)--");
            break;
        case PI::OP_CREATE_GLOBAL_HOTSPARE:
            result = ExecuteVROCCLICmd("-M -S " + id, "--MARK A DISK AS SPARE--");
            break;
        case PI::OP_DELETE_GLOBAL_HOTSPARE:
            result = ExecuteVROCCLICmd("-M -N " + id, "--MARK SPARE DISK AS AVAILABLE--");
            break;
        case PI::OP_CLEAR_METADATA:
            result = ExecuteVROCCLICmd("-M -T " + id, "--DELETE METADATA--");
            break;
        default:
            break;
        }
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE ExecutePhysicalDriveOperation() -> %d", result);
    return result;
}

void IPLUGINAPI_IMPL::FillRecord(const CVROCPhysicalDrive& drive,
                                 RaidDataModels::PD& record) const {
    TLX_TRACE(TRC_ENTRY, "ENTER SetDatabaseObjectProperties (PhysicalDisk)");
    record = RaidDataModels::PD();
    record.internalId = static_cast<std::int64_t>(drive.GetID());
    record.globalAdapterNumber = drive.m_GlobalAdapterNumber;
    record.hostname = LOCALHOST;
    record.name = drive.m_Name;
    if (!drive.m_Vendor.empty()) {
        record.vendor = drive.m_Vendor;
    }
    if (!drive.m_Model.empty()) {
        record.product = drive.m_Model;
    }
    if (!drive.m_FirmwareVersion.empty()) {
        record.fwVersion = drive.m_FirmwareVersion;
    }
    record.serialNumber = drive.m_SerialNumber;
    record.uniqueId = drive.m_UniqueID;
    record.status = ValueName(drive.m_Status);
    record.activity = ValueName(drive.m_Activity);
    record.type = ValueName(drive.m_Interface);
    record.mediaType = ValueName(drive.m_MediaType);
    record.configurability = ValueName(drive.m_Configurable);
    if (drive.m_Activity == PI::VAL_REBUILDING) {
        record.activityProgress = drive.m_Progress;
    }
    record.physicalSize = static_cast<std::int64_t>(drive.m_SizeMB);
    record.configSize = static_cast<std::int64_t>(drive.m_SizeMB);
    record.blockSize = drive.m_SectorSize;
    record.port = drive.m_Port;
    record.device = drive.m_Interface == PI::VAL_NVME ? drive.m_Slot : drive.m_Port;
    record.slot = drive.m_Slot;
    if (drive.m_Temperature != 0) {
        record.temperature = drive.m_Temperature;
    }
    if (drive.m_PowerOnHours != NOT_AVAILABLE) {
        record.powerOnHours = static_cast<int>(drive.m_PowerOnHours);
    }
    if (drive.m_BytesWritten != NOT_AVAILABLE) {
        record.totalDataWritten = static_cast<double>(drive.m_BytesWritten / 1024);
    }
    if (drive.m_RemainingReserveSpace != -1) {
        record.remainingReserveSpace = std::min(drive.m_RemainingReserveSpace, 100);
    }
    if (drive.m_RatedEndurancePercent != -1) {
        record.ratedEndurancePercent = std::min(drive.m_RatedEndurancePercent, 100);
        record.wearLevelCount = record.ratedEndurancePercent;
    }
    if (drive.m_EstimatedLifetime != NOT_AVAILABLE) {
        std::vector<PI::CProperty> lifetime;
        GetPhysicalDriveProperties(drive, lifetime, PI::PROP_ESTIMATED_LIFETIME);
        if (!lifetime.empty()) {
            lifetime.front().GetValue(record.estimatedLifetime);
        }
    }
    if (!drive.m_ArrayName.empty()) {
        if (const CVROCArray* array =
                ArrayNamed(m_Arrays, drive.m_ArrayName, drive.m_GlobalAdapterNumber)) {
            record.arrayName = array->m_Name;
            record.arrayNumber = array->m_Number;
        } else {
            TLX_TRACE(TRC_SCAN, "Can't find array %s for adapter %d", drive.m_ArrayName,
                      drive.m_GlobalAdapterNumber);
        }
    }
    if (drive.m_VMDControllerNumber != -1) {
        record.vmdControllerNumber = drive.m_VMDControllerNumber;
    }
    if (drive.m_Socket != -1) {
        record.socket = drive.m_Socket;
    }
    std::vector<PI::COperation> operations;
    GetPhysicalDriveOperations(drive, operations);
    record.physicalDiskOperations = PI::CPluginHelper::GetOperationsJSON(
        operations,
        [&](PI::COperation& operation) { return CheckPhysicalDriveOperation(drive, operation); },
        false);
}

// ---- volumes
// -------------------------------------------------------------------------------------

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetLogicalDriveProperties(const CVROCLogicalDrive& drive,
                                                           std::vector<PI::CProperty>& properties,
                                                           std::int32_t which) const {
    TLX_TRACE(TRC_ENTRY, "ENTER GetLogicalDriveProperties(%d)", drive.m_Number);
    properties.clear();
    const auto add = [&](PI::CProperty property) {
        if (which == 1 || which == property.GetID()) {
            properties.push_back(property);
        }
    };
    PI::CProperty name = Plain(PI::PROP_NAME, true, 23239);
    name.SetValue(drive.m_Name);
    name.SetMinStringLength(1);
    name.SetMaxStringLength(16);
    add(name);
    PI::CProperty number = Plain(PI::PROP_LOGICAL_DRIVE_NUMBER, false, 23240);
    number.SetValue(static_cast<std::uint64_t>(drive.m_Number));
    add(number);
    PI::CProperty unique = Plain(PI::PROP_UNIQUE_ID, false, 1);
    unique.SetValue(drive.m_UniqueID);
    unique.SetSupportedClients(0);
    add(unique);
    PI::CProperty level = Plain(PI::PROP_RAID_LEVEL, false, 23251);
    level.SetValue(drive.m_RaidLevel,
                   {PI::VAL_RAID0, PI::VAL_RAID1, PI::VAL_RAID10, PI::VAL_CONCAT});
    level.SetNlsID(35044);
    add(level);
    if (drive.m_RaidLevel == PI::VAL_RAID0 || drive.m_RaidLevel == PI::VAL_RAID1) {
        PI::CProperty stripe = Plain(PI::PROP_STRIPESIZE, false, 23250);
        stripe.SetValue(drive.m_StripeSize, STRIPE_SIZES);
        add(stripe);
    }
    PI::CProperty logical = Plain(PI::PROP_LOGICAL_SIZE, false, 23237);
    logical.SetValue(drive.m_LogicalSizeMB);
    logical.SetUnits(PI::UNITS_MEGABYTE);
    add(logical);
    PI::CProperty physical = Plain(PI::PROP_PHYSICAL_SIZE, false, 23242);
    physical.SetValue(drive.m_PhysicalSizeMB);
    physical.SetUnits(PI::UNITS_MEGABYTE);
    add(physical);
    PI::CProperty activity = Plain(PI::PROP_ACTIVITY, false, 23222);
    activity.SetValue(drive.m_Activity, {PI::VAL_IDLE, PI::VAL_BGI_RUNNING, PI::VAL_CHECKING,
                                         PI::VAL_MDCING, PI::VAL_REBUILDING});
    add(activity);
    PI::CProperty status = Plain(PI::PROP_STATUS, false, 23249);
    status.SetValue(drive.m_Status, {PI::VAL_OPERATIONAL, PI::VAL_DEGRADED, PI::VAL_FAILED});
    status.SetIconPathID(drive.m_Status == PI::VAL_DEGRADED ? 24063
                         : drive.m_Status == PI::VAL_FAILED ? 24050
                                                            : 24054);
    add(status);
    const struct {
        std::int32_t id;
        std::int32_t activity;
    } progresses[] = {{PI::PROP_BGI_PROGRESS, PI::VAL_BGI_RUNNING},
                      {PI::PROP_CHECK_PROGRESS, PI::VAL_CHECKING},
                      {PI::PROP_MDC_PROGRESS, PI::VAL_MDCING},
                      {PI::PROP_REBUILD_PROGRESS, PI::VAL_REBUILDING}};
    for (const auto& entry : progresses) {
        PI::CProperty progress(entry.id, false);
        const bool running = drive.m_Activity == entry.activity;
        progress.SetValue(running ? drive.m_Progress : 0, 0, 100, 1);
        progress.SetSupportedClients(running ? PI::ALL_CLIENTS : 0);
        progress.SetUnits(PI::UNITS_PERCENT);
        progress.SetNlsID(35032);
        progress.SetIsStatic(false);
        add(progress);
    }
    PI::CProperty arrayName = Plain(PI::PROP_ARRAY_NAME, false, 1);
    arrayName.SetValue(drive.m_ArrayName);
    add(arrayName);
    PI::CProperty init(PI::PROP_INIT_STATE, false);
    init.SetValue(drive.m_InitState, {PI::VAL_UNINITIALIZED, PI::VAL_INITIALIZED});
    add(init);
    PI::CProperty configuration(PI::PROP_CONFIGURATION, false);
    TLX::XML::xml_document document;
    document.load_string(drive.m_Configuration.c_str());
    configuration.SetValue(document);
    configuration.SetSupportedClients(0);
    add(configuration);
    PI::CProperty media = Plain(PI::PROP_MEDIA_ERRORS_BLOCKS, false, 1);
    media.SetValue(static_cast<std::uint64_t>(drive.m_MediaErrorBlocks));
    add(media);
    PI::CProperty verification = Plain(PI::PROP_VERIFICATION_ERRORS, false, 1);
    verification.SetValue(static_cast<std::uint64_t>(drive.m_VerificationErrors));
    add(verification);
    TLX_TRACE(TRC_ENTRY, "LEAVE GetLogicalDriveProperties() -> %d", 0);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE
IPLUGINAPI_IMPL::GetLogicalDriveOperations(const CVROCLogicalDrive& drive,
                                           std::vector<PI::COperation>& operations) const {
    operations = Operations(std::begin(VOLUME_OPERATIONS), std::end(VOLUME_OPERATIONS));
    // A stripe has no redundancy to make consistent: it offers no step of that check, its
    // cancel neither.
    if (drive.m_RaidLevel == PI::VAL_RAID0) {
        std::erase_if(operations, [](const PI::COperation& o) {
            return o.GetID() == PI::OP_START_MDC || o.GetID() == PI::OP_CANCEL_MDC;
        });
    }
    for (PI::COperation& operation : operations) {
        if (operation.GetID() == PI::OP_START_REBUILD_TO) {
            PI::CProperty target(PI::PROP_LONG_PARAM, true);
            target.SetValue(static_cast<std::uint64_t>(0));
            operation.SetProperties({target});
        }
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::CheckLogicalDriveOperation(const CVROCLogicalDrive& drive,
                                                            const PI::COperation& operation) const {
    TLX_TRACE(TRC_ENTRY, "ENTER CheckLogicalDriveOperation(%s/%d)", drive.m_Name,
              operation.GetID());
    const bool operational = drive.m_Status == PI::VAL_OPERATIONAL;
    const bool idle = drive.m_Activity == PI::VAL_IDLE;
    const auto check = [&]() -> PI::_ERROR_CODE {
        return drive.m_InitState != PI::VAL_INITIALIZED ? PI::ERR_LOGICALDRIVE_NOT_INITIALIZED
               : !operational                           ? PI::ERR_LOGICALDRIVE_NOT_OPERATIONAL
               : !idle                                  ? PI::ERR_LOGICALDRIVE_BUSY
                                                        : PI::ERR_SUCCESS;
    };
    PI::_ERROR_CODE result = PI::ERR_INVALID_OPERATION;
    switch (operation.GetID()) {
    case PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION:
    case PI::OP_DELETE:
        result = PI::ERR_SUCCESS;
        break;
    case PI::OP_START_BGI:
        result = drive.m_InitState != PI::VAL_UNINITIALIZED ? PI::ERR_INVALID_OPERATION
                 : !operational                             ? PI::ERR_LOGICALDRIVE_NOT_OPERATIONAL
                 : !idle                                    ? PI::ERR_LOGICALDRIVE_BUSY
                                                            : PI::ERR_SUCCESS;
        break;
    case PI::OP_START_MDC:
        result = drive.m_RaidLevel == PI::VAL_RAID0 ? PI::ERR_INVALID_OPERATION : check();
        break;
    case PI::OP_START_CHECK:
        result = check();
        break;
    case PI::OP_CANCEL_CHECK:
        result = !operational                           ? PI::ERR_LOGICALDRIVE_NOT_OPERATIONAL
                 : drive.m_Activity != PI::VAL_CHECKING ? PI::ERR_INVALID_OPERATION
                                                        : PI::ERR_SUCCESS;
        break;
    case PI::OP_CANCEL_MDC:
        result = !operational                         ? PI::ERR_LOGICALDRIVE_NOT_OPERATIONAL
                 : drive.m_Activity != PI::VAL_MDCING ? PI::ERR_INVALID_OPERATION
                                                      : PI::ERR_SUCCESS;
        break;
    case PI::OP_START_OCE: {
        if (!operational) {
            result = PI::ERR_LOGICALDRIVE_NOT_OPERATIONAL;
            break;
        }
        if (!idle) {
            result = PI::ERR_LOGICALDRIVE_BUSY;
            break;
        }
        const auto array = std::find_if(m_Arrays.begin(), m_Arrays.end(), [&](const CVROCArray& a) {
            return a.m_Name == drive.m_ArrayName;
        });
        if (array == m_Arrays.end()) {
            TLX_TRACE(TRC_DETAIL, "Array %s not found for LD %s", drive.m_ArrayName, drive.m_Name);
            result = PI::ERR_GENERAL;
            break;
        }
        result = array->m_FreeSizeMB > getSizeMB(10, "MB") ? PI::ERR_SUCCESS : PI::ERR_PD_FULL;
        break;
    }
    case PI::OP_START_REBUILD_TO:
        result = drive.m_Status != PI::VAL_DEGRADED ? PI::ERR_LOGICALDRIVE_NOT_DEGRADED
                 : !idle                            ? PI::ERR_LOGICALDRIVE_BUSY
                                                    : PI::ERR_SUCCESS;
        break;
    default:
        break;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE CheckLogicalDriveOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecuteLogicalDriveOperation(const CVROCLogicalDrive& drive,
                                                              PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER ExecuteLogicalDriveOperation(%s, %d)", drive.m_Name,
              operation.GetID());
    const std::string name = QuoteArgument(drive.m_Name);
    PI::_ERROR_CODE result = PI::ERR_INVALID_OPERATION;
    switch (operation.GetID()) {
    case PI::OP_START_CHECK:
        result = ExecuteVROCCLICmd("-M -U " + name, "--VERIFY A VOLUME--");
        break;
    case PI::OP_CANCEL_CHECK:
    case PI::OP_CANCEL_MDC:
        result = ExecuteVROCCLICmd("-M -x " + name, "--CANCEL VERIFY--");
        break;
    case PI::OP_DELETE:
        result = ExecuteVROCCLICmd("-M -D " + name, "--DELETE A VOLUME-");
        break;
    case PI::OP_START_MDC:
        result = ExecuteVROCCLICmd("-M -p " + name, "--VERIFY AND REPAIR A VOLUME--");
        break;
    case PI::OP_START_OCE:
        result = ExecuteVROCCLICmd("-m -X -v " + name, "--MODIFY VOLUME--");
        break;
    case PI::OP_START_BGI:
        result = ExecuteVROCCLICmd("-M -i " + name, "--INITIALIZE A VOLUME--");
        break;
    case PI::OP_START_REBUILD_TO: {
        const std::vector<PI::CProperty>& parameters = operation.GetProperties();
        if (parameters.empty() ||
            (parameters.size() > 1 && parameters[0].GetType() != PI::TYPE_LONG)) {
            TLX_TRACE(TRC_DETAIL, "ExecuteLogicalDriveOperation(%s, %d): Invalid property",
                      drive.m_Name, operation.GetID());
            result = PI::ERR_INVALID_PARAMETER;
            break;
        }
        std::uint64_t target = 0;
        parameters[0].GetValue(target);
        const auto found =
            std::find_if(m_PhysicalDrives.begin(), m_PhysicalDrives.end(),
                         [&](const CVROCPhysicalDrive& d) { return d.GetID() == target; });
        if (found == m_PhysicalDrives.end()) {
            TLX_TRACE(TRC_DETAIL, "ExecuteLogicalDriveOperation(%s, %d): Invalid PDID: 0x%x",
                      drive.m_Name, operation.GetID(), static_cast<unsigned long long>(target));
            result = PI::ERR_INVALID_OBJECT_ID;
            break;
        }
        result = ExecuteVROCCLICmd("-M -R " + name + " -t " + QuoteArgument(found->m_DiskID),
                                   "--REBUILD--");
        break;
    }
    case PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION:
        operation.GetLogicalDrives().clear();
        operation.GetLogicalDrives().push_back(
            BuildLogicalDriveConfiguration(drive, m_LogicalDrives, m_PhysicalDrives));
        result = PI::ERR_SUCCESS;
        break;
    default:
        break;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE ExecuteLogicalDriveOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetLogicalDriveProperty(const CVROCLogicalDrive& drive,
                                                         const PI::CProperty& property) {
    TLX_TRACE(TRC_ENTRY, "ENTER SetLogicalDriveProperty (%d)", drive.m_Number);
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;
    std::string name;
    if (property.GetID() != PI::PROP_NAME) {
        result = PI::ERR_INVALID_PROPERTY;
    } else if (drive.m_Status != PI::VAL_OPERATIONAL) {
        result = PI::ERR_LOGICALDRIVE_NOT_OPERATIONAL;
    } else if (drive.m_Activity != PI::VAL_IDLE) {
        result = PI::ERR_LOGICALDRIVE_BUSY;
    } else if (property.GetValue(name) != PI::ERR_SUCCESS) {
        result = PI::ERR_INVALID_PARAMETER;
    } else {
        // The tool knows a volume by its name alone: the frame has the record of ids expect the
        // new name before this, and moves the volume's id and number to it once the tool renamed.
        result =
            ExecuteVROCCLICmd("-m -v " + QuoteArgument(drive.m_Name) + " -n " + QuoteArgument(name),
                              "--MODIFY VOLUME--");
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE SetLogicalDriveProperty -> %d", result);
    return result;
}

PI::CLogicalDrive IPLUGINAPI_IMPL::BuildLogicalDriveConfiguration(
    const CVROCLogicalDrive& drive, const std::vector<CVROCLogicalDrive>& logicalDrives,
    const std::vector<CVROCPhysicalDrive>& drives) const {
    const auto sibling =
        std::find_if(logicalDrives.begin(), logicalDrives.end(), [&](const CVROCLogicalDrive& d) {
            return d.GetID() != drive.GetID() && d.m_ArrayName == drive.m_ArrayName;
        });
    PI::CLogicalDrive configuration;
    PI::CContainer container;
    std::vector<std::uint64_t> spares;
    for (const CVROCPhysicalDrive& member : drives) {
        if (std::find(drive.m_DiskIDs.begin(), drive.m_DiskIDs.end(), member.m_DiskID) !=
            drive.m_DiskIDs.end()) {
            PI::CDrive entry(member.GetID());
            std::uint64_t used = member.m_UsedSizeMB * 2048;
            std::uint64_t start = 0;
            if (sibling != logicalDrives.end()) {
                used /= 2;
                // The volume with the smaller id lies first on every member.
                start = drive.GetID() < sibling->GetID() ? 0 : used;
            }
            entry.SetUsedSize(used);
            entry.SetStartAddress(start);
            container.AddDrive(entry);
        } else if (member.m_Status == PI::VAL_GLOBAL_HOTSPARE) {
            spares.push_back(member.GetID());
        }
    }
    configuration.SetGHS(spares);
    configuration.GetContainers().push_back(container);
    return configuration;
}

void IPLUGINAPI_IMPL::FillRecord(const CVROCLogicalDrive& drive, RaidDataModels::LD& record) const {
    TLX_TRACE(TRC_ENTRY, "ENTER SetDatabaseObjectProperties(%d)", drive.m_Number);
    record = RaidDataModels::LD();
    record.internalId = static_cast<std::int64_t>(drive.GetID());
    record.globalAdapterNumber = drive.m_GlobalAdapterNumber;
    record.hostname = LOCALHOST;
    record.name = drive.m_Name;
    record.logicalDriveNumber = drive.m_Number;
    record.uniqueId = drive.m_UniqueID;
    record.raidLevel = ValueName(drive.m_RaidLevel);
    record.stripeSize = ValueName(drive.m_StripeSize);
    record.logicalSize = static_cast<std::int64_t>(drive.m_LogicalSizeMB);
    record.physicalSize = static_cast<std::int64_t>(drive.m_PhysicalSizeMB);
    record.status = ValueName(drive.m_Status);
    record.activity = ValueName(drive.m_Activity);
    record.activityProgress = drive.m_Progress;
    record.initializationStatus = ValueName(drive.m_InitState);
    if (!drive.m_ArrayName.empty()) {
        if (const CVROCArray* array =
                ArrayNamed(m_Arrays, drive.m_ArrayName, drive.m_GlobalAdapterNumber)) {
            record.arrayName = array->m_Name;
            record.arrayNumber = array->m_Number;
        } else {
            TLX_TRACE(TRC_SCAN, "Can't find array %s for adapter %d", drive.m_ArrayName,
                      drive.m_GlobalAdapterNumber);
        }
    }
    record.mediaErrorBlocks = drive.m_MediaErrorBlocks;
    record.verificationErrors = drive.m_VerificationErrors;
    std::vector<PI::COperation> operations;
    GetLogicalDriveOperations(drive, operations);
    record.logicalDriveOperations = PI::CPluginHelper::GetOperationsJSON(
        operations,
        [&](PI::COperation& operation) { return CheckLogicalDriveOperation(drive, operation); },
        true);
    std::vector<PI::CProperty> properties;
    GetLogicalDriveProperties(drive, properties, 1);
    record.settableProperties = PI::CPluginHelper::GetSettablePropertiesJSON(properties);
}

// ---- arrays
// --------------------------------------------------------------------------------------

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetArrayProperties(const CVROCArray& array,
                                                    std::vector<PI::CProperty>& properties,
                                                    std::int32_t which) const {
    TLX_TRACE(TRC_ENTRY, "ENTER GetArrayProperties(%d)", array.m_Name);
    properties.clear();
    const auto add = [&](PI::CProperty property) {
        if (which == 1 || which == property.GetID()) {
            properties.push_back(property);
        }
    };
    PI::CProperty name = Plain(PI::PROP_NAME, false, 23239);
    name.SetValue(array.m_Name);
    add(name);
    PI::CProperty number = Plain(PI::PROP_ARRAY_NUMBER, false, 1);
    number.SetValue(static_cast<std::uint64_t>(array.m_Number));
    add(number);
    PI::CProperty unique(PI::PROP_UNIQUE_ID, false);
    unique.SetValue(array.m_UniqueID);
    unique.SetSupportedClients(0);
    add(unique);
    PI::CProperty level = Plain(PI::PROP_RAID_LEVEL, false, 23251);
    level.SetValue(array.m_RaidLevel, {PI::VAL_CONCAT});
    level.SetNlsID(35044);
    add(level);
    const struct {
        std::int32_t id;
        std::uint64_t value;
        std::int32_t help;
    } sizes[] = {{PI::PROP_LOGICAL_SIZE, 0, 23237},
                 {PI::PROP_PHYSICAL_SIZE, array.m_SizeMB, 23242},
                 {PI::PROP_ARRAY_FREE_CAPACITY, array.m_FreeSizeMB, 23242}};
    for (const auto& entry : sizes) {
        PI::CProperty size = Plain(entry.id, false, entry.help);
        size.SetValue(entry.value);
        size.SetUnits(PI::UNITS_MEGABYTE);
        add(size);
    }
    PI::CProperty configuration(PI::PROP_CONFIGURATION, false);
    TLX::XML::xml_document document;
    document.load_string(array.m_Configuration.c_str());
    configuration.SetValue(document);
    configuration.SetSupportedClients(0);
    add(configuration);
    PI::CProperty volumes = Plain(PI::PROP_VOLUMES_IN_ARRAY, false, 1);
    volumes.SetValue(array.m_VolumeCount);
    add(volumes);
    PI::CProperty disks = Plain(PI::PROP_DISKS_IN_ARRAY, false, 1);
    disks.SetValue(array.m_DiskCount);
    add(disks);
    PI::CProperty cache = Plain(PI::PROP_WRITE_CACHE, true, 1);
    cache.SetValue(array.m_WriteCache);
    add(cache);
    TLX_TRACE(TRC_ENTRY, "LEAVE GetArrayProperties() -> %d", 0);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetArrayProperty(const CVROCArray& array,
                                                  const PI::CProperty& property) {
    TLX_TRACE(TRC_ENTRY, "ENTER SetArrayProperty (%s)", array.m_Name);
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;
    bool on = false;
    if (property.GetID() != PI::PROP_WRITE_CACHE) {
        result = PI::ERR_INVALID_PROPERTY;
    } else if (std::any_of(array.m_VolumeNames.begin(), array.m_VolumeNames.end(),
                           [&](const std::string& volume) {
                               const auto found = std::find_if(
                                   m_LogicalDrives.begin(), m_LogicalDrives.end(),
                                   [&](const CVROCLogicalDrive& d) { return d.m_Name == volume; });
                               return found != m_LogicalDrives.end() &&
                                      found->m_Activity != PI::VAL_IDLE;
                           })) {
        result = PI::ERR_LOGICALDRIVE_BUSY;
    } else if (property.GetValue(on) != PI::ERR_SUCCESS) {
        result = PI::ERR_INVALID_PARAMETER;
    } else {
        result = ExecuteVROCCLICmd(std::string("-M -w ") + (on ? "true" : "false") + " --array " +
                                       QuoteArgument(array.m_Name),
                                   "--SET WRITE CACHE--");
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE SetArrayProperty -> %d", result);
    return result;
}

void IPLUGINAPI_IMPL::FillRecord(const CVROCArray& array, RaidDataModels::Array& record) const {
    TLX_TRACE(TRC_ENTRY, "ENTER SetDatabaseObjectProperties(%s)", array.m_Name);
    record = RaidDataModels::Array();
    record.internalId = static_cast<std::int64_t>(array.GetID());
    record.globalAdapterNumber = array.m_GlobalAdapterNumber;
    record.hostname = LOCALHOST;
    record.name = array.m_Name;
    record.uniqueId = array.m_UniqueID;
    record.arrayNumber = array.m_Number;
    record.size = static_cast<std::int64_t>(array.m_SizeMB);
    record.freeCapacity = static_cast<std::int64_t>(array.m_FreeSizeMB);
    record.numberOfPds = static_cast<int>(array.m_DiskCount);
    record.numberOfLds = static_cast<int>(array.m_VolumeCount);
    record.writeCache = ValueName(array.m_WriteCache ? PI::VAL_YES : PI::VAL_NO);
    std::vector<PI::CProperty> properties;
    GetArrayProperties(array, properties, 1);
    record.settableProperties = PI::CPluginHelper::GetSettablePropertiesJSON(properties);
}

// ---- rows by name
// --------------------------------------------------------------------------------

namespace {

template <class Model>
auto NameKey(const std::string& name, int globalAdapterNumber) {
    return DatabaseORM::is_equal(&Model::name, name) &&
           DatabaseORM::is_equal(&Model::hostname, LOCALHOST) &&
           DatabaseORM::is_equal(&Model::globalAdapterNumber, globalAdapterNumber);
}

} // namespace

void CVrocDBOperator::WritePartitions(const CVROCPhysicalDrive& drive) {
    using RaidDataModels::Partition;
    if (drive.m_SystemDiskName.empty()) {
        return;
    }
    const auto fill = [&](Partition& record, const TLXX::CSystemPartition& partition) {
        record.type = partition.m_Type;
        record.offset = partition.m_Offset;
        record.length = partition.m_Length;
        record.signature = partition.m_Signature;
        record.guid = partition.m_Guid;
        record.partitionStyle = partition.m_PartitionStyle;
        record.partitionLetter = partition.m_PartitionLetter;
        record.mountPoint = partition.m_MountPoint;
        record.label = partition.m_Label;
        record.volumePath = partition.m_VolumePath;
    };
    std::string volumePath;
    try {
        const std::vector<Partition> stored = storage->getAll<Partition>(
            DatabaseORM::is_equal(&Partition::pdUniqueId, drive.m_UniqueID));
        if (stored.empty() && drive.m_Partitions.empty()) {
            return;
        }
        for (const TLXX::CSystemPartition& partition : drive.m_Partitions) {
            volumePath = partition.m_VolumePath;
            const auto match =
                std::find_if(stored.begin(), stored.end(), [&](const Partition& row) {
                    return row.volumePath == partition.m_VolumePath;
                });
            if (match == stored.end()) {
                Partition record;
                record.id = -1;
                record.hostId = -1;
                record.globalAdapterNumber = drive.m_GlobalAdapterNumber;
                record.hostname = LOCALHOST;
                record.pdUniqueId = drive.m_UniqueID;
                fill(record, partition);
                storage->insert(record);
                traceDatabase<VrocTraceFlags>(__PRETTY_FUNCTION__, __LINE__,
                                              "VROC Partition ( %s on localhost ) inserted to db.",
                                              volumePath);
                continue;
            }
            Partition record = *match;
            fill(record, partition);
            if (!storage->storesSame(record, *match)) {
                storage->update(record);
            }
            traceDatabase<VrocTraceFlags>(__PRETTY_FUNCTION__, __LINE__,
                                          "VROC Partition (%s on localhost) updated in db.",
                                          volumePath);
        }
        for (const Partition& row : stored) {
            if (std::none_of(drive.m_Partitions.begin(), drive.m_Partitions.end(),
                             [&](const TLXX::CSystemPartition& p) {
                                 return p.m_VolumePath == row.volumePath;
                             })) {
                volumePath = row.volumePath;
                storage->remove<Partition>(
                    DatabaseORM::is_equal(&Partition::globalAdapterNumber,
                                          row.globalAdapterNumber) &&
                    DatabaseORM::is_equal(&Partition::hostname, std::string(LOCALHOST)) &&
                    DatabaseORM::is_equal(&Partition::volumePath, row.volumePath));
                traceDatabase<VrocTraceFlags>(__PRETTY_FUNCTION__, __LINE__,
                                              "VROC Partition (%s on localhost) removed from db.",
                                              volumePath);
            }
        }
    } catch (const DBEXCEPTION::DatabaseException& error) {
        traceDatabase<VrocTraceFlags>(__PRETTY_FUNCTION__, __LINE__,
                                      "Storage query exception thrown during updating VROC "
                                      "Partition (%s on localhost) in db. (%s)",
                                      volumePath, error.what());
        failedWrite();
    }
}

int CVrocDBOperator::InsertLogicalDrive(const CLDRow& row) {
    try {
        RaidDataModels::LD record;
        row.SetDatabaseLDProperties(record);
        storage->insert(record);
    } catch (const DBEXCEPTION::DatabaseException& error) {
        traceDatabase<VrocTraceFlags>(__PRETTY_FUNCTION__, __LINE__,
                                      "Storage query exception thrown during inserting LD (%s) "
                                      "to db. (%s)",
                                      row.object.m_Name, error.what());
        return failedWrite();
    }
    traceDatabase<VrocTraceFlags>(__PRETTY_FUNCTION__, __LINE__, "LD (%s) inserted to db.",
                                  row.object.m_Name);
    return PI::ERR_SUCCESS;
}

int CVrocDBOperator::UpdateLogicalDrive(const CLDRow& row) {
    using RaidDataModels::LD;
    try {
        const auto rows =
            storage->getAll<LD>(NameKey<LD>(row.object.m_Name, row.object.m_GlobalAdapterNumber));
        if (rows.empty()) {
            return InsertLogicalDrive(row);
        }
        LD record;
        row.SetDatabaseLDProperties(record);
        record.id = rows.front().id;
        if (!storage->storesSame(record, rows.front())) {
            storage->update(record);
        }
    } catch (const DBEXCEPTION::DatabaseException& error) {
        traceDatabase<VrocTraceFlags>(__PRETTY_FUNCTION__, __LINE__,
                                      "Storage query exception thrown during updating LD (%s) in "
                                      "db. (%s)",
                                      row.object.m_Name, error.what());
        return failedWrite();
    }
    traceDatabase<VrocTraceFlags>(__PRETTY_FUNCTION__, __LINE__, "LD (%s) updated in db.",
                                  row.object.m_Name);
    return PI::ERR_SUCCESS;
}

int CVrocDBOperator::DeleteLogicalDrive(const CVROCLogicalDrive& drive) {
    using RaidDataModels::LD;
    try {
        storage->remove<LD>(NameKey<LD>(drive.m_Name, drive.m_GlobalAdapterNumber));
    } catch (const DBEXCEPTION::DatabaseException& error) {
        traceDatabase<VrocTraceFlags>(__PRETTY_FUNCTION__, __LINE__,
                                      "Storage query exception thrown during deleting LD (%s) "
                                      "from db. (%s)",
                                      drive.m_Name, error.what());
        return failedWrite();
    }
    traceDatabase<VrocTraceFlags>(__PRETTY_FUNCTION__, __LINE__, "LD (%s) deleted from db.",
                                  drive.m_Name);
    return PI::ERR_SUCCESS;
}

int CVrocDBOperator::InsertArray(const IPLUGINAPI_IMPL& plugin, const CVROCArray& array) {
    try {
        RaidDataModels::Array record;
        plugin.FillRecord(array, record);
        storage->insert(record);
    } catch (const DBEXCEPTION::DatabaseException& error) {
        traceDatabase<VrocTraceFlags>(__PRETTY_FUNCTION__, __LINE__,
                                      "Storage query exception thrown during inserting VROCArray "
                                      "(%s) to db. (%s)",
                                      array.m_Name, error.what());
        return failedWrite();
    }
    traceDatabase<VrocTraceFlags>(__PRETTY_FUNCTION__, __LINE__, "VROCArray (%s) inserted to db.",
                                  array.m_Name);
    return PI::ERR_SUCCESS;
}

int CVrocDBOperator::UpdateArray(const IPLUGINAPI_IMPL& plugin, const CVROCArray& array) {
    using RaidDataModels::Array;
    try {
        const auto rows =
            storage->getAll<Array>(NameKey<Array>(array.m_Name, array.m_GlobalAdapterNumber));
        if (rows.empty()) {
            return InsertArray(plugin, array);
        }
        Array record;
        plugin.FillRecord(array, record);
        record.id = rows.front().id;
        if (!storage->storesSame(record, rows.front())) {
            storage->update(record);
        }
    } catch (const DBEXCEPTION::DatabaseException& error) {
        traceDatabase<VrocTraceFlags>(__PRETTY_FUNCTION__, __LINE__,
                                      "Storage query exception thrown during updating VROCArray "
                                      "(%s) in db. (%s)",
                                      array.m_Name, error.what());
        return failedWrite();
    }
    traceDatabase<VrocTraceFlags>(__PRETTY_FUNCTION__, __LINE__, "VROCArray (%s) updated in db.",
                                  array.m_Name);
    return PI::ERR_SUCCESS;
}

int CVrocDBOperator::DeleteArray(const CVROCArray& array) {
    using RaidDataModels::Array;
    try {
        storage->remove<Array>(NameKey<Array>(array.m_Name, array.m_GlobalAdapterNumber));
    } catch (const DBEXCEPTION::DatabaseException& error) {
        traceDatabase<VrocTraceFlags>(__PRETTY_FUNCTION__, __LINE__,
                                      "Storage query exception thrown during deleting VROCArray "
                                      "(%s) from db. (%s)",
                                      array.m_Name, error.what());
        return failedWrite();
    }
    traceDatabase<VrocTraceFlags>(__PRETTY_FUNCTION__, __LINE__, "VROCArray (%s) deleted from db.",
                                  array.m_Name);
    return PI::ERR_SUCCESS;
}

} // namespace NAMESPACE_plgcpuraid
