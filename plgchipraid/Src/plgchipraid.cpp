// The Marvell plugin's interface object: module identity, exports, settings, the life-cycle
// commands and the routing of the object commands.
#include "plgchipraid.h"

#include "plgchipraidDatabase.h"

#include "Linux/MvApiLibrary_Linux.h"
#include "Linux/MvApi_Linux.h"
#include "Linux/PiVendor_Linux.h"
#include "TlxLanguage.h"
#include "TlxTrace.h"

#include <cstdio>
#include <iterator>

namespace NAMESPACE_plgchipraid {

namespace {

using TLX::Language_Support::CLanguageSupport;

// The message file's built-in strings and the module's one error, 0x213C0001 (module 316,
// message 1), shown with string 0.
constexpr const char* MESSAGE_STRINGS[] = {"General error in plgchipraid plugin",
                                           "No information available for this error"};
constexpr CLanguageSupport::ERROR_MSG_LIST ERROR_LIST[] = {{0x213C0001, 0}, {0, 0}};

// Defined before the record in this one unit, so the message file exists when the record names it.
CLanguageSupport::CLngFile gLngFile("plgchipraid.nls", CLanguageSupport::Default_Language_ID,
                                    "utf-8", 1, MESSAGE_STRINGS, std::size(MESSAGE_STRINGS));

constexpr unsigned INFINITE_WAIT = TLX::WAIT_FOREVER;

void ConsoleLine(std::size_t count) {
    std::printf("%s:  Initialize:  adapter count is %lu\n", MODULE_NAME,
                static_cast<unsigned long>(count));
    std::fflush(stdout);
}

} // namespace

TLX::Misc::CModuleInfo MODULE_INFO(MODULE_ID, MODULE_NAME, "P:7.10.2 F:7.10.2", &gLngFile,
                                   ERROR_LIST);

IPLUGINAPI_IMPL::IPLUGINAPI_IMPL() : m_Database(std::make_unique<CMarvellDBOperator>()) {
    // Made here as well as by INITIALIZE, so that a command that comes before it, or after one
    // that failed, finds working locks.
    m_DataLock.Init();
    m_EventsLock.Init();
    m_ConfigFile.SetFileName("plgchipraid.ini");
    m_Plugin.m_PollInterval.Read(m_ConfigFile);
    RegisterObjectKinds();
}

IPLUGINAPI_IMPL::~IPLUGINAPI_IMPL() {
    // A host that releases the object without DEINITIALIZE must not leave the worker running on
    // a destroyed object, nor the library open.
    if (!Abandoned()) {
        DeInitialize();
    }
}

// Every object command takes the data lock through the shared dispatch, an operation within its
// bound, and an operation that changes the controller is followed by a scan at once.
void IPLUGINAPI_IMPL::RegisterObjectKinds() {
    UseDataLock(m_DataLock, {&MODULE_INFO, TRC_LOCK});
    KeepIdentities(m_Identities);
    // A setting is a call of the library (a name, a cache mode): its done answer comes after the
    // scan that shows it (ScanBeforeAnswer), so a read after it sees the setting, not the state of
    // the last poll.
    ScanAfterChanges([this] { m_ForceWorker.Set(); });
    GuardMemberDisks([this] { return MemberGroups(); });
    AddObjectKind(PI::PluginObjectKind(
        this, m_Plugin, &IPLUGINAPI_IMPL::GetPluginProperties, &IPLUGINAPI_IMPL::SetPluginProperty,
        &IPLUGINAPI_IMPL::GetPluginOperations, &IPLUGINAPI_IMPL::ExecutePluginOperation));
    AddObjectKind(PI::CObjectKind<CMarvellAdapter>{
        .find = [this](std::uint64_t id) { return PI::FindObjectByID(m_Adapters, id); },
        .properties =
            [](CMarvellAdapter& adapter, std::int32_t id, std::vector<PI::CProperty>& properties) {
                return adapter.GetAdapterProperties(properties, id);
            },
        .setProperty =
            [this](CMarvellAdapter& adapter, const PI::CProperty& property) {
                return ScanBeforeAnswer(adapter.SetAdapterProperty(property));
            },
        .operations =
            [](CMarvellAdapter& adapter, std::vector<PI::COperation>& operations) {
                return adapter.GetAdapterOperations(operations);
            },
        .checkOperation =
            [](CMarvellAdapter& adapter, PI::COperation& operation) {
                return adapter.CheckAdapterOperation(operation);
            },
        .executeOperation =
            [this](CMarvellAdapter& adapter, PI::COperation& operation) {
                const PI::_ERROR_CODE result = adapter.ExecuteAdapterOperation(operation);
                // The drives deleted are gone for good: the library gives their ids to the
                // drives made after them.
                if (result == PI::ERR_SUCCESS &&
                    operation.GetID() == PI::OP_DELETE_ALL_LOGICAL_DRIVES) {
                    std::vector<std::uint64_t> deleted;
                    for (const CMarvellLogicalDrive& drive : m_LogicalDrives) {
                        if (drive.m_AdapterIndex == adapter.m_AdapterIndex) {
                            deleted.push_back(drive.GetID());
                        }
                    }
                    m_Identities.Retire(deleted);
                }
                return result;
            },
    });
    AddObjectKind(PI::CObjectKind<CMarvellPhysicalDrive>{
        .find = [this](std::uint64_t id) { return PI::FindObjectByID(m_PhysicalDrives, id); },
        .properties =
            [](CMarvellPhysicalDrive& drive, std::int32_t id,
               std::vector<PI::CProperty>& properties) {
                return drive.GetPhysicalDriveProperties(properties, id);
            },
        .setProperty =
            [this](CMarvellPhysicalDrive& drive, const PI::CProperty& property) {
                return ScanBeforeAnswer(drive.SetPhysicalDriveProperty(property));
            },
        .operations =
            [](CMarvellPhysicalDrive& drive, std::vector<PI::COperation>& operations) {
                return drive.GetPhysicalDriveOperations(operations);
            },
        .checkOperation =
            [](CMarvellPhysicalDrive& drive, PI::COperation& operation) {
                return drive.CheckPhysicalDriveOperation(operation);
            },
        .executeOperation =
            [](CMarvellPhysicalDrive& drive, PI::COperation& operation) {
                return drive.ExecutePhysicalDriveOperation(operation);
            },
    });
    AddObjectKind(PI::CObjectKind<CMarvellLogicalDrive>{
        .find = [this](std::uint64_t id) { return PI::FindObjectByID(m_LogicalDrives, id); },
        .properties =
            [](CMarvellLogicalDrive& drive, std::int32_t id,
               std::vector<PI::CProperty>& properties) {
                return drive.GetLogicalDriveProperties(properties, id);
            },
        .setProperty =
            [this](CMarvellLogicalDrive& drive, const PI::CProperty& property) {
                return ScanBeforeAnswer(drive.SetLogicalDriveProperty(property));
            },
        .operations =
            [](CMarvellLogicalDrive& drive, std::vector<PI::COperation>& operations) {
                return drive.GetLogicalDriveOperations(operations);
            },
        .checkOperation =
            [](CMarvellLogicalDrive& drive, PI::COperation& operation) {
                return drive.CheckLogicalDriveOperation(operation);
            },
        .executeOperation =
            [](CMarvellLogicalDrive& drive, PI::COperation& operation) {
                return drive.ExecuteLogicalDriveOperation(operation);
            },
    });
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::Initialize(std::vector<PI::CAdapterID>& adapters) {
    TLX_TRACE(TRC_ENTRY, "ENTER Initialize()");
    const struct {
        const char* name;
        bool made;
    } locks[] = {
        {"m_DataLock", m_DataLock.Init() == 1},
        {"m_PrivateEventsLock", m_EventsLock.Init() == 1},
        {"m_ForceWorker", m_ForceWorker.Init(false, false) == 1},
        {"m_StopRequest", m_StopRequest.Init(false, true) == 1},
        {"m_PrivateEvent", m_PrivateEvent.Init(false, false) == 1},
    };
    for (const auto& lock : locks) {
        if (!lock.made) {
            TLX_TRACE(TRC_ENTRY,
                      "LEAVE Initialize() %s.Init() -> PI::ERR_LOCK_INITIALIZATION_FAILED %d",
                      lock.name, PI::ERR_LOCK_INITIALIZATION_FAILED);
            return PI::ERR_LOCK_INITIALIZATION_FAILED;
        }
    }
    if (std::string missing; !MvApiLibrary::Load(missing)) {
        // Without the vendor's library the plugin has nothing to manage.
        PI::Linux::SayMissing(MODULE_NAME,
                              std::string("the Marvell management library ") + MvApiLibrary::Name(),
                              missing);
        TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() %s -> PI::ERR_API_INITIALIZATION_FAILED %d",
                  missing, PI::ERR_API_INITIALIZATION_FAILED);
        return PI::ERR_API_INITIALIZATION_FAILED;
    }
    // The library is there but does not answer: nothing is known of the controllers, which the
    // core keeps as they were instead of taking them for gone.
    if (MV_API_Initialize() == 1) {
        TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() MV_API_Initialize()  -> PI::START_UNREAD %d",
                  PI::START_UNREAD);
        return PI::FailedAtStart(MODULE_NAME, "The Marvell management library",
                                 "MV_API_Initialize() answered 1");
    }
    m_LibraryOpen = true;
    TLX_TRACE(TRC_INFO, "Initialize() MV_API_Version() = %s", MV_API_Version());
    m_AdapterCount = MV_Adapter_GetCount();
    if (m_AdapterCount == 0) {
        ConsoleLine(0);
        TLX_TRACE(TRC_ENTRY,
                  "LEAVE Initialize() MV_Adapter_GetCount() -> PI::ERR_NO_SUPPORTED_HARDWARE %d",
                  PI::ERR_NO_SUPPORTED_HARDWARE);
        return PI::ERR_NO_SUPPORTED_HARDWARE;
    }

