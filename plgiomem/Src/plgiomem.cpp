// The Fusion-io plugin's interface object: module identity, exports, settings, the life-cycle
// commands and the routing of the object commands.
#include "plgiomem.h"

#include "plgiomemDatabase.h"
#include "plgiomemVsl.h"

#include "Linux/PiVendor_Linux.h"
#include "Linux/VslLibrary_Linux.h"

#include "TlxExceptions.h"
#include "TlxLanguage.h"
#include "TlxTrace.h"
#include "TlxxConfigManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <thread>

namespace NAMESPACE_plgiomem {

namespace {

using TLX::Language_Support::CLanguageSupport;

// The message file's built-in strings and the module's one error, 0x21300001 (module 304,
// message 1), shown with string 0.
constexpr const char* MESSAGE_STRINGS[] = {"General error in plgiomem plugin",
                                           "No information available for this error"};
constexpr CLanguageSupport::ERROR_MSG_LIST ERROR_LIST[] = {{0x21300001, 0}, {0, 0}};

// Defined before the record in this one unit, so the message file exists when the record names it.
CLanguageSupport::CLngFile gLngFile("plgiomem.nls", CLanguageSupport::Default_Language_ID, "utf-8",
                                    1, MESSAGE_STRINGS, std::size(MESSAGE_STRINGS));

// The PCI functions of the devices the plugin manages: vendor 1AED.
const std::vector<std::string> SUPPORTED_PCI_IDS = {"1AED1000", "1AED1003", "1AED1005",
                                                    "1AED1006", "1AED1007", "1AED1008",
                                                    "1AED2001", "1AED3001", "1AED3002"};

constexpr unsigned SIGNALLED = 1;

void ConsoleLine(std::size_t count) {
    std::printf("%s:  Initialize:  adapter count is %lu\n", MODULE_NAME,
                static_cast<unsigned long>(count));
    std::fflush(stdout);
}

} // namespace

TLX::Misc::CModuleInfo MODULE_INFO(MODULE_ID, MODULE_NAME, "P:7.10.2 F:7.10.2", &gLngFile,
                                   ERROR_LIST);

IPLUGINAPI_IMPL::IPLUGINAPI_IMPL() : m_Database(std::make_unique<CFusionIODBOperator>()) {
    // Made here as well as by INITIALIZE, so that a command that comes before it, or after one
    // that failed, finds working locks.
    m_DataLock.Init();
    m_EventsLock.Init();
    m_ConfigFile.SetFileName("plgiomem.ini");
    m_Plugin.m_PollInterval.Read(m_ConfigFile, 15);
    RegisterObjectKinds();
}

IPLUGINAPI_IMPL::~IPLUGINAPI_IMPL() {
    // A host that releases the object without DEINITIALIZE must not leave a thread running on a
    // destroyed object, nor the library open.
    if (!Abandoned()) {
        DeInitialize();
    }
}

void IPLUGINAPI_IMPL::RegisterObjectKinds() {
    UseDataLock(m_DataLock, {&MODULE_INFO, TRC_LOCK});
    ScanAfterChanges([this] { m_ForceWorker.Set(); });
    AddObjectKind(PI::PluginObjectKind(
        this, m_Plugin, &IPLUGINAPI_IMPL::GetPluginProperties, &IPLUGINAPI_IMPL::SetPluginProperty,
        &IPLUGINAPI_IMPL::GetPluginOperations, &IPLUGINAPI_IMPL::ExecutePluginOperation, true));
    AddObjectKind(PI::CObjectKind<CFusionIOAdapter>{
        .find = [this](std::uint64_t id) { return PI::FindObjectByID(m_Adapters, id); },
        .properties =
            [](CFusionIOAdapter& adapter, std::int32_t id, std::vector<PI::CProperty>& properties) {
                return adapter.GetAdapterProperties(properties, id);
            },
        .countsPropertyReads = true,
        .operations =
            [](CFusionIOAdapter& adapter, std::vector<PI::COperation>& operations) {
                return adapter.GetAdapterOperations(operations);
            },
        .checkOperation =
            [this](CFusionIOAdapter& adapter, PI::COperation& operation) {
                return CheckAdapterOperation(adapter, operation);
            },
        .executeOperation =
            [this](CFusionIOAdapter& adapter, PI::COperation& operation) {
                return ExecuteAdapterOperation(adapter, operation);
            },
    });
    AddObjectKind(PI::CObjectKind<CFusionIOPhysicalDrive>{
        .find = [this](std::uint64_t id) { return PI::FindObjectByID(m_PhysicalDrives, id); },
        .properties =
            [](CFusionIOPhysicalDrive& drive, std::int32_t id,
               std::vector<PI::CProperty>& properties) {
                return drive.GetPhysicalDriveProperties(properties, id);
            },
        .countsPropertyReads = true,
        .operations =
            [](CFusionIOPhysicalDrive& drive, std::vector<PI::COperation>& operations) {
                return drive.GetPhysicalDriveOperations(operations);
            },
        .checkOperation =
            [this](CFusionIOPhysicalDrive& drive, PI::COperation& operation) {
                return CheckPhysicalDriveOperation(drive, operation);
            },
        .executeOperation =
            [this](CFusionIOPhysicalDrive& drive, PI::COperation& operation) {
                return ExecutePhysicalDriveOperation(drive, operation);
            },
    });
}

void IPLUGINAPI_IMPL::QueueEvents(const std::vector<PI::CEvent>& events) {
    if (events.empty()) {
        return;
    }
    TLX::Threading::CSyncGuard guard;
    TLX_TRACE(TRC_LOCK, "Before m_EventsLock.Wait (sg)");
    m_EventsLock.Wait(guard, TLX::WAIT_FOREVER);
    TLX_TRACE(TRC_LOCK, "After m_EventsLock.Wait (sg)");
    m_Events.insert(m_Events.end(), events.begin(), events.end());
}

// A device is kept only with both a serial number and a device path. One already in the list
// keeps its entry, and with it its index, the identity of its objects; one not seen before is
// appended with the next index.
void IPLUGINAPI_IMPL::EnumerateDevices() {
    CVslError error;
    vsl_handle_t cursor = 0;
    while (vsl_iom_iterate(&cursor, true, &error)) {
        std::string serial;
        std::string path;
        if (ReadVslText(VSL(serial_number), cursor, serial) &&
            ReadVslText(VSL(device_path), cursor, path) &&
            std::none_of(m_Devices.begin(), m_Devices.end(),
                         [&](const CDeviceEntry& entry) { return entry.path == path; })) {
            m_Devices.push_back({m_DeviceCount, path});
            ++m_DeviceCount;
        }
    }
    if (cursor != 0) {
        vsl_destroy(&cursor, nullptr);
    }
}

void IPLUGINAPI_IMPL::FinishLibrary() {
    if (m_DeviceCount != 0) {
        vsl_fini();
        m_DeviceCount = 0;
    }
}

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

