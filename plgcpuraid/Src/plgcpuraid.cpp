// The VROC plugin's interface object: exports, settings, the tool and its versions, the life-cycle
// commands, the worker, the routing of the object commands and the plugin object.
#include "plgcpuraid.h"

#include "plgcpuraidDatabase.h"

#include "Linux/PiVendor_Linux.h"
#include "Linux/TlxxProcess_Linux.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"
#include "TlxxSystem.h"

#include <boost/algorithm/string.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace NAMESPACE_plgcpuraid {

namespace {

constexpr const char* PLUGIN_VERSION = "7.10.2";
constexpr const char* PLUGIN_VENDOR = "Duvuz, Inc.";
constexpr unsigned SIGNALLED = 1;

constexpr PI::_OPERATION_DESCRIPTION PLUGIN_OPERATIONS[] = {
    {PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1},
};

std::string PluginUniqueID() {
    return PI::PluginUniqueID(MODULE_ID);
}

void ConsoleLine(std::size_t count) {
    std::printf("%s:  Initialize:  adapter count is %lu\n", MODULE_NAME,
                static_cast<unsigned long>(count));
    std::fflush(stdout);
}

PI::CProperty Text(std::int32_t id, const std::string& value, std::int32_t helpPath) {
    PI::CProperty property(id, false);
    property.SetValue(value);
    property.SetHelpPathID(helpPath);
    return property;
}

} // namespace

void CVROCPlugin::SetDatabasePluginProperties(RaidDataModels::Plugin& record) const {
    record = RaidDataModels::Plugin();
    record.internalId = static_cast<std::int64_t>(GetID());
    record.uniqueId = PluginUniqueID();
    record.name = PLUGIN_NAME;
    record.version = PLUGIN_VERSION;
    record.vendor = PLUGIN_VENDOR;
    record.pollInterval = static_cast<int>(m_PollInterval.Seconds());
    record.settableProperties = PI::POLL_INTERVAL_SETTABLE_PROPERTIES;
}

IPLUGINAPI_IMPL::IPLUGINAPI_IMPL() : m_Database(std::make_unique<CVrocDBOperator>()) {
    // Made here as well as by INITIALIZE, so that a command that comes before it, or after one
    // that failed, finds working locks.
    m_DataLock.Init();
    m_EventsLock.Init();
    m_ConfigFile.SetFileName("plgcpuraid.ini");
    m_Plugin.m_PollInterval.Read(m_ConfigFile);
    RegisterObjectKinds();
}

IPLUGINAPI_IMPL::~IPLUGINAPI_IMPL() {
    // A host that releases the object without DEINITIALIZE must not leave a thread running on a
    // destroyed object.
    if (!Abandoned()) {
        DeInitialize();
    }
}

// ---- the tool
// ------------------------------------------------------------------------------------

std::string IPLUGINAPI_IMPL::getVROCDriverVersion(const std::string& name) {
    std::string full;
    TLXX::CSystem::GetModuleVersion(name, full);
    boost::trim(full);
    if (full.empty()) {
        TLX_TRACE(TRC_DETAIL, "%s driver not available", name);
        return {};
    }
    const std::size_t first = full.find('.');
    const std::size_t second = first == std::string::npos ? first : full.find('.', first + 1);
    const std::string version = full.substr(0, second);
    TLX_TRACE(TRC_DETAIL, "%s driver version: %s, CLI compatible version: %s", name, full, version);
    return version;
}

bool IPLUGINAPI_IMPL::initVROCCLIVersion(std::string& version) {
    const std::string sSata = getVROCDriverVersion("iastorE");
    const std::string sata = getVROCDriverVersion("iastorB");
    if (!sSata.empty() && !sata.empty() && sata != sSata) {
        TLX_TRACE(TRC_DETAIL, "VROC SATA/sSATA drivers mismatch");
        return false;
    }
    std::string found = sSata.empty() ? sata : sSata;
    const std::string vmd = getVROCDriverVersion("iaVROC");
    if (found.empty()) {
        found = vmd;
    }
    if (!found.empty() && !vmd.empty() && vmd != found) {
        TLX_TRACE(TRC_DETAIL, "VROC SATA/sSATA/VMD drivers mismatch");
        return false;
    }
    if (found.empty()) {
        TLX_TRACE(TRC_DETAIL, "No VROC driver avaiable");
        return false;
    }
    if (!IsSupportedDriverVersion(found)) {
        TLX_TRACE(TRC_DETAIL, "Unsuportted VROC driver version: %s", found);
        return false;
    }
    version = found;
    TLX_TRACE(TRC_DETAIL, "VROC CLI version: %s", version);
    return true;
}

