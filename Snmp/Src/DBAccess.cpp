// The collector's core client, its full read of the object tree into the records, and the event
// and progress readers.
#include "DBAccess.h"

#include "DpSettings.h"

#include "TlxExceptions.h"
#include "TlxIniFile.h"
#include "TlxModule.h"
#include "TlxTrace.h"
#include "TlxUtf8.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <array>

namespace SNMP {

using TLX::Threading::CThrowState;

namespace {

constexpr unsigned TRC_SNMP = 0x1;
// How long an answer of the progress reader stands.
constexpr std::uint64_t PROGRESS_CACHE_MS = 60000;

// The objects a full read turns into controller rows.
constexpr std::array<std::int32_t, 7> CONTROLLER_TYPES = {
    PI::OBJ_SCSI_ADAPTER, PI::OBJ_PATA_ADAPTER, PI::OBJ_SATA_ADAPTER, PI::OBJ_SAS_ADAPTER,
    PI::OBJ_SOFT_ADAPTER, PI::OBJ_PCIE_ADAPTER, PI::OBJ_USB_ADAPTER};

// Physical devices and their device type codes.
struct DEVICE_TYPE {
    std::int32_t ObjectType;
    std::int32_t Code;
};
constexpr std::array<DEVICE_TYPE, 3> DEVICE_TYPES = {
    {{PI::OBJ_PHYSICAL_DRIVE, 2}, {PI::OBJ_TAPE, 3}, {PI::OBJ_CDROM, 7}}};

// Events never handed to the agent: undefined and internal ones, logins, the core's start and stop.
constexpr std::array<std::int32_t, 7> DROPPED_EVENTS = {
    PI::EVT_UNDEFINED, PI::EVT_UNKNOWN,         PI::EVT_INTERNAL,       PI::EVT_LOGIN,
    PI::EVT_LOGOUT,    PI::EVT_CORVANE_STARTED, PI::EVT_CORVANE_STOPPED};

// Events about the service itself (its logs, mail, tasks and hosts), whose first placeholder never
// names a device: a host prefix there would read as part of a mail server or host name.
constexpr std::array<std::int32_t, 21> PLAIN_EVENTS = {PI::EVT_WRITEACCESS_REVOKED,
                                                       PI::EVT_REBOOT_REQUIRED,
                                                       PI::EVT_CONFIGURATION_WRITTEN_TO_FILE,
                                                       PI::EVT_TASK_PROBLEM,
                                                       PI::EVT_TASK_START,
                                                       PI::EVT_TASK_STOP,
                                                       PI::EVT_TASK_POWER,
                                                       PI::EVT_TASK_SKIP,
                                                       PI::EVT_MAIL_SUCCESSFULLY_SENT,
                                                       PI::EVT_LOG_CLEARED,
                                                       PI::EVT_HOST_ERROR_STATUS,
                                                       PI::EVT_HOST_OK_STATUS,
                                                       PI::EVT_HOST_DELETED,
                                                       PI::EVT_HOST_MODIFIED,
                                                       PI::EVT_MAIL_NOT_DELIVERED,
                                                       PI::EVT_LOG_FILE_NOT_WRITTEN,
                                                       PI::EVT_LOG_FILE_WRITTEN_AGAIN,
                                                       PI::EVT_MAIL_RECIPIENT_REFUSED,
                                                       PI::EVT_RECORD_DAMAGED,
                                                       PI::EVT_RECORD_NOT_WRITTEN,
                                                       PI::EVT_RECORD_WRITTEN_AGAIN};

// The progress property of each activity of a logical drive.
struct ACTIVITY_PROGRESS {
    std::int32_t Activity;
    std::int32_t Property;
};
constexpr std::array<ACTIVITY_PROGRESS, 11> ACTIVITY_PROGRESSES = {{
    {PI::VAL_REBUILDING, PI::PROP_REBUILD_PROGRESS},
    {PI::VAL_INITIALIZING, PI::PROP_INITIALIZATION_PROGRESS},
    {PI::VAL_CHECKING, PI::PROP_CHECK_PROGRESS},
    {PI::VAL_MIGRATING, PI::PROP_MIGRATION_PROGRESS},
    {PI::VAL_BGI_RUNNING, PI::PROP_BGI_PROGRESS},
    {PI::VAL_MDCING, PI::PROP_MDC_PROGRESS},
    {PI::VAL_COPYING_BACK, PI::PROP_COPY_BACK_PROGRESS},
    {PI::VAL_REDUNDANT_COPY, PI::PROP_REDUNDANT_COPY_PROGRESS},
    {PI::VAL_COPYING, PI::PROP_COPY_PROGRESS},
    {PI::VAL_CLEARING, PI::PROP_CLEAR_PROGRESS},
    {PI::VAL_ERASING, PI::PROP_ERASE_PROGRESS},
}};

template <class LIST>
bool Listed(const LIST& list, std::int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool IsControllerType(std::int32_t type) {
    return Listed(CONTROLLER_TYPES, type);
}

// The section the dispatcher reads the module's keys from: its name, else the name with
// "@Windows".
std::uint32_t ReadHostPrefixSetting() {
    boost::filesystem::path program;
    TLX::Misc::CTlxApplication::GetProcessPath(program);
    TLX::INI_Files::CIniFile ini;
    // As the dispatcher reads it, the installed default for what the file cannot give.
    DP::Settings::ReadLoaderSettings((program.parent_path() / "bin").string() + "/", ini);
    TLX::INI_Files::CIniSection section = ini[std::string(SETTINGS_SECTION)];
    if (section.Count() == 0) {
        section.Remove();
        section = ini[std::string(SETTINGS_SECTION) + "@Windows"];
    }
    unsigned value = 0;
    section["TOLVACompatibility"].GetValue(value, 0u);
    return value;
}

// The placeholders hold texts of devices as their plugins read them; a trap carries them as valid
// UTF-8, as the tables carry the texts of properties.
KOVA_EVENTINFO EventRecord(const PI::CEvent& event, bool prefixHost) {
    const auto text = [&](int n) { return TLX::Strings::ValidUTF8(event.GetPlaceHolder(n)); };
    KOVA_EVENTINFO record;
    record.SetMessage(event.GetMessageA());
    record.SetPlaceHolder1(prefixHost ? "[" + event.GetHostName() + "] " + text(1) : text(1));
    record.SetPlaceHolder2(text(2));
    record.SetPlaceHolder3(text(3));
    record.SetPlaceHolder4(text(4));
    record.SetPlaceHolder5(text(5));
    record.SetPlaceHolder6(text(6));
    record.SetHostName(event.GetHostName());
    record.SetTimeStamp(event.GetTimeStamp());
    return record;
}

} // namespace

CSnmpDB::CSnmpDB() : CSnmpDB(CORE_ACCESS{&createMPX, &releaseMPX}) {}

CSnmpDB::CSnmpDB(const CORE_ACCESS& core) : m_Core(core) {
    m_HostPrefix = ReadHostPrefixSetting();
}

CSnmpDB::~CSnmpDB() {
    if (m_pMPX)
        CloseMPX();
}

std::uint64_t CSnmpDB::NowMs() const {
    return TLX::Misc::now();
}

unsigned CSnmpDB::OpenMPX(const std::string& receiver) {
    CThrowState ts;
    try {
        m_pMPX = nullptr;
        // Not subject to the core's limit of ordinary clients: the agent's connection must not
        // be refused because other clients came first.
        const PI::_ERROR_CODE created = m_Core.Create(&m_pMPX, true);
        switch (created) {
        case PI::ERR_SUCCESS:
            break;
        case PI::ERR_SHUTTING_DOWN:
            TLX_RAISE(ts, ERR_MPX_SHUTDOWN, "Retcode=%d", static_cast<int>(created));
        case PI::ERR_TOO_MANY_INSTANCES:
            TLX_RAISE(ts, ERR_MPX_INSTANCES, "Retcode=%d", static_cast<int>(created));
        case PI::ERR_MEMORY_ERROR:
            TLX_RAISE(ts, ERR_MPX_MEMORY, "Retcode=%d", static_cast<int>(created));
        default:
            TLX_RAISE(ts, ERR_MPX_GENERAL, "Retcode=%d", static_cast<int>(created));
        }
        const PI::_ERROR_CODE initialized =
            m_pMPX->Initialize({"SNMP", MPX::SNMP_MODULE_ID, true, receiver});
        if (initialized != PI::ERR_SUCCESS)
            TLX_RAISE(ts, ERR_MPX_GENERAL, "Retcode=%d", static_cast<int>(initialized));
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSnmpDB::CloseMPX() {
    m_Topology.clear();
    if (m_pMPX)
        m_Core.Release(&m_pMPX);
    m_pMPX = nullptr;
    return 1;
}

unsigned CSnmpDB::FindObject(std::uint64_t id, const PI::CObject*& found) const {
    found = nullptr;
    if (m_Topology.empty() || id < m_Topology.front().GetID() || id > m_Topology.back().GetID())
        return 0;
    auto at = std::lower_bound(
        m_Topology.begin(), m_Topology.end(), id,
        [](const PI::CObject& object, std::uint64_t wanted) { return object.GetID() < wanted; });
    if (at == m_Topology.end() || at->GetID() != id)
        return 0;
    found = &*at;
    return 1;
}

unsigned CSnmpDB::FindObjectByType(std::int32_t type, const PI::CObject*& found) const {
    for (const PI::CObject& object : m_Topology) {
        if (object.GetType() == type) {
            found = &object;
            return 1;
        }
    }
    found = nullptr;
    return 0;
}

unsigned CSnmpDB::FindOperation(const PI::CObject& object, std::int32_t operationId,
                                const PI::COperation*& found) {
    for (const PI::COperation& operation : object.GetOperations()) {
        if (operation.GetID() == operationId) {
            found = &operation;
            return 1;
        }
    }
    found = nullptr;
    return 0;
}

void CSnmpDB::Roll(std::int32_t& state, std::int32_t severity) {
    if (severity == 3)
        state = 3;
    else if (severity == 2 && state != 3)
        state = 2;
}

unsigned CSnmpDB::ReadData() {
    m_LogicalDrivesState = 1;
    m_PhysicalDevicesState = 1;
    m_ControllersState = 1;
    m_OverallState = 1;
    m_NextDeviceNr = FIRST_UNNUMBERED_DEVICE;

    PI::_ERROR_CODE result = PI::ERR_GENERAL;
    if (m_pMPX) {
        result = m_pMPX->GetTopology(m_Topology, 0x4);
        if (result != PI::ERR_SUCCESS && result != PI::ERR_INITIALIZATION_IN_PROGRESS)
            m_Topology.clear();
    } else {
        m_Topology.clear();
    }
    TLX_TRACE(TRC_SNMP, "ReadData(): %d objects, result %d",
              static_cast<unsigned>(m_Topology.size()), static_cast<int>(result));
    if (m_Topology.empty())
        return 1;
    const PI::CObject* multiplexer = nullptr;
    if (!FindObjectByType(PI::OBJ_MULTIPLEXER, multiplexer)) {
        m_Topology.clear();
        return result;
    }
    m_Multiplexer = *multiplexer;

    m_ContentsEntries.clear();
    std::vector<KOVA_ADAPTERENTRY> controllers;
    std::vector<KOVA_LOGICALDRIVEENTRY> logicalDrives;
    std::vector<KOVA_PHYSICALDEVICEENTRY> devices;
    std::vector<std::uint64_t> controllerIds;
    for (const PI::CObject& object : m_Topology) {
        if (!IsControllerType(object.GetType()))
            continue;
        KOVA_ADAPTERENTRY controller;
        controller.SetCacheSize(0);
        controller.SetNr(static_cast<std::int32_t>(controllers.size()) + 1);
        GetAdapterProperties(object, controller);
        const size_t firstDrive = logicalDrives.size();
        const size_t firstDevice = devices.size();
        std::int32_t highestChannel = 0;
        for (std::uint64_t child : object.GetChildren())
            ReadChildObjects(child, controller, logicalDrives, devices, highestChannel);
        controller.SetNumberPhysDisks(static_cast<std::int32_t>(devices.size() - firstDevice));
        controller.SetMaxChannelInUse(highestChannel);
        controller.SetNumberLogicalDrives(
            static_cast<std::int32_t>(logicalDrives.size() - firstDrive));
        Roll(m_ControllersState, controller.GetStatus());
        controllers.push_back(controller);
        controllerIds.push_back(object.GetID());
    }

    for (KOVA_LOGICALDRIVECONTENTSENTRY& row : m_ContentsEntries) {
        auto device = std::find_if(devices.begin(), devices.end(), [&](const auto& entry) {
            return entry.GetCtrlNr() == row.GetCtrlNr() && entry.GetIdx() == row.GetIdx();
        });
        if (device == devices.end())
            continue;
        row.SetChannel(device->GetChannel());
        row.SetTarget(device->GetTarget());
        row.SetLUN(device->GetLUN());
        device->SetConfiguredDisk(2);
    }

    m_AdapterTable.SetEntries(controllers);
    m_LogicalDriveTable.SetEntries(logicalDrives);
    m_ContentsTable.SetEntries(m_ContentsEntries);
    m_PhysicalDeviceTable.SetEntries(devices);
    m_LogicalDriveInfo.SetNumberLogicalDrives(static_cast<std::int32_t>(logicalDrives.size()));
    m_PhysicalDeviceInfo.SetNumberPhysicalDevices(static_cast<std::int32_t>(devices.size()));
    m_ControllerInfo.SetNumberRaidControllers(static_cast<std::int32_t>(controllers.size()));
    m_ControllerIds = std::move(controllerIds);

    m_StatusRecord.SetLogicalDrives(m_LogicalDrivesState);
    m_StatusRecord.SetPhysicalDevices(m_PhysicalDevicesState);
    m_StatusRecord.SetControllers(m_ControllersState);
    // A device counts overall only with a warning; its failure counts through the logical drive
    // it degrades.
    if (m_ControllersState == 3 || m_LogicalDrivesState == 3)
        m_OverallState = 3;
    else if (m_ControllersState == 2 || m_PhysicalDevicesState == 2 || m_LogicalDrivesState == 2)
        m_OverallState = 2;
    else
        m_OverallState = 1;
    m_StatusRecord.SetOverall(m_OverallState);
    return 1;
}

void CSnmpDB::ReadChildObjects(std::uint64_t id, KOVA_ADAPTERENTRY& controller,
                               std::vector<KOVA_LOGICALDRIVEENTRY>& logicalDrives,
                               std::vector<KOVA_PHYSICALDEVICEENTRY>& devices,
                               std::int32_t& highestChannel) {
    const PI::CObject* object = nullptr;
    if (!FindObject(id, object))
        return;
    const std::int32_t type = object->GetType();
    if (type == PI::OBJ_LOGICAL_DRIVE) {
        KOVA_LOGICALDRIVEENTRY entry;
        entry.SetCtrlNr(controller.GetNr());
        entry.SetNr(static_cast<std::int32_t>(logicalDrives.size()));
        GetLogDriveProperties(*object, entry);
        ReadLogDriveContents(*object, entry.GetCtrlNr(), entry.GetNr());
        if (!entry.GetIsForeign())
            logicalDrives.push_back(entry);
    } else if (auto device =
                   std::find_if(DEVICE_TYPES.begin(), DEVICE_TYPES.end(),
                                [&](const DEVICE_TYPE& d) { return d.ObjectType == type; });
               device != DEVICE_TYPES.end()) {
        KOVA_PHYSICALDEVICEENTRY entry;
        entry.SetCtrlNr(controller.GetNr());
        entry.SetLUN(0);
        entry.SetIdx(static_cast<std::int32_t>(object->GetID() & 0xFFFFFFFF));
        entry.SetType(device->Code);
        GetPhysDeviceProperties(*object, controller.GetInterface(), entry);
        if (entry.GetChannel() == -1 || entry.GetTarget() == -1) {
            entry.SetChannel(m_NextDeviceNr);
            entry.SetTarget(m_NextDeviceNr);
            ++m_NextDeviceNr;
        } else if (entry.GetChannel() > highestChannel) {
            highestChannel = entry.GetChannel();
        }
        devices.push_back(entry);
    } else if (type == PI::OBJ_BATTERY) {
        GetBatteryProperties(*object, controller);
    }
    for (std::uint64_t child : object->GetChildren())
        ReadChildObjects(child, controller, logicalDrives, devices, highestChannel);
}

unsigned CSnmpDB::ReadLogDriveContents(const PI::CObject& object, std::int32_t controllerNr,
                                       std::int32_t driveNr) {
    const auto& properties = object.GetProperties();
    auto configuration =
        std::find_if(properties.begin(), properties.end(),
                     [](const PI::CProperty& p) { return p.GetID() == PI::PROP_CONFIGURATION; });
    if (configuration == properties.end())
        return 1;
    TLX::XML::xml_document document;
    configuration->GetValue(document);
    PI::CLogicalDrive layout;
    layout.ReadXML(document);
    std::int32_t span = 0;
    std::int32_t member = 0;
    for (const PI::CContainer& container : layout.GetContainers()) {
        ++span;
        for (const PI::CDrive& drive : container.GetDrives()) {
            const PI::CObject* found = nullptr;
            if (!FindObject(drive.GetID(), found))
                continue;
            KOVA_LOGICALDRIVECONTENTSENTRY row;
            row.SetCtrlNr(controllerNr);
            row.SetLogicalDriveNr(driveNr);
            row.SetNr(++member);
            row.SetIdx(static_cast<std::int32_t>(drive.GetID() & 0xFFFFFFFF));
            row.SetSpanNr(span);
            m_ContentsEntries.push_back(row);
        }
    }
    return 1;
}

unsigned CSnmpDB::ReadEvents(std::vector<KOVA_EVENTINFO>& events, std::vector<std::uint64_t>* ids) {
    return ReadEventList(PI::OP_GET_EVENTS, "GET_EVENTS operation not found", events, ids);
}

unsigned CSnmpDB::ReadRestartEvents(std::vector<KOVA_EVENTINFO>& events,
                                    std::vector<std::uint64_t>* ids) {
    return ReadEventList(PI::OP_GET_RESTART_EVENTS, "OP_GET_RESTART_EVENTS operation not found",
                         events, ids);
}

// The operation runs on the core's own object as the last full read found it, kept by value: a
// later read that fails empties the object list, and the core answers for its object all the same.
unsigned CSnmpDB::ReadEventList(std::int32_t operationId, const char* missingText,
                                std::vector<KOVA_EVENTINFO>& events,
                                std::vector<std::uint64_t>* ids) {
    CThrowState ts;
    try {
        // Without a core client there are no events to read.
        if (!m_pMPX)
            return 1;
        const PI::COperation* offered = nullptr;
        if (!m_Multiplexer || !FindOperation(*m_Multiplexer, operationId, offered))
            TLX_RAISE(ts, ERR_MPX_GENERAL, "%s", missingText);
        PI::COperation operation = *offered;
        m_LastResult = m_pMPX->ExecuteOperation(m_Multiplexer->GetID(), operation);
        if (m_LastResult != PI::ERR_SUCCESS)
            TLX_RAISE(ts, ERR_MPX_GENERAL, "Retcode=%d", m_LastResult);
        for (const PI::CEvent& event : operation.GetEvents()) {
            const std::int32_t message = event.GetMessageA();
            if (Listed(DROPPED_EVENTS, message))
                continue;
            const bool prefix =
                !Listed(PLAIN_EVENTS, message) && m_HostPrefix != 0 && !event.GetHostName().empty();
            events.push_back(EventRecord(event, prefix));
            if (ids != nullptr)
                ids->push_back(event.GetRecordID());
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

void CSnmpDB::FindLogDrive(std::uint64_t id, std::int32_t number, const PI::CObject*& found) const {
    const PI::CObject* object = nullptr;
    if (!FindObject(id, object))
        return;
    for (std::uint64_t child : object->GetChildren()) {
        const PI::CObject* candidate = nullptr;
        if (!FindObject(child, candidate))
            continue;
        if (candidate->GetType() == PI::OBJ_LOGICAL_DRIVE) {
            for (const PI::CProperty& property : candidate->GetProperties()) {
                std::uint64_t value = 0;
                if (property.GetID() == PI::PROP_LOGICAL_DRIVE_NUMBER &&
                    property.GetValue(value) == PI::ERR_SUCCESS &&
                    static_cast<std::int64_t>(value) == number) {
                    found = candidate;
                    return;
                }
            }
        }
        FindLogDrive(child, number, found);
        if (found)
            return;
    }
}

// The controller is the one the full read numbered `adapter`, so the agent's numbers always name
// the controllers they came from.
unsigned CSnmpDB::ReadProgress(std::int32_t adapter, std::int32_t logicalDrive,
                               std::int32_t& progress) {
    progress = 0;
    const PI::CObject* controller = nullptr;
    if (adapter < 1 || static_cast<size_t>(adapter) > m_ControllerIds.size() ||
        !FindObject(m_ControllerIds[static_cast<size_t>(adapter) - 1], controller))
        return 0;
    const PI::CObject* drive = nullptr;
    FindLogDrive(controller->GetID(), logicalDrive - 1, drive);

    int activity = 0;
    bool active = false;
    if (drive) {
        for (const PI::CProperty& property : drive->GetProperties()) {
            if (property.GetID() != PI::PROP_ACTIVITY ||
                (property.GetSupportedClients() & CLIENT_SNMP) == 0)
                continue;
            std::vector<int> choices;
            active = property.GetValue(activity, choices) == PI::ERR_SUCCESS;
            break;
        }
    }
    if (active && activity != PI::VAL_IDLE) {
        const std::uint64_t now = NowMs();
        PROGRESS_ENTRY* remembered = nullptr;
        for (PROGRESS_ENTRY& entry : m_ProgressCache) {
            if (entry.Adapter != adapter || entry.LogicalDrive != logicalDrive)
                continue;
            if (now < entry.Time + PROGRESS_CACHE_MS) {
                progress = entry.Progress;
                return 1;
            }
            remembered = &entry;
        }
        auto mapped =
            std::find_if(ACTIVITY_PROGRESSES.begin(), ACTIVITY_PROGRESSES.end(),
                         [&](const ACTIVITY_PROGRESS& a) { return a.Activity == activity; });
        if (mapped == ACTIVITY_PROGRESSES.end())
            return 0;
        PI::CProperty read(mapped->Property, false);
        int value = 0, minimum = 0, maximum = 0, step = 0;
        if (m_pMPX && m_pMPX->GetProperty(drive->GetID(), read) == PI::ERR_SUCCESS &&
            (read.GetSupportedClients() & CLIENT_SNMP) != 0 &&
            read.GetValue(value, minimum, maximum, step) == PI::ERR_SUCCESS)
            progress = value;
        if (remembered) {
            remembered->Progress = progress;
            remembered->Time = now;
        } else {
            m_ProgressCache.push_back({adapter, logicalDrive, progress, now});
        }
        return 1;
    }
    auto cached = std::find_if(m_ProgressCache.begin(), m_ProgressCache.end(), [&](const auto& e) {
        return e.Adapter == adapter && e.LogicalDrive == logicalDrive;
    });
    if (cached != m_ProgressCache.end())
        m_ProgressCache.erase(cached);
    progress = 100;
    return 1;
}

} // namespace SNMP