    // The library is started only on a machine that has one of the devices.
    {
        std::int32_t segment = 0, bus = 0, device = 0, function = 0;
        const TLXX::CConfigManager controllers;
        if (!controllers.GetLocation(SUPPORTED_PCI_IDS, 1, segment, bus, device, function)) {
            ConsoleLine(0);
            TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() -> PI::ERR_NO_SUPPORTED_HARDWARE %d",
                      PI::ERR_NO_SUPPORTED_HARDWARE);
            return PI::ERR_NO_SUPPORTED_HARDWARE;
        }
    }

    if (std::string missing; !VslLibrary::Load(missing)) {
        // Without the vendor's library the plugin has nothing to manage.
        PI::Linux::SayMissing(
            MODULE_NAME, std::string("the VSL management library ") + VslLibrary::Name(), missing);
        TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() %s -> PI::ERR_API_INITIALIZATION_FAILED %d",
                  missing, PI::ERR_API_INITIALIZATION_FAILED);
        return PI::ERR_API_INITIALIZATION_FAILED;
    }

    CVslError error;
    vsl_status_t started = vsl_init(0, &error);
    for (unsigned retry = 0; started == Vsl::NOT_READY && retry < INIT_RETRIES; ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_InitRetryDelay));
        started = vsl_init(0, &error);
    }
    if (started != Vsl::SUCCESS) {
        m_DeviceCount = 0;
        ConsoleLine(0);
        TLX_TRACE(TRC_LIBRARY, "Initialize, vsl_init = %d (%s)", static_cast<int>(started),
                  error.Text());
        return PI::ERR_API_INITIALIZATION_FAILED;
    }

    m_Devices.clear();
    EnumerateDevices();
    if (m_DeviceCount == 0) {
        ConsoleLine(0);
        vsl_fini();
        TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() no device -> PI::ERR_NO_SUPPORTED_HARDWARE %d",
                  PI::ERR_NO_SUPPORTED_HARDWARE);
        return PI::ERR_NO_SUPPORTED_HARDWARE;
    }

    TLX::Threading::CSyncGuard guard;
    LockData(guard);
    m_Plugin.SetID(PI::PluginObjectID(MODULE_ID));
    m_Plugin.SetType(PI::OBJ_PLUGIN);
    // A record of the release before, which named each card after the core's numbering of the
    // start, keeps no card's number: each takes the one its name showed when that release ran
    // last, also a card that is away now, so that the cards there take no other's number.
    m_Identities.TakeLastRunNumbers("adapter", "", &NumberInName);
    const PI::_ERROR_CODE scanned = ScanSystem(m_Adapters, m_PhysicalDrives, true);
    m_Identities.Keep();
    TLX_TRACE(TRC_DETAIL, "ScanSystem() ret = %d m_PhysicalDrives=%d", scanned,
              static_cast<int>(m_PhysicalDrives.size()));
    if (scanned != PI::ERR_SUCCESS || m_Adapters.empty()) {
        m_Database->DeletePluginFromDatabase();
        m_Adapters.clear();
        m_PhysicalDrives.clear();
        m_Plugin.IncrementChangeCount();
        FinishLibrary();
        ConsoleLine(0);
        TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() -> PI::ERR_NO_SUPPORTED_HARDWARE %d",
                  PI::ERR_NO_SUPPORTED_HARDWARE);
        return PI::ERR_NO_SUPPORTED_HARDWARE;
    }
    for (CFusionIOAdapter& adapter : m_Adapters) {
        PI::CAdapterID id(static_cast<std::int32_t>(adapter.m_Segment),
                          static_cast<std::int32_t>(adapter.m_Bus),
                          static_cast<std::int32_t>(adapter.m_Device),
                          static_cast<std::int32_t>(adapter.m_Function));
        id.SetAdapterIndex(adapter.m_Index);
        adapters.push_back(id);
        m_Plugin.GetChildren().push_back(adapter.GetID());
        adapter.SetParents({m_Plugin.GetID()});
        m_Database->InsertAdapterToDatabase(adapter);
        for (CFusionIOPhysicalDrive& drive : m_PhysicalDrives) {
            if (drive.m_SerialNumber == adapter.m_SerialNumber) {
                InsertDrive(drive);
            }
        }
    }
    m_Database->InsertPluginToDatabase(m_Plugin);
    ConsoleLine(m_Adapters.size());
    TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() -> %d", 0);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetAdapterIDs(const std::vector<PI::CAdapterID>& adapters) {
    TLX_TRACE(TRC_ENTRY, "ENTER SetAdapterIDs");
    const PI::_ERROR_CODE taken = TakeAdapterIDs(
        adapters, m_AdapterIDs, m_Worker, [this] { Worker(); },
        [&] {
            for (CFusionIOAdapter& adapter : m_Adapters) {
                for (const PI::CAdapterID& id : m_AdapterIDs) {
                    if (static_cast<std::uint64_t>(id.GetSegment()) != adapter.m_Segment ||
                        static_cast<std::uint64_t>(id.GetBus()) != adapter.m_Bus ||
                        static_cast<std::uint64_t>(id.GetDevice()) != adapter.m_Device ||
                        static_cast<std::uint64_t>(id.GetFunction()) != adapter.m_Function ||
                        id.GetAdapterNumber() == -1) {
                        continue;
                    }
                    adapter.m_Name =
                        DisplayName(adapter, DisplayNumber(adapter, id.GetAdapterNumber()));
                    // The row was written before the adapter had its name.
                    m_Database->UpdateAdapterInDatabase(adapter);
                    break;
                }
            }
            return true;
        });
    TLX_TRACE(TRC_ENTRY, "LEAVE SetAdapterIDs");
    return taken;
}