// The tool's answer starts with the expected text, or holds it after a warning; anything else is
// a failure. A tool that did not end in time was killed, whatever it had printed.
PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecuteVROCCLICmd(std::string arguments, std::string expected) {
    std::vector<std::string> lines;
    std::int32_t exitCode = 0;
    const std::uint32_t started = TLXX::CSystem::ExecuteCommand(ToolPath(m_CLIVersion), arguments,
                                                                lines, exitCode, m_ToolTimeout);
    if (started != 1 || exitCode == TLXX::Platform::EXIT_CODE_TIMED_OUT) {
        TLX_TRACE(TRC_ENTRY, "Executing DuvuzVROCCLI cmd (%s) failed with %d", arguments,
                  started == 1 ? exitCode : 0);
        return PI::ERR_COMMAND_ERROR;
    }
    const std::string output = boost::join(lines, "\n");
    if (output.rfind(expected, 0) == 0) {
        return PI::ERR_SUCCESS;
    }
    if (output.find(expected) != std::string::npos) {
        TLX_TRACE(TRC_ENTRY, "Executing DuvuzVROCCLI cmd (%s) succeded with warinigs: '%s'",
                  arguments, output);
        return PI::ERR_SUCCESS;
    }
    TLX_TRACE(TRC_ENTRY, "Executing DuvuzVROCCLI cmd (%s) failed with reason: '%s'", arguments,
              output);
    return PI::ERR_COMMAND_ERROR;
}

// ---- life cycle
// ----------------------------------------------------------------------------------