    TLX::Threading::CSyncGuard guard;
    LockData(guard);
    m_Plugin.SetID(PI::PluginObjectID(MODULE_ID));
    m_Plugin.SetType(PI::OBJ_PLUGIN);
    const PI::_ERROR_CODE scanned = ScanSystem(m_Adapters, m_PhysicalDrives, m_LogicalDrives, true);
    // A part the start could not read is still the machine's: its objects stay held.
    m_Identities.Keep(!m_Library.Failing());
    TLX_TRACE(TRC_DETAIL, "Initialize() ScanSystem() ret = %d", scanned);
    RecordMembers();
    m_Database->InsertPluginToDatabase(m_Plugin);
    for (CMarvellAdapter& adapter : m_Adapters) {
        PI::CAdapterID id(static_cast<std::int32_t>(adapter.m_PCISegment),
                          static_cast<std::int32_t>(adapter.m_PCIBus),
                          static_cast<std::int32_t>(adapter.m_PCIDevice),
                          static_cast<std::int32_t>(adapter.m_PCIFunction));
        id.SetAdapterIndex(adapter.m_AdapterIndex);
        adapters.push_back(id);
        m_Plugin.GetChildren().push_back(adapter.GetID());
        adapter.SetParents({m_Plugin.GetID()});
        m_Database->InsertAdapterToDatabase(adapter);
    }
    for (CMarvellPhysicalDrive& drive : m_PhysicalDrives) {
        m_Database->InsertPDToDatabase(drive);
    }
    for (CMarvellLogicalDrive& drive : m_LogicalDrives) {
        m_Database->InsertLDToDatabase(drive);
    }
    m_Database->InsertPDToLDAssociationsToDatabase(m_LogicalDrives, m_PhysicalDrives);
    ConsoleLine(m_Adapters.size());
    TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() -> %d", 0);
    return PI::ERR_SUCCESS;
}