// The core unloads the library right after, so every thread of the plugin ends before this returns
// or is given up on. The worker has its stop (PI::CPluginWorker): asked, waited for, interrupted,
// waited for once more. An attach or detach ends when the library's operation has; one that has not
// ended within the first bound has the library finished under it, which ends every wait for an
// operation inside it (and with it any command that waits for one), and is waited for within the
// second. A worker that still runs then is in a library call that does not come back: the library
// is left open under it, and the operations' threads are given up with it. Whatever still runs
// when the bounds have passed is given up, the plugin's library kept mapped and the object kept
// (releaseIf), so the service's stop is never held longer than the two bounds.
PI::_ERROR_CODE IPLUGINAPI_IMPL::DeInitialize() {
    TLX_TRACE(TRC_ENTRY, "ENTER DeInitialize");
    const auto first =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_Worker.StopWait());
    const auto second = first + std::chrono::milliseconds(m_Worker.StopAfterInterrupt());
    const auto until = [](std::chrono::steady_clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        return left <= 0 ? 0U : static_cast<unsigned>(left);
    };
    if (m_Worker.Running()) {
        TLX_TRACE(TRC_DETAIL, "Wait for termination... (Worker)");
    }
    const bool workerEnded = m_Worker.Stop(until(first), m_Worker.StopAfterInterrupt(),
                                           [] { TLX_TRACE(TRC_DETAIL, "Kill Worker"); });
    const struct {
        PI::CPluginThread& thread;
        const char* wait;
        const char* kill;
    } operations[] = {
        {m_AttachThread, "Wait for termination... (Attach)", "Kill Attach"},
        {m_DetachThread, "Wait for termination... (Detach)", "Kill Detach"},
    };
    bool overdue = false;
    for (const auto& entry : operations) {
        if (entry.thread.Running()) {
            TLX_TRACE(TRC_DETAIL, "%s", entry.wait);
        }
        if (!entry.thread.WaitEnded(until(first))) {
            TLX_TRACE(TRC_DETAIL, "%s", entry.kill);
            overdue = true;
        }
    }
    if (overdue && workerEnded) {
        // An attach or detach (and a command) that waits in the library ends with it. They still
        // take their locks on the way out, which nothing holds for long any more.
        FinishLibrary();
    }
    m_OperationsAbandoned = false;
    for (const auto& entry : operations) {
        if (!entry.thread.WaitEnded(workerEnded ? until(second) : 0)) {
            entry.thread.Abandon();
            m_OperationsAbandoned = true;
        } else {
            entry.thread.Join();
        }
    }
    if (!workerEnded || m_OperationsAbandoned) {
        TLX_TRACE(TRC_ENTRY, "LEAVE DeInitialize: a thread still runs, the plugin stays");
        return PI::ERR_SUCCESS;
    }
    if (m_DeviceCount != 0) {
        // After the last call of a command under way.
        TLX::Threading::CSyncGuard guard;
        m_DataLock.Wait(guard, until(first));
        FinishLibrary();
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE DeInitialize");
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetTopology(std::vector<PI::CObject>& objects) {
    TLX_TRACE(TRC_ENTRY, "ENTER GetTopology");
    const PI::_ERROR_CODE listed = ListTopology(objects, [&] {
        objects.reserve(1 + m_Adapters.size() + m_PhysicalDrives.size());
        PI::CObject plugin = m_Plugin;
        GetPluginProperties(plugin.GetProperties(), 1);
        GetPluginOperations(plugin.GetOperations());
        objects.push_back(plugin);
        for (const CFusionIOAdapter& adapter : m_Adapters) {
            TLX_TRACE(TRC_DETAIL, "GetTopology() Adapter m_ID=0x%x",
                      static_cast<unsigned long long>(adapter.GetID()));
            PI::CObject object = adapter;
            adapter.GetAdapterProperties(object.GetProperties(), 1);
            adapter.GetAdapterOperations(object.GetOperations());
            objects.push_back(object);
        }
        TLX_TRACE(TRC_DETAIL, "GetTopology() m_Adapters = %d", static_cast<int>(m_Adapters.size()));
        for (const CFusionIOPhysicalDrive& drive : m_PhysicalDrives) {
            TLX_TRACE(TRC_DETAIL, "GetTopology() PhysicalDrive m_ID=0x%x",
                      static_cast<unsigned long long>(drive.GetID()));
            PI::CObject object = drive;
            drive.GetPhysicalDriveProperties(object.GetProperties(), 1);
            drive.GetPhysicalDriveOperations(object.GetOperations());
            objects.push_back(object);
        }
        TLX_TRACE(TRC_DETAIL, "GetTopology() m_PhysicalDrives = %d",
                  static_cast<int>(m_PhysicalDrives.size()));
    });
    TLX_TRACE(TRC_ENTRY, "LEAVE GetTopology() %d objects", static_cast<int>(objects.size()));
    return listed;
}

} // namespace NAMESPACE_plgiomem

extern "C" PI_PLUGIN_EXPORT PI::_ERROR_CODE createIf(IPLUGINAPI** out) {
    return PI::CreatePluginInterface<NAMESPACE_plgiomem::IPLUGINAPI_IMPL>(
        out, NAMESPACE_plgiomem::MODULE_ID);
}

extern "C" PI_PLUGIN_EXPORT void releaseIf(IPLUGINAPI** api) {
    PI::ReleaseUnlessAbandoned<NAMESPACE_plgiomem::IPLUGINAPI_IMPL>(api);
}