PI::_ERROR_CODE IPLUGINAPI_IMPL::Initialize(std::vector<PI::CAdapterID>& adapters) {
    TLX_TRACE(TRC_ENTRY, "ENTER Initialize()");
    const struct {
        const char* name;
        unsigned made;
    } locks[] = {
        {"m_DataLock", m_DataLock.Init()},
        {"m_PrivateEventsLock", m_EventsLock.Init()},
        {"m_ForceWorker", m_ForceWorker.Init(false, false)},
        {"m_StopRequest", m_StopRequest.Init(false, true)},
        {"m_PrivateEvent", m_PrivateEvent.Init(false, false)},
    };
    for (const auto& lock : locks) {
        if (lock.made != SIGNALLED) {
            TLX_TRACE(TRC_ENTRY,
                      "LEAVE Initialize() %s.Init() -> PI::ERR_LOCK_INITIALIZATION_FAILED %d",
                      lock.name, lock.made);
            return PI::ERR_LOCK_INITIALIZATION_FAILED;
        }
    }
    if (!initVROCCLIVersion(m_CLIVersion)) {
        TLX_TRACE(TRC_ENTRY,
                  "LEAVE Initialize() No VROC drivers / Unsupported VROC drivers combination -> "
                  "PI::ERR_NO_SUPPORTED_HARDWARE %d",
                  PI::ERR_NO_SUPPORTED_HARDWARE);
        return PI::ERR_NO_SUPPORTED_HARDWARE;
    }
    if (std::string missing; FindTool(m_CLIVersion, missing).empty()) {
        // Without the vendor's tool the plugin has nothing to manage.
        PI::Linux::SayMissing(MODULE_NAME, "the VROC tool", missing);
        TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() %s -> PI::ERR_API_INITIALIZATION_FAILED %d",
                  missing, PI::ERR_API_INITIALIZATION_FAILED);
        return PI::ERR_API_INITIALIZATION_FAILED;
    }
    TLX::Threading::CSyncGuard guard;
    LockData(guard);
    if (!m_VROCCLIDevices.scan(m_CLIVersion, m_ToolTimeout)) {
        TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() scanning for DuvuzVROCCLI data falied");
        return PI::FailedAtStart(MODULE_NAME, "The VROC tool", m_VROCCLIDevices.m_Failure);
    }
    if (m_VROCCLIDevices.m_VROCCLIControllers.empty()) {
        ConsoleLine(0);
        TLX_TRACE(TRC_ENTRY,
                  "LEAVE Initialize() VROC devices scan() -> PI::ERR_NO_SUPPORTED_HARDWARE %d",
                  PI::ERR_NO_SUPPORTED_HARDWARE);
        return PI::ERR_NO_SUPPORTED_HARDWARE;
    }
    TLX_TRACE(TRC_SCAN, "Initialize(): m_VROCCLIControllers=%d",
              static_cast<int>(m_VROCCLIDevices.m_VROCCLIControllers.size()));
    m_Plugin.SetID(PI::PluginObjectID(MODULE_ID));
    m_Plugin.SetType(PI::OBJ_PLUGIN);
    const PI::_ERROR_CODE scanned =
        ScanSystem(m_Adapters, m_PhysicalDrives, m_LogicalDrives, m_Arrays, true);
    m_Identities.Keep();
    TLX_TRACE(TRC_SCAN, "ScanSystem() ret = %d m_Adapters=%d m_PhysicalDrives=%d", scanned,
              static_cast<int>(m_Adapters.size()), static_cast<int>(m_PhysicalDrives.size()));
    RecordMembers();
    for (CVROCAdapter& adapter : m_Adapters) {
        PI::CAdapterID id(static_cast<std::int32_t>(adapter.m_PCISegment),
                          static_cast<std::int32_t>(adapter.m_PCIBus),
                          static_cast<std::int32_t>(adapter.m_PCIDevice),
                          static_cast<std::int32_t>(adapter.m_PCIFunction));
        id.SetAdapterIndex(adapter.m_AdapterNumber);
        adapters.push_back(id);
        m_Plugin.GetChildren().push_back(adapter.GetID());
        adapter.GetParents().push_back(m_Plugin.GetID());
    }
    // The tree goes as one whole: a row refused in its middle must not leave half a tree that
    // the scans' writes of changes alone would never complete.
    m_TreeUnwritten =
        m_Database->WriteTreeToDatabase([this] { WriteTreeRows(true); }) != PI::ERR_SUCCESS;
    ConsoleLine(m_Adapters.size());
    TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() -> %d", 0);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetAdapterIDs(const std::vector<PI::CAdapterID>& adapters) {
    TLX_TRACE(TRC_ENTRY, "ENTER SetAdapterIDs");
    const PI::_ERROR_CODE taken = TakeAdapterIDs(
        adapters, m_AdapterIDs, m_Worker, [this] { Worker(); },
        [&] {
            for (CVROCAdapter& adapter : m_Adapters) {
                if (NameByAdapterNumber(adapter)) {
                    m_Database->UpdateAdapter(CAdapterRow{*this, adapter});
                }
            }
            return true;
        });
    TLX_TRACE(TRC_ENTRY, "LEAVE SetAdapterIDs");
    return taken;
}

// The adapter's display name with the number the core gave it: "<name> (<number>)".
bool IPLUGINAPI_IMPL::NameByAdapterNumber(CVROCAdapter& adapter) const {
    for (const PI::CAdapterID& id : m_AdapterIDs) {
        if (id.GetSegment() == adapter.m_PCISegment && id.GetBus() == adapter.m_PCIBus &&
            id.GetDevice() == adapter.m_PCIDevice && id.GetFunction() == adapter.m_PCIFunction) {
            if (id.GetAdapterNumber() == -1) {
                return false;
            }
            adapter.m_Name += " (" + std::to_string(id.GetAdapterNumber()) + ")";
            return true;
        }
    }
    return false;
}