bool IPLUGINAPI_IMPL::NameByNumber(CMarvellAdapter& adapter) const {
    for (const PI::CAdapterID& id : m_AdapterIDs) {
        if (id.GetSegment() != adapter.m_PCISegment || id.GetBus() != adapter.m_PCIBus ||
            id.GetDevice() != adapter.m_PCIDevice || id.GetFunction() != adapter.m_PCIFunction) {
            continue;
        }
        if (id.GetAdapterNumber() == -1) {
            return false;
        }
        adapter.m_Name =
            std::string(ADAPTER_PRODUCT) + " (" + std::to_string(id.GetAdapterNumber()) + ")";
        return true;
    }
    return false;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetAdapterIDs(const std::vector<PI::CAdapterID>& adapters) {
    TLX_TRACE(TRC_ENTRY, "ENTER SetAdapterIDs");
    const PI::_ERROR_CODE taken = TakeAdapterIDs(
        adapters, m_AdapterIDs, m_Worker, [this] { Worker(); },
        [&] {
            for (CMarvellAdapter& adapter : m_Adapters) {
                if (NameByNumber(adapter)) {
                    m_Database->UpdateAdapterInDatabase(adapter);
                }
            }
            return true;
        });
    TLX_TRACE(TRC_ENTRY, "LEAVE SetAdapterIDs");
    return taken;
}

// The worker ends at the stop request: its waits end on it, and a cycle under way ends by itself.
// One that has not ended within the time-out has its waits interrupted and is waited for once
// more, bounded; one that runs even then (a library call that does not return) is given up on, and
// the library stays open and the plugin in memory for it.
PI::_ERROR_CODE IPLUGINAPI_IMPL::DeInitialize() {
    TLX_TRACE(TRC_ENTRY, "ENTER DeInitialize");
    if (m_Worker.Running()) {
        TLX_TRACE(TRC_DETAIL, "Wait for termination... (Worker)");
    }
    if (!m_Worker.StopWithinBounds([] { TLX_TRACE(TRC_DETAIL, "Kill Worker"); })) {
        TLX_TRACE(TRC_ENTRY, "LEAVE DeInitialize: the worker still runs, the plugin stays");
        return PI::ERR_SUCCESS;
    }
    if (m_LibraryOpen) {
        TLX::Threading::CSyncGuard guard;
        LockData(guard);
        MV_API_Finalize();
        m_LibraryOpen = false;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE DeInitialize");
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetTopology(std::vector<PI::CObject>& objects) {
    TLX_TRACE(TRC_ENTRY, "ENTER GetTopology");
    const PI::_ERROR_CODE listed = ListTopology(objects, [&] {
        PI::CObject plugin = m_Plugin;
        GetPluginProperties(plugin.GetProperties(), 1);
        GetPluginOperations(plugin.GetOperations());
        objects.push_back(plugin);
        for (const CMarvellAdapter& adapter : m_Adapters) {
            PI::CObject object = adapter;
            adapter.GetAdapterProperties(object.GetProperties(), 1);
            adapter.GetAdapterOperations(object.GetOperations());
            for (PI::COperation& operation : object.GetOperations()) {
                if (operation.GetID() == PI::OP_GET_RAID_LEVEL_INFORMATION &&
                    adapter.ExecuteAdapterOperation(operation) != PI::ERR_SUCCESS) {
                    TLX_TRACE(TRC_INFO, "IPLUGINAPI_IMPL::GetTopology: Error  for "
                                        "PI::OP_GET_RAID_LEVEL_INFORMATION");
                }
            }
            objects.push_back(object);
        }
        for (const CMarvellPhysicalDrive& drive : m_PhysicalDrives) {
            PI::CObject object = drive;
            drive.GetPhysicalDriveProperties(object.GetProperties(), 1);
            drive.GetPhysicalDriveOperations(object.GetOperations());
            objects.push_back(object);
        }
        for (const CMarvellLogicalDrive& drive : m_LogicalDrives) {
            PI::CObject object = drive;
            drive.GetLogicalDriveProperties(object.GetProperties(), 1);
            drive.GetLogicalDriveOperations(object.GetOperations());
            objects.push_back(object);
        }
    });
    TLX_TRACE(TRC_ENTRY, "LEAVE GetTopology() %d objects", static_cast<int>(objects.size()));
    return listed;
}

} // namespace NAMESPACE_plgchipraid

extern "C" PI_PLUGIN_EXPORT PI::_ERROR_CODE createIf(IPLUGINAPI** out) {
    return PI::CreatePluginInterface<NAMESPACE_plgchipraid::IPLUGINAPI_IMPL>(
        out, NAMESPACE_plgchipraid::MODULE_ID);
}

// A plugin whose worker did not end is not destroyed: its thread still uses it.
extern "C" PI_PLUGIN_EXPORT void releaseIf(IPLUGINAPI** api) {
    PI::ReleaseUnlessAbandoned<NAMESPACE_plgchipraid::IPLUGINAPI_IMPL>(api);
}
