// The NVMe plugin: exports, dispatch handlers, initialisation, scan, update and the worker.
#include "plgflash.h"

#include "plgflashDatabase.h"
#include "plgflashModule.h"

#include "PiScanComparison.h"
#include "TlxModule.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

namespace NAMESPACE_plgflash {

TLX::Misc::CModuleInfo MODULE_INFO(PLGFLASH_MODULE_ID, "plgflash", "P:7.10.2 F:7.10.2", nullptr,
                                   nullptr);

namespace {

constexpr unsigned INFINITE = 0xFFFFFFFF;
constexpr int IDENTIFY_TRIES = 6;
constexpr auto IDENTIFY_RETRY_PAUSE = std::chrono::milliseconds(500);

void ConsoleLine(std::size_t count) {
    std::printf("%s:  Initialize:  adapter count is %lu\n", MODULE_INFO.GetModuleName(),
                static_cast<unsigned long>(count));
    std::fflush(stdout);
}

// A Duvuz device is ours only for the models the kernel's driver serves alone.
bool Listed(const NVMeDevice& device) {
    if (device.vendorId() != 0x8086) {
        return true;
    }
    const std::string model = device.modelNumber();
    if (model.size() < 6) {
        return false;
    }
    const std::string rest = model.substr(6);
    return rest.size() >= 8 && rest.compare(0, 8, "SSDPF21Q") == 0;
}

// The texts of the adapter added and removed put the second placeholder right after the word
// "adapter", for a value that brings its own blank ("Adapter %1: Adapter%2 removed"). A lone blank
// would read "Adapter  removed", and an empty value would leave "%2" in the text (the core replaces
// only placeholders that hold something), so it names the adapter by its serial number, as the
// catalogue's other users of these texts do.
PI::CEvent AdapterEvent(const CNVMeAdapter& adapter, std::int32_t message, std::int32_t severity) {
    PI::CEvent event;
    event.SetID(PI::OBJ_SYSTEM_LOG);
    event.SetMessage(message);
    event.SetSeverity(severity);
    event.SetTimeStamp(TLX::Misc::now());
    event.SetSource(adapter.m_Name);
    event.SetPlaceHolder1(adapter.m_Name);
    event.SetPlaceHolder2(" " + adapter.m_SerialNumber);
    return event;
}

} // namespace

IPLUGINAPI_IMPL::IPLUGINAPI_IMPL() : m_Database(std::make_unique<CDatabase>()) {
    // Created here rather than by INITIALIZE, so that a command that comes before it, or after
    // one that failed, finds working locks; INITIALIZE's own creation then finds them made.
    m_DataLock.Init();
    m_EventsLock.Init();
    m_ForceWorker.Init(false, false);
    m_StopRequest.Init(false, true);
    m_PrivateEvent.Init(false, false);

    m_ConfigFile.SetFileName("plgflash.ini");
    m_PollInterval.Read(m_ConfigFile);
    RegisterObjectKinds();
}

IPLUGINAPI_IMPL::~IPLUGINAPI_IMPL() {
    // A worker left running would go on with a destroyed object.
    if (!Abandoned()) {
        StopWorker();
    }
}

void IPLUGINAPI_IMPL::RegisterObjectKinds() {
    UseDataLock(m_DataLock, {&MODULE_INFO, TRC_LOCK}, [this](std::uint32_t command) {
        if (command == PI::GET_PROPERTIES || command == PI::GET_PROPERTY) {
            const char* name = command == PI::GET_PROPERTIES ? "GetProperties" : "GetProperty";
            TLX_TRACE(TRC_INFO, "%s() Adapter = %d", name,
                      static_cast<unsigned>(m_Adapters.size()));
            TLX_TRACE(TRC_INFO, "%s() PhysicalDrives = %d", name,
                      static_cast<unsigned>(m_PhysicalDrives.size()));
        }
    });
    ScanAfterChanges([this] { m_ForceWorker.Set(); });
    // Every object passes the check of an operation; only the plugin's run.
    const auto passes = [](auto&, PI::COperation&) { return PI::ERR_SUCCESS; };
    AddObjectKind(PI::CObjectKind<PI::CObject>{
        .find =
            [this](std::uint64_t id) {
                return id != 0 && m_Plugin.GetID() == id ? &m_Plugin : nullptr;
            },
        .properties =
            [this](PI::CObject&, std::int32_t selector, std::vector<PI::CProperty>& properties) {
                return GetPluginProperties(selector, properties);
            },
        .setProperty =
            [this](PI::CObject&, const PI::CProperty& property) {
                return SetPluginProperty(property);
            },
        .operations =
            [this](PI::CObject&, std::vector<PI::COperation>& operations) {
                return GetPluginOperations(operations);
            },
        .checkOperation = passes,
        .executeOperation =
            [this](PI::CObject&, PI::COperation& operation) {
                return ExecutePluginOperation(operation);
            },
    });
    AddObjectKind(PI::CObjectKind<CNVMeAdapter>{
        .find = [this](std::uint64_t id) { return PI::FindObjectByID(m_Adapters, id); },
        .properties =
            [](CNVMeAdapter& adapter, std::int32_t selector,
               std::vector<PI::CProperty>& properties) {
                return adapter.GetProperties(selector, properties);
            },
        .checkOperation = passes,
    });
    AddObjectKind(PI::CObjectKind<CNVMePhysicalDrive>{
        .find = [this](std::uint64_t id) { return PI::FindObjectByID(m_PhysicalDrives, id); },
        .properties =
            [](CNVMePhysicalDrive& drive, std::int32_t selector,
               std::vector<PI::CProperty>& properties) {
                return drive.GetProperties(selector, properties);
            },
        .checkOperation = passes,
    });
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::Initialize(std::vector<PI::CAdapterID>& adapters) {
    TLX_TRACE(TRC_ENTRY, "ENTER Initialize()");
    if (m_DataLock.Init() != 1 || m_EventsLock.Init() != 1 ||
        m_ForceWorker.Init(false, false) != 1 || m_StopRequest.Init(false, true) != 1 ||
        m_PrivateEvent.Init(false, false) != 1) {
        TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() -> PI::ERR_LOCK_INITIALIZATION_FAILED %d",
                  PI::ERR_LOCK_INITIALIZATION_FAILED);
        return PI::ERR_LOCK_INITIALIZATION_FAILED;
    }
    TLX::Threading::CSyncGuard guard;
    LockData(guard);
    if (!m_NVMeDevices.scan()) {
        ConsoleLine(0);
        TLX_TRACE(TRC_ENTRY,
                  "LEAVE Initialize() NVMe devices scan() -> "
                  "PI::ERR_NO_SUPPORTED_HARDWARE %d",
                  PI::ERR_NO_SUPPORTED_HARDWARE);
        return PI::ERR_NO_SUPPORTED_HARDWARE;
    }
    for (auto it = m_NVMeDevices.begin(); it != m_NVMeDevices.end();) {
        bool identified = false;
        for (int attempt = 1; attempt <= IDENTIFY_TRIES && !identified; ++attempt) {
            identified = it->identifyController();
            if (!identified && attempt < IDENTIFY_TRIES) {
                std::this_thread::sleep_for(IDENTIFY_RETRY_PAUSE);
            }
        }
        it = identified ? it + 1 : m_NVMeDevices.erase(it);
    }
    for (NVMeDevice& device : m_NVMeDevices) {
        device.identifyNamespace();
        device.getSMARTHealthInfo();
    }
    if (m_NVMeDevices.empty()) {
        ConsoleLine(0);
        TLX_TRACE(TRC_ENTRY,
                  "LEAVE Initialize() NVMe devices identifyController() -> "
                  "PI::ERR_NO_SUPPORTED_HARDWARE %d",
                  PI::ERR_NO_SUPPORTED_HARDWARE);
        return PI::ERR_NO_SUPPORTED_HARDWARE;
    }
    TLX_TRACE(TRC_DETAIL, "Initialize(): m_NVMeDevices=%d",
              static_cast<unsigned>(m_NVMeDevices.size()));

    m_Plugin.SetID(PI::PluginObjectID(PLGFLASH_MODULE_ID));
    m_Plugin.SetType(PI::OBJ_PLUGIN);
    const PI::_ERROR_CODE scanned = ScanSystem(m_Adapters, m_PhysicalDrives, true, nullptr);
    m_Identities.Keep();
    TLX_TRACE(TRC_DETAIL, "ScanSystem() ret = %d m_Adapters=%d m_PhysicalDrives=%d", scanned,
              static_cast<unsigned>(m_Adapters.size()),
              static_cast<unsigned>(m_PhysicalDrives.size()));
    if (scanned != PI::ERR_SUCCESS || m_Adapters.empty()) {
        ConsoleLine(0);
        TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() ScanSystem() -> PI::ERR_NO_SUPPORTED_HARDWARE %d",
                  PI::ERR_NO_SUPPORTED_HARDWARE);
        return PI::ERR_NO_SUPPORTED_HARDWARE;
    }
    InsertPluginToDatabase();
    for (CNVMeAdapter& adapter : m_Adapters) {
        PI::CAdapterID id(static_cast<std::int32_t>(adapter.m_Segment),
                          static_cast<std::int32_t>(adapter.m_Bus),
                          static_cast<std::int32_t>(adapter.m_Device),
                          static_cast<std::int32_t>(adapter.m_Function));
        id.SetAdapterIndex(static_cast<std::int32_t>(adapter.m_AdapterIndex));
        adapters.push_back(id);
        m_Plugin.GetChildren().push_back(adapter.GetID());
        adapter.GetParents().push_back(m_Plugin.GetID());
        m_Database->InsertAdapterToDatabase(adapter);
    }
    for (CNVMePhysicalDrive& drive : m_PhysicalDrives) {
        InsertDriveToDatabase(drive);
        m_Database->KeepPartitions(drive);
    }
    ConsoleLine(m_Adapters.size());
    TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() -> %d", 0);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ScanSystem(std::vector<CNVMeAdapter>& adapters,
                                            std::vector<CNVMePhysicalDrive>& drives, bool newIds,
                                            const std::vector<std::string>* failures) {
    TLX_TRACE(TRC_ENTRY, "ENTER ScanSystem");
    TLX_TRACE(TRC_DETAIL, "ScanSystem, NVMe AdapterCount = %d",
              static_cast<unsigned>(m_NVMeDevices.size()));
    adapters.clear();
    drives.clear();
    // With new ids the lists filled are the held ones themselves, with nothing held yet.
    PI::CScanComparison heldAdapters(m_Adapters, PI::ById, newIds);
    PI::CScanComparison heldDrives(m_PhysicalDrives, PI::ById, newIds);
    std::string failure;
    const CNVMeAdapter* failedAdapter = nullptr;
    m_Identities.NewScan();
    for (std::size_t i = 0; i < m_NVMeDevices.size(); ++i) {
        NVMeDevice& device = m_NVMeDevices[i];
        if (failures != nullptr && !(*failures)[i].empty()) {
            // A device whose data could not be read keeps the objects it had, unchanged, so a
            // failing query raises no event and the other devices still update.
            const auto kept =
                std::find_if(m_Adapters.begin(), m_Adapters.end(), [&](const CNVMeAdapter& a) {
                    return a.m_OSDevice == device.deviceName;
                });
            if (kept == m_Adapters.end()) {
                continue;
            }
            const auto keptDrive = std::find_if(m_PhysicalDrives.begin(), m_PhysicalDrives.end(),
                                                [&](const CNVMePhysicalDrive& d) {
                                                    return d.m_SerialNumber == kept->m_SerialNumber;
                                                });
            m_Identities.Id("adapter", kept->m_SerialNumber);
            if (keptDrive != m_PhysicalDrives.end()) {
                m_Identities.Id("drive", keptDrive->m_SerialNumber);
            }
            failure = device.controllerPath + ": " + (*failures)[i];
            failedAdapter = &*kept;
            adapters.push_back(*kept);
            if (keptDrive != m_PhysicalDrives.end()) {
                drives.push_back(*keptDrive);
            }
            continue;
        }
        // The id and the number follow the controller, whatever place the listing gives it; every
        // controller takes one, also one this plugin does not show.
        const std::uint64_t id = m_Identities.Id("adapter", device.serialNumber());
        const auto number =
            static_cast<std::uint32_t>(m_Identities.Number("adapter", device.serialNumber(), ""));
        if (!Listed(device)) {
            continue;
        }
        // A controller at a location the start did not number takes its number now, so that it
        // is named, and its arrival told, as one found at the start.
        AdapterNumber(m_AdapterIDs,
                      PI::CAdapterID(device.segment, device.bus, device.device, device.function));
        // The drive's serial is its controller's.
        const std::uint64_t driveId = m_Identities.Id("drive", device.serialNumber());
        CNVMeAdapter adapter;
        adapter.Fill(number, device, m_AdapterIDs);
        // The REST id follows the controller, not its place.
        adapter.m_GlobalAdapterNumber = m_Identities.GlobalAdapterNumber(
            "drive", device.serialNumber(), adapter.m_GlobalAdapterNumber);
        adapter.SetID(id);
        heldAdapters.Identify(adapter);
        CNVMePhysicalDrive drive;
        drive.Fill(device, adapter);
        // The drive's rows are keyed by its adapter's number, which it carries from the start.
        drive.m_GlobalAdapterNumber = adapter.m_GlobalAdapterNumber;
        drive.SetID(driveId);
        if (heldDrives.Identify(drive) == nullptr && !newIds) {
            TLX_TRACE(TRC_ENTRY, "The drive is not found yet!");
        }
        adapter.GetChildren().push_back(drive.GetID());
        drive.GetParents().push_back(adapter.GetID());
        adapters.push_back(adapter);
        drives.push_back(drive);
    }
    TLX_TRACE(TRC_DETAIL, "ScanSystem, Non-Duvuz NVMe AdapterCount = %d",
              static_cast<unsigned>(adapters.size()));
    if (failedAdapter == nullptr) {
        m_ControllerLayer.Answered();
    } else if (auto event = m_ControllerLayer.Failed(failure, failedAdapter->GetID(),
                                                     failedAdapter->m_Name)) {
        // The worker holds the events' lock through the scan.
        m_Events.push_back(*event);
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::UpdateSystem(std::vector<CNVMeAdapter>& adapters,
                                              std::vector<CNVMePhysicalDrive>& drives) {
    TLX_TRACE(TRC_ENTRY, "ENTER UpdateSystem for %d adapter, %d physicalDrives",
              static_cast<unsigned>(adapters.size()), static_cast<unsigned>(drives.size()));
    PI::_ERROR_CODE result = PI::ERR_GENERAL;
    std::vector<PI::CEvent> events;
    std::vector<CNVMeAdapter> added;
    std::vector<CNVMeAdapter> changed;
    std::vector<CNVMeAdapter> removed;
    std::vector<CNVMePhysicalDrive> addedDrives;
    std::vector<CNVMePhysicalDrive> changedDrives;

    PI::CScanComparison(m_Adapters, PI::ById)
        .Compare(adapters, {
                               .added =
                                   [&](CNVMeAdapter& adapter) {
                                       m_Plugin.IncrementChangeCount();
                                       events.push_back(AdapterEvent(adapter, PI::EVT_CTRL_PNPADD,
                                                                     PI::SEVERITY_INFORMATION));
                                       added.push_back(adapter);
                                       if (CNVMePhysicalDrive* drive = PI::FindByIdentity(
                                               drives, PI::BySerial, adapter.m_SerialNumber)) {
                                           drive->m_GlobalAdapterNumber =
                                               adapter.m_GlobalAdapterNumber;
                                           addedDrives.push_back(*drive);
                                       }
                                       result = PI::ERR_SUCCESS;
                                   },
                               .changed =
                                   [&](CNVMeAdapter& current, CNVMeAdapter& adapter) {
                                       current.Update(adapter, events);
                                       // The new object replaces the old one: it carries the raised
                                       // count, or the core keeps the properties it read before the
                                       // change.
                                       adapter.SetChangeCount(current.GetChangeCount());
                                       changed.push_back(adapter);
                                       result = PI::ERR_SUCCESS;
                                   },
                               .removed =
                                   [&](CNVMeAdapter& current) {
                                       m_Plugin.IncrementChangeCount();
                                       events.push_back(AdapterEvent(
                                           current, PI::EVT_CTRL_PNPREMOVE, PI::SEVERITY_WARNING));
                                       removed.push_back(current);
                                       result = PI::ERR_SUCCESS;
                                   },
                           });

    m_Plugin.GetChildren().clear();
    for (CNVMeAdapter& adapter : adapters) {
        adapter.SetParents({m_Plugin.GetID()});
        m_Plugin.GetChildren().push_back(adapter.GetID());
    }
    m_Adapters.assign(adapters.rbegin(), adapters.rend());

    // The drive's row also holds its adapter's health columns (hours, data read and written,
    // reserve space, endurance, lifetime): a changed adapter rewrites it too.
    const auto adapterChanged = [&](const CNVMePhysicalDrive& drive) {
        return PI::FindByIdentity(changed, PI::BySerial, drive.m_SerialNumber) != nullptr;
    };
    PI::CScanComparison(m_PhysicalDrives, PI::ById)
        .Compare(drives,
                 {
                     .changed =
                         [&](CNVMePhysicalDrive& current, CNVMePhysicalDrive& drive) {
                             const CNVMeAdapter* adapter =
                                 PI::FindByIdentity(adapters, PI::BySerial, drive.m_SerialNumber);
                             if (adapter == nullptr) {
                                 return;
                             }
                             if (!(current == drive)) {
                                 current.Update(drive, *adapter, events);
                             }
                             drive.SetChangeCount(current.GetChangeCount());
                             drive.m_GlobalAdapterNumber = adapter->m_GlobalAdapterNumber;
                             changedDrives.push_back(drive);
                             result = PI::ERR_SUCCESS;
                         },
                     .differs =
                         [&](const CNVMePhysicalDrive& current, const CNVMePhysicalDrive& drive) {
                             return !(current == drive) || adapterChanged(drive);
                         },
                 });
    m_PhysicalDrives = drives;

    if (!events.empty()) {
        TLX_TRACE(TRC_LOCK, "Before m_EventsLock.Wait (sg)");
        TLX::Threading::CSyncGuard guard;
        m_EventsLock.Wait(guard, INFINITE);
        TLX_TRACE(TRC_LOCK, "After m_EventsLock.Wait (sg)");
        m_Events.insert(m_Events.end(), events.rbegin(), events.rend());
    }

    // Rows are kept by the adapter number of the controller's PCI function, which a controller
    // put in another's place takes over: the old rows go first (its drive's and its partitions'
    // with them, by the database's cascade).
    for (CNVMeAdapter& adapter : removed) {
        m_Database->DeleteAdapterFromDatabase(adapter);
    }
    for (CNVMeAdapter& adapter : added) {
        m_Database->InsertAdapterToDatabase(adapter);
    }
    for (CNVMeAdapter& adapter : changed) {
        m_Database->UpdateAdapterInDatabase(adapter);
    }
    for (CNVMePhysicalDrive& drive : addedDrives) {
        InsertDriveToDatabase(drive);
    }
    for (CNVMePhysicalDrive& drive : changedDrives) {
        UpdateDriveInDatabase(drive);
    }
    // A disk's partitions change without its drive: every cycle reads them.
    for (const CNVMePhysicalDrive& drive : m_PhysicalDrives) {
        m_Database->KeepPartitions(drive);
    }
    UpdatePluginInDatabase();
    TLX_TRACE(TRC_ENTRY, "LEAVE UpdateSystem ret = %d", result);
    return result;
}

void IPLUGINAPI_IMPL::Worker() try {
    TLX_TRACE(TRC_ENTRY, "ENTER Worker()");
    m_Worker.Loop(
        [this](PI::WorkerWake woken) {
            if (woken == PI::WorkerWake::Private) {
                TLX_TRACE(TRC_INFO, "Worker() m_PrivateEvent event received");
                Notify();
            } else {
                TLX_TRACE(TRC_INFO, woken == PI::WorkerWake::Forced
                                        ? "Worker() m_ForceWorker event received, force scan"
                                        : "Worker() timeout event received");
                Cycle();
            }
            TLX_TRACE(TRC_ENTRY, "Worker() before restart interval");
        },
        [this] { return m_PollInterval.Milliseconds(); });
    TLX_TRACE(TRC_INFO, "Worker() something else perhaps m_StopRequest");
    TLX_TRACE(TRC_ENTRY, "LEAVE Worker()");
} catch (unsigned) {
    // An interrupted wait ends the worker (the stop's); the thread ends it quietly.
    throw;
} catch (...) {
    // A wait of the base library that fails raises; the worker then ends, as a thread of the
    // base library would, instead of ending the process.
    TLX_TRACE(TRC_ERROR, "LEAVE Worker() on an error");
}

// The controllers' admin commands tell their failures in the scan, about the adapter that failed.
void IPLUGINAPI_IMPL::Cycle() {
    ScanCycle(m_EventsLock, m_Plugin, nullptr, m_Events, PLUGIN_NAME, [this] {
        m_NVMeDevices.scan();
        std::vector<std::string> failures;
        for (NVMeDevice& device : m_NVMeDevices) {
            failures.push_back(device.queryAll() ? device.nonsense()
                                                 : "a query fails or does not come back");
        }
        if (std::any_of(failures.begin(), failures.end(),
                        [](const std::string& failure) { return !failure.empty(); })) {
            TLX_TRACE(TRC_LOCK, "Worker() Update skipped");
        }
        std::vector<CNVMeAdapter> adapters;
        std::vector<CNVMePhysicalDrive> drives;
        TLX_TRACE(TRC_DETAIL, "Before ScanSystem()");
        const PI::_ERROR_CODE scanned = ScanSystem(adapters, drives, false, &failures);
        TLX_TRACE(TRC_DETAIL, "After ScanSystem() ret = %d", scanned);
        m_Identities.Keep();
        const PI::_ERROR_CODE updated = UpdateSystem(adapters, drives);
        TLX_TRACE(TRC_DETAIL, "After UpdateSystem() ret = %d", updated);
        m_Plugin.GetChildren().clear();
        for (CNVMeAdapter& adapter : m_Adapters) {
            adapter.SetParents({m_Plugin.GetID()});
            m_Plugin.GetChildren().push_back(adapter.GetID());
            adapter.IncrementChangeCount();
        }
        PI::CScanOutcome outcome;
        outcome.updated = updated == PI::ERR_SUCCESS;
        return outcome;
    });
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetAdapterIDs(const std::vector<PI::CAdapterID>& adapters) {
    TLX_TRACE(TRC_ENTRY, "ENTER SetAdapterIDs");
    const PI::_ERROR_CODE taken = TakeAdapterIDs(
        adapters, m_AdapterIDs, m_Worker, [this] { Worker(); },
        [&] {
            for (CNVMeAdapter& adapter : m_Adapters) {
                const auto entry = std::find_if(
                    m_AdapterIDs.begin(), m_AdapterIDs.end(), [&](const PI::CAdapterID& id) {
                        return adapter.SamePciAddress(id) && id.GetAdapterNumber() != -1;
                    });
                if (entry == m_AdapterIDs.end()) {
                    continue;
                }
                // The name every scan gives it: the number the core hands out here is already the
                // adapter's number, and its serial number is what tells it from any other, so a
                // name never changes between the start and the first poll.
                adapter.m_Name =
                    CNVMeAdapter::AdapterName(adapter.m_Vendor, adapter.m_SerialNumber);
                m_Database->UpdateAdapterInDatabase(adapter);
            }
            return true;
        });
    TLX_TRACE(TRC_ENTRY, "LEAVE SetAdapterIDs");
    return taken;
}

// The worker ends at the stop request: its waits end on it, and a cycle under way ends by itself
// once its device query does. A query that does not come back is given up on after the bounds,
// the library kept mapped.
bool IPLUGINAPI_IMPL::StopWorker() {
    if (m_Worker.Running()) {
        TLX_TRACE(TRC_DETAIL, "Wait for termination... (Worker)");
    }
    return m_Worker.StopWithinBounds([] { TLX_TRACE(TRC_DETAIL, "Kill Worker"); });
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::DeInitialize() {
    TLX_TRACE(TRC_ENTRY, "ENTER DeInitialize");
    if (!StopWorker()) {
        TLX_TRACE(TRC_ENTRY, "LEAVE DeInitialize: the worker still runs, the plugin stays");
        return PI::ERR_SUCCESS;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE DeInitialize");
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetTopology(std::vector<PI::CObject>& objects) {
    TLX_TRACE(TRC_ENTRY, "ENTER GetTopology");
    const PI::_ERROR_CODE listed = ListTopology(objects, [&] {
        objects.reserve(1 + m_Adapters.size() + m_PhysicalDrives.size());
        PI::CObject plugin = m_Plugin;
        GetPluginProperties(1, plugin.GetProperties());
        GetPluginOperations(plugin.GetOperations());
        objects.push_back(plugin);
        for (CNVMeAdapter& adapter : m_Adapters) {
            PI::CObject object = adapter;
            adapter.GetProperties(1, object.GetProperties());
            object.GetOperations().clear();
            objects.push_back(object);
            TLX_TRACE(TRC_INFO, "GetTopology() Adapter m_ID=0x%x",
                      static_cast<unsigned>(adapter.GetID()));
        }
        TLX_TRACE(TRC_INFO, "GetTopology() m_Adapters = %d",
                  static_cast<unsigned>(m_Adapters.size()));
        for (CNVMePhysicalDrive& drive : m_PhysicalDrives) {
            PI::CObject object = drive;
            drive.GetProperties(1, object.GetProperties());
            object.GetOperations().clear();
            objects.push_back(object);
            TLX_TRACE(TRC_INFO, "GetTopology() PhysicalDrive m_ID=0x%x",
                      static_cast<unsigned>(drive.GetID()));
        }
        TLX_TRACE(TRC_INFO, "GetTopology() m_PhysicalDrives = %d",
                  static_cast<unsigned>(m_PhysicalDrives.size()));
    });
    TLX_TRACE(TRC_ENTRY, "LEAVE GetTopology");
    return listed;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::CheckOperation(std::uint64_t objectId, PI::COperation& operation) {
    TLX_TRACE(TRC_DETAIL, "ENTER CheckOperation operation=%d", operation.GetID());
    const PI::_ERROR_CODE result = CObjectDispatch::CheckOperation(objectId, operation);
    TLX_TRACE(TRC_DETAIL, "LEAVE CheckOperation(%d)", result);
    return result;
}

} // namespace NAMESPACE_plgflash

extern "C" PI_PLUGIN_EXPORT PI::_ERROR_CODE createIf(IPLUGINAPI** out) {
    return PI::CreatePluginInterface<NAMESPACE_plgflash::IPLUGINAPI_IMPL>(
        out, NAMESPACE_plgflash::MODULE_INFO.GetModuleId());
}

extern "C" PI_PLUGIN_EXPORT void releaseIf(IPLUGINAPI** api) {
    PI::ReleaseUnlessAbandoned<NAMESPACE_plgflash::IPLUGINAPI_IMPL>(api);
}