// The worker ends at the stop request, or at its next wait once interrupted. A cycle that waits
// for the tool ends within the tool's time-out, which kills the tool, so the worker ends within the
// stop time-out and one tool time-out more. Should it still run then (a core that never returns
// from the wake-up, a database that never answers), the plugin is left in memory rather than
// freed under a running thread (releaseIf does not destroy it), and the worker is abandoned, which
// keeps this library mapped when the core unloads it.
PI::_ERROR_CODE IPLUGINAPI_IMPL::DeInitialize() {
    TLX_TRACE(TRC_ENTRY, "ENTER DeInitialize");
    if (m_Worker.Running()) {
        TLX_TRACE(TRC_SCAN, "Wait for termination... (Worker)");
    }
    // A run of the tool ends only at its own time-out, which may lie beyond the service's stop
    // time: a worker that waits for one is given up after the second bound.
    if (!m_Worker.StopWithinBounds([] { TLX_TRACE(TRC_SCAN, "Kill Worker"); })) {
        TLX_TRACE(TRC_ENTRY, "LEAVE DeInitialize: the worker still runs, the plugin stays");
        return PI::ERR_SUCCESS;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE DeInitialize");
    return PI::ERR_SUCCESS;
}

void IPLUGINAPI_IMPL::Worker() {
    TLX_TRACE(TRC_ENTRY, "ENTER Worker()");
    m_Worker.Loop(
        [this](PI::WorkerWake wake) {
            if (wake == PI::WorkerWake::Private) {
                TLX_TRACE(TRC_DETAIL, "Worker() m_PrivateEvent event received");
                PI::WakeCore(*this);
            } else {
                TLX_TRACE(TRC_DETAIL, wake == PI::WorkerWake::Forced
                                          ? "Worker() m_ForceWorker event received, force scan"
                                          : "Worker() timeout event received");
                Cycle();
            }
            TLX_TRACE(TRC_ENTRY, "Worker() before restart interval");
        },
        [this] { return m_Plugin.m_PollInterval.Milliseconds(); });
    TLX_TRACE(TRC_DETAIL, "Worker() something else perhaps m_StopRequest");
    TLX_TRACE(TRC_ENTRY, "LEAVE Worker()");
}

// One scan and its comparison, under both locks; the core is woken after it with neither held,
// so that its callback may ask at once.
void IPLUGINAPI_IMPL::Cycle() {
    ScanCycle(m_EventsLock, m_Plugin, &m_Tool, m_Events, PLUGIN_NAME, [this] {
        PI::CScanOutcome outcome;
        if (!m_VROCCLIDevices.scan(m_CLIVersion, m_ToolTimeout)) {
            TLX_TRACE(TRC_LOCK, "Worker() Update skipped");
            outcome.failure = m_VROCCLIDevices.m_Failure;
        } else if (m_VROCCLIDevices.m_VROCCLIControllers.empty()) {
            // The controllers are the chipset's and the drivers' own: a listing without them is
            // the tool's failure, not theirs gone.
            outcome.failure = "\"-I -c\" listed no controller";
        } else {
            std::vector<CVROCAdapter> adapters;
            std::vector<CVROCPhysicalDrive> drives;
            std::vector<CVROCLogicalDrive> logicalDrives;
            std::vector<CVROCArray> arrays;
            TLX_TRACE(TRC_SCAN, "Before ScanSystem()");
            const PI::_ERROR_CODE scanned =
                ScanSystem(adapters, drives, logicalDrives, arrays, false);
            TLX_TRACE(TRC_SCAN, "After ScanSystem() ret = %d", scanned);
            // A scan that could not place every listed object would make the objects it left
            // out look removed; so would a listing that left out disks still there.
            if (scanned == PI::ERR_SUCCESS) {
                outcome.failure = LeftOutDisks(drives);
            }
            if (scanned == PI::ERR_SUCCESS && outcome.failure.empty()) {
                m_Identities.Keep();
                TLX_TRACE(TRC_SCAN, "Before UpdateSystem()");
                const PI::_ERROR_CODE result =
                    UpdateSystem(adapters, drives, logicalDrives, arrays);
                TLX_TRACE(TRC_SCAN, "After UpdateSystem() ret = %d", result);
                outcome.updated = result == PI::ERR_SUCCESS;
            } else if (scanned != PI::ERR_SUCCESS) {
                outcome.failure = "the listings do not agree with each other";
            }
            m_Plugin.GetChildren().clear();
            for (CVROCAdapter& adapter : m_Adapters) {
                adapter.GetParents() = {m_Plugin.GetID()};
                m_Plugin.GetChildren().push_back(adapter.GetID());
                adapter.IncrementChangeCount();
            }
        }
        outcome.answered = outcome.failure.empty();
        return outcome;
    });
}

std::vector<PI::CDiskMembers::Group> IPLUGINAPI_IMPL::MemberGroups() const {
    std::vector<PI::CDiskMembers::Group> groups;
    for (const CVROCLogicalDrive& volume : m_LogicalDrives) {
        PI::CDiskMembers::Group& group = groups.emplace_back();
        group.id = volume.GetID();
        for (const CVROCPhysicalDrive& disk : m_PhysicalDrives) {
            if (disk.m_AdapterID == volume.m_AdapterID &&
                std::find(volume.m_DiskIDs.begin(), volume.m_DiskIDs.end(), disk.m_DiskID) !=
                    volume.m_DiskIDs.end()) {
                group.disks.push_back(disk.GetID());
            }
        }
    }
    return groups;
}

// ---- routing
// -------------------------------------------------------------------------------------

// Every object command takes the data lock through the shared dispatch, an operation within its
// bound, and an operation that changes the controller is followed by a scan at once.
void IPLUGINAPI_IMPL::RegisterObjectKinds() {
    UseDataLock(m_DataLock, {&MODULE_INFO, TRC_LOCK}, [this](std::uint32_t command) {
        if (command == PI::GET_PROPERTIES || command == PI::GET_PROPERTY) {
            const bool all = command == PI::GET_PROPERTIES;
            const char* name = all ? "GetProperties" : "GetProperty";
            TLX_TRACE(TRC_DETAIL, "%s() Adapter = %d", name, static_cast<int>(m_Adapters.size()));
            TLX_TRACE(TRC_DETAIL, "%s() PhysicalDrives = %d", name,
                      static_cast<int>(m_PhysicalDrives.size()));
            TLX_TRACE(TRC_DETAIL, "%s() LogicalDrives = %d", name,
                      static_cast<int>(m_LogicalDrives.size()));
            TLX_TRACE(TRC_DETAIL, "%s() %s = %d", name, all ? "Array" : "Arrays",
                      static_cast<int>(m_Arrays.size()));
        }
    });
    KeepIdentities(m_Identities);
    // A setting is a command of the tool as an operation is (a rename, the write cache, patrol
    // read): its done answer comes after the scan that shows it (ScanBeforeAnswer), so a read
    // after it sees the setting, not the state of the last poll.
    ScanAfterChanges([this] { m_ForceWorker.Set(); });
    // A second volume takes the free space of the disks of its array's first.
    GuardMemberDisks([this] { return MemberGroups(); }, true);
    AddObjectKind(PI::PluginObjectKind(
        this, m_Plugin, &IPLUGINAPI_IMPL::GetPluginProperties, &IPLUGINAPI_IMPL::SetPluginProperty,
        &IPLUGINAPI_IMPL::GetPluginOperations, &IPLUGINAPI_IMPL::ExecutePluginOperation));
    AddObjectKind(PI::CObjectKind<CVROCAdapter>{
        .find = [this](std::uint64_t id) { return PI::FindObjectByID(m_Adapters, id); },
        .properties =
            [this](CVROCAdapter& adapter, std::int32_t which,
                   std::vector<PI::CProperty>& properties) {
                return GetAdapterProperties(adapter, properties, which);
            },
        .setProperty =
            [this](CVROCAdapter& adapter, const PI::CProperty& property) {
                return ScanBeforeAnswer(SetAdapterProperty(adapter, property));
            },
        .operations =
            [this](CVROCAdapter&, std::vector<PI::COperation>& operations) {
                return GetAdapterOperations(operations);
            },
        .checkOperation =
            [this](CVROCAdapter& adapter, PI::COperation& operation) {
                return CheckAdapterOperation(adapter, operation);
            },
        .executeOperation =
            [this](CVROCAdapter& adapter, PI::COperation& operation) {
                return ExecuteAdapterOperation(adapter, operation);
            },
    });
    AddObjectKind(PI::CObjectKind<CVROCPhysicalDrive>{
        .find = [this](std::uint64_t id) { return PI::FindObjectByID(m_PhysicalDrives, id); },
        .properties =
            [this](CVROCPhysicalDrive& drive, std::int32_t which,
                   std::vector<PI::CProperty>& properties) {
                return GetPhysicalDriveProperties(drive, properties, which);
            },
        .operations =
            [this](CVROCPhysicalDrive& drive, std::vector<PI::COperation>& operations) {
                return GetPhysicalDriveOperations(drive, operations);
            },
        .checkOperation =
            [this](CVROCPhysicalDrive& drive, PI::COperation& operation) {
                return CheckPhysicalDriveOperation(drive, operation);
            },
        .executeOperation =
            [this](CVROCPhysicalDrive& drive, PI::COperation& operation) {
                return ExecutePhysicalDriveOperation(drive, operation);
            },
    });
    AddObjectKind(PI::CObjectKind<CVROCLogicalDrive>{
        .find = [this](std::uint64_t id) { return PI::FindObjectByID(m_LogicalDrives, id); },
        .properties =
            [this](CVROCLogicalDrive& drive, std::int32_t which,
                   std::vector<PI::CProperty>& properties) {
                return GetLogicalDriveProperties(drive, properties, which);
            },
        .setProperty =
            [this](CVROCLogicalDrive& drive, const PI::CProperty& property) {
                return ScanBeforeAnswer(SetLogicalDriveProperty(drive, property));
            },
        .operations =
            [this](CVROCLogicalDrive& drive, std::vector<PI::COperation>& operations) {
                return GetLogicalDriveOperations(drive, operations);
            },
        .checkOperation =
            [this](CVROCLogicalDrive& drive, PI::COperation& operation) {
                return CheckLogicalDriveOperation(drive, operation);
            },
        .executeOperation =
            [this](CVROCLogicalDrive& drive, PI::COperation& operation) {
                return ExecuteLogicalDriveOperation(drive, operation);
            },
    });
    // An array has properties only; the commands on its operations answer as they always have,
    // as for an id the plugin does not know.
    const auto noOperations = [](auto&, auto&) { return PI::ERR_INVALID_OBJECT_ID; };
    AddObjectKind(PI::CObjectKind<CVROCArray>{
        .find = [this](std::uint64_t id) { return PI::FindObjectByID(m_Arrays, id); },
        .properties =
            [this](CVROCArray& array, std::int32_t which, std::vector<PI::CProperty>& properties) {
                return GetArrayProperties(array, properties, which);
            },
        .setProperty =
            [this](CVROCArray& array, const PI::CProperty& property) {
                return ScanBeforeAnswer(SetArrayProperty(array, property));
            },
        .operations = noOperations,
        .checkOperation = noOperations,
        .executeOperation = noOperations,
    });
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetTopology(std::vector<PI::CObject>& objects) {
    TLX_TRACE(TRC_ENTRY, "ENTER GetTopology");
    const PI::_ERROR_CODE listed = ListTopology(objects, [&] {
        objects.reserve(1 + m_Adapters.size() + m_PhysicalDrives.size() + m_LogicalDrives.size() +
                        m_Arrays.size());
        PI::CObject plugin = m_Plugin;
        GetPluginProperties(plugin.GetProperties(), 1);
        GetPluginOperations(plugin.GetOperations());
        objects.push_back(plugin);
        for (const CVROCAdapter& adapter : m_Adapters) {
            TLX_TRACE(TRC_DETAIL, "GetTopology() Adapter m_ID=0x%x",
                      static_cast<unsigned long long>(adapter.GetID()));
            PI::CObject object = adapter;
            GetAdapterProperties(adapter, object.GetProperties(), 1);
            GetAdapterOperations(object.GetOperations());
            for (PI::COperation& operation : object.GetOperations()) {
                if (operation.GetID() == PI::OP_GET_RAID_LEVEL_INFORMATION &&
                    ExecuteAdapterOperation(adapter, operation) != PI::ERR_SUCCESS) {
                    TLX_TRACE(TRC_DETAIL, "IPLUGINAPI_IMPL::GetTopology: Error  for "
                                          "PI::OP_GET_RAID_LEVEL_INFORMATION");
                }
            }
            objects.push_back(object);
        }
        TLX_TRACE(TRC_DETAIL, "GetTopology() m_Adapters = %d", static_cast<int>(m_Adapters.size()));
        for (const CVROCPhysicalDrive& drive : m_PhysicalDrives) {
            PI::CObject object = drive;
            GetPhysicalDriveProperties(drive, object.GetProperties(), 1);
            GetPhysicalDriveOperations(drive, object.GetOperations());
            objects.push_back(object);
        }
        for (const CVROCLogicalDrive& drive : m_LogicalDrives) {
            PI::CObject object = drive;
            GetLogicalDriveProperties(drive, object.GetProperties(), 1);
            GetLogicalDriveOperations(drive, object.GetOperations());
            objects.push_back(object);
        }
        for (const CVROCArray& array : m_Arrays) {
            PI::CObject object = array;
            GetArrayProperties(array, object.GetProperties(), 1);
            objects.push_back(object);
        }
    });
    TLX_TRACE(TRC_ENTRY, "LEAVE GetTopology");
    return listed;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetOperations(std::uint64_t objectId,
                                               std::vector<PI::COperation>& operations) {
    TLX_TRACE(TRC_SCAN, "ENTER GetOperations object=0x%x",
              static_cast<unsigned long long>(objectId));
    const PI::_ERROR_CODE result = CObjectDispatch::GetOperations(objectId, operations);
    TLX_TRACE(TRC_SCAN, "ENTER GetOperations ret=%d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::CheckOperation(std::uint64_t objectId, PI::COperation& operation) {
    TLX_TRACE(TRC_SCAN, "ENTER CheckOperation operation=%d", operation.GetID());
    const PI::_ERROR_CODE result = CObjectDispatch::CheckOperation(objectId, operation);
    TLX_TRACE(TRC_SCAN, "LEAVE CheckOperation(%d)", result);
    return result;
}

// ---- the plugin object
// ---------------------------------------------------------------------------

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetPluginProperties(std::vector<PI::CProperty>& properties,
                                                     std::int32_t which) const {
    properties.clear();
    const auto wanted = [which](std::int32_t id) { return which == 1 || which == id; };
    if (wanted(PI::PROP_UNIQUE_ID)) {
        properties.push_back(Text(PI::PROP_UNIQUE_ID, PluginUniqueID(), PI::NO_HELPPATH));
    }
    if (wanted(PI::PROP_NAME)) {
        properties.push_back(Text(PI::PROP_NAME, PLUGIN_NAME, 23334));
    }
    if (wanted(PI::PROP_VERSION)) {
        properties.push_back(Text(PI::PROP_VERSION, PLUGIN_VERSION, 23339));
    }
    if (wanted(PI::PROP_VENDOR)) {
        properties.push_back(Text(PI::PROP_VENDOR, PLUGIN_VENDOR, 23338));
    }
    if (wanted(PI::PROP_POLL_INTERVAL)) {
        properties.push_back(m_Plugin.m_PollInterval.Property());
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetPluginProperty(const PI::CProperty& property) {
    return m_Plugin.m_PollInterval.Set(
        property, m_ConfigFile, m_Plugin, [this] { m_Database->UpdatePluginInDatabase(m_Plugin); },
        m_PrivateEvent);
}

PI::_ERROR_CODE
IPLUGINAPI_IMPL::GetPluginOperations(std::vector<PI::COperation>& operations) const {
    operations.clear();
    for (const PI::_OPERATION_DESCRIPTION& row : PLUGIN_OPERATIONS) {
        operations.push_back(PI::CPluginHelper::GenerateCOperation(row));
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecutePluginOperation(PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER ExecutePluginOperation()");
    const PI::_ERROR_CODE result = operation.GetID() == PI::OP_GET_EVENTS
                                       ? HandOutEvents(m_EventsLock, m_Events, operation)
                                       : PI::ERR_INVALID_OPERATION;
    m_Database->UpdatePluginInDatabase(m_Plugin);
    TLX_TRACE(TRC_ENTRY, "LEAVE ExecutePluginOperation() -> %d", result);
    return result;
}

} // namespace NAMESPACE_plgcpuraid

extern "C" PI_PLUGIN_EXPORT PI::_ERROR_CODE createIf(IPLUGINAPI** out) {
    return PI::CreatePluginInterface<NAMESPACE_plgcpuraid::IPLUGINAPI_IMPL>(
        out, NAMESPACE_plgcpuraid::MODULE_ID);
}

// A plugin whose worker did not end is not destroyed: its thread still uses it.
extern "C" PI_PLUGIN_EXPORT void releaseIf(IPLUGINAPI** api) {
    PI::ReleaseUnlessAbandoned<NAMESPACE_plgcpuraid::IPLUGINAPI_IMPL>(api);
}
