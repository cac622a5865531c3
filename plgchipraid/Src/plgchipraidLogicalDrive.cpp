// The Marvell logical drive: built from the library's logical-drive entry and its background task;
// its properties, operations, configuration document and database row.
#include "plgchipraidLogicalDrive.h"

#include "plgchipraidModule.h"
#include "plgchipraidPhysicalDrive.h"

#include "Linux/MvApi_Linux.h"
#include "PiConfigurationXml.h"
#include "PropertyValueNameMap.h"
#include "TlxTrace.h"
#include "TlxXml.h"

#include <algorithm>
#include <cstring>

namespace NAMESPACE_plgchipraid {

namespace {

using namespace MvApi;

struct CCode {
    std::uint32_t library;
    std::int32_t value;
};

constexpr CCode STATUS_TABLE[] = {
    {0, PI::VAL_OPERATIONAL}, {1, PI::VAL_DEGRADED},  {3, PI::VAL_FAILED},    {4, PI::VAL_FAILED},
    {6, PI::VAL_DEGRADED},    {10, PI::VAL_DEGRADED}, {255, PI::VAL_INVALID},
};
// The RAID levels of the library's logical-drive entry: a RAID-0 drive shows as one on every
// path, as a RAID-1 drive does.
constexpr CCode RAID_LEVEL_TABLE[] = {
    {RAID_LEVEL_0, PI::VAL_RAID0},
    {RAID_LEVEL_1, PI::VAL_RAID1},
};
constexpr CCode STRIPE_TABLE[] = {
    {16, PI::VAL_16K},   {32, PI::VAL_32K},   {64, PI::VAL_64K},  {128, PI::VAL_128K},
    {256, PI::VAL_256K}, {512, PI::VAL_512K}, {1024, PI::VAL_1M},
};

template <std::size_t N>
std::int32_t Lookup(const CCode (&table)[N], std::uint32_t code) {
    for (const CCode& entry : table) {
        if (entry.library == code) {
            return entry.value;
        }
    }
    return 0;
}

template <std::size_t N>
std::vector<int> Choices(const CCode (&table)[N]) {
    std::vector<int> choices;
    for (const CCode& entry : table) {
        choices.push_back(entry.value);
    }
    return choices;
}

const std::vector<int> ACTIVITY_CHOICES = {
    PI::VAL_IDLE,       PI::VAL_INITIALIZING, PI::VAL_INITIALIZATION_PAUSED, PI::VAL_MDCING,
    PI::VAL_MDC_PAUSED, PI::VAL_REBUILDING,   PI::VAL_REBUILD_PAUSED};

constexpr PI::_PROPERTY_DESCRIPTION DRIVE_PROPERTIES[] = {
    {PI::PROP_LOGICAL_DRIVE_NUMBER, 23240, 1, 1, -1, PI::TYPE_LONG, PI::NO_UNITS, 1},
    {PI::PROP_NAME, 23239, 1, 1, -1, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_UNIQUE_ID, 1, 1, 1, 0, PI::TYPE_STRING, PI::NO_UNITS, 1},
    {PI::PROP_LOGICAL_SIZE, 23237, 1, 1, -1, PI::TYPE_LONG, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_PHYSICAL_SIZE, 23237, 1, 1, -1, PI::TYPE_LONG, PI::UNITS_MEGABYTE, 1},
    {PI::PROP_RAID_LEVEL, 23243, 1, 1, -1, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_STRIPESIZE, 23250, 1, 1, -1, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_STATUS, 23249, 1, 1, -1, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_ACTIVITY, 23222, 1, 1, -1, PI::TYPE_CHOICE, PI::NO_UNITS, 1},
    {PI::PROP_INITIALIZATION_PROGRESS, 1, 1, 1, -1, PI::TYPE_RANGE, PI::UNITS_PERCENT, 0},
    {PI::PROP_MDC_PROGRESS, 1, 1, 1, -1, PI::TYPE_RANGE, PI::UNITS_PERCENT, 0},
    {PI::PROP_REBUILD_PROGRESS, 1, 1, 1, -1, PI::TYPE_RANGE, PI::UNITS_PERCENT, 0},
    {PI::PROP_CONFIGURATION, 1, 1, 1, 0, PI::TYPE_STRING, PI::NO_UNITS, 1},
};

// The rebuild operations ask with the rebuild texts of the catalogue.
constexpr PI::_OPERATION_DESCRIPTION DRIVE_OPERATIONS[] = {
    {PI::OP_START_MDC, 1, 2, 2, 2, true, -1, 2, PI::CONFIRM_START_MDC},
    {PI::OP_CANCEL_MDC, 1, 2, 1, 3, false, -1, 2, PI::CONFIRM_CANCEL_MDC},
    {PI::OP_PAUSE_MDC, 1, 2, 1, 3, false, -1, 2, PI::CONFIRM_PAUSE_MDC},
    {PI::OP_CONTINUE_MDC, 1, 2, 1, 2, false, -1, 2, PI::CONFIRM_CONTINUE_MDC},
    {PI::OP_START_REBUILD, 1, 2, 2, 2, true, -1, 2, PI::CONFIRM_START_REBUILD_LOGICAL_DRIVE},
    {PI::OP_CANCEL_REBUILD, 1, 2, 1, 3, false, -1, 2, PI::CONFIRM_CANCEL_REBUILD_LOGICAL_DRIVE},
    {PI::OP_PAUSE_REBUILD, 1, 2, 1, 3, false, -1, 2, PI::CONFIRM_PAUSE_REBUILD},
    {PI::OP_CONTINUE_REBUILD, 1, 2, 1, 2, false, -1, 2, PI::CONFIRM_CONTINUE_REBUILD},
    {PI::OP_DELETE, 1, 2, 1, 8, false, -1, 3, PI::CONFIRM_DELETE_LOGICAL_DRIVE},
    {PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION, 3, 1, 1, 1, false, 0, 1, 1},
};

std::string ValueName(std::int32_t value) {
    return std::string(PropertyValueNameMap[value]);
}

bool Rebuilding(std::int32_t activity) {
    return activity == PI::VAL_REBUILDING || activity == PI::VAL_REBUILD_PAUSED;
}
bool Checking(std::int32_t activity) {
    return activity == PI::VAL_MDCING || activity == PI::VAL_MDC_PAUSED;
}
bool Initializing(std::int32_t activity) {
    return activity == PI::VAL_INITIALIZING || activity == PI::VAL_INITIALIZATION_PAUSED;
}

// The first free disk of the drive's adapter, or null.
const CMarvellPhysicalDrive* SpareOf(const CMarvellLogicalDrive& drive) {
    for (const CMarvellPhysicalDrive& disk : *drive.m_Current->physical) {
        if (disk.m_AdapterIndex == drive.m_AdapterIndex &&
            disk.m_Configurability == PI::VAL_CAN_BE_CONFIGURED) {
            return &disk;
        }
    }
    return nullptr;
}

} // namespace

CMarvellLogicalDrive CMarvellLogicalDrive::create(const CMarvellAdapter& adapter,
                                                  const std::uint8_t* entry) {
    CMarvellLogicalDrive drive;
    drive.SetType(PI::OBJ_LOGICAL_DRIVE);
    drive.m_GlobalAdapterNumber = adapter.m_GlobalAdapterNumber;
    drive.m_AdapterIndex = adapter.m_AdapterIndex;
    drive.m_Current = adapter.m_Current;
    drive.m_LogicalDriveID = Get16(entry, LD_ID);
    drive.m_Name = GetText(entry, LD_NAME, LD_NAME_FIELD);
    drive.m_LogicalSize = Get64(entry, LD_SIZE_KB) >> 10;
    drive.m_PhysicalSize = drive.m_LogicalSize;

    const std::uint8_t level = Get8(entry, LD_RAID_LEVEL);
    drive.m_RaidLevel = Lookup(RAID_LEVEL_TABLE, level);
    if (drive.m_RaidLevel == 0) {
        TLX_TRACE(TRC_ENTRY, "ScanSystem(): LD %s: Unsupported RAID level: %d", drive.m_Name,
                  static_cast<int>(level));
    }
    const std::uint16_t stripe = Get16(entry, LD_STRIPE_KB);
    drive.m_StripeSize = Lookup(STRIPE_TABLE, stripe);
    if (drive.m_StripeSize == 0) {
        TLX_TRACE(TRC_ENTRY, "ScanSystem(): LD %s: Unsupported stripe size: %d", drive.m_Name,
                  static_cast<int>(stripe));
    }

    std::uint8_t status[LD_STATUS_SIZE] = {};
    PutHeader(status, KIND_ONE, static_cast<std::uint16_t>(drive.m_LogicalDriveID), 1);
    if (const MV_U8 answer = MV_LD_GetStatus(static_cast<MV_U8>(drive.m_AdapterIndex), status);
        answer == 0) {
        const std::uint8_t kind = status[LD_BGA_KIND];
        const std::uint8_t state = status[LD_BGA_STATE];
        const bool running = state == BGA_RUNNING;
        const bool paused = state == BGA_PAUSED || state == BGA_SUSPENDED;
        switch (kind) {
        case BGA_NONE:
            break;
        case BGA_INITIALIZATION:
        case BGA_CONSISTENCY_CHECK:
        case BGA_REBUILD: {
            const std::int32_t runningValue = kind == BGA_INITIALIZATION      ? PI::VAL_INITIALIZING
                                              : kind == BGA_CONSISTENCY_CHECK ? PI::VAL_MDCING
                                                                              : PI::VAL_REBUILDING;
            const std::int32_t pausedValue =
                kind == BGA_INITIALIZATION      ? PI::VAL_INITIALIZATION_PAUSED
                : kind == BGA_CONSISTENCY_CHECK ? PI::VAL_MDC_PAUSED
                                                : PI::VAL_REBUILD_PAUSED;
            if (running) {
                drive.m_Activity = runningValue;
            } else if (paused) {
                drive.m_Activity = pausedValue;
            } else {
                TLX_TRACE(TRC_ENTRY, "ScanSystem(): LD %s: Unsupported BGA state: %d %d",
                          drive.m_Name, static_cast<int>(kind), static_cast<int>(state));
            }
            break;
        }
        default:
            TLX_TRACE(TRC_ENTRY, "ScanSystem(): LD %s: Unsupported BGA: %d", drive.m_Name,
                      static_cast<int>(kind));
            break;
        }
        drive.m_Progress = Get16(status, LD_BGA_PROGRESS);
    } else {
        TLX_TRACE(TRC_ENTRY, "ScanSystem(): MV_LD_GetStatus error: adpNum=%d, ld=%d, ret=%d",
                  drive.m_AdapterIndex, drive.m_LogicalDriveID, static_cast<int>(answer));
    }

    const std::uint8_t code = Get8(entry, LD_STATUS);
    drive.m_Status = Lookup(STATUS_TABLE, code);
    if (drive.m_Status == 0) {
        TLX_TRACE(TRC_ENTRY, "ScanSystem(): LD %s: Unsupported status: %d", drive.m_Name,
                  static_cast<int>(code));
    }
    return drive;
}

PI::_ERROR_CODE
CMarvellLogicalDrive::GetLogicalDriveProperties(std::vector<PI::CProperty>& properties,
                                                std::int32_t id) const {
    TLX_TRACE(TRC_ENTRY, "ENTER GetLogicalDriveProperties(%d)", id);
    properties.clear();
    for (const PI::_PROPERTY_DESCRIPTION& row : DRIVE_PROPERTIES) {
        if (id != 1 && id != row.PropertyID) {
            continue;
        }
        PI::CProperty made = PI::CPluginHelper::GenerateCProperty(row);
        switch (row.PropertyID) {
        case PI::PROP_LOGICAL_DRIVE_NUMBER:
            made.SetValue(static_cast<std::uint64_t>(m_Number));
            break;
        case PI::PROP_NAME:
            made.SetValue(m_Name);
            made.SetIsSettable(true);
            made.SetMinStringLength(1);
            made.SetMaxStringLength(15);
            break;
        case PI::PROP_UNIQUE_ID:
            made.SetValue(m_UniqueID);
            break;
        case PI::PROP_LOGICAL_SIZE:
            made.SetValue(m_LogicalSize);
            break;
        case PI::PROP_PHYSICAL_SIZE:
            made.SetValue(m_PhysicalSize);
            break;
        case PI::PROP_RAID_LEVEL:
            if (m_RaidLevel == 0) {
                continue;
            }
            made.SetValue(m_RaidLevel, Choices(RAID_LEVEL_TABLE));
            break;
        case PI::PROP_STRIPESIZE:
            if (m_StripeSize == 0) {
                continue;
            }
            made.SetValue(m_StripeSize, Choices(STRIPE_TABLE));
            break;
        case PI::PROP_STATUS:
            if (m_Status == 0) {
                continue;
            }
            made.SetValue(m_Status, Choices(STATUS_TABLE));
            break;
        case PI::PROP_ACTIVITY:
            made.SetValue(m_Activity, ACTIVITY_CHOICES);
            break;
        case PI::PROP_INITIALIZATION_PROGRESS:
        case PI::PROP_MDC_PROGRESS:
        case PI::PROP_REBUILD_PROGRESS: {
            const bool shown = row.PropertyID == PI::PROP_INITIALIZATION_PROGRESS
                                   ? Initializing(m_Activity)
                               : row.PropertyID == PI::PROP_MDC_PROGRESS ? Checking(m_Activity)
                                                                         : Rebuilding(m_Activity);
            if (!shown) {
                continue;
            }
            made.SetValue(m_Progress, 0, 100, 1);
            break;
        }
        case PI::PROP_CONFIGURATION: {
            TLX::XML::xml_document document;
            document.load_string(m_Configuration.c_str());
            made.SetValue(document);
            break;
        }
        default:
            continue;
        }
        properties.push_back(made);
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE GetLogicalDriveProperties() -> %d", 0);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE
CMarvellLogicalDrive::GetLogicalDriveOperations(std::vector<PI::COperation>& operations) const {
    operations.clear();
    for (const PI::_OPERATION_DESCRIPTION& row : DRIVE_OPERATIONS) {
        // A RAID-0 drive has no copy to check its data against or to rebuild from: it offers
        // neither the consistency check nor the rebuild (a task of either could never run).
        if (m_RaidLevel == PI::VAL_RAID0 && row.OperationID != PI::OP_DELETE &&
            row.OperationID != PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION) {
            continue;
        }
        operations.push_back(PI::CPluginHelper::GenerateCOperation(row));
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE CMarvellLogicalDrive::CheckLogicalDriveOperation(PI::COperation& operation) const {
    TLX_TRACE(TRC_ENTRY, "ENTER CheckLogicalDriveOperation(%d)", operation.GetID());
    const bool operational = m_Status == PI::VAL_OPERATIONAL;
    const bool degraded = m_Status == PI::VAL_DEGRADED;
    const bool idle = m_Activity == PI::VAL_IDLE;
    PI::_ERROR_CODE result = PI::ERR_INVALID_OPERATION;
    switch (operation.GetID()) {
    case PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION:
        result = PI::ERR_SUCCESS;
        break;
    case PI::OP_DELETE:
        result = idle ? PI::ERR_SUCCESS : PI::ERR_LOGICALDRIVE_BUSY;
        break;
    case PI::OP_START_MDC:
        result = !operational ? PI::ERR_LOGICALDRIVE_NOT_OPERATIONAL
                 : idle       ? PI::ERR_SUCCESS
                              : PI::ERR_LOGICALDRIVE_BUSY;
        break;
    case PI::OP_CANCEL_MDC:
        result = !operational           ? PI::ERR_LOGICALDRIVE_NOT_OPERATIONAL
                 : Checking(m_Activity) ? PI::ERR_SUCCESS
                                        : PI::ERR_INVALID_OPERATION;
        break;
    case PI::OP_PAUSE_MDC:
        result = !operational                   ? PI::ERR_LOGICALDRIVE_NOT_OPERATIONAL
                 : m_Activity == PI::VAL_MDCING ? PI::ERR_SUCCESS
                                                : PI::ERR_INVALID_OPERATION;
        break;
    case PI::OP_CONTINUE_MDC:
        result = !operational                       ? PI::ERR_LOGICALDRIVE_NOT_OPERATIONAL
                 : m_Activity == PI::VAL_MDC_PAUSED ? PI::ERR_SUCCESS
                                                    : PI::ERR_INVALID_OPERATION;
        break;
    case PI::OP_START_REBUILD:
        result = !degraded                   ? PI::ERR_LOGICALDRIVE_NOT_DEGRADED
                 : !idle                     ? PI::ERR_LOGICALDRIVE_BUSY
                 : SpareOf(*this) != nullptr ? PI::ERR_SUCCESS
                                             : PI::ERR_NO_PHYSICALDRIVES;
        break;
    case PI::OP_CANCEL_REBUILD:
        result = !degraded                ? PI::ERR_LOGICALDRIVE_NOT_DEGRADED
                 : Rebuilding(m_Activity) ? PI::ERR_SUCCESS
                                          : PI::ERR_INVALID_OPERATION;
        break;
    case PI::OP_PAUSE_REBUILD:
        result = !degraded                          ? PI::ERR_LOGICALDRIVE_NOT_DEGRADED
                 : m_Activity == PI::VAL_REBUILDING ? PI::ERR_SUCCESS
                                                    : PI::ERR_INVALID_OPERATION;
        break;
    case PI::OP_CONTINUE_REBUILD:
        result = !degraded                              ? PI::ERR_LOGICALDRIVE_NOT_DEGRADED
                 : m_Activity == PI::VAL_REBUILD_PAUSED ? PI::ERR_SUCCESS
                                                        : PI::ERR_INVALID_OPERATION;
        break;
    default:
        break;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE CheckLogicalDriveOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE
CMarvellLogicalDrive::ExecuteLogicalDriveOperation(PI::COperation& operation) const {
    TLX_TRACE(TRC_ENTRY, "ENTER ExecuteLogicalDriveOperation(%d)", operation.GetID());
    const auto adapter = static_cast<MV_U8>(m_AdapterIndex);
    const auto drive = static_cast<MV_U16>(m_LogicalDriveID);
    const auto control = [&](std::uint8_t code) {
        const MV_U8 answer = MV_LD_BGAControl(adapter, drive, code);
        if (answer != 0) {
            TLX_TRACE(TRC_ENTRY,
                      "ExecuteLogicalDriveOperation(): MV_LD_BGAControl error: adpNum=%d, "
                      "ld=%d, ret=%d",
                      m_AdapterIndex, m_LogicalDriveID, static_cast<int>(answer));
            return PI::ERR_COMMAND_ERROR;
        }
        return PI::ERR_SUCCESS;
    };
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;
    switch (operation.GetID()) {
    case PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION:
        operation.GetLogicalDrives().clear();
        operation.GetLogicalDrives().push_back(
            GetLogicalDriveConfiguration(*m_Current->physical, *m_Current->logical));
        break;
    case PI::OP_DELETE:
        if (const MV_U8 answer = MV_LD_Delete(adapter, drive, 0); answer != 0) {
            TLX_TRACE(TRC_ENTRY,
                      "ExecuteLogicalDriveOperation(): MV_LD_Delete error: adpNum=%d, ldNum=%d, "
                      "ret=%d",
                      m_AdapterIndex, m_LogicalDriveID, static_cast<int>(answer));
            result = PI::ERR_COMMAND_ERROR;
        }
        break;
    case PI::OP_START_REBUILD: {
        const CMarvellPhysicalDrive* spare = SpareOf(*this);
        if (spare == nullptr) {
            result = PI::ERR_NO_PHYSICALDRIVES;
            break;
        }
        const MV_U8 answer =
            MV_LD_StartRebuild(adapter, drive, static_cast<MV_U16>(spare->m_DeviceNumber));
        if (answer != 0) {
            TLX_TRACE(TRC_ENTRY,
                      "ExecuteLogicalDriveOperation(): MV_LD_StartRebuild error: adpNum=%d, "
                      "ld=%d, pd%d, ret=%d",
                      m_AdapterIndex, m_LogicalDriveID, spare->m_DeviceNumber,
                      static_cast<int>(answer));
            result = PI::ERR_COMMAND_ERROR;
        }
        break;
    }
    case PI::OP_PAUSE_REBUILD:
    case PI::OP_PAUSE_MDC:
        result = control(BGA_PAUSE);
        break;
    case PI::OP_CONTINUE_REBUILD:
    case PI::OP_CONTINUE_MDC:
        result = control(BGA_RESUME);
        break;
    case PI::OP_CANCEL_REBUILD:
    case PI::OP_CANCEL_MDC:
        result = control(BGA_STOP);
        break;
    case PI::OP_START_MDC:
        if (const MV_U8 answer = MV_LD_StartConsistencyCheck(adapter, drive, 1); answer != 0) {
            TLX_TRACE(TRC_ENTRY,
                      "ExecuteLogicalDriveOperation(): MV_LD_StartConsistencyCheck error: "
                      "adpNum=%d, ld=%d, ret=%d",
                      m_AdapterIndex, m_LogicalDriveID, static_cast<int>(answer));
            result = PI::ERR_COMMAND_ERROR;
        }
        break;
    default:
        result = PI::ERR_INVALID_OPERATION;
        break;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE ExecuteLogicalDriveOperation() -> %d", result);
    return result;
}

PI::_ERROR_CODE CMarvellLogicalDrive::SetLogicalDriveProperty(const PI::CProperty& property) const {
    TLX_TRACE(TRC_ENTRY, "ENTER SetLogicalDriveProperty(%d)", property.GetID());
    if (property.GetID() != PI::PROP_NAME) {
        return PI::ERR_INVALID_PROPERTY;
    }
    std::string name;
    property.GetValue(name);
    const auto adapter = static_cast<MV_U8>(m_AdapterIndex);
    std::uint8_t buffer[LD_CONFIG_BUFFER_SIZE] = {};
    PutHeader(buffer, KIND_LIST, static_cast<std::uint16_t>(m_LogicalDriveID), 1);
    const MV_U8 answer = MV_LD_GetConfig(adapter, buffer);
    const std::uint16_t count = Get16(buffer, HEADER_RETURNED);
    if (answer != 0 || count != 1) {
        TLX_TRACE(TRC_ENTRY,
                  "SetLogicalDriveProperty(): MV_LD_GetConfig error: adpNum=%d, ld=%d, ret=%d, "
                  "count=%d",
                  m_AdapterIndex, m_LogicalDriveID, static_cast<int>(answer),
                  static_cast<int>(count));
        return PI::ERR_COMMAND_ERROR;
    }
    std::uint8_t record[LD_CONFIG_RECORD_SIZE];
    std::memcpy(record, buffer + HEADER_SIZE, LD_CONFIG_RECORD_SIZE);
    PutText(record, LD_CONFIG_NAME, LD_CONFIG_NAME_SIZE, name);
    if (const MV_U8 written =
            MV_LD_SetConfig(adapter, static_cast<MV_U16>(m_LogicalDriveID), record);
        written != 0) {
        TLX_TRACE(TRC_ENTRY,
                  "SetLogicalDriveProperty(): MV_LD_SetConfig error: adpNum=%d, ld=%d, ret=%d",
                  m_AdapterIndex, m_LogicalDriveID, static_cast<int>(written));
        return PI::ERR_COMMAND_ERROR;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE SetLogicalDriveProperty() -> %d", 0);
    return PI::ERR_SUCCESS;
}

std::vector<const CMarvellPhysicalDrive*>
CMarvellLogicalDrive::MembersIn(const std::vector<CMarvellPhysicalDrive>& disks,
                                const std::vector<CMarvellLogicalDrive>& drives) const {
    std::vector<const CMarvellPhysicalDrive*> members;
    const auto onAdapter = std::count_if(drives.begin(), drives.end(), [this](const auto& drive) {
        return drive.m_AdapterIndex == m_AdapterIndex;
    });
    if (onAdapter != 1) {
        return members;
    }
    for (const CMarvellPhysicalDrive& disk : disks) {
        if (disk.m_AdapterIndex == m_AdapterIndex && disk.m_Status == PI::VAL_OPERATIONAL) {
            members.push_back(&disk);
        }
    }
    return members;
}

PI::CLogicalDrive CMarvellLogicalDrive::GetLogicalDriveConfiguration(
    const std::vector<CMarvellPhysicalDrive>& disks,
    const std::vector<CMarvellLogicalDrive>& drives) const {
    PI::CContainer container;
    for (const CMarvellPhysicalDrive* disk : MembersIn(disks, drives)) {
        PI::CDrive segment(disk->GetID());
        segment.SetStartAddress(0);
        segment.SetUsedSize(disk->m_Size * 2048);
        container.AddDrive(segment);
    }
    PI::CLogicalDrive layout;
    layout.SetContainers({container});
    return layout;
}

void CMarvellLogicalDrive::SetConfiguration(const std::vector<CMarvellPhysicalDrive>& disks,
                                            const std::vector<CMarvellLogicalDrive>& drives) {
    const PI::CLogicalDrive layout = GetLogicalDriveConfiguration(disks, drives);
    TLX::XML::xml_document document;
    PI::LogicalDriveConfigurationToXML(layout, 1, layout.GetContainers().front().GetDrives().size(),
                                       document);
    m_Configuration = PI::XmlDocumentText(document);
}

void CMarvellLogicalDrive::SetDatabaseLDProperties(RaidDataModels::LD& record) const {
    TLX_TRACE(TRC_ENTRY, "ENTER SetDatabaseLDProperties()");
    record = RaidDataModels::LD();
    record.internalId = static_cast<std::int64_t>(GetID());
    record.globalAdapterNumber = m_GlobalAdapterNumber;
    record.hostname = LOCALHOST;
    record.logicalDriveNumber = m_Number;
    record.name = m_Name;
    record.uniqueId = m_UniqueID;
    if (m_RaidLevel != 0) {
        record.raidLevel = ValueName(m_RaidLevel);
    }
    if (m_StripeSize != 0) {
        record.stripeSize = ValueName(m_StripeSize);
    }
    record.logicalSize = static_cast<std::int64_t>(m_LogicalSize);
    record.physicalSize = static_cast<std::int64_t>(m_PhysicalSize);
    if (m_Status != 0) {
        record.status = ValueName(m_Status);
    }
    record.activity = ValueName(m_Activity);
    if (m_Activity != PI::VAL_IDLE) {
        record.activityProgress = m_Progress;
    }
    std::vector<PI::COperation> operations;
    GetLogicalDriveOperations(operations);
    record.logicalDriveOperations = PI::CPluginHelper::GetOperationsJSON(
        operations,
        [this](PI::COperation& operation) { return CheckLogicalDriveOperation(operation); }, true);
    std::vector<PI::CProperty> properties;
    GetLogicalDriveProperties(properties, 1);
    record.settableProperties = PI::CPluginHelper::GetSettablePropertiesJSON(properties);
    TLX_TRACE(TRC_ENTRY, "LEAVE SetDatabaseLDProperties()");
}

bool CMarvellLogicalDrive::operator==(const CMarvellLogicalDrive& other) const {
    return PI::CObject::operator==(other) && m_GlobalAdapterNumber == other.m_GlobalAdapterNumber &&
           m_AdapterIndex == other.m_AdapterIndex && m_LogicalDriveID == other.m_LogicalDriveID &&
           m_Number == other.m_Number && m_Name == other.m_Name && m_UniqueID == other.m_UniqueID &&
           m_LogicalSize == other.m_LogicalSize && m_PhysicalSize == other.m_PhysicalSize &&
           m_RaidLevel == other.m_RaidLevel && m_StripeSize == other.m_StripeSize &&
           m_Status == other.m_Status && m_Activity == other.m_Activity &&
           m_Progress == other.m_Progress && m_Configuration == other.m_Configuration;
}

} // namespace NAMESPACE_plgchipraid
